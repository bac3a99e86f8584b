// Internals of the framework layer shared by its files; not for the system's code.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class wxButton;
class wxDC;
class wxEventLoopBase;
class wxDialog;
class wxListCtrl;

namespace ui {
struct ModalEvent;
}

namespace ui::detail {

// A target owned by the user-interface thread, for work asked of it without a window.
HWND UiThreadTarget();

// Called by the application for every event loop that starts (dialog.cpp: a
// modal dialog's DoModal learns its loop).
void NoteLoopEntered(wxEventLoopBase* loop);

// The modal hook's answer for the event, or kModalShow when there is no hook.
int CallModalHook(const ModalEvent& event);

// A message box shown for real (msgbox.cpp): its window, its buttons from
// left to right, and the kind of icon it draws (an MB_ICON... value, 0 none).
struct RealMessageBox {
  wxDialog* dialog = nullptr;
  std::vector<wxButton*> buttons;
  size_t defaultButton = 0;  // the one Enter presses, given the focus
  UINT icon = 0;
};
// Called, when set, once a real message box is on screen, inside its modal
// loop on the user-interface thread (for tests, testing.h); the previous one back.
using RealMessageBoxWatcher = std::function<void(const RealMessageBox&)>;
RealMessageBoxWatcher SetRealMessageBoxWatcher(RealMessageBoxWatcher watcher);

// What a window is; decides its default handling and its class name.
enum class Kind {
  Generic,
  Frame,
  View,
  Dialog,
  Static,
  GroupBox,
  Button,
  CheckBox,
  Edit,
  UpDown,
  Link,
  Progress,
  ListView,
  ToolBar,
  StatusBar,
};
const char* KindClassName(Kind kind);
const char* KindName(Kind kind);

// CP932 <-> wxString.
wxString ToWx(const char* cp932);
inline wxString ToWx(const CString& s) { return ToWx(s.GetString()); }
CString FromWx(const wxString& s);

wxColour ToWxColour(COLORREF c);
COLORREF FromWxColour(const wxColour& c);

// Maps a Windows face name (CP932) to the installed font that stands for it.
wxString MapFaceName(const char* cp932Face, BYTE pitchAndFamily = 0);
// A font of that face, em height in pixels, weight and decorations.
wxFont MakeFont(const char* cp932Face, int emPixels, int weight = 400, bool italic = false, bool underline = false);
// The template font of a dialog: points at 96 dpi.
wxFont MakeDialogFont(const char* cp932Face, int points, int weight = 400, bool italic = false);
// The font a device context starts with, "System": tmAveCharWidth 8 as on the original.
const wxFont& SystemFont();
// Dialog base units of a font (x: average of the 52 letters, y: line height).
wxSize DialogBaseUnits(const wxFont& font);
// HFONT of a layer font object, and the font behind one.
HFONT FontHandle(const wxFont& font);  // a shared object kept per font description
const wxFont* FontOf(HFONT font);
COLORREF BrushColour(HBRUSH brush, bool* isNull = nullptr);
const wxBitmap* BitmapOf(HBITMAP bitmap);
const wxBitmap* IconOf(HICON icon);
HICON IconFromBitmap(const wxBitmap& bitmap);  // shared, never freed

bool IsUiThread();
void SetUiThread();
// Registers wx's image handlers once per process (a second registration only logs noise).
void EnsureImageHandlers();

// One window of the layer: the wx window, its platform/win target and the
// object that handles its messages. Owned by the wx window's life: made when
// the window is created, gone when it is destroyed.
struct WindowLink : public win::WindowPresenter {
  wxWindow* win = nullptr;
  HWND hwnd = nullptr;
  CWnd* wnd = nullptr;
  std::unique_ptr<CWnd> temporary;  // the wrapper when no object is attached
  Kind kind = Kind::Generic;
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;  // the control or window id (wx ids must stay below 0x7FFF; this one need not)
  HFONT font = nullptr;
  CString text;  // the window text of kinds that keep it here (statics, buttons, links, top-level windows)
  bool defaultButton = false;
  bool frozen = false;
  // What the program last asked of a top-level window's visibility. The
  // toolkit marks a window shown whenever the desktop's map notification is
  // handled, also one that arrives after the program hid the window again.
  enum class Asked : unsigned char { Nothing, Shown, Hidden };
  Asked asked = Asked::Nothing;
  // Shows or hides a top-level window as the program asks (the toolkit's own
  // show and hide, with the asked state kept).
  void ShowTopLevel(bool show);

