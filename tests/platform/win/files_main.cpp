/*
 * Runs the child command when started with "--child"; otherwise it runs all tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/win/files_child.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0)
    return kdwtest::RunChildCommand(std::vector<std::string>(argv + 2, argv + argc));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
