// The default handling of messages, by window kind, then common to all.
#include <wx/toplevel.h>
#include <wx/window.h>

#include <cstring>

#include "platform/ui/ui_internal.h"

namespace ui::detail {
namespace {

// Marks the innermost message being handled as having reached the default handling. It does so
// only when that message is this one, for this window. A default reached for some other message,
// such as one sent from inside a handler, leaves the mark alone.
void AskDefault(WindowLink* link, UINT message) {
  CurrentMessage* m = TopMessage();
  if (m && m->link == link && m->message == message) m->defaultAsked = true;
}

// The handling shared by every window kind, reached when the kind procedure did not finish the
// message. Anything not listed returns 0.
LRESULT CommonProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam) {
  wxWindow* w = link->win;
  switch (message) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // A null text is stored as empty, so later reads never see null.
      link->text = text ? text : "";
      // Only a top-level window's text is its target's title, as FindWindowA
      // finds only those on the platform: a label never passes for a window.
      if (w->IsTopLevel()) {
        static_cast<wxTopLevelWindow*>(w)->SetTitle(ToWx(link->text));
        ::SetWindowTextA(link->hwnd, link->text);
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      int size = static_cast<int>(wParam);
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer || size <= 0) return 0;
      // At most size - 1 bytes are copied, to leave room for the terminator. Text "Hello" with
      // size 4 gives "Hel" and returns 3; size 1 gives an empty string and returns 0.
      int n = link->text.GetLength() < size - 1 ? link->text.GetLength() : size - 1;
      std::memcpy(buffer, link->text.GetString(), static_cast<size_t>(n));
      buffer[n] = '\0';
      return n;
    }
    case WM_GETTEXTLENGTH:
      return link->text.GetLength();
    case WM_SETFONT: {
      // The handle is kept even when FontOf knows no font for it. WM_GETFONT then returns what was
      // set, while the wx font stays as it was. A nonzero lParam asks for a repaint.
      link->font = reinterpret_cast<HFONT>(wParam);
      if (const wxFont* f = FontOf(link->font)) w->SetFont(*f);
      if (lParam) w->Refresh();
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(link->font);
    case WM_SETREDRAW:
      // The frozen flag keeps Freeze and Thaw paired: repeated FALSE freezes only once, and TRUE
      // while not frozen thaws nothing. Refresh follows the thaw so that changes made while frozen
      // get drawn.
      if (wParam && link->frozen) {
        link->frozen = false;
        w->Thaw();
        w->Refresh();
      } else if (!wParam && !link->frozen) {
        link->frozen = true;
        w->Freeze();
      }
      return 0;
    case WM_CLOSE:
      // Closing goes through the object's DestroyWindow so that its destruction steps run. A
      // handle with no object is left as it is.
      if (link->wnd) link->wnd->DestroyWindow();
      return 0;
    case 0x0132:
    case 0x0133:
    case 0x0134:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case 0x0137:
    case WM_CTLCOLORSTATIC: {
      CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
      // Two of these messages take the window colour for their background and the rest the button
      // face. The brush is returned even without a device context.
      bool edit = message == 0x0133 || message == 0x0134;
      if (dc) {
        dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        dc->SetBkColor(GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
      }
      return reinterpret_cast<LRESULT>(GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_ERASEBKGND:
      // Nonzero reports the background as erased.
      return 1;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MOUSEMOVE:
      AskDefault(link, message);
      return 0;
    case WM_RBUTTONUP: {
      AskDefault(link, message);
      // The click point arrives in client coordinates, while WM_CONTEXTMENU carries screen
      // coordinates, each cut to 16 bits. A screen x of -5 is sent as 0xFFFB, which GET_X_LPARAM
      // reads back as -5.
      wxPoint p = w->ClientToScreen(wxPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      CallWindow(link, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(link->hwnd),
                 MAKELPARAM(static_cast<unsigned>(p.x) & 0xFFFF, static_cast<unsigned>(p.y) & 0xFFFF));
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_HELP:
      // Up to the parent (a child) or the owner (a top-level window).
      if (WindowLink* up = WindowLink::Of(w->GetParent())) return CallWindow(up, message, wParam, lParam);
      // With nothing above, the message ends here with 0.
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Gives the message first to the procedure of the window's kind. A kind not listed, or a message
// its procedure leaves undone, falls through to CommonProc. A null link, or one without a wx
// window, returns 0.
LRESULT KindDefaultProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!link || !link->win) return 0;
  LRESULT r = 0;
  bool done = false;
  wxWindow* win = link->win;
  switch (link->kind) {
    case Kind::Static:
    case Kind::GroupBox: done = StaticProc(link, message, wParam, lParam, &r); break;
    case Kind::Link: done = LinkProc(link, message, wParam, lParam, &r); break;
    case Kind::Button:
    case Kind::CheckBox: done = ButtonProc(link, message, wParam, lParam, &r); break;
    case Kind::Edit: done = EditProc(link, message, wParam, lParam, &r); break;
    case Kind::UpDown: done = UpDownProc(link, message, wParam, lParam, &r); break;
    case Kind::Progress: done = ProgressProc(link, message, wParam, lParam, &r); break;
    case Kind::ListView: done = ListProc(link, message, wParam, lParam, &r); break;
    default: break;
  }
  if (done) return r;
  // A kind procedure may have destroyed the window.
  if (WindowLink::OfExact(win) != link || link->wnd == nullptr) return r;
  return CommonProc(link, message, wParam, lParam);
}

}  // namespace ui::detail
