// main() of the main window's tests: each test process gets an X display of
// its own (a tray host started there meets no other test), then the toolkit.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ui/app.h"
#include "tests/app/desktop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (!apptest::desktop::StartPrivateDisplay()) {
    std::fprintf(stderr, "cannot start Xvfb for the window tests\n");
    return 1;
  }
  if (!ui::InitializeToolkit(argc, argv)) {
    std::fprintf(stderr, "no display\n");
    apptest::desktop::StopPrivateDisplay();
    return 1;
  }
  int result = RUN_ALL_TESTS();
  ui::ShutdownToolkit();
  apptest::desktop::StopPrivateDisplay();
  return result;
}
