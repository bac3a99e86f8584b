// The progress bar: the desktop's gauge over the range the program sets.
#include <wx/gauge.h>

#include "platform/ui/controls.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {
namespace {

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
  int low = 0, high = 100, pos = 0;
  bool applied = false;  // the gauge shows low, high and pos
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
      w->Update();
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
