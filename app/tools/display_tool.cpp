// kdw-display: what the demo command needs of the display.
//   screenshot FILE.png   a picture of the whole screen (under Xvfb, so the
//                         manager and its tray icon can be seen)
//   wait-tray SECONDS     0 once a tray host runs on the display
//   check                 0 when the display ($DISPLAY) answers
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/taskbar.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: kdw-display screenshot FILE.png | wait-tray SECONDS | check\n"
    "\n"
    "  screenshot FILE.png   save a picture of the whole screen of $DISPLAY\n"
    "  wait-tray SECONDS     wait until a tray host runs there (0), else 1\n"
    "  check                 0 when the display answers, else 1\n"
    "\n"
    "The display is $DISPLAY; under scripts/demo's Xvfb it is the one the demo names,\n"
    "e.g. DISPLAY=:0 kdw-display screenshot shot.png.\n";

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
    wxLog::EnableLogging(true);
    long seconds = 0;
    if (argc == 3 && argv[1] == "screenshot") g_result = Screenshot(argv[2]);
    else if (argc == 3 && argv[1] == "wait-tray" && argv[2].ToLong(&seconds)) g_result = WaitTray(seconds);
    else if (argc == 2 && argv[1] == "check") g_result = 0;  // the display has answered
    else std::fputs(kUsage, stderr);
    return false;
  }
};

bool IsCommand(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "screenshot") == 0 || std::strcmp(argv[1], "wait-tray") == 0)) return true;
  return argc == 2 && std::strcmp(argv[1], "check") == 0;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(DisplayApp);

int main(int argc, char** argv) {
  // Said without a display: only the commands need one.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!IsCommand(argc, argv)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The toolkit's own complaint names no display; ours below does.
  wxLog::EnableLogging(false);
  if (wxEntry(argc, argv) != 0 && g_result == 2) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
      std::fprintf(stderr, "kdw-display: no X server answers on DISPLAY=%s\n", display);
    else
      std::fprintf(stderr, "kdw-display: no display (DISPLAY is not set)\n");
    return 1;
  }
  return g_result;
}
