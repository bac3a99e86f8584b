#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "faxserver/fax_engine.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/faxserver/jobs/fax_root_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::FaxRoot;

// A stand-in engine that notes its pid and arguments and never sets the event.
void PutScript(const std::string& nativePath, const std::string& marker) {
  std::string script = "#!/bin/sh\necho $$ \"$@\" > '" + marker + "'\nexec sleep 30\n";
  ASSERT_TRUE(kdwtest::WriteFileBytes(nativePath, script));
  ASSERT_EQ(chmod(nativePath.c_str(), 0755), 0);
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {  // 30 s: a start on a busy machine
    if (!kdwtest::ReadFileBytes(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void KillNoted(const std::string& marker) {
  int pid = std::atoi(kdwtest::ReadFileBytes(marker).c_str());
  if (pid > 0) kill(pid, SIGTERM);
}

TEST(FaxEngineControl, InfoKinds) {
  FaxRoot root;
  EXPECT_STREQ(reinterpret_cast<const char*>(GetFaxEngineInfo(FAXENGINE_INFO_EXE)), "KDWFAX32.EXE");
  UINT m = static_cast<UINT>(GetFaxEngineInfo(FAXENGINE_INFO_MESSAGE));
  EXPECT_EQ(m, RegisterWindowMessageA("WM_FAX32CTL_ofKD16"));
  EXPECT_EQ(GetFaxEngineInfo(FAXENGINE_INFO_WINDOW), 0u);
  HWND w = CreateWindowTargetA("CLS_FAX32_ofKD16", "", nullptr, nullptr);
  EXPECT_EQ(GetFaxEngineInfo(FAXENGINE_INFO_WINDOW), reinterpret_cast<std::uintptr_t>(w));
  DestroyWindow(w);
  EXPECT_EQ(GetFaxEngineInfo(0), 0u);
  EXPECT_EQ(GetFaxEngineInfo(4), 0u);
}

TEST(FaxEngineControl, WindowPresentStartsNothing) {
  FaxRoot root;
  std::string marker = root.path() + "/started";
  PutScript(root.path() + "/faxserver/program/KDWFAX32.EXE", marker);
  HWND w = CreateWindowTargetA("CLS_FAX32_ofKD16", "", nullptr, nullptr);
  EXPECT_EQ(EnsureFaxEngine(""), 1);
  DestroyWindow(w);
  EXPECT_TRUE(kdwtest::ReadFileBytes(marker).empty());
}

TEST(FaxEngineControl, FailedStartReturnsAtOnce) {
  FaxRoot root;  // laid out without an engine in its program folder
  kdwtest::TestClockScope clock;  // a wait would never end: nothing moves this clock
  auto result = std::async(std::launch::async, [] { return EnsureFaxEngine(""); });
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    win::testclock::Advance(20000);
    FAIL() << "waited for an engine that was never started";
  }
  EXPECT_EQ(result.get(), 0);
}

TEST(FaxEngineControl, SilentEngineIsStartedFromTheProgramFolderAndTimesOut) {
  FaxRoot root;
  std::string marker = root.path() + "/started";
  PutScript(root.path() + "/faxserver/program/KDWFAX32.EXE", marker);
  // A program of the same name in the current folder is never taken.
  kdwtest::TempDir cwd;
  std::string decoy = cwd.path() + "/decoy";
  PutScript(cwd / "KDWFAX32.EXE", decoy);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);

  kdwtest::TestClockScope clock;
  auto result = std::async(std::launch::async, [] { return EnsureFaxEngine("-x"); });
  bool started = WaitForFile(marker);
  // Moved past the limit until the wait has seen it (it may begin after a first move).
  for (int i = 0; i < 200 && result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i)
    win::testclock::Advance(kFaxEngineStartWaitMs + 1);
  EXPECT_EQ(result.get(), 0);
  EXPECT_EQ(chdir(old), 0);
  EXPECT_TRUE(started);
  std::string noted = kdwtest::ReadFileBytes(marker);
  EXPECT_NE(noted.find(" -x"), std::string::npos);
  EXPECT_TRUE(kdwtest::ReadFileBytes(decoy).empty());
  KillNoted(marker);
}

}  // namespace
