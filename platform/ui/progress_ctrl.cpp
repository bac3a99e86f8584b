// The progress bar: the desktop's gauge over the range the program sets.
#include <wx/gauge.h>

#include "platform/ui/controls.h"
#include "platform/ui/template_internal.h"
#include "platform/win/time.h"

namespace ui::detail {
namespace {

// A display shows some sixty frames a second: a bar that moves more often than
// that draws itself at most once a frame, and the moves between are drawn with
// the next draw of the bar or of its window.
constexpr DWORD kFrameMs = 16;

class ProgressWindow : public wxGauge {
 public:
  ProgressWindow(wxWindow* parent, const ControlTemplate& spec)
      : wxGauge(parent, spec.id, 100, spec.rect.GetPosition(), spec.rect.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH) {}
  void Apply() {
    int span = high > low ? high - low : 0;
    SetRange(span > 0 ? span : 1);
    int v = pos < low ? low : (pos > high ? high : pos);
    SetValue(span > 0 ? v - low : 0);
    applied = true;
  }
  void SetBounds(int lower, int upper) {
    if (lower == low && upper == high && applied) return;
    low = lower;
    high = upper;
    Apply();
  }
  // Draws the bar now unless it did so less than a frame ago.
  void DrawSoon() {
    const DWORD now = GetTickCount();
    if (drawn && now - lastDraw < kFrameMs) return;
    drawn = true;
    lastDraw = now;
    Update();
  }
  int low = 0, high = 100, pos = 0;
  bool applied = false;  // the gauge shows low, high and pos
  bool drawn = false;    // the bar has drawn itself; lastDraw says when
  DWORD lastDraw = 0;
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
      if (pos == w->pos && w->applied) return true;
      w->pos = pos;
      w->Apply();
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
