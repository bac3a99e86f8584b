/*
 * Maps message-style window calls onto wxWidgets windows, with one WindowLink tying each native
 * window to its CWnd object. Message maps are chained tables walked from the derived class to its
 * bases. WindowProc hands each message to OnWndMsg. WM_COMMAND and WM_NOTIFY first go to the
 * sending child for reflection through OnChildNotify, then to Command, Control or Notify entries;
 * other messages go through FindMessageEntry, with DefWindowProc as the fallback. Most accessors
 * hop to the UI thread with RunOnWindowThread and re-check m_link inside the lambda, because the
 * window may be gone by the time it runs. PumpFor drains native events selectively so a window
 * keeps painting during a long operation on the UI thread.
 */
#include "platform/ui/wnd.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gtk_native.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui_internal.h"
#include "platform/win/codepage.h"
#include "platform/win/time.h"

// ---------------------------------------------------------------------------
// Run-time classes, command targets, command state.

const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", nullptr, &CObject::classCObject};
// Each record names its base's record, so the chain from any control's record reaches CObject
// through CWnd and CCmdTarget.
const CRuntimeClass CWnd::classCWnd = {"CWnd", nullptr, &CCmdTarget::classCCmdTarget};
const CRuntimeClass CStatic::classCStatic = {"CStatic", nullptr, &CWnd::classCWnd};
const CRuntimeClass CButton::classCButton = {"CButton", nullptr, &CWnd::classCWnd};
const CRuntimeClass CEdit::classCEdit = {"CEdit", nullptr, &CWnd::classCWnd};
const CRuntimeClass CSpinButtonCtrl::classCSpinButtonCtrl = {"CSpinButtonCtrl", nullptr, &CWnd::classCWnd};
const CRuntimeClass CLinkCtrl::classCLinkCtrl = {"CLinkCtrl", nullptr, &CWnd::classCWnd};
const CRuntimeClass CProgressCtrl::classCProgressCtrl = {"CProgressCtrl", nullptr, &CWnd::classCWnd};
const CRuntimeClass CListCtrl::classCListCtrl = {"CListCtrl", nullptr, &CWnd::classCWnd};

// Root of every message-map chain: its base getter is null and its table holds only the End
// marker, so FindEntry stops here.
const ui::MessageMap* CCmdTarget::GetThisMessageMap() {
  static const ui::MapEntry entries[] = {{ui::MapKind::End, 0, 0, 0, nullptr, nullptr}};
  static const ui::MessageMap map = {nullptr, entries};
  return &map;
}

namespace {

// Walks a map chain from the most derived table to its bases and returns the first entry match
// accepts, so a derived table's entry shadows an equal one in a base. Each table must end with an
// End entry, and the walk stops at a map whose base getter is null.
template <class F>
const ui::MapEntry* FindEntry(const ui::MessageMap* map, F&& match) {
  for (; map; map = map->base ? map->base() : nullptr) {
    for (const ui::MapEntry* e = map->entries; e->kind != ui::MapKind::End; ++e)
      if (match(*e)) return e;
  }
  return nullptr;
}


}  // namespace


// A Registered entry compares against the value stored behind its pointer, and a stored zero
// matches nothing. A CtlColor entry matches a whole range of messages ending at WM_CTLCOLORSTATIC.
const ui::MapEntry* CCmdTarget::FindMessageEntry(UINT message) const {
  return FindEntry(GetMessageMap(), [message](const ui::MapEntry& e) {
    switch (e.kind) {
      case ui::MapKind::Message: return e.message == message;
      case ui::MapKind::Registered: return e.registered && *e.registered != 0 && *e.registered == message;
      case ui::MapKind::CtlColor: return message >= 0x0132 && message <= WM_CTLCOLORSTATIC;
      default: return false;
    }
  });
}

