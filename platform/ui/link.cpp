// Links between wx windows, platform/win targets and the objects that handle
// their messages; calling a window's procedure; the current message.
#include <wx/toplevel.h>
#include <wx/window.h>

#include <thread>
#include <unordered_map>

#include "platform/ui/controls.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui_internal.h"
#include "platform/win/codepage.h"
#include "platform/win/time.h"

namespace ui::detail {
namespace {

// Owns every link, keyed by its wx window. Erasing an entry deletes the link, and Unlink relies on
// that. A function-local static exists on first use, whatever the order of static initialisation.
std::unordered_map<const wxWindow*, std::unique_ptr<WindowLink>>& Links() {
  static std::unordered_map<const wxWindow*, std::unique_ptr<WindowLink>> links;
  return links;
}

// Holds a default-constructed id until SetUiThread runs. Such an id equals no running thread, so
// IsUiThread answers false before then.
std::thread::id& UiThread() {
  static std::thread::id id;
  return id;
}

// The innermost message being handled on this thread. Each CallWindow or DeliverInput frame keeps
// the previous one in outer, so the frames form a stack on the call stack.
thread_local CurrentMessage* t_top = nullptr;
// Offset of the WM_CTLCOLOR* message in progress, which CurrentCtlColorKind reads. Each CallWindow
// saves it and restores it.
thread_local UINT t_ctlColorKind = 0;

// Runs an invoke request before any link lookup, so it works even on a target whose link is gone.
// lParam points at the std::function to call.
LRESULT TargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kInvokeMessage) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  // The user data is the link passed to CreateWindowTargetExA in Create. After Unlink the link has
  // no wnd, so every message then answers 0.
  auto* link = static_cast<WindowLink*>(GetWindowUserData(hwnd));
  if (!link || !link->wnd) return 0;
  // wParam chooses whether the background is erased as the toolkit window repaints.
  if (message == kRefreshMessage) {
    if (link->win) link->win->Refresh(wParam != 0);
    return 0;
  }
  return CallWindow(link, message, wParam, lParam);
}

// Makes the wrapper a link owns when Create gets no object, so messages still reach a WindowProc
// of the matching class. Kinds without a case get a plain CWnd.
std::unique_ptr<CWnd> MakeTemporary(Kind kind) {
  switch (kind) {
    case Kind::Static: return std::make_unique<CStatic>();
    case Kind::GroupBox:
    case Kind::Button:
    case Kind::CheckBox: return std::make_unique<CButton>();
    case Kind::Edit: return std::make_unique<CEdit>();
    case Kind::UpDown: return std::make_unique<CSpinButtonCtrl>();
    case Kind::Link: return std::make_unique<CLinkCtrl>();
    case Kind::Progress: return std::make_unique<CProgressCtrl>();
    case Kind::ListView: return std::make_unique<CListCtrl>();
    default: return std::make_unique<CWnd>();
  }
}

}  // namespace

bool IsUiThread() { return UiThread() == std::this_thread::get_id(); }
void SetUiThread() { UiThread() = std::this_thread::get_id(); }

// Gives the target's class name when Create is passed none. Generic, and any value outside the
// switch, falls through to the name after it.
const char* KindClassName(Kind kind) {
  switch (kind) {
    case Kind::Frame: return "AfxFrameOrView";
    case Kind::View: return "AfxFrameOrView";
    case Kind::Dialog: return "#32770";
    case Kind::Static: return "Static";
    case Kind::GroupBox:
    case Kind::Button:
    case Kind::CheckBox: return "Button";
    case Kind::Edit: return "Edit";
    case Kind::UpDown: return "msctls_updown32";
    case Kind::Link: return "SysLink";
    case Kind::Progress: return "msctls_progress32";
    case Kind::ListView: return "SysListView32";
    case Kind::ToolBar: return "ToolbarWindow32";
    case Kind::StatusBar: return "msctls_statusbar32";
    case Kind::Generic: break;
  }
  return "AfxWnd";
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Generic: return "window";
    case Kind::Frame: return "frame";
    case Kind::View: return "view";
    case Kind::Dialog: return "dialog";
    case Kind::Static: return "static";
    case Kind::GroupBox: return "group box";
    case Kind::Button: return "push button";
    case Kind::CheckBox: return "check box";
    case Kind::Edit: return "edit";
    case Kind::UpDown: return "up-down";
    case Kind::Link: return "link";
    case Kind::Progress: return "progress bar";
    case Kind::ListView: return "list view";
    case Kind::ToolBar: return "toolbar";
    case Kind::StatusBar: return "status bar";
  }
  return "window";
}

