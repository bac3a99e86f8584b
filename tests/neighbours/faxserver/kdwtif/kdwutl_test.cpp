/*
 * Tests two utility helpers. The first is _get_uniq_file: it takes a folder plus an extension held
 * in the name buffer, and on success replaces the buffer with the full path of a newly created
 * empty file. The second is the my_malloc and my_free pair. Paths are CP932 with backslashes and
 * are converted to native paths before the disk is checked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>

#include "faxapi/kdw_utl.h"
#include "platform/win/path.h"
#include "tests/support/test_support.h"

namespace {

// True only for an existing regular file of size zero.
bool IsEmptyFile(const std::string& cp932Path) {
  struct stat st;
  return stat(win::ToNativePath(cp932Path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

TEST(UniqueFile, ReservesDistinctNamesInTheFolder) {
  kdwtest::TempDir dir;
  std::set<std::string> names;
  // With or without a trailing backslash the result has exactly one separator, eight name
  // characters and the extension; 20 calls per form must give 40 distinct names.
  for (const std::string& folder : {dir.path(), dir.path() + "\\"}) {
    for (int i = 0; i < 20; ++i) {
      char name[261] = ".KDD";
      ASSERT_EQ(_get_uniq_file(folder.c_str(), name), 1);
      std::string s = name;
      EXPECT_EQ(s.rfind(dir.path() + "\\", 0), 0u) << s;
      EXPECT_EQ(s.substr(s.size() - 4), ".KDD");
      EXPECT_EQ(s.size(), dir.path().size() + 1 + 8 + 4) << "one separator, eight characters";
      EXPECT_TRUE(IsEmptyFile(s)) << "reserved by an exclusive create";
      names.insert(s);
    }
  }
  EXPECT_EQ(names.size(), 40u);
}

// A folder whose last CP932 byte equals a backslash as a trail byte must still get a separator of
// its own.
TEST(UniqueFile, FolderEndingInATrailByteGetsItsSeparator) {
  kdwtest::TempDir dir;
  ASSERT_EQ(mkdir((dir / "\xE3\x82\xBD").c_str(), 0755), 0);  // "ソ" is 0x83 0x5C in CP932
  const std::string folder = dir.path() + "\\" + "ソ";
  char name[261] = ".TMP";
  ASSERT_EQ(_get_uniq_file(folder.c_str(), name), 1);
  EXPECT_EQ(std::string(name).rfind(folder + "\\", 0), 0u);
  EXPECT_TRUE(IsEmptyFile(name));
}

// Each failure returns 0 and empties the buffer: a missing folder, a path too long for 261 bytes,
// an extension without a leading dot, one with a backslash, a bare dot and an empty folder.
TEST(UniqueFile, FailuresLeaveAnEmptyName) {
  kdwtest::TempDir dir;
  const std::string longFolder = dir.path() + "\\" + std::string(250, 'a');
  struct Case {
    std::string folder;
    const char* ext;
  } cases[] = {{dir / "missing", ".KDD"}, {longFolder, ".KDD"}, {dir.path(), "KDD"},
               {dir.path(), ".a\\b"},   {dir.path(), "."},     {"", ".KDD"}};
  for (const Case& c : cases) {
    char name[261];
    std::strcpy(name, c.ext);
    EXPECT_EQ(_get_uniq_file(c.folder.c_str(), name), 0) << c.folder << " " << c.ext;
    EXPECT_STREQ(name, "");
  }
}

// Blocks come back zeroed, size 0 still gives a pointer, a negative size gives null, and freeing
// null is allowed.
TEST(Memory, BlocksAreZeroedAndNegativeSizesRefused) {
  auto* p = static_cast<unsigned char*>(my_malloc(4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  my_free(p);
  void* empty = my_malloc(0);
  EXPECT_NE(empty, nullptr);
  my_free(empty);
  EXPECT_EQ(my_malloc(-1), nullptr);
  my_free(nullptr);
}

}  // namespace
