// main() of window tests that need network peers: the sandbox first (before
// the toolkit starts its threads), then the toolkit on a display of the
// process's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/net/peers.h"
#include "tests/support/window_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    std::string why;
    if (!kdwtest::net::EnterSandbox(&why)) {
      std::fprintf(stderr, "network sandbox: %s\n", why.c_str());
      if (why != "not root") return 1;
    }
  }
  return kdwtest::RunWindowTests(argc, argv, args);
}