// Every match needs an equal id. An update query matches only UpdateUI entries, CN_COMMAND matches
// Command entries, and any other code matches Control entries with that same code. A non-null
// handlerInfo turns the call into a probe that reports TRUE without running the handler.
BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  const ui::MapEntry* e = FindEntry(GetMessageMap(), [id, code](const ui::MapEntry& m) {
    if (m.id != id) return false;
    if (code == CN_UPDATE_COMMAND_UI) return m.kind == ui::MapKind::UpdateUI;
    if (m.kind == ui::MapKind::Command) return code == CN_COMMAND;
    return m.kind == ui::MapKind::Control && m.code == code;
  });
  if (!e) return FALSE;
  if (handlerInfo) return TRUE;  // only asked whether there is a handler
  // The handler gets the CCmdUI through lParam with routing stopped; if it sets m_bContinueRouting
  // again, this returns FALSE so the caller keeps searching.
  if (code == CN_UPDATE_COMMAND_UI) {
    auto* ui = static_cast<CCmdUI*>(extra);
    ui->m_bContinueRouting = FALSE;
    e->handler(this, 0, reinterpret_cast<LPARAM>(ui));
    return !ui->m_bContinueRouting;
  }
  e->handler(this, 0, 0);
  return TRUE;
}

// Records the state and also that it was set explicitly, so an explicit enable can be told apart
// from the initial value.
void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on;
  m_bEnableChanged = TRUE;
}
void CCmdUI::SetCheck(int check) { m_nCheck = check; }
void CCmdUI::SetText(const char*) {}

using ui::detail::CallWindow;
using ui::detail::IsUiThread;
using ui::detail::WindowLink;

// A null hwnd does nothing, so callers' captured results keep their initial values. On the UI
// thread fn runs inline only while hwnd is still a window. From another thread fn's address goes
// through a synchronous SendMessageA, which blocks until the UI thread has handled it, so fn lives
// long enough.
void ui::RunOnWindowThread(HWND hwnd, const std::function<void()>& fn) {
  if (!hwnd) return;
  if (IsUiThread()) {
    if (::IsWindow(hwnd)) fn();
    return;
  }
  ::SendMessageA(hwnd, ui::detail::kInvokeMessage, 0, reinterpret_cast<LPARAM>(&fn));
}

// Major version in the high word, minor in the low: 6 << 16 | 0 gives 0x00060000.
DWORD ui::CommonControlsVersion() { return (6u << 16) | 0u; }

namespace {
namespace native = ui::detail::native;

// The user's doing (GdkEventType): the close box, the pointer, keys, scrolls,
// touches, drags and drops, a client's message.
bool IsInput(int type) {
  return type == 0 || (type >= 3 && type <= 11) || (type >= 20 && type <= 28) || type == 31 ||
         (type >= 37 && type <= 47);
}

// What a window's drawing needs: exposure, size, map and unmap, visibility,
// window state, damage.
bool IsPaint(int type) {
  return type == 2 || type == 13 || type == 14 || type == 15 || type == 29 || type == 32 || type == 36;
}

// Null for a null object or one without a wx window, so that side of PumpFor matches no event.
void* TopWidget(CWnd* window) {
  wxWindow* w = window ? window->GetWxWindow() : nullptr;
  return w ? native::TopLevelOf(w->GetHandle()) : nullptr;
}

// Whether PumpFor keeps the painted window's input for later or discards it.
enum class Input { kKept, kDropped };

// The display's waiting events, each once: the own window's are handled but
// for input, which goes; the painted window's paints are handled and its
// input kept or dropped; everything else is put back, in its order, for the
// loop to handle once the caller returns. Then both windows are drawn.
void PumpFor(CWnd* own, CWnd* painted, Input input) {
  // Only the UI thread pumps; from any other thread this is a no-op.
  if (!IsUiThread()) return;
  void* ownTop = TopWidget(own);
  void* paintedTop = TopWidget(painted);
  std::vector<void*> kept;
  // Put-back events are re-queued only after this loop ends, so the loop never sees them again.
  while (void* event = native::NextEvent()) {
    const int type = native::EventType(event);
    // Events whose widget has no top level match neither window and are kept.
    void* top = native::TopLevelOf(native::EventWidget(event));
    bool keep = true;
    if (top && top == ownTop) {
      if (!IsInput(type)) native::Dispatch(event);
      keep = false;
    } else if (top && top == paintedTop) {
      if (IsPaint(type)) {
        native::Dispatch(event);
        keep = false;
      } else if (IsInput(type)) {
        // Non-input, non-paint events of the painted window keep the default and are put back.
        keep = input == Input::kKept;
      }
    }
    if (keep) {
      kept.push_back(event);
    } else {
      native::FreeEvent(event);
    }
  }
  // Re-queued in the order they were taken.
  for (void* event : kept) {
    native::PutEventBack(event);
    native::FreeEvent(event);
  }
  // A handler of the own window's events may have destroyed either window.
  for (CWnd* window : {own, painted}) {
    // OfExact is checked first because a CWnd can outlive its wx window.
    if (window && window->GetWxWindow() && WindowLink::OfExact(window->GetWxWindow())) window->GetWxWindow()->Update();
  }
}
}  // namespace

