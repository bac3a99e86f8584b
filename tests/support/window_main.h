// The start of every window-test process: a display of its own (a fresh Xvfb,
// so that no burst of other test processes' connections can turn it away),
// then the toolkit on it, then the tests; the display ends with them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "tests/support/processes.h"

namespace kdwtest {

// Runs the tests GoogleTest was started for (InitGoogleTest done); args are the
// process's arguments as it was given them. A toolkit that does not start on a
// display that answers is given one more try in a fresh process (once).
inline int RunWindowTests(int argc, char** argv, const std::vector<std::string>& args) {
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  std::string why;
  if (!StartPrivateDisplay(&why)) {
    std::fprintf(stderr, "no display for the window tests: %s\n", why.c_str());
    return 1;
  }
  if (!ui::InitializeToolkit(argc, argv)) {
    StopPrivateDisplay();
    if (!std::getenv("KDW_TOOLKIT_STARTED_AGAIN") && !args.empty()) {
      setenv("KDW_TOOLKIT_STARTED_AGAIN", "1", 1);
      std::fprintf(stderr, "the toolkit did not start: once more in a fresh process\n");
      std::fflush(stderr);
      std::vector<char*> again;
      for (const std::string& a : args) again.push_back(const_cast<char*>(a.c_str()));
      again.push_back(nullptr);
      execv("/proc/self/exe", again.data());
    }
    std::fprintf(stderr, "the toolkit did not start on its display\n");
    return 1;
  }
  int result = RUN_ALL_TESTS();
  ui::ShutdownToolkit();
  StopPrivateDisplay();
  return result;
}

}  // namespace kdwtest
