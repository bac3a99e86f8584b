// main() of window tests that need network peers: the sandbox first (before
// the toolkit starts its threads), then the toolkit under the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "tests/support/display_wait.h"
#include "tests/support/net/peers.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  std::string why;
  if (!kdwtest::net::EnterSandbox(&why)) {
    std::fprintf(stderr, "network sandbox: %s\n", why.c_str());
    if (why != "not root") return 1;
  }
  if (!kdwtest::WaitForDisplay() || !ui::InitializeToolkit(argc, argv)) {
    if (std::getenv("DISPLAY")) kdwtest::StartAgainOnce(args);
    std::fprintf(stderr, "no display: window tests need one (xvfb-run -a)\n");
    return 1;
  }
  int result = RUN_ALL_TESTS();
  ui::ShutdownToolkit();
  return result;
}
