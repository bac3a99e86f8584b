// CWnd: a window of the framework layer. Every window (frame, view, dialog,
// control) owns a platform/win message target, m_hWnd: messages posted or sent
// to it from any thread reach WindowProc on the user-interface thread, timers
// set on it arrive there as WM_TIMER. WindowProc looks the message up in the
// message map (msgmap.h) and otherwise gives it to DefWindowProc, the default
// handling of the window's kind.
//
// Threads: the operations below that change or read a window (text, state,
// list rows ...) may be called from any thread; from another thread they are
// carried out by the user-interface thread while the caller waits, as the
// platform's SendMessage does. Creating and destroying windows, data exchange
// and the modal loops belong to the user-interface thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/winuser.h"

class wxWindow;
class CDataExchange;
class CMenu;

namespace ui::detail {
struct WindowLink;
}

class CWnd : public CCmdTarget {
 public:
  static const CRuntimeClass classCWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCWnd; }

  CWnd();
  // Destroys a window it still owns.
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The object that handles a window's messages (a temporary wrapper for a
  // control that no object was attached to); null for a dead or foreign handle.
  static CWnd* FromHandle(HWND hwnd);
  // Attaches this object to a window that has none of its own (a control made
  // from a template); it then receives the window's messages.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Sends WM_DESTROY to the window and its children, destroys them and calls
  // PostNcDestroy. FALSE when there is no window.
  virtual BOOL DestroyWindow();

  // Text (CP932).
  void SetWindowText(const char* text);
  int GetWindowText(char* buffer, int size) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;

  // State.
  BOOL ShowWindow(int showCommand);
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  BOOL SetForegroundWindow();
  void BringWindowToTop();
  CWnd* SetActiveWindow();
  CWnd* SetFocus();
  static CWnd* GetFocus();
  void UpdateWindow();
  void Invalidate(BOOL erase = TRUE);
  void SetRedraw(BOOL redraw = TRUE);
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  // Only the styles the layer gives meaning after creation (WS_VISIBLE,
  // WS_DISABLED, and those of the control kinds) have an effect.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);

  // Geometry, in pixels; client coordinates of the parent for child windows.
  void GetClientRect(LPRECT rect) const;
  void GetWindowRect(LPRECT rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  // Over the owner (or the alternate window), else over the screen.
  void CenterWindow(CWnd* alternate = nullptr);

  // Children and parents.
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  CWnd* GetTopLevelParent() const;
  void SetDlgItemText(int id, const char* text);
  int GetDlgItemText(int id, CString& text) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;

  // Messages and timers through the window's target.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, void* unusedTimerProc = nullptr);
  BOOL KillTimer(UINT_PTR id);
  // A message box owned by this window (modal.h: through the modal hook).
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

  // Fonts and device contexts.
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  CDC* GetDC();
  int ReleaseDC(CDC* dc);

  // Data exchange with the controls (dialog.h).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx);

  // The message machinery.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Called for key messages before they reach the focused window, for it and then
  // each of its parents; TRUE stops the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // A control's chance to handle the notification it sent to its parent (reflection).
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual void PostNcDestroy();
  // The default handling of the message being handled.
  LRESULT Default();

  // Handlers of the ON_WM_xxx entries; the base versions do the default handling.
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnClose();
  void OnTimer(UINT_PTR id);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  BOOL OnHelpInfo(HELPINFO* info);
  void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  void OnKeyUp(UINT ch, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnShowWindow(BOOL show, UINT status);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnContextMenu(CWnd* wnd, CPoint point);

  // The layer's own: the wx window behind this object (user-interface thread only).
  wxWindow* GetWxWindow() const;
  ui::detail::WindowLink* GetLink() const { return m_link; }

 protected:
  static const ui::MessageMap* GetThisMessageMap();
  const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

  friend struct ui::detail::WindowLink;
  ui::detail::WindowLink* m_link = nullptr;
};

namespace ui {

// Runs fn on the window's user-interface thread: at once when called there,
// else through a message to the window's target while the caller waits. Does
// nothing when the window is gone.
void RunOnWindowThread(HWND hwnd, const std::function<void()>& fn);

// The pump of a long load on the user-interface thread (the progress window's
// and its driver's). The rule: it touches only the load's progress window
// (own) and the window it repaints (painted, the progress window's owner or,
// at the load's end, the window that loaded): the own window's events are
// handled but the user's input, which is dropped; the painted window's paints
// are handled and the user's input for it (clicks, keys, its close box) is
// dropped; every other window's events, input and messages wait in the queue,
// in their order, until the load returns to its loop — nothing else runs
// (no other window's handler, no timer, no posted message). Both windows are
// then drawn at once. Either may be null.
void PumpForLoad(CWnd* own, CWnd* painted);
// The same for one window whose paints are carried out now; its input waits
// with everything else.
void RepaintNow(CWnd* window);
// PumpForLoad(nullptr, window): the window's paints carried out, the user's
// input that waits for it dropped; everything else waits.
void DropPendingInput(CWnd* window);

// The version the common-controls check of the original platform asks for:
// 6.0 (major << 16 | minor), since every feature it guards exists here.
DWORD CommonControlsVersion();

}  // namespace ui
