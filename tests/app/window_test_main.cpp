// main() of the main window's tests: each test process on an X display of its
// own (a tray host started there meets no other test), then the toolkit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/window_main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  return kdwtest::RunWindowTests(argc, argv, args);
}
