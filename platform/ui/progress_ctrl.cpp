// The progress bar, drawn by the layer as the platform's is: a trough in the
// face colour with a thin shadow edge and the filled part in the highlight
// colour, at the place and size its template gives, whatever the desktop's
// theme would make of a bar (a thin line, nothing filled while disabled).
#include <wx/dcclient.h>
#include <wx/window.h>

#include "platform/ui/controls.h"
#include "platform/ui/template_internal.h"
#include "platform/win/time.h"

namespace ui::detail {
namespace {

// A display shows some sixty frames a second: a bar that moves more often than
// that draws itself at most once a frame, and the moves between are drawn with
// the next draw of the bar or of its window.
constexpr DWORD kFrameMs = 16;

class ProgressWindow : public wxWindow {
 public:
  ProgressWindow(wxWindow* parent, const ControlTemplate& spec)
      : wxWindow(parent, spec.id, spec.rect.GetPosition(), spec.rect.GetSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
  }
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  void SetBounds(int lower, int upper) {
    if (lower == low && upper == high) return;
    low = lower;
    high = upper;
    Refresh();
  }
  // Draws the bar now unless it did so less than a frame ago.
  void DrawSoon() {
    Refresh();
    const DWORD now = GetTickCount();
    if (drawn && now - lastDraw < kFrameMs) return;
    drawn = true;
    lastDraw = now;
    Update();
  }
  // The width of the filled part of a bar whose inside is that wide.
  int FilledWidth(int inside) const {
    const long long span = static_cast<long long>(high) - low;
    if (span <= 0 || inside <= 0) return 0;
    const long long done = static_cast<long long>(pos < low ? low : (pos > high ? high : pos)) - low;
    return static_cast<int>(done * inside / span);
  }
  int low = 0, high = 100, pos = 0;
  bool drawn = false;  // the bar has drawn itself; lastDraw says when
  DWORD lastDraw = 0;

 private:
  void Paint() {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(ToWxColour(GetSysColor(COLOR_BTNSHADOW))));
    dc.SetBrush(wxBrush(ToWxColour(GetSysColor(COLOR_BTNFACE))));
    dc.DrawRectangle(0, 0, size.x, size.y);
    const int filled = FilledWidth(size.x - 2);
    if (filled > 0 && size.y > 2) {
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(ToWxColour(GetSysColor(COLOR_HIGHLIGHT))));
      dc.DrawRectangle(1, 1, filled, size.y - 2);
    }
    drawn = true;
    lastDraw = GetTickCount();
  }
};

}  // namespace

wxWindow* CreateProgressControl(wxWindow* parent, const ControlTemplate& spec) {
  auto* w = new ProgressWindow(parent, spec);  // owned by its parent window
  BindInputEvents(w, w);
  return w;
}

bool ProgressProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* w = static_cast<ProgressWindow*>(link->win);
  switch (message) {
    case PBM_SETRANGE:
      *result = MAKELPARAM(static_cast<unsigned>(w->low), static_cast<unsigned>(w->high));
      w->SetBounds(static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF));
      return true;
    case PBM_SETRANGE32:
      *result = MAKELPARAM(static_cast<unsigned>(w->low), static_cast<unsigned>(w->high));
      w->SetBounds(static_cast<int>(wParam), static_cast<int>(lParam));
      return true;
    case PBM_SETPOS: {
      *result = w->pos;
      int pos = static_cast<int>(wParam);
      if (pos < w->low) pos = w->low;
      if (pos > w->high) pos = w->high;
      // The same position again draws nothing, as the platform's bar does: a
      // loader reports far more often than the bar moves.
      if (pos == w->pos) return true;
      w->pos = pos;
      w->DrawSoon();
      return true;
    }
    case PBM_GETPOS:
      *result = w->pos;
      return true;
    default:
      return false;
  }
}

}  // namespace ui::detail

void CProgressCtrl::SetRange32(int lower, int upper) {
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}
int CProgressCtrl::SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