// Own window handled except for input; the painted window's input is discarded.
void ui::PumpForLoad(CWnd* own, CWnd* painted) { PumpFor(own, painted, Input::kDropped); }

// No own window; the window is painted and its input kept so nothing typed is lost.
void ui::RepaintNow(CWnd* window) { PumpFor(nullptr, window, Input::kKept); }

// Discards input aimed at the window while still handling its paints.
void ui::DropPendingInput(CWnd* window) { PumpFor(nullptr, window, Input::kDropped); }

// ---------------------------------------------------------------------------
// CWnd.

CWnd::CWnd() = default;

// Destroys a window still linked at destruction; from a worker this runs synchronously on the UI
// thread, so this object is still valid while the lambda runs.
CWnd::~CWnd() {
  if (m_link) {
    if (IsUiThread()) {
      DestroyWindow();
    } else {
      HWND h = m_hWnd;
      ui::RunOnWindowThread(h, [this] { DestroyWindow(); });
    }
  }
}

// The link is read directly first. Failing that, only a worker retries on the UI thread. Null for
// a null handle or any handle without a linked object.
CWnd* CWnd::FromHandle(HWND hwnd) {
  WindowLink* l = WindowLink::Of(hwnd);
  if (l) return l->wnd;
  if (!hwnd || IsUiThread() || !::IsWindow(hwnd)) return nullptr;
  CWnd* result = nullptr;
  ui::RunOnWindowThread(hwnd, [&] {
    if (WindowLink* link = WindowLink::Of(hwnd)) result = link->wnd;
  });
  return result;
}

// Refuses when the handle has no link, when this object is already linked, or when a real object
// holds the link; only a temporary placeholder may be displaced.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  WindowLink* l = WindowLink::Of(hwnd);
  if (!l || m_link) return FALSE;
  if (l->wnd && l->wnd != l->temporary.get()) return FALSE;  // already has an object
  l->Attach(this);
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  CWnd* item = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
  return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

// The link falls back to a placeholder created once per link and reused, so the window keeps an
// object after this one detaches. Returns null when not linked.
HWND CWnd::UnsubclassWindow() {
  if (!m_link) return nullptr;
  WindowLink* l = m_link;
  HWND h = m_hWnd;
  if (!l->temporary) l->temporary = std::make_unique<CWnd>();
  l->Attach(l->temporary.get());
  return h;
}

namespace {

// Depth-first: a parent gets WM_DESTROY before its children; top-level children are skipped.
void SendDestroy(wxWindow* w) {
  if (WindowLink* l = WindowLink::OfExact(w)) CallWindow(l, WM_DESTROY, 0, 0);
  // Copy: a handler may destroy children.
  wxWindowList children = w->GetChildren();
  for (wxWindow* c : children) {
    if (!c->IsTopLevel()) SendDestroy(c);
  }
}

// Post-order: children are unlinked first. Only real objects are collected, never placeholders.
void CollectAndUnlink(wxWindow* w, std::vector<CWnd*>& gone) {
  wxWindowList children = w->GetChildren();
  for (wxWindow* c : children) {
    if (!c->IsTopLevel()) CollectAndUnlink(c, gone);
  }
  if (WindowLink* l = WindowLink::OfExact(w)) {
    CWnd* object = l->wnd;
    bool temporary = object == l->temporary.get();
    l->Unlink();
    if (object && !temporary) gone.push_back(object);
  }
}

}  // namespace

// Unlinks and destroys without sending WM_DESTROY and without calling PostNcDestroy on the
// unlinked objects; a top level is hidden first.
void ui::detail::DestroyQuietly(wxWindow* w) {
  std::vector<CWnd*> gone;
  CollectAndUnlink(w, gone);
  if (w->IsTopLevel()) w->Hide();
  w->Destroy();
}

