// The up-down control, drawn here (the desktop's spin button cannot be made
// as small as the templates make it): two arrow halves; a click (held: repeated)
// moves the position one step within the range, after UDN_DELTAPOS to the
// parent (a non-zero answer stops it). With UDS_SETBUDDYINT the buddy edit
// shows the position; UDS_ARROWKEYS lets Up and Down in the buddy step too.
// UDS_AUTOBUDDY takes the control made just before it as buddy, and
// UDS_ALIGNRIGHT places the control inside the buddy's right edge.
#include <wx/dcclient.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ui/controls.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {
namespace {

// Holds the spin state itself: the range as low and high, the stored position and which half is
// held. The parent learns of changes only through UDN_DELTAPOS and, with UDS_SETBUDDYINT, through
// the buddy's text.
class UpDownWindow : public wxWindow {
 public:
  // Only the template's style bits are kept. The range starts at 0..100 and the position at 0
  // until UDM_SETRANGE32 or UDM_SETPOS32 arrives.
  UpDownWindow(wxWindow* parent, const ControlTemplate& spec)
      : wxWindow(parent, spec.id, spec.rect.GetPosition(), spec.rect.GetSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
        style(spec.style) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      // The upper half steps +1 and the lower half -1; with a height of 20, a press at y=9 goes up
      // and one at y=10 goes down.
      pressed = e.GetY() < GetClientSize().y / 2 ? 1 : -1;
      CaptureMouse();
      Step(pressed);
      // The first repeat comes after 400 ms, and the timer handler then rearms itself every 80 ms
      // until Release clears pressed.
      repeat.StartOnce(400);
      Refresh();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { Release(); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { Release(); });
    repeat.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      // A tick that lands after Release has cleared pressed does nothing.
      if (!pressed) return;
      Step(pressed);
      repeat.StartOnce(80);
    });
  }
  ~UpDownWindow() override { repeat.Stop(); }
  // The control never takes focus, so typing stays in the buddy, where UDS_ARROWKEYS handles Up
  // and Down.
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // Both button release and lost capture come here, so either way the repeat stops and the held
  // half is redrawn raised.
  void Release() {
    repeat.Stop();
    if (HasCapture()) ReleaseMouse();
    pressed = 0;
    Refresh();
  }

  // Moves the position by one step up (+1) or down (-1); true when it moved.
  bool Step(int direction) {
    // The control needs its WindowLink to notify the parent, so a control without one never moves;
    // neither does a disabled one.
    WindowLink* l = WindowLink::OfExact(this);
    if (!l || !IsThisEnabled()) return false;
    int pos = Position();
    // With a reversed range (low > high) the delta is negated so that up still moves toward high:
    // with low=100 and high=0, up gives a delta of -1.
    int delta = low <= high ? direction : -direction;
    NMUPDOWN nm{};
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = pos;
    nm.iDelta = delta;
    // Any non-zero answer cancels the step. The parent may instead rewrite nm.iDelta, which is the
    // value the next lines apply.
    if (NotifyParent(l, &nm.hdr) != 0) return false;
    int lo = low < high ? low : high, hi = low < high ? high : low;
    int next = pos + nm.iDelta;
    // Out of range, the value wraps to the other end under UDS_WRAP and is clamped otherwise. With
    // range 0..10, pos 0 and delta -1, next is -1, which becomes 10 with wrap and 0 without.
    if (next < lo) next = (style & UDS_WRAP) ? hi : lo;
    if (next > hi) next = (style & UDS_WRAP) ? lo : hi;
    // Returns false when clamping leaves the value unchanged, so holding an arrow at an end sets
    // no text.
    if (next == pos) return false;
    SetPosition(next);
    return true;
  }

  // The buddy's text counts only with UDS_SETBUDDYINT and a buddy; otherwise the stored pos is
  // returned. Only digits and '-' are kept, so "1,234" reads as 1234, and text with no such
  // characters falls back to pos.
  int Position() const {
    if ((style & UDS_SETBUDDYINT) && buddy) {
      if (WindowLink* b = WindowLink::OfExact(buddy)) {
        char text[64] = {};
        CallWindow(b, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        CString digits;
        for (const char* p = text; *p; ++p)
          if ((*p >= '0' && *p <= '9') || *p == '-') digits += *p;
        if (!digits.IsEmpty()) return std::atoi(digits);
      }
    }
    return pos;
  }

  // Clamps the value into the range whichever way round it is set, stores it and, with
  // UDS_SETBUDDYINT, writes it into the buddy.
  void SetPosition(int value) {
    int lo = low < high ? low : high, hi = low < high ? high : low;
    pos = value < lo ? lo : (value > hi ? hi : value);
    if ((style & UDS_SETBUDDYINT) && buddy) {
      if (WindowLink* b = WindowLink::OfExact(buddy)) {
        CString text;
        // Values of at most three digits are written plain, as is any value under UDS_NOTHOUSANDS.
        if ((style & UDS_NOTHOUSANDS) || (pos > -1000 && pos < 1000)) {
          text.Format("%d", pos);
        } else {
          CString raw;
          raw.Format("%d", pos < 0 ? -pos : pos);
          for (int i = 0; i < raw.GetLength(); ++i) {
            // A comma goes before each digit that has a multiple of three digits after it. 1234567
            // has seven digits, so commas land before indexes 1 and 4, giving "1,234,567".
            if (i && (raw.GetLength() - i) % 3 == 0) text += ',';
            text += raw[i];
          }
          if (pos < 0) text.Insert(0, '-');
        }
        CallWindow(b, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
      }
    }
  }

  void SetBuddy(wxWindow* b) {
    buddy = b;
    if (!b || !(style & UDS_ARROWKEYS)) return;
    // Keys are handled only while b is still the buddy, so a handler left on an earlier buddy
    // passes everything on. Keys pressed with a modifier, and all other keys, go on through Skip.
    b->Bind(wxEVT_KEY_DOWN, [this, b](wxKeyEvent& e) {
      if (buddy == b && (e.GetKeyCode() == WXK_UP || e.GetKeyCode() == WXK_DOWN) && !e.HasAnyModifiers()) {
        Step(e.GetKeyCode() == WXK_UP ? 1 : -1);
        return;
      }
      e.Skip();
    });
  }

  // Draws each half as a raised button, shown sunk while held, with a triangle pointing away from
  // the centre.
  void Paint() {
    wxPaintDC dc(this);
    wxSize s = GetClientSize();
    int half = s.y / 2;
    wxColour face = ToWxColour(GetSysColor(COLOR_BTNFACE));
    wxColour arrow = ToWxColour(GetSysColor(IsThisEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    for (int part = 0; part < 2; ++part) {
      // The lower half takes the odd pixel: a height of 21 gives halves of 10 and 11.
      int top = part == 0 ? 0 : half, h = part == 0 ? half : s.y - half;
      // The held half swaps its highlight and shadow lines, so it looks pressed.
      bool down = pressed == (part == 0 ? 1 : -1);
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(face));
      dc.DrawRectangle(0, top, s.x, h);
      wxColour light = ToWxColour(GetSysColor(COLOR_BTNHIGHLIGHT)), dark = ToWxColour(GetSysColor(COLOR_BTNSHADOW));
      dc.SetPen(wxPen(down ? dark : light));
      dc.DrawLine(0, top, s.x - 1, top);
      dc.DrawLine(0, top, 0, top + h - 1);
      dc.SetPen(wxPen(down ? light : dark));
      dc.DrawLine(0, top + h - 1, s.x, top + h - 1);
      dc.DrawLine(s.x - 1, top, s.x - 1, top + h);
      int cx = s.x / 2, cy = top + h / 2;
      // The arrow's half-width is a quarter of the half's smaller side, but at least 2: a 16×10
      // half gives 2.
      int a = std::max(2, std::min(s.x, h) / 4);
      wxPoint tri[3];
      if (part == 0) {
        tri[0] = wxPoint(cx - a, cy + a / 2);
        tri[1] = wxPoint(cx + a, cy + a / 2);
        tri[2] = wxPoint(cx, cy - a / 2 - 1);
      } else {
        tri[0] = wxPoint(cx - a, cy - a / 2);
        tri[1] = wxPoint(cx + a, cy - a / 2);
        tri[2] = wxPoint(cx, cy + a / 2 + 1);
      }
      dc.SetPen(wxPen(arrow));
      dc.SetBrush(wxBrush(arrow));
      dc.DrawPolygon(3, tri);
    }
  }

  // Holds the template style bits. AttachUpDownBuddies also reads them.
  DWORD style;
  int low = 0, high = 100, pos = 0;
  // 0 when nothing is held, 1 for the upper half, -1 for the lower.
  int pressed = 0;
  // Not owned; it is only used for its text and key events.
  wxWindow* buddy = nullptr;
  wxTimer repeat;
};

}  // namespace

wxWindow* CreateUpDownControl(wxWindow* parent, const ControlTemplate& spec) {
  auto* w = new UpDownWindow(parent, spec);  // owned by its parent window
  BindInputEvents(w, w);
  return w;
}

// Pairs each UDS_AUTOBUDDY control with the child just before it in child order, so one that comes
// first gets no buddy. The align styles shrink the buddy by the control's width and put the
// control in the freed strip at the buddy's height; UDS_ALIGNRIGHT wins when both are set.
void AttachUpDownBuddies(wxWindow* parent) {
  wxWindow* previous = nullptr;
  for (wxWindow* c : parent->GetChildren()) {
    auto* ud = dynamic_cast<UpDownWindow*>(c);
    if (ud && (ud->style & UDS_AUTOBUDDY) && previous) {
      ud->SetBuddy(previous);
      if (ud->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        wxRect b = previous->GetRect();
        int w = ud->GetSize().x;
        if (ud->style & UDS_ALIGNRIGHT) {
          // A buddy at x=10 and 60 wide, with a control 12 wide, becomes 48 wide, and the control
          // sits at x=58.
          previous->SetSize(b.x, b.y, b.width - w, b.height);
          ud->SetSize(b.x + b.width - w, b.y, w, b.height);
        } else {
          previous->SetSize(b.x + w, b.y, b.width - w, b.height);
          ud->SetSize(b.x, b.y, w, b.height);
        }
      }
    }
    previous = c;
  }
}

// Returns true for messages it answered through *result; false lets other handling go on.
bool UpDownProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* w = static_cast<UpDownWindow*>(link->win);
  switch (message) {
    case UDM_SETRANGE32:
      w->low = static_cast<int>(wParam);
      w->high = static_cast<int>(lParam);
      // Clamps only the stored pos into the new range, without rewriting the buddy's text: range
      // 0..10 with pos 15 leaves pos at 10.
      w->pos = std::max(std::min(w->low, w->high), std::min(w->pos, std::max(w->low, w->high)));
      *result = 0;
      return true;
    case UDM_GETRANGE32:
      // The range comes back as it was set, not ordered; either pointer may be null.
      if (wParam) *reinterpret_cast<int*>(wParam) = w->low;
      if (lParam) *reinterpret_cast<int*>(lParam) = w->high;
      *result = 0;
      return true;
    case UDM_SETPOS32: {
      // The old value may come from the buddy's text rather than from pos.
      int old = w->Position();
      w->SetPosition(static_cast<int>(lParam));
      *result = old;
      return true;
    }
    case UDM_GETPOS32:
      *result = w->Position();
      return true;
    case UDM_SETBUDDY: {
      WindowLink* old = WindowLink::OfExact(w->buddy);
      // An unknown handle clears the buddy. The result is the previous buddy's handle, or null.
      WindowLink* b = WindowLink::Of(reinterpret_cast<HWND>(wParam));
      w->SetBuddy(b ? b->win : nullptr);
      *result = reinterpret_cast<LRESULT>(old ? old->hwnd : nullptr);
      return true;
    }
    case UDM_GETBUDDY: {
      WindowLink* b = WindowLink::OfExact(w->buddy);
      *result = reinterpret_cast<LRESULT>(b ? b->hwnd : nullptr);
      return true;
    }
    case WM_ENABLE:
      w->Refresh();
      // Returns false after queuing the repaint so that the enable change still reaches other
      // handling.
      return false;
    default:
      return false;
  }
}

// For tests: a click on the upper (+1) or lower (-1) half.
bool ClickUpDown(wxWindow* win, int direction) {
  auto* w = dynamic_cast<UpDownWindow*>(win);
  if (!w) return false;
  // Bypasses the mouse: there is no capture, no repeat and no held drawing, only Step's result.
  bool moved = w->Step(direction);
  return moved;
}

}  // namespace ui::detail

void CSpinButtonCtrl::SetRange32(int lower, int upper) {
  SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}
void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
  // The handler writes through these two addresses during the send.
  SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
// Returns the position from before the change.
int CSpinButtonCtrl::SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
int CSpinButtonCtrl::GetPos32() const { return static_cast<int>(SendMessage(UDM_GETPOS32)); }
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}
CWnd* CSpinButtonCtrl::GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
