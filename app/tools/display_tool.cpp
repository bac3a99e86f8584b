// kdw-display: what the demo command needs of the display.
//   screenshot FILE.png   a picture of the whole screen (under Xvfb, so the
//                         manager and its tray icon can be seen)
//   wait-tray SECONDS     0 once a tray host runs on the display
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/taskbar.h>
#include <wx/utils.h>

#include <cstdio>

namespace {

int g_result = 2;  // the app object is gone when wxEntry returns

int Screenshot(const wxString& path) {
  wxInitAllImageHandlers();
  wxScreenDC screen;
  wxSize size = screen.GetSize();
  wxBitmap bitmap(size.x, size.y);
  {
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
  }
  if (bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG)) return 0;
  std::fprintf(stderr, "kdw-display: cannot write %s\n", static_cast<const char*>(path.utf8_str()));
  return 1;
}

int WaitTray(long seconds) {
  for (long i = 0; i < seconds * 10; ++i) {
    if (wxTaskBarIcon::IsAvailable()) return 0;
    wxMilliSleep(100);
  }
  return wxTaskBarIcon::IsAvailable() ? 0 : 1;
}

class DisplayApp : public wxApp {
 public:
  bool OnInit() override {
    long seconds = 0;
    if (argc == 3 && argv[1] == "screenshot") g_result = Screenshot(argv[2]);
    else if (argc == 3 && argv[1] == "wait-tray" && argv[2].ToLong(&seconds)) g_result = WaitTray(seconds);
    else std::fprintf(stderr, "usage: kdw-display screenshot FILE.png | wait-tray SECONDS\n");
    return false;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(DisplayApp);

int main(int argc, char** argv) {
  if (wxEntry(argc, argv) != 0 && g_result == 2) std::fprintf(stderr, "kdw-display: no display\n");
  return g_result;
}