// Order: WM_DESTROY through the tree, unlink everything, destroy the wx window, drop the main
// window, then PostNcDestroy on each object last, so nothing here touches an object after its
// PostNcDestroy.
BOOL CWnd::DestroyWindow() {
  if (!m_link) return FALSE;
  if (!IsUiThread()) {
    BOOL r = FALSE;
    ui::RunOnWindowThread(m_hWnd, [&] { r = DestroyWindow(); });
    return r;
  }
  wxWindow* w = m_link->win;
  SendDestroy(w);
  if (!m_link) return TRUE;  // a WM_DESTROY handler destroyed it already
  std::vector<CWnd*> gone;
  CollectAndUnlink(w, gone);
  // Owned windows (modeless dialogs owned by this one) go with it, as on the platform.
  if (w->IsTopLevel()) {
    w->Hide();
    w->Destroy();
  } else {
    w->Destroy();
  }
  CWinApp* app = AfxGetApp();
  for (CWnd* object : gone) {
    // Losing the main window ends the message loop through PostQuitMessage.
    if (app && app->m_pMainWnd == object) {
      app->m_pMainWnd = nullptr;
      PostQuitMessage(0);
    }
  }
  for (CWnd* object : gone) object->PostNcDestroy();
  return TRUE;
}

// A null text is sent as an empty string.
void CWnd::SetWindowText(const char* text) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")); }

// size counts the terminator. The buffer is cleared first so a window that copies nothing leaves
// an empty string.
int CWnd::GetWindowText(char* buffer, int size) const {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  return static_cast<int>(SendMessage(WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// Sized from WM_GETTEXTLENGTH plus the terminator: "abc" gives n = 3 and a 4-byte buffer.
// ReleaseBuffer then trims to the count actually copied.
void CWnd::GetWindowText(CString& text) const {
  int n = GetWindowTextLength();
  char* p = text.GetBuffer(n + 1);
  int got = GetWindowText(p, n + 1);
  text.ReleaseBuffer(got);
}

int CWnd::GetWindowTextLength() const { return static_cast<int>(SendMessage(WM_GETTEXTLENGTH)); }

// These wrappers return FALSE, or do nothing, for an object without a handle.
BOOL CWnd::ShowWindow(int showCommand) { return m_hWnd ? ::ShowWindow(m_hWnd, showCommand) : FALSE; }
BOOL CWnd::EnableWindow(BOOL enable) { return m_hWnd ? ::EnableWindow(m_hWnd, enable) : FALSE; }
BOOL CWnd::IsWindowEnabled() const { return m_hWnd ? ::IsWindowEnabled(m_hWnd) : FALSE; }
BOOL CWnd::IsWindowVisible() const { return m_hWnd ? ::IsWindowVisible(m_hWnd) : FALSE; }
BOOL CWnd::IsIconic() const { return m_hWnd ? ::IsIconic(m_hWnd) : FALSE; }
BOOL CWnd::SetForegroundWindow() { return m_hWnd ? ::SetForegroundWindow(m_hWnd) : FALSE; }
void CWnd::BringWindowToTop() {
  if (m_hWnd) ::BringWindowToTop(m_hWnd);
}

// Returns null in every case rather than the previously active window.
CWnd* CWnd::SetActiveWindow() {
  ui::RunOnWindowThread(m_hWnd, [this] {
    if (m_link && m_link->win) m_link->BringToFront();
  });
  return nullptr;
}

// The old focus is read inside the same UI-thread run, where GetFocus works; from a worker it
// would always give null.
CWnd* CWnd::SetFocus() {
  CWnd* old = nullptr;
  ui::RunOnWindowThread(m_hWnd, [&] {
    old = GetFocus();
    if (m_link && m_link->win) {
      m_link->win->SetFocus();
      ui::detail::NoteFocus(m_link->win);
    }
  });
  return old;
}

// Null off the UI thread and when the focused window has no linked object.
CWnd* CWnd::GetFocus() {
  if (!IsUiThread()) return nullptr;
  WindowLink* l = WindowLink::Of(ui::detail::FocusWindow());
  return l ? l->wnd : nullptr;
}

void CWnd::UpdateWindow() {
  ui::RunOnWindowThread(m_hWnd, [this] {
    if (m_link && m_link->win) m_link->win->Update();
  });
}

void CWnd::Invalidate(BOOL erase) {
  if (!m_hWnd) return;
  if (IsUiThread()) {
    if (m_link && m_link->win) m_link->win->Refresh(erase != FALSE);
  } else {
    // Repainting is asynchronous on the platform too: a worker does not wait for it.
    ::PostMessageA(m_hWnd, ui::detail::kRefreshMessage, erase ? 1 : 0, 0);
  }
}

void CWnd::SetRedraw(BOOL redraw) { SendMessage(WM_SETREDRAW, redraw ? 1 : 0); }

// Stored bits, except that WS_VISIBLE and WS_DISABLED come from the wx window's live state: a
// stored WS_VISIBLE on a hidden window is reported without it.
DWORD CWnd::GetStyle() const {
  DWORD style = 0;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    style = m_link->style & ~(WS_VISIBLE | WS_DISABLED);
    if (m_link->win->IsShown()) style |= WS_VISIBLE;
    if (!m_link->win->IsThisEnabled()) style |= WS_DISABLED;
  });
  return style;
}

DWORD CWnd::GetExStyle() const {
  DWORD style = 0;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (m_link) style = m_link->exStyle;
  });
  return style;
}

