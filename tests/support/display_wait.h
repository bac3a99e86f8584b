// The shared Xvfb of a parallel test run can turn a connection away for a
// moment while many test processes start at once: a window test tries the
// display a few times before it decides that there is none.
#pragma once

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kdwtest {

inline bool WaitForDisplay() {
  if (!std::getenv("DISPLAY")) return false;
  constexpr int kAttempts = 20;  // 5 s in all
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (Display* d = XOpenDisplay(nullptr)) {
      XCloseDisplay(d);
      if (attempt > 1) std::fprintf(stderr, "the display took %d attempts\n", attempt);
      return true;
    }
    usleep(250 * 1000);
  }
  return false;
}

// The toolkit has now and then failed to start in the first wave of a parallel
// run although the display answered: the test process starts once more, fresh,
// with the arguments it was given (saved before GoogleTest took its own), and
// says so. Returns only when that is not possible or was done already.
inline void StartAgainOnce(const std::vector<std::string>& args) {
  if (std::getenv("KDW_TOOLKIT_STARTED_AGAIN") || args.empty()) return;
  setenv("KDW_TOOLKIT_STARTED_AGAIN", "1", 1);
  std::fprintf(stderr, "the toolkit did not start on %s: once more in a fresh process\n", std::getenv("DISPLAY"));
  std::fflush(stderr);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  usleep(500 * 1000);
  execv("/proc/self/exe", argv.data());
}

}  // namespace kdwtest
