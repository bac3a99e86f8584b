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
  }
  int low = 0, high = 100, pos = 0;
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
      w->low = static_cast<short>(lParam & 0xFFFF);
      w->high = static_cast<short>((lParam >> 16) & 0xFFFF);
      w->Apply();
      return true;
    case PBM_SETRANGE32:
      *result = MAKELPARAM(static_cast<unsigned>(w->low), static_cast<unsigned>(w->high));
      w->low = static_cast<int>(wParam);
      w->high = static_cast<int>(lParam);
      w->Apply();
      return true;
    case PBM_SETPOS:
      *result = w->pos;
      w->pos = static_cast<int>(wParam);
      if (w->pos < w->low) w->pos = w->low;
      if (w->pos > w->high) w->pos = w->high;
      w->Apply();
      w->Update();
      return true;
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