// remove is applied before add, so a bit in both ends up set. Shown or enabled state is pushed
// only when either mask touches WS_VISIBLE or WS_DISABLED; SW_SHOWNA shows without activating.
// FALSE when not linked; the last parameter is ignored.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  BOOL ok = FALSE;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    DWORD old = m_link->style;
    m_link->style = (old & ~remove) | add;
    if ((remove | add) & WS_VISIBLE) m_link->Show((m_link->style & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
    if ((remove | add) & WS_DISABLED) m_link->Enable(!(m_link->style & WS_DISABLED));
    m_link->win->Refresh();
    ok = TRUE;
  });
  return ok;
}

// Zeroed first so an unlinked window reports an empty rect. A client rect always starts at the
// origin.
void CWnd::GetClientRect(LPRECT rect) const {
  *rect = RECT{0, 0, 0, 0};
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    wxSize s = m_link->win->GetClientSize();
    *rect = RECT{0, 0, s.x, s.y};
  });
}

// Position plus size becomes edges: x 10, y 20, 300 by 200 gives {10, 20, 310, 220}.
void CWnd::GetWindowRect(LPRECT rect) const {
  *rect = RECT{0, 0, 0, 0};
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    wxRect r = m_link->win->GetScreenRect();
    *rect = RECT{r.x, r.y, r.x + r.width, r.y + r.height};
  });
}

// Capturing by reference works because RunOnWindowThread returns only after the lambda has run or
// been skipped.
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    m_link->win->SetSize(x, y, width, height);
    if (repaint) m_link->win->Refresh();
  });
}

// Edges become size: {10, 20, 110, 70} gives width 100 and height 50.
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

// The insert-after window is ignored, so z-order never changes. With SWP_NOMOVE or SWP_NOSIZE the
// current position or size is read and reapplied. SWP_SHOWWINDOW is the only show flag acted on.
BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
  BOOL ok = FALSE;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    wxWindow* w = m_link->win;
    wxPoint pos = w->GetPosition();
    wxSize size = w->GetSize();
    if (!(flags & SWP_NOMOVE)) pos = wxPoint(x, y);
    if (!(flags & SWP_NOSIZE)) size = wxSize(cx, cy);
    w->SetSize(pos.x, pos.y, size.x, size.y);
    if (flags & SWP_SHOWWINDOW) m_link->Show(SW_SHOWNA);
    ok = TRUE;
  });
  return ok;
}

void CWnd::ScreenToClient(LPPOINT point) const {
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    wxPoint p = m_link->win->ScreenToClient(wxPoint(point->x, point->y));
    point->x = p.x;
    point->y = p.y;
  });
}

// Each corner is converted separately, with its own thread hop.
void CWnd::ScreenToClient(LPRECT rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ScreenToClient(&a);
  ScreenToClient(&b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ClientToScreen(LPPOINT point) const {
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    wxPoint p = m_link->win->ClientToScreen(wxPoint(point->x, point->y));
    point->x = p.x;
    point->y = p.y;
  });
}

