// Helpers for tests that drive windows without a person: the user's input as
// the desktop would deliver it, answers to modal things, and screenshots.
// User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/listctrl.h"
#include "platform/ui/modal.h"
#include "platform/ui/wnd.h"

namespace ui::testing {

// Writes what the window draws (its client area with its children, as the
// user sees it, whatever lies on top of it) to a PNG file (UTF-8 path). The
// window is brought up to date first. False when it is not shown or the file
// cannot be written.
bool SaveScreenshot(CWnd* window, const std::string& pngPath);

// What the display server says of a window: mapped and viewable (on the
// screen as far as it goes, whatever the toolkit's own flags say).
bool IsMappedOnDisplay(CWnd* window);

// Counts the desktop's map notifications of a top-level window that the
// toolkit has handled while the object lives (they arrive some time after
// the show that asked for them). The window outlives the object.
class MapWatch {
 public:
  explicit MapWatch(CWnd* topLevel);
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  int count() const { return count_; }

 private:
  static int OnMap(void* widget, void* event, void* self);
  void* widget_ = nullptr;
  unsigned long handler_ = 0;
  int count_ = 0;
};

// A key as the user types it into the focused window of the window's top-level
// window (or into the window itself when it is focusable): key down (met by
// PreTranslateMessage, so dialog keys work), the character, key up.
void PressKey(CWnd* window, UINT virtualKey, bool ctrl = false, bool shift = false);
// Gives a control the keyboard focus.
void Focus(CWnd* control);

// A click on a push button or check box, as the user's: nothing when it is
// disabled or hidden; a check box toggles; BN_CLICKED goes to the parent.
void Click(CWnd* button);
// The close box of a top-level window.
void CloseBox(CWnd* topLevel);
// A click on the n-th link of a link control; false when it has none.
bool ClickLink(CWnd* link, int n = 0);
// A click on the upper (+1) or lower (-1) arrow of an up-down control; false when it did not move.
bool ClickUpDown(CWnd* upDown, int direction);
// Mouse button down and up over a row's centre (row -1: the empty space below the rows).
void ClickListRow(CListCtrl& list, int row, bool right = false);
void DoubleClickListRow(CListCtrl& list, int row);
// A click on a column header.
void ClickListHeader(CListCtrl& list, int column);
// Text of a cell as the list shows it (asking for LPSTR_TEXTCALLBACK cells).
CString ShownListText(CListCtrl& list, int row, int column);
// The mouse on a tray icon (WM_RBUTTONUP, WM_LBUTTONDBLCLK ...), as the desktop reports it.
bool TrayMouse(HWND window, UINT id, UINT mouseMessage);
// The tip of a tray icon.
CString TrayTip(HWND window, UINT id);

// The toolkit's id of a command (its menu item or toolbar button there).
int WxIdOfCommand(UINT command);

// A message box shown for real (its modal hook answered kModalShow), as the
// user sees it, while it is on screen.
class RealBox {
 public:
  CString caption;
  CString text;
  std::vector<CString> buttons;  // labels from left to right, "&" before an access key
  size_t defaultButton = 0;      // the index of the one Enter presses, which the box focuses
  UINT icon = 0;                 // the kind drawn: MB_ICONERROR ... MB_ICONINFORMATION, 0 for none

  // Clicks a button; Esc; the close box; types a letter (without Alt).
  void Press(size_t index) const;
  void Escape() const;
  void CloseBox() const;
  void Type(char letter) const;
  bool IsOpen() const;
  // As SaveScreenshot: the whole box, its frame's inside.
  bool SaveScreenshot(const std::string& pngPath) const;

 private:
  friend class RealBoxWatch;
  void* dialog_ = nullptr;
  std::vector<void*> buttonWindows_;
};

// For its life, each message box shown for real is handed to look once it is
// on screen (inside the box's modal loop); what look leaves open is then
// ended with its last button. Restores the watcher it replaced.
class RealBoxWatch {
 public:
  explicit RealBoxWatch(std::function<void(RealBox&)> look);
  ~RealBoxWatch();
  RealBoxWatch(const RealBoxWatch&) = delete;
  RealBoxWatch& operator=(const RealBoxWatch&) = delete;
  int seen() const { return seen_; }

 private:
  std::function<void(RealBox&)> look_;
  int seen_ = 0;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// What a modal hook saw: every message box, dialog and menu, in order.
struct Shown {
  ModalEvent::Kind kind;
  CString text;
  CString caption;
  UINT style = 0;
  UINT templateId = 0;
  HWND owner = nullptr;
  std::vector<CString> menuItems;  // the labels of a menu's items, "-" for a separator
};

// Sets the modal hook for its life: each event is recorded, then answered by
// the function (which may drive a dialog); restores the previous hook.
class ModalScript {
 public:
  explicit ModalScript(std::function<int(const ModalEvent&)> answer);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;
  const std::vector<Shown>& shown() const { return shown_; }

 private:
  std::vector<Shown> shown_;
  ModalHook previous_;
};

}  // namespace ui::testing
