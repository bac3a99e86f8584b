// The foundation in a process whose fax-server root is missing and whose
// scrambler settings come from a file: both are taken once, at first use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/record_files.h"
#include "foundation/scramblers.h"
#include "foundation/settings.h"
#include "platform/win/time.h"
#include "tests/support/test_support.h"

namespace {

// A 64-character alphabet for the settings file, later checked as the only characters in scrambled
// output.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Runs once, before any test, so the first use of the foundation sees a missing root and the
// settings file below.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<kdwtest::TempDir>();
    // The root is a name inside the temporary folder that is never created.
    setenv("KDW_ROOT", (*dir_ / "no-such-root").c_str(), 1);
    std::string file = *dir_ / "scrambler.ini";
    kdwtest::WriteFileBytes(file, std::string("[Scrambler]\r\nAlphabet=") + kAlphabet +
                                      "\r\nKey=zyxwv\r\nRotationSchedule=00000001\r\n");
    setenv("KDW_SCRAMBLER_SETTINGS", file.c_str(), 1);
  }
  void TearDown() override {
    // Both variables are unset before the folder is removed, so nothing later points at deleted
    // files.
    unsetenv("KDW_ROOT");
    unsetenv("KDW_SCRAMBLER_SETTINGS");
    dir_.reset();
  }

 private:
  std::unique_ptr<kdwtest::TempDir> dir_;
};

// Registering in a global initializer adds the environment before the tests run; gtest takes
// ownership of it.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

TEST(NoRoot, PathsStayEmpty) {
  for (int (*build)(char*, int) : {GetActionIndexPath, GetIniFolder, GetCrvIniPath, GetCrvTempFolder, GetEventLogPath}) {
    char buffer[261];
    std::memset(buffer, 'z', sizeof buffer);
    // Each builder gets a 261-byte buffer filled with 'z', and must return 0 and leave an empty
    // string, not the old bytes.
    EXPECT_EQ(build(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
  }
  EXPECT_STREQ(InitActionIndexPath(), "");
  EXPECT_STREQ(InitEventLogPath(), "");
}

TEST(NoRoot, RecordFilesFailAtOnce) {
  // Retry waits advance the test clock, so an unchanged tick count below shows that nothing
  // waited.
  kdwtest::TestClockScope clock;
  DWORD start = GetTickCount();
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_EQ(AppendActionRecord(0, &t, 0, "0312345678"), 0);
  EXPECT_EQ(WriteEventLog(EVENTLOG_NOTICE, "x"), 0);
  std::vector<ActionRecord*> none;
  EXPECT_EQ(RewriteActionIndex(none), 0);
  EXPECT_EQ(GetTickCount(), start);  // no attempt was waited for
}

TEST(ScramblerSettingsFromEnvironment, AreInEffect) {
  const ScramblerSettings& s = ActiveScramblerSettings();
  EXPECT_EQ(std::string(s.alphabet, 64), kAlphabet);
  EXPECT_EQ(std::string(s.key, 5), "zyxwv");
  // Only fields named in the file are replaced, so the seed keeps its built-in value.
  EXPECT_EQ(s.permutationSeed1, BuiltInScramblerSettings().permutationSeed1);  // not overridden

  char out[520];
  int length = 0;
  // "secret" must scramble into alphabet characters only and unscramble back unchanged.
  ASSERT_EQ(hkRegEx().ScrambleString(out, sizeof out, "secret", 5, 7, &length), 0);
  for (int i = 0; i < length; ++i) EXPECT_NE(std::strchr(kAlphabet, out[i]), nullptr) << out;
  char plain[520];
  ASSERT_EQ(hkRegEx().UnscrambleString(plain, sizeof plain, out, 5, 7, &length), 0);
  EXPECT_STREQ(plain, "secret");

  char hex[32];
  ScrambleToHex("abcdefgh", hex, sizeof hex);
  EXPECT_STREQ(hex, "6162636465666734");  // only the eighth byte rotates, by one
}

}  // namespace
