/*
 * Checks two things. First, the service host names come from built-in values unless a service.ini
 * under KDW_ROOT overrides them with an acceptable name. Second, OpenNetworkSettings starts the
 * first program in its list that exists, with that program's arguments, and does not wait for it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/net/network_settings.h"
#include "platform/net/service_hosts.h"
#include "tests/support/test_support.h"

namespace {

TEST(ServiceHosts, TheBuildsValuesOrTheRootsFile) {
  kdwtest::TempDir root;
  // KDW_ROOT points at an empty folder, so the first values are the built-in ones.
  kdwtest::EnvScope env("KDW_ROOT", root.path());
  std::string login = net::ServiceLoginHost();
  std::string data = net::ServiceDataHost();
  EXPECT_FALSE(login.empty());
  EXPECT_FALSE(data.empty());
  // A file that sets only LoginHost changes the login host and leaves the data host at its
  // built-in value.
  ASSERT_TRUE(kdwtest::WriteFileBytes(root / "service.ini", "[Service]\r\nLoginHost=login.kdw.test\r\n"));
  EXPECT_EQ(net::ServiceLoginHost(), "login.kdw.test");
  EXPECT_EQ(net::ServiceDataHost(), data);
  // A DataHost with a space, a port, a scheme or a path is rejected each time, and the built-in
  // value stays.
  for (const char* bad : {"a b", "host:8080", "http://x", "x/y"}) {
    ASSERT_TRUE(kdwtest::WriteFileBytes(root / "service.ini", std::string("[Service]\r\nDataHost=") + bad + "\r\n"));
    EXPECT_EQ(net::ServiceDataHost(), data) << bad;
  }
}

TEST(NetworkSettings, TheFirstProgramThereIsStarted) {
  kdwtest::TempDir dir;
  std::string program = dir / "settings";
  std::string mark = dir / "started";
  // The script writes its arguments to a .tmp file and then renames it, so the mark file appears
  // whole and the poll below never reads it half written.
  ASSERT_TRUE(kdwtest::WriteFileBytes(program, "#!/bin/sh\necho \"$@\" > \"" + mark + ".tmp\"\nmv \"" + mark +
                                                   ".tmp\" \"" + mark + "\"\n"));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  // A list whose only program does not exist gives false.
  EXPECT_FALSE(net::OpenNetworkSettings({{dir / "missing", {"x"}}}));
  ASSERT_TRUE(net::OpenNetworkSettings({{dir / "missing", {"x"}}, {program, {"network", "a;b"}}}));
  // The program runs detached: wait (bounded) for the file it leaves.
  std::string text;
  // Polls at most 500 times, 10 ms apart: about five seconds.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    text = kdwtest::ReadFileBytes(mark);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "network a;b\n");
}

}  // namespace