void CWnd::ClientToScreen(LPRECT rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ClientToScreen(&a);
  ClientToScreen(&b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}

// A shown target over at (100, 100), 400 by 300, puts a 200 by 100 top-level window at (200, 200).
// Without a shown target a top level centres on screen; a child window always centres on its
// parent.
void CWnd::CenterWindow(CWnd* alternate) {
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    wxWindow* w = m_link->win;
    wxWindow* over = alternate && alternate->m_link ? alternate->m_link->win : w->GetParent();
    if (over && over->IsShown() && w->IsTopLevel()) {
      wxRect r = over->GetScreenRect();
      wxSize s = w->GetSize();
      w->Move(r.x + (r.width - s.x) / 2, r.y + (r.height - s.y) / 2);
    } else if (w->IsTopLevel()) {
      static_cast<wxTopLevelWindow*>(w)->CentreOnScreen();
    } else {
      w->CentreOnParent();
    }
  });
}

// Searches direct children only, skipping top levels; the first matching id wins. The result is
// null if that child has no object.
CWnd* CWnd::GetDlgItem(int id) const {
  CWnd* found = nullptr;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    for (wxWindow* c : m_link->win->GetChildren()) {
      if (c->IsTopLevel()) continue;
      if (WindowLink* l = WindowLink::OfExact(c); l && l->id == id) {
        found = l->wnd;
        return;
      }
    }
  });
  return found;
}

int CWnd::GetDlgCtrlID() const {
  int id = 0;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (m_link) id = m_link->id;
  });
  return id;
}

// Null when the parent has no linked object.
CWnd* CWnd::GetParent() const {
  CWnd* p = nullptr;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    if (WindowLink* l = WindowLink::Of(m_link->win->GetParent())) p = l->wnd;
  });
  return p;
}

CWnd* CWnd::GetTopLevelParent() const {
  CWnd* p = nullptr;
  ui::RunOnWindowThread(m_hWnd, [&] {
    if (!m_link) return;
    if (WindowLink* l = WindowLink::OfExact(wxGetTopLevelParent(m_link->win))) p = l->wnd;
  });
  return p;
}

void CWnd::SetDlgItemText(int id, const char* text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

// Emptied first, so a missing item yields an empty string and 0.
int CWnd::GetDlgItemText(int id, CString& text) const {
  text.Empty();
  if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
  return text.GetLength();
}

void CWnd::CheckDlgButton(int id, UINT check) {
  if (CWnd* item = GetDlgItem(id)) item->SendMessage(BM_SETCHECK, check);
}

// A missing item reports unchecked.
UINT CWnd::IsDlgButtonChecked(int id) const {
  CWnd* item = GetDlgItem(id);
  return item ? static_cast<UINT>(item->SendMessage(BM_GETCHECK)) : 0;
}

// Zero for an object without a handle.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return m_hWnd ? ::SendMessageA(m_hWnd, message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return m_hWnd ? ::PostMessageA(m_hWnd, message, wParam, lParam) : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT ms, void* proc) { return m_hWnd ? ::SetTimer(m_hWnd, id, ms, proc) : 0; }
BOOL CWnd::KillTimer(UINT_PTR id) { return m_hWnd ? ::KillTimer(m_hWnd, id) : FALSE; }

// The handle is passed even when it is null.
int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption, type);
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? static_cast<HFONT>(*font) : nullptr), redraw);
}

CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }

namespace {
// Owns every DC GetDC hands out until ReleaseDC; GetDC adds to it only on the UI thread.
std::vector<std::unique_ptr<CDC>>& LiveDcs() {
  static std::vector<std::unique_ptr<CDC>> dcs;
  return dcs;
}
}  // namespace

CDC* CWnd::GetDC() {
  if (!IsUiThread()) return nullptr;
  LiveDcs().push_back(std::make_unique<CClientDC>(this));
  return LiveDcs().back().get();
}

// Destroys the DC and returns 1 only for one from GetDC; any other pointer gives 0.
int CWnd::ReleaseDC(CDC* dc) {
  auto& dcs = LiveDcs();
  for (auto it = dcs.begin(); it != dcs.end(); ++it) {
    if (it->get() == dc) {
      dcs.erase(it);
      return 1;
    }
  }
  return 0;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// A data-exchange failure is thrown as a CDataExchange pointer and becomes FALSE here.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CDataExchange*) {
    return FALSE;
  }
  return TRUE;
}

