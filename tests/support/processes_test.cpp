// The test programs' own peers: a stop that is ignored ends in a kill within
// its bound, and a private display takes every connection, also right after
// its last client went.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/test_support.h"

// Last: its macros (None, Bool) would change the names above.
#include <X11/Xlib.h>

extern char** environ;

namespace kdwtest {
namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST(Processes, APeerThatIgnoresItsStopIsKilledWhenItsGraceIsOver) {
  TempDir dir;
  const std::string ready = dir / "ready";
  // Takes SIGTERM and stays, as tinyproxy once did.
  pid_t pid = Spawn("/bin/sh", {"-c", "trap '' TERM; touch '" + ready + "'; while :; do sleep 1; done"});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; ++i) usleep(10000);
  const auto start = Clock::now();
  int status = StopChild(pid, 300);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // One that takes the request ends by it.
  pid = Spawn("/bin/sleep", {"30"});
  ASSERT_GT(pid, 0);
  status = StopChild(pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(Processes, WhatStillRunsAProgramFileIsKilled) {
  TempDir dir;
  const std::string copy = dir / "peer";
  std::filesystem::copy_file("/bin/sleep", copy);
  pid_t pid = Spawn(copy, {"30"});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && ProcessesRunning(copy).empty(); ++i) usleep(10000);
  EXPECT_EQ(ProcessesRunning(copy), std::vector<pid_t>{pid});
  EXPECT_EQ(KillProgramsRunning(copy), 1);
  int status = 0;
  EXPECT_TRUE(WaitForChild(pid, 0, &status));
  EXPECT_TRUE(ProcessesRunning(copy).empty());
  EXPECT_EQ(KillProgramsRunning(copy), 0);
}

TEST(Processes, APrivateDisplayTakesEachConnectionAlsoRightAfterItsLastClientWent) {
  EnvScope display("DISPLAY", std::nullopt);
  std::string why;
  ASSERT_TRUE(StartPrivateDisplay(&why)) << why;
  const std::string name = std::getenv("DISPLAY");
  // Clients come and go as test programs do; a server that starts afresh
  // whenever its last client goes turns away one that comes meanwhile.
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) {
      ++refused;
      continue;
    }
    XCloseDisplay(d);
  }
  EXPECT_EQ(refused, 0);
  StopPrivateDisplay();
  Display* gone = XOpenDisplay(name.c_str());
  EXPECT_EQ(gone, nullptr);
  if (gone) XCloseDisplay(gone);
}

}  // namespace
}  // namespace kdwtest
