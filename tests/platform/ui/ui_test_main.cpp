// main() of window tests: GoogleTest, then the toolkit on a display of the
// process's own; listing the tests needs no display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/window_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  return kdwtest::RunWindowTests(argc, argv, args);
}
