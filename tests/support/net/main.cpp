// main() of headless network tests: the sandbox first, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/net/peers.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    std::string why;
    if (!kdwtest::net::EnterSandbox(&why)) {
      std::fprintf(stderr, "network sandbox: %s\n", why.c_str());
      if (why != "not root") return 1;  // as root it must work; elsewhere the tests skip
    }
  }
  return RUN_ALL_TESTS();
}
