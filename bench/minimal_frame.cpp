// The floor of the main window benchmark: a wxWidgets program that shows one
// frame of the manager's caption and size and does nothing else.
#include <wx/app.h>
#include <wx/frame.h>

namespace {

class MinimalApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(reinterpret_cast<const char*>(u8"Keldora Cirrovaマネージャ")), wxDefaultPosition,
                              wxSize(620, 530));  // owned by the toolkit
    frame->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP(MinimalApp);
