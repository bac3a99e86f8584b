/*
 * Tests the environment API, which resolves the program, settings-root, data and spool folders
 * under the root named by KDW_ROOT. It also reads and writes settings in
 * faxserver/settings/KDWENV.INI. The fixture makes a root whose name is not ASCII, with only
 * faxserver/settings inside, and points KDW_ROOT at it with a trailing separator. The tests check
 * the CP932 paths, the exact buffer-size rule, what happens when the root or its faxserver folder
 * is missing, and the settings file's byte layout.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "faxapi/kdw_env.h"
#include "platform/win/path.h"
#include "tests/support/test_support.h"

namespace {

using FolderFn = int (*)(char*, int);

// One folder getter to test: a name for failure messages, the getter, and the path it must end in
// below the root.
struct Folder {
  const char* name;
  FolderFn fn;
  const char* below;
};
// Only faxserver/settings is created, yet all four getters must succeed, so a getter needs the
// faxserver folder and not its own subfolder.
const Folder kFolders[] = {
    {"program", KdwEnvGetProgramFolder, "/faxserver/program"},
    {"settings root", KdwEnvGetSettingsRoot, "/faxserver/settings"},
    {"data", KdwEnvGetDataFolder, "/faxserver/data"},
    {"spool", KdwEnvGetSpoolFolder, "/faxserver/spool"},
};

// env_ is optional so that the environment scope can start in SetUp, once root_ is known; members
// are destroyed in reverse order, so env_ ends before dir_.
class KdwEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // A root whose name needs CP932 ("ルート"), handed over with a final separator.
    root_ = dir_ / "\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x88";
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/faxserver").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/faxserver/settings").c_str(), 0755), 0);
    env_.emplace("KDW_ROOT", root_ + "/");
  }
  kdwtest::TempDir dir_;
  std::string root_;
  std::optional<kdwtest::EnvScope> env_;
};

TEST_F(KdwEnv, FoldersUnderTheRootInCp932) {
  for (const Folder& f : kFolders) {
    const std::string expected = win::FromNativePath(root_ + f.below);
    ASSERT_NE(expected.find("ルート"), std::string::npos);
    char buf[261];
    std::memset(buf, 'X', sizeof buf);
    // On success the getter returns the path length without its terminator.
    EXPECT_EQ(f.fn(buf, sizeof buf), static_cast<int>(expected.size())) << f.name;
    EXPECT_EQ(std::string(buf), expected) << f.name;
    // Exactly enough room, then one byte short: 0 and an empty buffer.
    std::string exact(expected.size() + 1, 'X');
    EXPECT_NE(f.fn(exact.data(), static_cast<int>(exact.size())), 0) << f.name;
    EXPECT_STREQ(exact.c_str(), expected.c_str());
    // For example, with a 30-byte path a 31-byte buffer succeeds, while a 30-byte buffer returns 0
    // and holds an empty string.
    std::string shorter(expected.size(), 'X');
    EXPECT_EQ(f.fn(shorter.data(), static_cast<int>(shorter.size())), 0) << f.name;
    EXPECT_EQ(shorter[0], '\0') << f.name;
  }
}

TEST_F(KdwEnv, MissingRootGivesEmptyFolders) {
  // The first root does not exist; the second exists but has no faxserver folder.
  for (const std::string& root : {dir_ / "none", dir_.path()}) {  // no root; a root without faxserver/
    kdwtest::EnvScope env("KDW_ROOT", root);
    for (const Folder& f : kFolders) {
      char buf[261] = "stale";
      EXPECT_EQ(f.fn(buf, sizeof buf), 0) << f.name << " " << root;
      EXPECT_EQ(buf[0], '\0') << f.name << " " << root;
    }
    char buf[32] = "stale";
    // With no settings file, the default "81" is copied and its length, 2, is returned.
    EXPECT_EQ(KdwEnvGetString("Machine", "Country", "81", buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "81");
    EXPECT_EQ(KdwEnvGetInt("CRV", "FirstLogin", 0), 0);
    // Writing fails without a root, returning 0.
    EXPECT_EQ(KdwEnvWriteString("CRV", "FirstLogin", "1"), 0);
  }
  struct stat st;
  // The failed write must not have created the missing root.
  EXPECT_NE(stat((dir_ / "none").c_str(), &st), 0);
}

TEST_F(KdwEnv, SettingsInItsOwnProfileFile) {
  char buf[32];
  EXPECT_EQ(KdwEnvGetInt("CRV", "FirstLogin", 0), 0);
  // Even with a 10-byte buffer, the default "Number1" fits whole, and its 7 characters are
  // returned.
  EXPECT_EQ(KdwEnvGetString("International", "Current", "Number1", buf, 10), 7);
  EXPECT_STREQ(buf, "Number1");

  EXPECT_EQ(KdwEnvWriteString("CRV", "FirstLogin", "1"), 1);
  EXPECT_EQ(KdwEnvWriteString("Modem", "DialPrefix", "0"), 1);
  // Section and key are matched without regard to case.
  EXPECT_EQ(KdwEnvGetInt("crv", "firstlogin", 0), 1);
  EXPECT_EQ(KdwEnvGetString("Modem", "DialPrefix", "", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "0");
  // Sections appear in the order of their first write, each line ending in CRLF.
  EXPECT_EQ(kdwtest::ReadFileBytes(root_ + "/faxserver/settings/KDWENV.INI"),
            "[CRV]\r\nFirstLogin=1\r\n[Modem]\r\nDialPrefix=0\r\n");
  // Cut within the buffer like the platform's reader.
  EXPECT_EQ(KdwEnvWriteString("Path", "PhoneFile", "C:\\KDW\\TEL.CSV"), 1);
  // A 5-byte buffer keeps 4 characters plus the terminator and returns 4.
  EXPECT_EQ(KdwEnvGetString("Path", "PhoneFile", "", buf, 5), 4);
  EXPECT_STREQ(buf, "C:\\K");
  // A null value deletes the setting.
  EXPECT_EQ(KdwEnvWriteString("CRV", "FirstLogin", nullptr), 1);
  // After the deletion, the given default 5 comes back.
  EXPECT_EQ(KdwEnvGetInt("CRV", "FirstLogin", 5), 5);

  // Without its settings folder nothing is written and no folder is made.
  ASSERT_EQ(unlink((root_ + "/faxserver/settings/KDWENV.INI").c_str()), 0);
  ASSERT_EQ(rmdir((root_ + "/faxserver/settings").c_str()), 0);
  // With the settings folder gone, the write returns 0.
  EXPECT_EQ(KdwEnvWriteString("CRV", "FirstLogin", "1"), 0);
  struct stat st;
  EXPECT_NE(stat((root_ + "/faxserver/settings").c_str(), &st), 0);
}

}  // namespace
