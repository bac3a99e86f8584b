// Message boxes and the modal hook.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cctype>
#include <cstring>
#include <vector>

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

ui::detail::RealMessageBoxWatcher& TheWatcher() {
  static ui::detail::RealMessageBoxWatcher watcher;
  return watcher;
}

struct ButtonSpec {
  const char* label;  // CP932; "&" marks the access key
  int result;         // IDOK ...
};

// The buttons of each box type, left to right, in the program's language
// whatever the desktop's: the toolkit's own would follow the process's locale.
std::vector<ButtonSpec> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"キャンセル", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"中止", IDABORT}, {"再試行", IDRETRY}, {"無視", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"はい(&Y)", IDYES}, {"いいえ(&N)", IDNO}, {"キャンセル", IDCANCEL}};
    case MB_YESNO: return {{"はい(&Y)", IDYES}, {"いいえ(&N)", IDNO}};
    case MB_RETRYCANCEL: return {{"再試行", IDRETRY}, {"キャンセル", IDCANCEL}};
    default: return {{"OK", IDOK}};
  }
}

// The icon of the box's kind: the same pictures as the system icons.
LPCSTR IconNameOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return IDI_ERROR;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONWARNING: return IDI_WARNING;
    case MB_ICONINFORMATION: return IDI_INFORMATION;
    default: return nullptr;
  }
}

// The platform's message box: the icon of its kind left of the text, the
// buttons centred below, the default one focused. Esc and the close box give
// Cancel when there is a Cancel button, OK in a box with OK alone, and nothing
// otherwise (Yes/No, Abort/Retry/Ignore must be answered). A button's access
// key works with or without Alt.
class BoxDialog : public wxDialog {
 public:
  BoxDialog(wxWindow* parent, const CString& text, const CString& caption, UINT type)
      : wxDialog(parent, wxID_ANY, ui::detail::ToWx(caption), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU) {
    std::vector<ButtonSpec> specs = ButtonsOf(type);
    for (const ButtonSpec& b : specs) {
      if (b.result == IDCANCEL) escape_ = IDCANCEL;
    }
    if ((type & MB_TYPEMASK) == MB_OK) escape_ = IDOK;
    view_.dialog = this;
    view_.icon = type & MB_ICONMASK;

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    if (LPCSTR name = IconNameOf(type)) {
      if (const wxBitmap* icon = ui::detail::IconOf(LoadIconA(nullptr, name))) {
        top->Add(new wxStaticBitmap(this, wxID_ANY, *icon), 0, wxALL | wxALIGN_TOP, 14);
      } else {
        view_.icon = 0;
      }
    } else {
      view_.icon = 0;
    }
    auto* label = new wxStaticText(this, wxID_ANY, ui::detail::ToWx(text));
    label->Wrap(FromDIP(480));
    top->Add(label, 1, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT | (view_.icon ? 0 : wxLEFT), 18);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    size_t focus = 0;
    switch (type & MB_DEFMASK) {
      case MB_DEFBUTTON2: focus = 1; break;
      case MB_DEFBUTTON3: focus = 2; break;
      default: break;
    }
    if (focus >= specs.size()) focus = 0;
    view_.defaultButton = focus;
    for (size_t i = 0; i < specs.size(); ++i) {
      auto* button = new wxButton(this, wxID_ANY, ui::detail::ToWx(specs[i].label));
      button->SetMinSize(wxSize(FromDIP(88), -1));
      const int result = specs[i].result;
      button->Bind(wxEVT_BUTTON, [this, result](wxCommandEvent&) { EndModal(result); });
      row->Add(button, 0, wxLEFT | wxRIGHT, 4);
      view_.buttons.push_back(button);
      keys_.push_back(AccessKey(specs[i].label));
      results_.push_back(result);
    }
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
    all->Add(row, 0, wxALIGN_CENTER | wxBOTTOM | wxLEFT | wxRIGHT, 12);
    SetSizerAndFit(all);
    if (parent) CentreOnParent(); else CentreOnScreen();
    view_.buttons[focus]->SetDefault();
    view_.buttons[focus]->SetFocus();
    SetEscapeId(wxID_NONE);  // Esc is decided below

    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) { OnKey(e); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (escape_) EndModal(escape_);
      else e.Veto();
    });
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
      e.Skip();
      // The watcher sees it once it is drawn, from inside the modal loop.
      if (e.IsShown() && TheWatcher()) CallAfter([this] { Watch(); });
    });
  }

 private:
  static int AccessKey(const char* label) {
    const char* amp = std::strchr(label, '&');
    return amp && amp[1] ? std::toupper(static_cast<unsigned char>(amp[1])) : 0;
  }
  void OnKey(wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if (key == WXK_ESCAPE) {
      if (escape_) EndModal(escape_);
      return;
    }
    if (!e.ControlDown() && key > 0 && key < 128) {
      const int upper = std::toupper(key);
      for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] && keys_[i] == upper) return EndModal(results_[i]);
    }
    e.Skip();
  }
  void Watch() {
    if (!IsModal() || watched_) return;
    watched_ = true;
    Update();
    if (ui::detail::RealMessageBoxWatcher w = TheWatcher()) w(view_);
  }

  ui::detail::RealMessageBox view_;
  std::vector<int> keys_, results_;
  int escape_ = 0;
  bool watched_ = false;
};

int ShowRealBox(HWND owner, const CString& text, const CString& caption, UINT type) {
  CString shown = text;
  shown.Replace("\r\n", "\n");
  ui::detail::WindowLink* l = ui::detail::WindowLink::Of(owner);
  wxWindow* parent = l ? wxGetTopLevelParent(l->win) : nullptr;
  BoxDialog box(parent, shown, caption, type);
  return box.ShowModal();
}

}  // namespace

namespace ui::detail {
RealMessageBoxWatcher SetRealMessageBoxWatcher(RealMessageBoxWatcher watcher) {
  RealMessageBoxWatcher old = std::move(TheWatcher());
  TheWatcher() = std::move(watcher);
  return old;
}
}  // namespace ui::detail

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