  // Links a new window: wnd (may be null: a temporary wrapper of the kind's
  // class is made) handles its messages from now on.
  static WindowLink* Create(wxWindow* win, Kind kind, DWORD style, DWORD exStyle, CWnd* wnd,
                            const char* className = nullptr, const char* title = nullptr);
  // The link of a window, or of the nearest window above it that has one.
  static WindowLink* Of(const wxWindow* win);
  static WindowLink* OfExact(const wxWindow* win);
  static WindowLink* Of(HWND hwnd);
  ~WindowLink() override;

  void Attach(CWnd* object);
  // Cuts the object and the wx window off; the target dies.
  void Unlink();

  void Show(int showCommand) override;
  bool IsVisible() const override;
  bool IsIconic() const override;
  void BringToFront() override;
  void Enable(bool enable) override;
  bool IsEnabled() const override;
};

// Destroys a window and its children without messages (a window made only to
// be looked at): links are cut, no WM_DESTROY, no PostNcDestroy.
void DestroyQuietly(wxWindow* win);

// Calls the window's procedure now (user-interface thread).
LRESULT CallWindow(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam);

// The close box of a frame or dialog goes through the window's WM_CLOSE handling
// (which may refuse it); a close that cannot be refused destroys the window.
void RouteCloseToWindow(wxWindow* top);
// The default handling of a window's kind.
LRESULT KindDefaultProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam);
// Kind procedures (each file of a control kind has one); return false when not handled.
bool StaticProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool LinkProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ButtonProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool EditProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool UpDownProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ProgressProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ListProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Tells the list's parent of selection changes the user made (LVN_ITEMCHANGED).
void ListSyncStates(WindowLink* link);
// The inner window of a list control that has its rows (and gets their clicks).
wxWindow* ListInnerWindow(wxListCtrl* list);

// The message being handled on this thread (for CWnd::Default).
struct CurrentMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  WindowLink* link;
  bool defaultAsked;  // DefWindowProc ran for an input message: let the native control have it
  CurrentMessage* outer;
};
CurrentMessage* TopMessage();

// The focus as the platform keeps it: per thread, set by the user's focus
// changes and by SetFocus, whether or not the desktop has made the window
// active (several programs on one display must not take it from each other).
void NoteFocus(wxWindow* win);
wxWindow* FocusWindow();

// Delivers an input message made from a wx event; true when the window asked
// for the default handling (the wx event is then skipped on to the native control).
bool DeliverInput(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam);
// Offers a key message to PreTranslateMessage of the window and its parents;
// true when one took it.
bool PreTranslateKey(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam);
// Binds the key, mouse and focus events of a wx window (or an inner child of a
// control, for its link) to messages.
void BindInputEvents(wxWindow* source, wxWindow* owner);
// Binds the dialog-manager key handling (PreTranslateMessage first) of a top-level window.
void BindTopLevelKeys(wxWindow* topLevel);
// Whether the object behind the link handles the message in its map.
bool Handles(WindowLink* link, UINT message);

// Sends WM_COMMAND / WM_NOTIFY to the control's parent (the reflection is the parent's).
LRESULT NotifyParentCommand(WindowLink* control, int code);
LRESULT NotifyParent(WindowLink* control, NMHDR* header);

// The modifier keys of the input event being handled (for GetKeyState).
struct KeyStateScope {
  KeyStateScope(bool ctrl, bool shift, bool alt);
  ~KeyStateScope();
  KeyStateScope* outer;
  bool ctrl, shift, alt;
};

// Virtual key of a wx key code (0 when none) and the character a key gives.
UINT VirtualKeyFromWx(int wxKey);
int WxKeyFromVirtual(UINT vk);

// A context to measure text in, without a window.
struct MeasuringDc {
  MeasuringDc();
  ~MeasuringDc();
  wxBitmap bitmap;
  wxMemoryDC dc;
};

// For tests: a click where the user would click on the n-th link of a link control.
bool ClickLink(wxWindow* win, int n);
// For tests: a click on the upper (+1) or lower (-1) arrow of an up-down control.
bool ClickUpDown(wxWindow* win, int direction);

// Command ids as wx ids: the toolkit refuses ids from 0x7FFF up, which the
// platform's commands use (32771 ..., 57600 ...). Each command gets a wx id of
// its own, the same for the program's life.
int WxCommandId(UINT command);
UINT CommandFromWxId(int wxId);
// Whether a wx id is one of a command (not of a window).
bool IsCommandWxId(int wxId);

// The background every dialog and form has (the classic button face).
wxColour DialogBackground();

// Applies the layer's compact GTK style once (small paddings, so controls fit the
// sizes their templates give).
void ApplyDesktopStyle();

// Messages of the layer itself, below WM_USER so they never cross processes.
constexpr UINT kInvokeMessage = 0x03F0;   // lParam: std::function<void()>*
constexpr UINT kRefreshMessage = 0x03F1;  // repaint, asked from another thread

}  // namespace ui::detail