// The default procedure runs only when no handler claims the message.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// A handled WM_COMMAND always yields 0; a handled WM_NOTIFY yields the result its handler wrote.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    LRESULT r = 0;
    if (!OnNotify(wParam, lParam, &r)) return FALSE;
    *result = r;
    return TRUE;
  }
  const ui::MapEntry* e = FindMessageEntry(message);
  if (!e) return FALSE;
  *result = e->handler(this, wParam, lParam);
  return TRUE;
}

// Zero when not linked.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_link) return 0;
  return ui::detail::KindDefaultProc(m_link, message, wParam, lParam);
}

namespace {
// The state query a menu or accelerator command makes before it is routed.
class TestCmdUI : public CCmdUI {};
}  // namespace

// Low word is the id and the high word is sign-extended as the code: wParam 0x00010064 gives id
// 100 and code 1. A notification a child reflects is not offered to this window's map.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  int code = static_cast<short>(HIWORD(wParam));
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control) {
    CWnd* child = FromHandle(control);
    if (child && child != this && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  } else {
    // A menu or accelerator command that has become disabled is dropped.
    TestCmdUI state;
    state.m_nID = id;
    // If no UpdateUI handler sets it, m_bEnabled keeps CCmdUI's initial value.
    OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    if (!state.m_bEnabled) return TRUE;
    // Menu and accelerator commands are routed as CN_COMMAND whatever the high word held.
    code = CN_COMMAND;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

// Null header gives FALSE. Child reflection comes first; a Notify entry must then match both code
// and sender id, and gets the result pointer through wParam.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (!header) return FALSE;
  if (header->hwndFrom) {
    CWnd* child = FromHandle(header->hwndFrom);
    if (child && child != this && child->OnChildNotify(WM_NOTIFY, 0, lParam, result)) return TRUE;
  }
  const ui::MapEntry* e = FindEntry(GetMessageMap(), [header](const ui::MapEntry& m) {
    return m.kind == ui::MapKind::Notify && m.code == header->code && m.id == header->idFrom;
  });
  if (!e) return FALSE;
  e->handler(this, reinterpret_cast<WPARAM>(result), lParam);
  return TRUE;
}

// Reflected WM_COMMAND entries match on the notification code alone. For WM_NOTIFY a null result
// is replaced by a local, so the handler can always write through it. Returns whether any entry
// was found.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const ui::MapEntry* e = nullptr;
  if (message == WM_COMMAND) {
    int code = static_cast<short>(HIWORD(wParam));
    e = FindEntry(GetMessageMap(), [code](const ui::MapEntry& m) {
      return m.kind == ui::MapKind::ControlReflect && m.code == code;
    });
    if (e) e->handler(this, 0, 0);
  } else if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    e = FindEntry(GetMessageMap(), [header](const ui::MapEntry& m) {
      return m.kind == ui::MapKind::NotifyReflect && m.code == header->code;
    });
    LRESULT dummy = 0;
    if (e) e->handler(this, reinterpret_cast<WPARAM>(result ? result : &dummy), lParam);
  }
  return e != nullptr;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
void CWnd::PostNcDestroy() {}

// Replays the message being handled, only if it belongs to this window; otherwise 0, so an OnXxx
// called outside its own message does nothing.
LRESULT CWnd::Default() {
  ui::detail::CurrentMessage* m = ui::detail::TopMessage();
  if (!m || !m_link || m->link != m_link) return 0;
  return DefWindowProc(m->message, m->wParam, m->lParam);
}

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
BOOL CWnd::OnHelpInfo(HELPINFO*) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }

// Null when not linked.
wxWindow* CWnd::GetWxWindow() const { return m_link ? m_link->win : nullptr; }

// CWnd's own table is empty and chains to CCmdTarget's; derived maps chain through here.
const ui::MessageMap* CWnd::GetThisMessageMap() {
  static const ui::MapEntry entries[] = {{ui::MapKind::End, 0, 0, 0, nullptr, nullptr}};
  static const ui::MessageMap map = {&CCmdTarget::GetThisMessageMap, entries};
  return &map;
}