// A null or empty string gives an empty wxString without any conversion.
wxString ToWx(const char* cp932) {
  if (!cp932 || !*cp932) return wxString();
  return wxString::FromUTF8(win::Cp932ToUtf8(cp932));
}

CString FromWx(const wxString& s) {
  wxScopedCharBuffer utf8 = s.utf8_str();
  // The length comes from the buffer, so the view spans the whole UTF-8 text.
  return CString(win::Utf8ToCp932(std::string_view(utf8.data(), utf8.length())));
}

WindowLink* WindowLink::Create(wxWindow* win, Kind kind, DWORD style, DWORD exStyle, CWnd* wnd,
                               const char* className, const char* title) {
  auto owned = std::make_unique<WindowLink>();
  WindowLink* link = owned.get();
  link->win = win;
  link->kind = kind;
  link->style = style;
  link->exStyle = exStyle;
  // The id is copied once. NotifyParentCommand and NotifyParent later send this copy to the
  // parent.
  link->id = win->GetId();
  // Only frames and dialogs are top-level: controls, views and bars are children
  // that FindWindowA must not find and other processes never see.
  const DWORD targetStyle = (kind == Kind::Frame || kind == Kind::Dialog) ? 0 : WS_CHILD;
  // The link is the target's user data, which TargetProc and Of(HWND) read back.
  link->hwnd = CreateWindowTargetExA(targetStyle, className ? className : KindClassName(kind), title ? title : "",
                                     &TargetProc, link);
  win::SetWindowPresenter(link->hwnd, link);
  // From here the map owns the link. The raw pointer stays valid until Unlink erases the entry.
  Links()[win] = std::move(owned);
  // The target exists before Attach, so the attached object receives a valid m_hWnd.
  if (wnd) {
    link->Attach(wnd);
  } else {
    link->temporary = MakeTemporary(kind);
    link->Attach(link->temporary.get());
  }
  if (win->IsTopLevel()) {
    // A map notification handled after the window was hidden again (the
    // first show's, late under load) must not leave it counted as shown: a
    // later show would then do nothing.
    win->Bind(wxEVT_SHOW, [win](wxShowEvent& e) {
      e.Skip();
      WindowLink* l = WindowLink::OfExact(win);
      // Acts only on the window's own show event. It hides the window again only when the
      // program's last request was Hidden but the toolkit reports it shown.
      if (e.GetEventObject() == win && e.IsShown() && l && l->asked == Asked::Hidden && win->IsShown()) win->Hide();
    });
  }
  // A safety net: a window destroyed by the toolkit itself cuts its link.
  win->Bind(wxEVT_DESTROY, [win](wxWindowDestroyEvent& e) {
    // Only the window's own destroy event cuts its link.
    if (e.GetEventObject() == win) {
      if (WindowLink* l = WindowLink::OfExact(win)) l->Unlink();
    }
    e.Skip();
  });
  return link;
}

WindowLink* WindowLink::OfExact(const wxWindow* win) {
  auto& links = Links();
  auto it = links.find(win);
  return it == links.end() ? nullptr : it->second.get();
}

// Walks up to the nearest linked window and stops at the first top-level one. A dialog's control
// therefore never resolves to its owner frame. An unlinked inner widget of a control resolves to
// the control.
WindowLink* WindowLink::Of(const wxWindow* win) {
  for (; win; win = win->GetParent()) {
    if (WindowLink* l = OfExact(win)) return l;
    if (win->IsTopLevel()) break;
  }
  return nullptr;
}

WindowLink* WindowLink::Of(HWND hwnd) {
  // Answers null on other threads. Those threads never read the map.
  if (!hwnd || !IsUiThread()) return nullptr;
  auto* link = static_cast<WindowLink*>(GetWindowUserData(hwnd));
  // Only ours: the user data of a live target made here is its link.
  if (!link || OfExact(link->win) != link) return nullptr;
  return link;
}

