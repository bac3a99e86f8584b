// The desktop of the program's window tests: a private X display per test
// process (so a tray host on it meets no other test's), the tray host trayer
// started and stopped by the test, and what the X server says of the icons
// docked in the tray.
#pragma once

#include <sys/types.h>

#include <wx/image.h>

#include <vector>

#include "platform/ui/gdi.h"

namespace apptest::desktop {

// The test process's own display (tests/support/processes.h); false when it cannot start.
bool StartPrivateDisplay();
void StopPrivateDisplay();

// trayer on the display, as its own process.
class TrayHost {
 public:
  TrayHost() = default;
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;
  // Starts it and waits (pumping the toolkit) until it owns the tray; false
  // when it does not within 20 s.
  bool Start();
  // Ends it and waits until the tray is gone.
  bool Stop();

 private:
  pid_t pid_ = -1;
};

// The screen rectangles of the icons docked in the tray (windows carrying the
// XEmbed information whose parent is not the root).
std::vector<CRect> DockedIcons();

// Pumps the toolkit until exactly count icons are docked; false after 20 s.
bool WaitForDockedIcons(size_t count);

// The windows of the screen's top level (children of the root window) that the
// X server shows: a menu that opens adds one.
int ShownTopLevelWindows();

// What the X server shows in a rectangle of the screen, read from the frame
// buffer (every window in it, whichever client drew it); an image that is not
// IsOk() when it cannot be read.
wxImage ScreenPart(int x, int y, int width, int height);

// The screen's size in pixels.
wxSize ScreenSize();

}  // namespace apptest::desktop
