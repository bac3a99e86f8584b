/*
 * Tests the path builders for the fax server's folders, the ini read and write wrappers, and small
 * file helpers. The helpers cover existence and size checks, file-name extraction, 14-digit
 * timestamp parsing, hex-to-byte conversion and GUID strings. Buffers are prefilled with 'z' so a
 * test can tell which bytes a helper wrote and whether it terminated its output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/settings.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"
#include "tests/foundation/foundation_root.h"
#include "tests/support/test_support.h"

namespace {

// Each builder returns the length it wrote. When the buffer is one byte short of holding the path
// and its NUL, it returns 0 and leaves an empty string.
TEST(AppPaths, AreBuiltFromTheFaxServersFolders) {
  const std::string data = kdwtest::SystemDataFolder();
  const std::string settings = kdwtest::SystemSettingsRoot();
  struct Case {
    int (*build)(char*, int);
    std::string expected;
  } cases[] = {
      {GetActionIndexPath, data + "\\KDWCRV.IDX"},
      {GetIniFolder, settings + "\\INIFILE"},
      {GetCrvIniPath, settings + "\\INIFILE\\CRV.INI"},
      {GetCrvTempFolder, data + "\\CRV\\CRVTMP"},
  };
  for (const Case& c : cases) {
    char buffer[261];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(c.build(buffer, sizeof buffer), static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buffer), c.expected);
    // A buffer that cannot hold the whole path stays empty.
    char small[261];
    std::memset(small, 'z', sizeof small);
    int size = static_cast<int>(c.expected.size());  // one byte short of the NUL
    EXPECT_EQ(c.build(small, size), 0);
    EXPECT_EQ(small[0], '\0');
  }
  char spool[261];
  // The spool folder is only checked for a non-zero return and its native form under the test
  // root.
  EXPECT_NE(GetJobSpoolFolder(spool, sizeof spool), 0);
  EXPECT_EQ(win::ToNativePath(spool), kdwtest::NativeRoot() + "/faxserver/spool");
}

// A missing key yields the given default. Section and key lookups ignore case, and a negative
// value written with IniWriteInt reads back unchanged.
TEST(IniWrappers, ReadDefaultsAndWhatWasWritten) {
  kdwtest::TempDir dir;
  const std::string file = dir / "CRV.INI";
  EXPECT_EQ(IniGetInt("CRV", "GetInterval", 3, file), 3);
  EXPECT_EQ(IniGetString("Cloud", "GroupID", "", file), "");
  EXPECT_NE(IniWriteString("Cloud", "GroupID", "group-1", file), 0);
  EXPECT_NE(IniWriteInt("CRV", "GetInterval", -15, file), 0);
  EXPECT_EQ(IniGetString("cloud", "groupid", "", file), "group-1");
  EXPECT_EQ(IniGetInt("CRV", "GetInterval", 3, file), -15);
  // Values are read through 256 bytes.
  EXPECT_NE(IniWriteString("Cloud", "MailAddr", std::string(400, 'm'), file), 0);
  EXPECT_EQ(IniGetString("Cloud", "MailAddr", "", file), std::string(255, 'm'));
}

TEST(SmallFileFunctions, ExistenceAndSize) {
  kdwtest::TempDir dir;
  const std::string file = dir / "phone.csv";
  ASSERT_TRUE(kdwtest::WriteFileBytes(file, "12345"));
  EXPECT_EQ(FileExists(file.c_str()), 1);
  EXPECT_EQ(FileExists(dir.path().c_str()), 1);
  // Also true for a directory and for a wildcard pattern that matches; the pattern PHONE.* finds
  // phone.csv regardless of case. An empty name gives 0.
  EXPECT_EQ(FileExists((dir / "PHONE.*").c_str()), 1);
  EXPECT_EQ(FileExists((dir / "none").c_str()), 0);
  EXPECT_EQ(FileExists(""), 0);

  DWORD size = 99;
  // Returns 1 with the size for a regular file. For a directory it returns 0 and sets the size to
  // 0.
  EXPECT_EQ(GetFileSizeIfFile(file.c_str(), &size), 1);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(GetFileSizeIfFile(dir.path().c_str(), &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(GetFileSizeIfFile((dir / "none").c_str(), &size), 0);
  // A name with a wildcard is the file of that name, not what the pattern matches.
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir / "a*", "1"));
  EXPECT_EQ(GetFileSizeIfFile((dir / "a*").c_str(), &size), 1);
  EXPECT_EQ(size, 1u);
  // A file held open exclusively elsewhere still has its size.
  HANDLE held = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSizeIfFile(file.c_str(), &size), 1);
  EXPECT_EQ(size, 5u);
  CloseHandle(held);
}

// The name is what follows the last backslash or slash. A separator at the very end does not
// count, so it stays part of the returned name.
TEST(SmallFileFunctions, FileNamePart) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\a\\b.txt", "b.txt"},
      {"plain.txt", "plain.txt"},
      {"C:\\a\\b\\", "b\\"},
      {"/root/data/TEL.CSV", "TEL.CSV"},
      {"C:\\x\\\x83\x5C" "b", "\x83\x5C" "b"},  // the trail byte 0x5C is no separator
      {"", ""},
  };
  for (const auto& [path, name] : cases) {
    char out[261];
    GetFileNamePart(path.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), name) << path;
  }
  char small[4];
  // Four bytes hold three characters and the NUL. The two bytes after "ab" would need positions 2
  // and 3, so the name stops before them rather than splitting them.
  GetFileNamePart("C:\\ab\x83\x41z", small, sizeof small);
  EXPECT_STREQ(small, "ab");  // cut before the character that does not fit
}

TEST(SmallFileFunctions, Timestamp14) {
  SYSTEMTIME t;
  std::memset(&t, 0xFF, sizeof t);
  // Only the first 14 digits are read, and the trailing "999" is ignored. wDayOfWeek and
  // wMilliseconds are set to 0.
  ParseTimestamp14("20240102030405999", &t);
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 2);
  EXPECT_EQ(t.wHour, 3);
  EXPECT_EQ(t.wMinute, 4);
  EXPECT_EQ(t.wSecond, 5);
  EXPECT_EQ(t.wDayOfWeek, 0);
  EXPECT_EQ(t.wMilliseconds, 0);
  // A text of 13 digits, an empty text or a null pointer zeroes the whole structure.
  for (const char* bad : {"2024010203040", "", static_cast<const char*>(nullptr)}) {
    std::memset(&t, 0xFF, sizeof t);
    ParseTimestamp14(bad, &t);
    SYSTEMTIME zero{};
    EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0);
  }
  // Worked case: characters 4-5 are " 1", giving month 1; characters 6-7 are "1x", giving day 1;
  // characters 8-9 are " 3", giving hour 3.
  ParseTimestamp14("2024 11x 3 4 5", &t);  // each pair as atoi reads it
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wHour, 3);
}

// Upper-case digit pairs fill the bytes in order, and then out[0] and out[1] are exchanged; the
// third byte is never moved. For "12AB" the bytes 0x12, 0xAB become 0xAB, 0x12.
TEST(SmallFileFunctions, HexToBytesSwapsTheFirstTwoBytes) {
  struct Case {
    const char* text;
    unsigned char expected[3];
  } cases[] = {
      {"12AB", {0xAB, 0x12, 0xEE}},
      {"12ab", {0x00, 0x12, 0xEE}},  // stops at a lower-case digit, still exchanged
      {"1G34", {0xEE, 0x10, 0xEE}},  // the second digit bad: the high four bits stay
      {"12AB56", {0xAB, 0x12, 0x56}},
  };
  for (const Case& c : cases) {
    unsigned char out[3] = {0xEE, 0xEE, 0xEE};
    HexToBytes(c.text, out, sizeof out);
    EXPECT_EQ(std::memcmp(out, c.expected, 3), 0) << c.text;
  }
  unsigned char two[2] = {0, 0};
  // Of the eight digits only AA and BB fit the two bytes, and these are then exchanged.
  HexToBytes("AABBCCDD", two, sizeof two);  // bounded by the real size
  EXPECT_EQ(two[0], 0xBB);
  EXPECT_EQ(two[1], 0xAA);
}

// Two calls give two different 32-digit upper-case hex strings, and the rest of the 129-byte
// buffer is NUL-filled.
TEST(SmallFileFunctions, GuidStrings) {
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    char buffer[129];
    std::memset(buffer, 'z', sizeof buffer);
    CreateGuidString(buffer, sizeof buffer);
    std::string text = buffer;
    ASSERT_EQ(text.size(), 32u);
    for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
    EXPECT_EQ(buffer[100], '\0');  // padded as strncpy pads
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 2u);
  char small[8];
  std::memset(small, 'z', sizeof small);
  // With size 4 the string is cut to fit, and the byte at index 4 stays untouched.
  CreateGuidString(small, 4);
  EXPECT_EQ(small[4], 'z');  // only size bytes are written
  EXPECT_NE(small[3], 'z');
}

}  // namespace
