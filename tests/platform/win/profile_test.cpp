/*
 * Exercises the settings-file functions against a fixture that is rewritten before every test. It
 * covers reads through GetPrivateProfileStringA and GetPrivateProfileIntA, edits through
 * WritePrivateProfileStringA, refusal of names and values that would change other entries, file
 * modes through win::SetPrivateProfileFileMode, and writers working at once. Each test has its own
 * temporary directory holding CRV.INI with kFixture, so cases can rely on its exact bytes. Write
 * cases compare whole files afterwards, so they fix line ends and placement as well as values.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/profile.h"
#include "tests/platform/win/files_child.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::ReadFileBytes;
using kdwtest::WriteFileBytes;

// A settings file as an older writer left it: mostly CR LF, one line with LF
// alone, and no line end at the very end.
const std::string kFixture = std::string(
    "; CRV.INI\r\n"
    "[Cloud]\r\n"
    "MailAddr = user@example.com   \r\n"
    "GroupID=\"quoted value\"\r\n"
    "Single='single'\r\n"
    "Mismatch=\"abc'\r\n"
    "OneQuote=\"\r\n"
    "Inner=a \"b\" c\r\n"
    "Empty=\r\n"
    "Blank=   \t\r\n"
    "Number=55zz\r\n"
    "Hex=0x1F\r\n"
    "Neg=-42\r\n"
    ";Commented=1\r\n"
    "  Indented = yes\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "[cloud]\r\n"
    "Extra=second section\r\n"
    "[ Other ]\r\n"
    "MailAddr=other\r\n") +
    "[ア]\r\n" "キー=値\r\n" "[ゾ]\r\n" "Key=zo";

// Fixture that gives each test a private directory and a fresh copy of kFixture in it.
class Profile : public ::testing::Test {
 protected:
  // Rewriting before every test keeps one test's writes from reaching the next. The ASSERT stops
  // the test if the file could not be written.
  void SetUp() override { ASSERT_TRUE(WriteFileBytes(file_, kFixture)); }
  // Reads into a 256-byte buffer filled with 'X', so a missing terminator shows up as a length
  // mismatch. size may be below 256 to test truncation, but must never exceed it. An empty file
  // argument means the fixture file. The result is built from the returned count n, not from the
  // terminator.
  std::string Get(const char* section, const char* key, const char* def = "", DWORD size = 256,
                  const std::string& file = "") {
    char buf[256];
    std::memset(buf, 'X', sizeof buf);
    DWORD n = GetPrivateProfileStringA(section, key, def, buf, size, (file.empty() ? file_ : file).c_str());
    EXPECT_EQ(n, std::strlen(buf)) << section << "/" << key;
    return std::string(buf, n);
  }
  // dir_ must come before file_, because file_ is built from it and members are initialised in
  // declaration order.
  kdwtest::TempDir dir_;
  std::string file_ = dir_ / "CRV.INI";
};

// The cases cover trimming of blanks, removal of one matching quote pair, case-blind matching that
// leaves trail bytes alone, the first key and first section winning, defaults, and truncation to
// size - 1.
TEST_F(Profile, ReadsStrings) {
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    std::string expected;
  } cases[] = {
      {"Cloud", "MailAddr", "d", 256, "user@example.com"},  // blanks trimmed
      {"CLOUD", "mailaddr", "d", 256, "user@example.com"},  // any case
      {" Cloud ", " MailAddr ", "d", 256, "user@example.com"},
      {"Cloud", "GroupID", "d", 256, "quoted value"},       // one pair of quotes goes
      {"Cloud", "Single", "d", 256, "single"},
      {"Cloud", "Mismatch", "d", 256, "\"abc'"},           // quotes that do not match stay
      {"Cloud", "OneQuote", "d", 256, "\""},
      {"Cloud", "Inner", "d", 256, "a \"b\" c"},
      {"Cloud", "Empty", "d", 256, ""},                    // present but empty: not the default
      {"Cloud", "Blank", "d", 256, ""},
      {"Cloud", "Indented", "d", 256, "yes"},              // LF alone is a line end too
      {"Cloud", "Dup", "d", 256, "first"},                 // the first key wins
      {"Cloud", "Extra", "none", 256, "none"},             // ... and the first section
      {"Cloud", ";Commented", "none", 256, "none"},        // comments hold no keys
      {"Cloud", "Commented", "none", 256, "none"},
      {"Other", "MailAddr", "d", 256, "other"},
      {"ア", "キー", "d", 256, "値"},
      {"ヂ", "キー", "none", 256, "none"},                  // trail bytes are not letters
      {"ゾ", "key", "d", 256, "zo"},                        // 0x5D trail byte is no "]"; no final line end
      {"Missing", "MailAddr", "dflt  \t", 256, "dflt"},    // default: trailing blanks go
      {"Missing", "MailAddr", "  d  ", 256, "  d"},
      {"Cloud", "Missing", nullptr, 256, ""},
      {"Cloud", "MailAddr", "d", 5, "user"},               // cut to size - 1
      {"Cloud", "MailAddr", "d", 1, ""},
      {"Missing", "x", "default", 4, "def"},
      {"ア", "キー", "d", 2, "\x92"},                        // a cut may split a character
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key, c.def, c.size), c.expected) << c.section << "/" << c.key;
  // A file that does not exist and a path naming a directory both give the default, not an error.
  EXPECT_EQ(Get("Cloud", "MailAddr", "fallback", 256, dir_ / "missing.ini"), "fallback");
  EXPECT_EQ(Get("Cloud", "MailAddr", "fallback", 256, dir_.path()), "fallback");
  char buf[4] = "abc";
  // With size 0 nothing may be written: the call returns 0 and the buffer keeps its earlier "abc".
  EXPECT_EQ(GetPrivateProfileStringA("Cloud", "MailAddr", "d", buf, 0, file_.c_str()), 0u);
  EXPECT_STREQ(buf, "abc");
}

// A leading number is parsed up to the first non-digit, so 55zz gives 55. A 0x prefix (0x1F gives
// 31) and a minus sign are accepted. Text that starts with no digit gives 0, as MailAddr and Dup
// show. The default comes back only for a key that is missing, empty or blank.
TEST_F(Profile, ReadsIntegers) {
  struct Case {
    const char* key;
    int def;
    int expected;
  } cases[] = {
      {"Number", 7, 55}, {"Hex", 7, 31},   {"Neg", 7, -42},  {"MailAddr", 7, 0},
      {"Empty", 7, 7},   {"Blank", 7, 7},  {"Missing", 9, 9}, {"Dup", 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Cloud", c.key, c.def, file_.c_str())), c.expected) << c.key;
  // A settings file that does not exist gives the default.
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Cloud", "Number", 3, (dir_ / "none.ini").c_str())), 3);
}

// One write scenario: the bytes before, the arguments, and the exact bytes expected after. A null
// key removes the section, and a null value removes the key.
struct WriteCase {
  const char* name;
  std::string before;  // empty: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;   // empty: still no file
};

// Lines the write does not touch keep their bytes, including comments, blank lines, indentation
// and LF-only ends. Added lines end in CR LF. A new key goes right after the section's last key
// line, ahead of blank lines and comments. A last line without an end gets CR LF before anything
// is appended.
TEST_F(Profile, WritesKeepEveryOtherLine) {
  const WriteCase cases[] = {
      {"replace in place", "[S]\r\n; c\r\nKey = old \r\nNext=1\r\n", "s", "KEY", "new",
       "[S]\r\n; c\r\nKey=new\r\nNext=1\r\n"},
      {"indentation and LF stay", "[S]\n  K=1\n[T]\nK=1\n", "S", "k", "2", "[S]\n  K=2\n[T]\nK=1\n"},
      {"first match is replaced", "[A]\r\nk=1\r\nK=2\r\n[a]\r\nk=3\r\n", "A", "k", "9",
       "[A]\r\nk=9\r\nK=2\r\n[a]\r\nk=3\r\n"},
      {"same value leaves the file", "[A]\nk=1", "A", "k", "1", "[A]\nk=1"},
      {"key after the last key", "[A]\r\nx=1\r\n\r\n; b\r\n[B]\r\ny=2\r\n", "A", "z", "3",
       "[A]\r\nx=1\r\nz=3\r\n\r\n; b\r\n[B]\r\ny=2\r\n"},
      {"key in an empty section", "[A]\r\n[B]\r\n", "a", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
      {"key after a last line without end", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
      {"section at the end", "[A]\r\nx=1", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"new file", "", "Cloud", "AutoLogin", "1", "[Cloud]\r\nAutoLogin=1\r\n"},
      {"CP932 text", "[ゾ]\r\n", "ゾ", "キー", "値", "[ゾ]\r\nキー=値\r\n"},
      {"delete a key", "[A]\r\nx=1\r\ny=2\r\n", "A", "X", nullptr, "[A]\r\ny=2\r\n"},
      {"delete a section", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n\r\n[C]\r\n", "b", nullptr, nullptr, "[A]\r\nx=1\r\n[C]\r\n"},
      {"delete a missing key", "[A]\r\nx=1", "A", "y", nullptr, "[A]\r\nx=1"},
      {"delete in a missing file", "", "A", "y", nullptr, ""},
      {"delete a missing section", "", "A", nullptr, nullptr, ""},
  };
  for (const WriteCase& c : cases) {
    const std::string file = dir_ / "w.ini";
    // Removes the previous case's file, so an empty before string starts with no file at all.
    unlink(file.c_str());
    if (!c.before.empty()) {
      ASSERT_TRUE(WriteFileBytes(file, c.before));
    }
    // Every case reports success, including deletes of keys and sections that are not there.
    EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str())) << c.name;
    struct stat st;
    // An empty after string means the write must not have created the file, so stat must fail.
    if (c.after.empty()) {
      EXPECT_NE(stat(file.c_str(), &st), 0) << c.name;
    } else {
      EXPECT_EQ(ReadFileBytes(file), c.after) << c.name;
    }
  }
}

// Each refused write fails with ERROR_INVALID_PARAMETER and leaves the fixture byte for byte.
// Refused are a value with a line break, keys holding "=" or starting with ";" or "[", a blank
// key, section names with "]" or a line break, a null section, and names ending in a lone lead
// byte.
TEST_F(Profile, RefusesWhatWouldChangeOtherEntriesAndMissingFolders) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"Cloud", "MailAddr", "a\r\n[Evil]"}, {"Cloud", "a=b", "v"}, {"Cloud", ";k", "v"},
      {"Cloud", "[k", "v"},                 {"Cloud", " ", "v"},   {"Clo]ud", "k", "v"},
      {"Cl\noud", "k", "v"},                {nullptr, "k", "v"},
      // Ending inside a two-byte character: the "]" or "=" after it would join it.
      {"Cloud\x81", "k", "v"},              {"Cloud", "k\x81", "v"},
  };
  for (const auto& r : refused) {
    // Clears the error first, so a stale ERROR_INVALID_PARAMETER from the previous case cannot
    // pass the check.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(r.section, r.key, r.value, file_.c_str())) << r.key;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(ReadFileBytes(file_), kFixture);
  // Whole two-byte characters are names like any other, also with "]" or "=" as their second byte.
  for (const char* name : {"キー", "\x81]", "\x81="}) {
    EXPECT_TRUE(WritePrivateProfileStringA(name, name, "v", file_.c_str())) << name;
    char back[8] = {};
    // The 1 is the length of "v" read back under that same name.
    EXPECT_EQ(GetPrivateProfileStringA(name, name, "", back, sizeof back, file_.c_str()), 1u) << name;
    EXPECT_STREQ(back, "v");
  }

  // Writing into a folder that does not exist fails with ERROR_PATH_NOT_FOUND and does not create
  // the folder. A path naming the temporary directory itself is refused too.
  const std::string inMissing = dir_ / "INIFILE/CRV.INI";
  EXPECT_FALSE(WritePrivateProfileStringA("Cloud", "k", "v", inMissing.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  struct stat st;
  EXPECT_NE(stat((dir_ / "INIFILE").c_str(), &st), 0);
  EXPECT_FALSE(WritePrivateProfileStringA("Cloud", "k", "v", dir_.path().c_str()));
}

// A file the writer creates gets mode 0644. A mode set on the file beforehand, or changed later,
// is kept across writes.
TEST_F(Profile, KeepsPermissionBits) {
  struct stat st;
  const std::string fresh = dir_ / "new.ini", secret = dir_ / "secret.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "v", fresh.c_str()));
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // On a file that does not exist, SetPrivateProfileFileMode creates it empty with the given mode,
  // as the size check shows.
  ASSERT_TRUE(win::SetPrivateProfileFileMode(secret.c_str(), 0600));
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_TRUE(WritePrivateProfileStringA("Cloud", "Password", "3A5F", secret.c_str()));
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file is changed in place.
  ASSERT_EQ(chmod(fresh.c_str(), 0640), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "w", fresh.c_str()));
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Changing the mode of an existing file keeps its contents, as the read-back of "w" confirms.
  ASSERT_TRUE(win::SetPrivateProfileFileMode(fresh.c_str(), 0600));
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Get("A", "k", "", 256, fresh), "w");
  // Fails when the folder does not exist.
  EXPECT_FALSE(win::SetPrivateProfileFileMode((dir_ / "none/x.ini").c_str(), 0600));
}

// Every key written by any writer is there at the end, and a reader never sees a
// half-written file meanwhile.
TEST_F(Profile, ConcurrentWritersLoseNothing) {
  // Each of three writers writes kKeys distinct keys into section CRV: two threads here and one
  // child process.
  constexpr int kKeys = 150;
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  // Polls an entry of the fixture that no writer touches. Any read that misses it counts as having
  // seen a partial or truncated file.
  std::thread reader([&] {
    while (!done) {
      if (Get("Cloud", "GroupID", "missing") != "quoted value") ++misses;
    }
  });
  auto writer = [&](const char* prefix) {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = prefix + std::to_string(i);
      EXPECT_TRUE(WritePrivateProfileStringA("CRV", key.c_str(), std::to_string(i).c_str(), file_.c_str()));
    }
  };
  // The child writes keys p0 to p149 into the same file from another process. It starts before the
  // threads, so all three write at once.
  kdwtest::Child other({"profile", file_, "CRV", "p", std::to_string(kKeys)});
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  // The child reports "done" on its output and must then exit with status 0.
  EXPECT_EQ(other.ReadLine(), "done");
  EXPECT_EQ(other.Finish(), 0);
  // The reader stops only once every writer has finished.
  done = true;
  reader.join();
  EXPECT_EQ(misses, 0);
  for (const char* prefix : {"a", "b", "p"})
    for (int i = 0; i < kKeys; ++i) {
      std::string key = prefix + std::to_string(i);
      // The default of -1 makes a lost key fail, since every written value is 0 or more.
      EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("CRV", key.c_str(), -1, file_.c_str())), i) << key;
    }
  // The rest of the file is as it was.
  EXPECT_EQ(ReadFileBytes(file_).rfind(kFixture, 0), 0u);
}

}  // namespace
