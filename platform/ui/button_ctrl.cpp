// Push buttons and check boxes: the desktop's own widgets; a click is
// BN_CLICKED to the parent.
#include <wx/button.h>
#include <wx/checkbox.h>

#include "platform/ui/controls.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {

// Builds the wx widget for a button template: a check box takes spec.checked, and a push button
// may become the default. Both report clicks to the parent as BN_CLICKED.
wxWindow* CreateButtonControl(wxWindow* parent, const ControlTemplate& spec) {
  wxWindow* w = nullptr;
  if (spec.kind == Kind::CheckBox) {
    auto* c = new wxCheckBox(parent, spec.id, ToWx(spec.text), spec.rect.GetPosition(), spec.rect.GetSize());
    c->SetValue(spec.checked);
    c->Bind(wxEVT_CHECKBOX, [c](wxCommandEvent&) { NotifyParentCommand(WindowLink::OfExact(c), BN_CLICKED); });
    w = c;
  } else {
    auto* b = new wxButton(parent, spec.id, ToWx(spec.text), spec.rect.GetPosition(), spec.rect.GetSize());
    b->Bind(wxEVT_BUTTON, [b](wxCommandEvent&) { NotifyParentCommand(WindowLink::OfExact(b), BN_CLICKED); });
    if (spec.isDefault) b->SetDefault();
    w = b;
  }
  BindInputEvents(w, w);
  return w;
}

// Handles the button messages for the link; it returns true with *result set when handled, false
// to leave the message to further handling.
bool ButtonProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  wxWindow* w = link->win;
  auto* check = dynamic_cast<wxCheckBox*>(w);
  switch (message) {
    case BM_GETCHECK:
      *result = check && check->GetValue() ? BST_CHECKED : BST_UNCHECKED;
      return true;
    case BM_SETCHECK:
      if (check) check->SetValue(wParam == BST_CHECKED);
      *result = 0;
      return true;
    case BM_CLICK:
      // As a click of the user's: nothing while disabled.
      if (w->IsThisEnabled() && w->IsShown()) {
        // A check box is toggled before the notification, as a user's click would do.
        if (check) check->SetValue(!check->GetValue());
        NotifyParentCommand(link, BN_CLICKED);
      }
      *result = 0;
      return true;
    case WM_SETTEXT:
      if (auto* c = dynamic_cast<wxControl*>(w)) c->SetLabel(ToWx(reinterpret_cast<const char*>(lParam)));
      // The label is set, yet false is returned, leaving the message to further handling.
      return false;
    default:
      return false;
  }
}

}  // namespace ui::detail

int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }

// Read on the window's thread: a push button gives BS_DEFPUSHBUTTON or BS_PUSHBUTTON from
// defaultButton, other kinds the BS_TYPEMASK bits of their style, and no link gives 0.
UINT CButton::GetButtonStyle() const {
  UINT style = 0;
  ui::RunOnWindowThread(m_hWnd, [&] {
    auto* l = GetLink();
    if (!l) return;
    if (l->kind == ui::detail::Kind::Button) style = l->defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    else style = l->style & BS_TYPEMASK;
  });
  return style;
}
