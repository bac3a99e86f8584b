// Message boxes and the modal hook.
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "platform/ui/app.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_internal.h"

namespace ui {
namespace {
ModalHook& TheHook() {
  static ModalHook hook;
  return hook;
}
}  // namespace

ModalHook SetModalHook(ModalHook hook) {
  ModalHook old = std::move(TheHook());
  TheHook() = std::move(hook);
  return old;
}

int detail::CallModalHook(const ModalEvent& event) {
  // A copy: the hook may replace itself while it runs.
  ModalHook hook = TheHook();
  if (!hook) return kModalShow;
  return hook(event);
}

}  // namespace ui

namespace {

int ShowRealBox(HWND owner, const CString& text, const CString& caption, UINT type) {
  long style = 0;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: style = wxOK | wxCANCEL; break;
    case MB_YESNO: style = wxYES_NO; break;
    case MB_YESNOCANCEL: style = wxYES_NO | wxCANCEL; break;
    default: style = wxOK; break;
  }
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONWARNING: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: style |= wxICON_NONE; break;
  }
  if ((type & MB_DEFMASK) == MB_DEFBUTTON2) style |= (type & MB_TYPEMASK) == MB_OKCANCEL ? wxCANCEL_DEFAULT : wxNO_DEFAULT;
  CString shown = text;
  shown.Replace("\r\n", "\n");
  ui::detail::WindowLink* l = ui::detail::WindowLink::Of(owner);
  wxWindow* parent = l ? wxGetTopLevelParent(l->win) : nullptr;
  wxMessageDialog box(parent, ui::detail::ToWx(shown), ui::detail::ToWx(caption), style);
  switch (box.ShowModal()) {
    case wxID_CANCEL: return IDCANCEL;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    default: return IDOK;
  }
}

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  if (!ui::detail::IsUiThread()) {
    // A box asked for by a worker is shown by the user-interface thread.
    int result = 0;
    HWND target = owner ? owner : ui::detail::UiThreadTarget();
    ui::RunOnWindowThread(target, [&] { result = MessageBoxA(owner, text, caption, type); });
    return result;
  }
  ui::ModalEvent e;
  e.kind = ui::ModalEvent::Kind::MessageBox;
  e.owner = owner;
  e.text = text ? text : "";
  e.caption = caption ? caption : "エラー";
  e.style = type;
  int answer = ui::detail::CallModalHook(e);
  if (answer != ui::kModalShow) return answer;
  return ShowRealBox(owner, e.text, e.caption, type);
}

BOOL MessageBeep(UINT) {
  if (ui::detail::IsUiThread()) wxBell();
  return TRUE;
}