WindowLink::~WindowLink() = default;

// Clears the previous object's m_link and m_hWnd, so it points at nothing rather than at this
// link. Re-attaching the same object only refreshes its fields.
void WindowLink::Attach(CWnd* object) {
  if (wnd && wnd != object) {
    wnd->m_link = nullptr;
    wnd->m_hWnd = nullptr;
  }
  wnd = object;
  object->m_link = this;
  object->m_hWnd = hwnd;
}

// The object is cleared before the target is destroyed. Messages sent while the target dies then
// reach TargetProc with no wnd and answer 0.
void WindowLink::Unlink() {
  if (wnd) {
    wnd->m_link = nullptr;
    wnd->m_hWnd = nullptr;
    wnd = nullptr;
  }
  HWND h = hwnd;
  // hwnd is cleared before DestroyWindow, so a nested Unlink cannot destroy the target twice.
  hwnd = nullptr;
  if (h) {
    win::SetWindowPresenter(h, nullptr);
    ::DestroyWindow(h);
  }
  // Moving ownership out first keeps erase from deleting this link while the method still runs.
  // The link and its temporary wrapper die at the closing brace, so nothing may use this link
  // afterwards.
  std::unique_ptr<WindowLink> self = std::move(Links()[win]);
  Links().erase(win);
  // self goes here, with the temporary wrapper.
}

void WindowLink::Show(int cmd) {
  if (!win) return;
  bool show = cmd != SW_HIDE;
  // In this case nothing is recorded in asked and no WM_SHOWWINDOW is sent.
  if (!show && win->IsTopLevel() && ui::HasTrayIcon(hwnd) && !ui::TrayAvailable()) {
    // No tray to come back from: the window stays reachable, minimised.
    static_cast<wxTopLevelWindow*>(win)->Iconize(true);
    return;
  }
  bool was = win->IsShown();
  if (win->IsTopLevel()) {
    auto* tlw = static_cast<wxTopLevelWindow*>(win);
    // Records the program's request, which the show handler in Create and IsVisible both consult.
    asked = show ? Asked::Shown : Asked::Hidden;
    switch (cmd) {
      case SW_HIDE: tlw->Hide(); break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
        tlw->Show();
        tlw->Iconize(true);
        break;
      case SW_SHOWMAXIMIZED: tlw->Show(); tlw->Maximize(true); break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
        tlw->Show();
        if (tlw->IsIconized()) tlw->Iconize(false);
        if (tlw->IsMaximized()) tlw->Maximize(false);
        break;
      default: tlw->Show(); break;
    }
  } else {
    win->Show(show);
  }
  // Sent only when visibility changes. For example, SW_SHOWMAXIMIZED on a window already shown
  // sends nothing.
  if (was != show && wnd) CallWindow(this, WM_SHOWWINDOW, show ? 1 : 0, 0);
}

// Sets the request and the visibility directly. It applies no minimise or maximise handling and
// sends no WM_SHOWWINDOW.
void WindowLink::ShowTopLevel(bool show) {
  if (!win) return;
  asked = show ? Asked::Shown : Asked::Hidden;
  win->Show(show);
}

// Every ancestor up to the top-level window must be shown. At the top level, a request of Hidden
// wins over the toolkit's state. With no win, the loop does not run and the answer is false.
bool WindowLink::IsVisible() const {
  for (const wxWindow* w = win; w; w = w->GetParent()) {
    if (!w->IsShown()) return false;
    if (w->IsTopLevel()) {
      // The program's word over the toolkit's, as the undoing above does.
      if (const WindowLink* top = OfExact(w); top && top->asked == Asked::Hidden) return false;
      break;
    }
  }
  return win != nullptr;
}

bool WindowLink::IsIconic() const {
  return win && win->IsTopLevel() && static_cast<const wxTopLevelWindow*>(win)->IsIconized();
}

void WindowLink::BringToFront() {
  if (!win) return;
  if (win->IsTopLevel()) {
    auto* tlw = static_cast<wxTopLevelWindow*>(win);
    if (tlw->IsIconized()) tlw->Iconize(false);
    tlw->Raise();
  } else {
    win->Raise();
  }
}

