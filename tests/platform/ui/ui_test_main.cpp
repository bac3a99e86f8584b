// main() of window tests: GoogleTest, with the toolkit started under the
// display (Xvfb in the test command); listing the tests needs no display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "tests/support/display_wait.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (!kdwtest::WaitForDisplay() || !ui::InitializeToolkit(argc, argv)) {
    if (std::getenv("DISPLAY")) kdwtest::StartAgainOnce(args);
    std::fprintf(stderr, "no display: window tests need one (xvfb-run -a)\n");
    return 1;
  }
  int result = RUN_ALL_TESTS();
  ui::ShutdownToolkit();
  return result;
}
