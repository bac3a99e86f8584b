#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::WriteFileBytes;

// Names found for a pattern, in the order given; empty with the error when none.
std::vector<std::string> Find(const std::string& pattern, DWORD* error = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE s = FindFirstFileA(pattern.c_str(), &fd);
  if (s == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  do names.push_back(fd.cFileName);
  while (FindNextFileA(s, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(s));
  return names;
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    // On disk the names are UTF-8; the layer shows them in CP932.
    for (const char* name : {"Abc.TXT", "abd.txt", "x.res", "\xE3\x82\xBD.res", "\xE3\x82\xA2.txt", "20240101.res"})
      ASSERT_TRUE(WriteFileBytes(dir_ / name, "data"));
    ASSERT_EQ(mkdir((dir_ / "Sub.res").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir_ / "fifo.res").c_str(), 0644), 0);
    // A name the system's code page cannot spell is not listed.
    ASSERT_TRUE(WriteFileBytes(dir_ / "\xF0\x9F\x98\x80.res", "data"));
  }
  std::string P(const std::string& pattern) const { return dir_.path() + "\\" + pattern; }
  kdwtest::TempDir dir_;
};

TEST_F(Search, WildcardsAndCase) {
  const std::string so = "ソ", a = "ア";
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.txt", {"Abc.TXT", "abd.txt", a + ".txt"}},
      {"AB?.TXT", {"Abc.TXT", "abd.txt"}},
      {"?.res", {"x.res", so + ".res"}},  // a two-byte character is one character
      {"*.res", {"20240101.res", "Sub.res", "x.res", so + ".res"}},
      {"*", {"20240101.res", "Abc.TXT", "abd.txt", "Sub.res", "x.res", a + ".txt", so + ".res"}},
      {"*.*", {"20240101.res", "Abc.TXT", "abd.txt", "Sub.res", "x.res", a + ".txt", so + ".res"}},
      {"abc.txt", {"Abc.TXT"}},  // no wildcard: the one entry, in any case
      {"2024*1.r*s", {"20240101.res"}},
      {so + ".RES", {so + ".res"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(P(c.pattern)), c.names) << c.pattern;

  // Trail bytes are not letters: "ヂ" (0x83 0x61) is not "ア" (0x83 0x41) in another case.
  DWORD error = 0;
  EXPECT_TRUE(Find(P("ヂ.txt"), &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(Find(P("nomatch*"), &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(Find(dir_ / "missing/*", &error).empty());
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

TEST_F(Search, EntryDataAndFolderWithTrailByte) {
  // A folder whose name ends in the trail byte 0x5C is not split there.
  ASSERT_EQ(mkdir((dir_ / "\xE3\x82\xBD").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(dir_ / "\xE3\x82\xBD/r.res", "12345"));
  struct timespec times[2] = {{0, UTIME_OMIT}, {1704164645, 0}};  // 2024-01-02 03:04:05 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "\xE3\x82\xBD/r.res").c_str(), times, 0), 0);
  WIN32_FIND_DATAA fd;
  HANDLE s = FindFirstFileA((dir_.path() + "\\" + "ソ" + "\\*.res").c_str(), &fd);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "r.res");
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&fd.ftLastWriteTime, &st));
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wHour, 3);
  EXPECT_EQ(st.wSecond, 5);
  FindClose(s);

  s = FindFirstFileA(P("sub.RES").c_str(), &fd);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x12345)));
  EXPECT_TRUE(FindClose(s));
  EXPECT_FALSE(FindNextFileA(s, &fd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Some characters have two codes in CP932 (NEC and IBM extensions); the
// platform reaches the same file by either, and so does the search.
TEST_F(Search, EitherCodeOfATwinCharacterFindsTheName) {
  for (const char* utf8 : {"\xE2\x85\xA0.csv", "\xE7\xBA\x8A.txt", "\xE2\x89\x92.res"})  // Ⅰ 纊 ≒
    ASSERT_TRUE(WriteFileBytes(dir_ / utf8, "data"));
  const std::string one = win::Utf8ToCp932("\xE2\x85\xA0.csv"), kou = win::Utf8ToCp932("\xE7\xBA\x8A.txt"),
                    nearly = win::Utf8ToCp932("\xE2\x89\x92.res");
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"\x87\x54.csv", {one}},  {"\xFA\x4A.csv", {one}},  {"\xFA\x4A*", {one}},
      {"\xED\x40.TXT", {kou}},  {"\xFA\x5C.txt", {kou}},  {"\x81\xE0.res", {nearly}},
      {"\x87\x90.res", {nearly}}, {"\x87\x90*.r?s", {nearly}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(P(c.pattern)), c.names) << c.pattern;
  // A byte that is no character is compared as it stands, never taken for a wildcard.
  DWORD error = 0;
  EXPECT_TRUE(Find(P("\x87\x01.res"), &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// A name written decomposed ("ホ" U+309A, as some phones write it) is listed
// and reached under its composed CP932 form, and stays as it is on disk; when
// the composed spelling is on disk too, only that one is the system's.
TEST_F(Search, ADecomposedNameIsReachedComposedAndNamesNoOneCanSpellAreNamed) {
  const std::string nfd = "\xE3\x83\x9B\xE3\x82\x9A\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC";  // ポスター
  ASSERT_EQ(mkdir((dir_ / nfd).c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(dir_ / (nfd + "/" + nfd + ".jpg"), "image"));
  const std::vector<std::string> folders = Find(P("*"));
  EXPECT_NE(std::find(folders.begin(), folders.end(), "ポスター"), folders.end());
  EXPECT_EQ(Find(P("ポスター\\*")), std::vector<std::string>{"ポスター.jpg"});
  const std::string image = P("ポスター\\ポスター.jpg");
  DWORD a = 0;
  EXPECT_TRUE(win::ExactEntryAttributes(image.c_str(), &a));
  HANDLE h = CreateFileA(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));
  CloseHandle(h);
  EXPECT_EQ(std::string(buf, read), "image");
  EXPECT_TRUE(std::filesystem::exists(dir_ / (nfd + "/" + nfd + ".jpg"))) << "nothing renamed on disk";
  EXPECT_FALSE(std::filesystem::exists(dir_ / win::Cp932ToUtf8("ポスター")));

  // Names the system cannot spell are named as far as CP932 goes.
  std::vector<std::string> unlisted;
  for (const win::UnlistedEntry& e : win::UnlistedEntries(dir_.path().c_str())) unlisted.push_back(e.shown);
  EXPECT_EQ(unlisted, std::vector<std::string>{"?.res"});
  // With the composed spelling on disk too, the decomposed one can no longer be told apart.
  ASSERT_EQ(mkdir((dir_ / win::Cp932ToUtf8("ポスター")).c_str(), 0755), 0);
  EXPECT_TRUE(Find(P("ポスター\\*")).empty()) << "the composed folder, which is empty";
  std::vector<win::UnlistedEntry> now = win::UnlistedEntries(dir_.path().c_str());
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].shown, "ポスター");
  EXPECT_TRUE(now[1].folder);
}

}  // namespace

// The exact look-up finds what a search of the folder lists under that very
// spelling, with the same attributes, and nothing else.
TEST_F(Search, ExactLookUpAgreesWithTheSearchSpeltExactly) {
  ASSERT_TRUE(WriteFileBytes(dir_ / "\xE2\x85\xA0.csv", "data"));  // Ⅰ, a twin character
  ASSERT_TRUE(WriteFileBytes(dir_ / "ro.txt", "data"));
  ASSERT_EQ(chmod((dir_ / "ro.txt").c_str(), 0444), 0);
  ASSERT_TRUE(WriteFileBytes(dir_ / ".x.1-2.kdw-tmp", "data"));
  ASSERT_EQ(symlink((dir_ / "x.res").c_str(), (dir_ / "link.res").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "Sub.res").c_str(), (dir_ / "dirlink").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "gone").c_str(), (dir_ / "dangling").c_str()), 0);
  const std::string one = win::Utf8ToCp932("\xE2\x85\xA0.csv");
  struct Case {
    std::string name;
    DWORD attributes;  // 0: not found
  } cases[] = {
      {"Abc.TXT", FILE_ATTRIBUTE_NORMAL},
      {"abc.txt", 0},  // the search finds "Abc.TXT" for it, spelt otherwise
      {"ソ.res", FILE_ATTRIBUTE_NORMAL},
      {"Sub.res", FILE_ATTRIBUTE_DIRECTORY},
      {"ro.txt", FILE_ATTRIBUTE_READONLY},
      {one, FILE_ATTRIBUTE_NORMAL},
      {one == "\x87\x54.csv" ? "\xFA\x4A.csv" : "\x87\x54.csv", 0},  // the other code of the twin
      {"link.res", FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT},
      {"dirlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"dangling", 0},
      {"fifo.res", 0},
      {".x.1-2.kdw-tmp", 0},
      {"missing.txt", 0},
      {"x.re?", 0},
      {"*", 0},
      {".", 0},
      {"..", 0},
      {"", 0},  // a path that ends in a separator
  };
  for (const Case& c : cases) {
    DWORD a = 0xDEAD;
    const bool found = win::ExactEntryAttributes(P(c.name).c_str(), &a);
    EXPECT_EQ(found, c.attributes != 0) << c.name;
    if (found) {
      EXPECT_EQ(a, c.attributes) << c.name;
    }
    // The search agrees: the same entry, spelt so, with the same attributes.
    bool listed = false;
    WIN32_FIND_DATAA fd;
    if (c.name.find_first_of("*?") == std::string::npos && !c.name.empty()) {
      HANDLE s = FindFirstFileA(P(c.name).c_str(), &fd);
      if (s != INVALID_HANDLE_VALUE) {
        do {
          listed = listed || (fd.cFileName == c.name && fd.dwFileAttributes == c.attributes);
        } while (FindNextFileA(s, &fd));
        FindClose(s);
      }
    }
    EXPECT_EQ(listed, found) << c.name;
  }
  EXPECT_TRUE(win::ExactEntryAttributes((dir_.path() + "\\ソ.res").c_str(), nullptr));
  EXPECT_FALSE(win::ExactEntryAttributes((dir_.path() + "\\missing\\x.res").c_str(), nullptr));
  EXPECT_FALSE(win::ExactEntryAttributes(nullptr, nullptr));
}