void WindowLink::Enable(bool enable) {
  if (!win) return;
  bool was = win->IsThisEnabled();
  win->Enable(enable);
  win->Refresh();
  // IsThisEnabled ignores the parents' state, so WM_ENABLE follows only this window's own flag.
  if (was != enable && wnd) CallWindow(this, WM_ENABLE, enable ? 1 : 0, 0);
}

bool WindowLink::IsEnabled() const { return win && win->IsThisEnabled(); }

CurrentMessage* TopMessage() { return t_top; }

LRESULT CallWindow(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!link || !link->wnd) return 0;
  CurrentMessage current{message, wParam, lParam, link, false, t_top};
  t_top = &current;
  UINT oldKind = t_ctlColorKind;
  // Sets the kind for messages from 0x0132 through WM_CTLCOLORSTATIC. For example,
  // WM_CTLCOLORSTATIC (0x0138) gives 6. Other messages keep the enclosing kind.
  if (message >= 0x0132 && message <= WM_CTLCOLORSTATIC) t_ctlColorKind = message - 0x0132;
  LRESULT r = link->wnd->WindowProc(message, wParam, lParam);
  t_ctlColorKind = oldKind;
  t_top = current.outer;
  return r;
}

// A close that can be vetoed becomes WM_CLOSE, so the window's object decides. A close that cannot
// be vetoed destroys through the object. Unlinked windows close normally.
void RouteCloseToWindow(wxWindow* top) {
  top->Bind(wxEVT_CLOSE_WINDOW, [top](wxCloseEvent& e) {
    WindowLink* l = WindowLink::OfExact(top);
    if (!l) {
      e.Skip();
      return;
    }
    if (e.CanVeto()) {
      e.Veto();
      CallWindow(l, WM_CLOSE, 0, 0);
    } else if (l->wnd) {
      l->wnd->DestroyWindow();
    }
  });
}

// Returns defaultAsked, which the frame starts as false. The handler may set it to hand the event
// back to the toolkit. With no object, the answer is true so that the event passes on. The colour
// kind is left untouched.
bool DeliverInput(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!link || !link->wnd) return true;
  CurrentMessage current{message, wParam, lParam, link, false, t_top};
  t_top = &current;
  link->wnd->WindowProc(message, wParam, lParam);
  t_top = current.outer;
  return current.defaultAsked;
}

bool PreTranslateKey(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam) {
  // The MSG is addressed to the link's target and stamped with the current tick count.
  MSG msg{link ? link->hwnd : nullptr, message, wParam, lParam, GetTickCount()};
  for (WindowLink* l = link; l; ) {
    wxWindow* w = l->win;
    if (l->wnd && l->wnd->PreTranslateMessage(&msg)) return true;
    // The handler may have destroyed the window.
    if (!WindowLink::OfExact(w) || w->IsTopLevel()) break;
    // Of skips unlinked widgets between here and the next linked ancestor.
    l = WindowLink::Of(w->GetParent());
  }
  return false;
}

bool Handles(WindowLink* link, UINT message) {
  return link && link->wnd && link->wnd->FindMessageEntry(message) != nullptr;
}

// The word packing puts the id in the low word and the code in the high word. For example, id 1001
// with code 0 gives wParam 1001. Without a linked parent the call answers 0.
LRESULT NotifyParentCommand(WindowLink* control, int code) {
  if (!control || !control->win) return 0;
  WindowLink* parent = WindowLink::Of(control->win->GetParent());
  if (!parent) return 0;
  return CallWindow(parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(control->id), static_cast<unsigned>(code)),
                    reinterpret_cast<LPARAM>(control->hwnd));
}

LRESULT NotifyParent(WindowLink* control, NMHDR* header) {
  if (!control || !control->win) return 0;
  // The header is filled in before the parent lookup, so it is set even when no parent is found.
  header->hwndFrom = control->hwnd;
  header->idFrom = static_cast<UINT_PTR>(static_cast<UINT>(control->id));
  WindowLink* parent = WindowLink::Of(control->win->GetParent());
  if (!parent) return 0;
  return CallWindow(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

}  // namespace ui::detail


// Answers 0 outside any such message, which is the same value the message at offset 0 gives.
UINT ui::CurrentCtlColorKind() { return ui::detail::t_ctlColorKind; }
