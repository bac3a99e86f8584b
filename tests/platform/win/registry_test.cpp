/*
 * Exercises the registry functions, which keep each root key as a text hive file under registry/
 * in the folder named by KDW_ROOT. Each test points KDW_ROOT at its own temporary directory. The
 * tests check that values of each type come back byte for byte and that key paths and value names
 * match without regard to ASCII case. They also check that reads never create anything and that
 * handles keep to the access they were opened with. A damaged hive gives ERROR_BADDB and is left
 * as it is, and two writing processes or a killed writer still leave a whole hive.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "tests/support/test_support.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  kdwtest::TempDir dir_;
  // Declared after dir_ because it reads dir_.path() when it is initialised.
  kdwtest::EnvScope root_{"KDW_ROOT", dir_.path()};

  // Creates or opens sub under root and marks the test failed, without stopping it, on error. k
  // starts null, so a failure that leaves it unset returns null. disp tells whether the key was
  // new, and the caller must close the handle.
  HKEY Create(HKEY root, const std::string& sub, DWORD* disp = nullptr, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, sub.c_str(), 0, nullptr, 0, sam, nullptr, &k, disp), ERROR_SUCCESS) << sub;
    return k;
  }
  // Passes data.size() as the byte count, so any terminating NUL must already be in data (see Sz).
  static LSTATUS Set(HKEY k, const char* name, DWORD type, const std::string& data) {
    return RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }
  // Queries twice: first with a null buffer to learn the size, then into a string of that size,
  // which is trimmed to the size the second call reports. A value the first query cannot find
  // returns "<missing>".
  static std::string Get(HKEY k, const char* name, DWORD* type = nullptr) {
    DWORD size = 0;
    if (RegQueryValueExA(k, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return "<missing>";
    std::string out(size, '\0');
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(out.data()), &size),
              ERROR_SUCCESS);
    out.resize(size);
    return out;
  }
  // REG_SZ data with its NUL counted in the bytes, because Set stores exactly data.size() bytes.
  static std::string Sz(const std::string& s) { return s + '\0'; }
  // The four bytes of v in host byte order, since REG_DWORD data is compared as raw bytes.
  static std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
};

TEST_F(Registry, ValuesOfEveryKindSurviveTheFile) {
  std::string allBytes;
  // Covers every byte value from 0 to 255 for the REG_BINARY case.
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"", REG_SZ, Sz("既定の値")},
      {"Text", REG_SZ, Sz("ソフト\\表示 \"quoted\" %41 ]")},
      {"名前ソ", REG_SZ, Sz("x")},
      {"Broken", REG_SZ, Sz("\x81\x7F\x01 lone lead and controls\n")},
      {"NoNul", REG_SZ, "abc"},
      {"TwoNuls", REG_SZ, std::string("a\0b\0", 4)},
      {"Expand", REG_EXPAND_SZ, Sz("%ROOT%\\x")},
      {"Count", REG_DWORD, Dword(0xA0011010u)},
      {"ShortDword", REG_DWORD, "\x01\x02"},
      {"Blob", REG_BINARY, allBytes},
      {"Empty", REG_BINARY, ""},
      {"Odd", 7, std::string("a\0\0", 3)},
  };
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Halvorin\\Test");
  for (const Case& c : cases) ASSERT_EQ(Set(k, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
  ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);

  // Reopened read-only under a path with different ASCII case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\HALVORIN\\test", 0, KEY_READ, &k), ERROR_SUCCESS);
  for (const Case& c : cases) {
    // type starts at 99, so a query that leaves it unset fails the type check.
    DWORD type = 99;
    EXPECT_EQ(Get(k, c.name, &type), c.data) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // Value names ignore ASCII case only.
  EXPECT_EQ(Get(k, "TEXT"), cases[1].data);
  RegCloseKey(k);

  // The hive is a text a person can read, with the Japanese in UTF-8.
  std::string file = kdwtest::ReadFileBytes(dir_ / "registry/HKEY_CURRENT_USER.reg");
  // win::Cp932ToUtf8 gives the UTF-8 bytes that should appear in the file for the CP932 source
  // text.
  EXPECT_NE(file.find(win::Cp932ToUtf8("既定の値")), std::string::npos) << file;
  EXPECT_NE(file.find("[Software\\Halvorin\\Test]"), std::string::npos) << file;
  // DWORD values are written as lowercase hex after "dword:".
  EXPECT_NE(file.find("\"Count\"=dword:a0011010"), std::string::npos) << file;
}

// Opening, querying and RegQueryValueA on absent keys all give ERROR_FILE_NOT_FOUND. Afterwards
// the registry folder must still not exist.
TEST_F(Registry, OpeningAndReadingNeverCreate) {
  // k starts non-null, so the check below shows that a failed open sets the out handle to null.
  HKEY k = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  char buf[8];
  LONG len = sizeof buf;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ".pdf", buf, &len), ERROR_FILE_NOT_FOUND);
  struct stat st;
  EXPECT_NE(stat((dir_ / "registry").c_str(), &st), 0) << "the store folder was created by a read";
}

TEST_F(Registry, KeysAreCreatedWithTheirParentsAndKeepTheirCase) {
  DWORD disp = 0;
  // "ソ" ends in the byte 0x5C, which must not split the name.
  HKEY k = Create(HKEY_CLASSES_ROOT, "Ext.Type\\ソフト\\shell\\open\\command\\", &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(k);
  // A path with different ASCII case finds the existing key.
  k = Create(HKEY_CLASSES_ROOT, "EXT.TYPE\\ソフト", &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // A subkey opened relative to an open key.
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExA(k, "shell\\open", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(k);
  // The hive keeps the case given at creation and drops the trailing backslash.
  std::string file = kdwtest::ReadFileBytes(dir_ / "registry/HKEY_CLASSES_ROOT.reg");
  EXPECT_NE(file.find("[Ext.Type\\" + win::Cp932ToUtf8("ソフト") + "\\shell\\open\\command]"), std::string::npos)
      << file;
  // A path that starts with a backslash is refused with ERROR_BAD_PATHNAME.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "\\lead", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
            ERROR_BAD_PATHNAME);
}

TEST_F(Registry, QueryAndAccessRules) {
  HKEY w = Create(HKEY_CLASSES_ROOT, ".pdf");
  // A null name sets the key's default value, which the empty name reads back at the size query.
  ASSERT_EQ(Set(w, nullptr, REG_SZ, Sz("AcroExch.Document")), ERROR_SUCCESS);
  ASSERT_EQ(Set(w, "Flags", REG_DWORD, Dword(5)), ERROR_SUCCESS);

  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".pdf", 0, KEY_QUERY_VALUE, &r), ERROR_SUCCESS);
  // Size first, then a buffer too small, then the value.
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(r, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // 18 is the 17 characters of the default text plus its NUL.
  EXPECT_EQ(size, 18u);
  BYTE small[4];
  size = sizeof small;
  // A buffer that is too small gives ERROR_MORE_DATA and still reports the size needed.
  EXPECT_EQ(RegQueryValueExA(r, nullptr, nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 18u);
  // A buffer given without a size pointer is refused.
  EXPECT_EQ(RegQueryValueExA(r, nullptr, nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
  // A handle opened for reading cannot write.
  EXPECT_EQ(Set(r, "x", REG_SZ, Sz("y")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(r, "Flags"), ERROR_ACCESS_DENIED);

  // Default value as text: present, absent (empty text), not text.
  char buf[64];
  LONG len = sizeof buf;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ".pdf", buf, &len), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "AcroExch.Document");
  HKEY e = Create(HKEY_CLASSES_ROOT, ".pdf\\empty");
  len = sizeof buf;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ".pdf\\empty", buf, &len), ERROR_SUCCESS);
  // A key without a default value reads as empty text, not as an error.
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(Set(e, nullptr, REG_DWORD, Dword(1)), ERROR_SUCCESS);
  len = sizeof buf;
  // A default value that is not text gives ERROR_INVALID_DATA.
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ".pdf\\empty", buf, &len), ERROR_INVALID_DATA);

  // Deletion matches the name regardless of ASCII case, and the read-only handle r sees the
  // deletion.
  EXPECT_EQ(RegDeleteValueA(w, "flags"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(w, "Flags"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Get(r, "Flags"), "<missing>");

  for (HKEY k : {w, r, e}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // Closing a handle a second time gives ERROR_INVALID_HANDLE, while closing a predefined root
  // succeeds.
  EXPECT_EQ(RegCloseKey(r), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

TEST_F(Registry, DamagedHiveIsReportedAndNeverOverwritten) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\X");
  ASSERT_EQ(Set(k, "a", REG_SZ, Sz("1")), ERROR_SUCCESS);
  // A leftover temporary file from a writer that died changes nothing.
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir_ / "registry/HKEY_LOCAL_MACHINE.reg.tmp", "half a hi"));
  EXPECT_EQ(Get(k, "a"), Sz("1"));
  // Writes still succeed with the leftover present, and the earlier value survives them.
  ASSERT_EQ(Set(k, "b", REG_SZ, Sz("2")), ERROR_SUCCESS);
  EXPECT_EQ(Get(k, "a"), Sz("1"));

  // A hive with content the reader rejects. Every read and write on it then fails with
  // ERROR_BADDB, and the file stays as written.
  const std::string damaged = "KDW registry 1\n[SOFTWARE\\X]\n\"a\"=dword:12\n";
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir_ / "registry/HKEY_LOCAL_MACHINE.reg", damaged));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "a", nullptr, nullptr, nullptr, &size), ERROR_BADDB);
  EXPECT_EQ(Set(k, "c", REG_SZ, Sz("3")), ERROR_BADDB);
  EXPECT_EQ(kdwtest::ReadFileBytes(dir_ / "registry/HKEY_LOCAL_MACHINE.reg"), damaged);
  RegCloseKey(k);
}

// Runs body in a child process; returns its pid.
template <class F>
pid_t Spawn(F body) {
  // The child leaves through _exit, which skips atexit handlers and the inherited test framework's
  // teardown. It exits with 0 only when body returns true.
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  return pid;
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  // Made up front because the children open it with KEY_SET_VALUE, and opening never creates.
  HKEY k = Create(HKEY_CURRENT_USER, "Shared");
  RegCloseKey(k);
  constexpr int kEach = 60;
  auto writer = [](char tag) {
    return [tag] {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
      for (int i = 0; i < kEach; ++i) {
        std::string name = std::string(1, tag) + std::to_string(i);
        DWORD v = static_cast<DWORD>(i);
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS)
          return false;
        // Each also creates keys of its own, which rewrites the same hive.
        HKEY sub = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, ("Shared\\" + name).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                            &sub, nullptr) != ERROR_SUCCESS)
          return false;
        RegCloseKey(sub);
      }
      RegCloseKey(key);
      return true;
    };
  };
  pid_t a = Spawn(writer('a'));
  pid_t b = Spawn(writer('b'));
  // Each child must exit normally with status 0, meaning every call it made succeeded.
  for (pid_t p : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &k), ERROR_SUCCESS);
  // Every value and subkey from both children must be present, so an update from one that
  // overwrote the other's shows up as missing.
  for (char tag : {'a', 'b'}) {
    for (int i = 0; i < kEach; ++i) {
      std::string name = std::string(1, tag) + std::to_string(i);
      EXPECT_EQ(Get(k, name.c_str()), Dword(static_cast<DWORD>(i))) << name;
      HKEY sub = nullptr;
      EXPECT_EQ(RegOpenKeyExA(k, name.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS) << name;
      RegCloseKey(sub);
    }
  }
  RegCloseKey(k);
}

TEST_F(Registry, AWriterKilledMidWriteLeavesAWholeHive) {
  HKEY k = Create(HKEY_CURRENT_USER, "Crash");
  pid_t child = Spawn([] {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Crash", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    std::string big(4096, 'x');  // large enough that a write takes a while
    // Never returns: it cycles through eight 4096-byte pad values and bumps n after each one until
    // it is killed.
    for (DWORD i = 1;; ++i) {
      RegSetValueExA(key, ("pad" + std::to_string(i % 8)).c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(big.c_str()), static_cast<DWORD>(big.size() + 1));
      RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4);
    }
  });
  // Wait until the child has written a good number of times, then kill it.
  DWORD n = 0;
  // Polls n up to 20000 times, 500 microseconds apart, until it reaches 40. A failed read counts
  // as 0.
  for (int tries = 0; tries < 20000 && n < 40; ++tries) {
    DWORD size = 4;
    if (RegQueryValueExA(k, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size) != ERROR_SUCCESS) n = 0;
    usleep(500);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Checked only after the kill, so the child is always reaped first.
  ASSERT_GE(n, 40u);
  DWORD last = 0, size = 4;
  // The hive must still read after the kill, with n no lower than the last value seen.
  EXPECT_EQ(RegQueryValueExA(k, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&last), &size), ERROR_SUCCESS);
  EXPECT_GE(last, n);
  // The lock died with the writer: the next write goes through.
  EXPECT_EQ(Set(k, "after", REG_SZ, Sz("ok")), ERROR_SUCCESS);
  EXPECT_EQ(Get(k, "after"), Sz("ok"));
  RegCloseKey(k);
}

}  // namespace
