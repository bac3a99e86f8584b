/*
 * Tests the Windows-compatibility layer: conversions between CP932, UTF-8 and UTF-16, including
 * unmappable input and decomposed characters; CP932 lead bytes; path separators; root and runtime
 * folders taken from environment variables; a test clock behind ticks, Sleep and local time;
 * local-time validation; the C runtime rand sequence and its per-thread state; GUID text round
 * trips; and the handle table. Environment and clock settings go through scope objects from the
 * test support library.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <thread>

#include "platform/win/codepage.h"
#include "platform/win/crt_rand.h"
#include "platform/win/error.h"
#include "platform/win/guid.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"
#include "platform/win/time.h"
#include "tests/support/test_support.h"

namespace {

TEST(Codepage, RoundTripsJapaneseText) {
  const std::string cp932 = "ソ表示テスト";  // compiled to CP932 bytes
  ASSERT_EQ(static_cast<unsigned char>(cp932[0]), 0x83);
  ASSERT_EQ(cp932[1], '\\');  // trail byte 0x5C
  std::string utf8 = win::Cp932ToUtf8(cp932);
  EXPECT_EQ(utf8, "\xE3\x82\xBD\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
  EXPECT_EQ(win::Utf8ToCp932(utf8), cp932);
  std::u16string u16 = win::Cp932ToUtf16(cp932);
  // Six characters, each one UTF-16 unit.
  ASSERT_EQ(u16.size(), 6u);
  EXPECT_EQ(u16[0], 0x30BD);
  EXPECT_EQ(win::Utf16ToCp932(u16), cp932);
  EXPECT_EQ(win::Utf16ToUtf8(win::Utf8ToUtf16(utf8)), utf8);
}

TEST(Codepage, UnmappableBecomesQuestionMark) {
  // U+00E9 and an emoji have no CP932 form; a broken UTF-8 byte neither.
  EXPECT_EQ(win::Utf8ToCp932("a\xC3\xA9" "b\xF0\x9F\x98\x80" "c\xFF" "d"), "a?b?c?d");
  // A lead byte cut off at the end of the text.
  EXPECT_EQ(win::Cp932ToUtf8("ab\x83"), "ab?");
}

// Some phones write Japanese names decomposed: a kana and its voicing mark.
TEST(Codepage, ADecomposedCharacterCP932HoldsComposedIsTakenComposed) {
  const std::string poster = "\xE3\x83\x9B\xE3\x82\x9A\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC";  // ホ U+309A スター
  // The kana and its separate voicing mark become the single composed character.
  EXPECT_EQ(win::Utf8ToCp932(poster), "ポスター");
  EXPECT_EQ(win::ComposeForCp932(poster), win::Cp932ToUtf8("ポスター"));
  EXPECT_EQ(win::Utf16ToCp932(win::Utf8ToUtf16(poster)), "ポスター");
  // Cyrillic, the angstrom sign and "not equal" too; a mark CP932 has no composed form for stays a "?".
  EXPECT_EQ(win::Utf8ToCp932("\xD0\x98\xCC\x86" "A\xCC\x8A" "=\xCC\xB8"), "\x84\x4A\x81\xF0\x81\x82");  // Й Å ≠
  EXPECT_EQ(win::Utf8ToCp932("e\xCC\x81"), "e?");
  EXPECT_EQ(win::ComposeForCp932("plain"), "plain");
  // True for text with a character that has a decomposed form; false for text with none.
  EXPECT_TRUE(win::HasDecomposableChar(win::Cp932ToUtf8("ポスター")));
  EXPECT_FALSE(win::HasDecomposableChar(win::Cp932ToUtf8("ソ表示")));
}

TEST(Codepage, LeadBytesFollowTheSystemRule) {
  for (int c = 0; c < 256; ++c) {
    // Checks all 256 byte values, so an edge of either range that is off by one fails.
    bool expected = (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFE);
    EXPECT_EQ(win::IsLeadByte(static_cast<unsigned char>(c)), expected) << c;
  }
}

TEST(Path, BackslashesBecomeSlashesButTrailBytesStay) {
  const std::string p = std::string("C:\\data\\") + "ソ" + "\\x.txt";
  // The 0x5C trail byte of ソ stays part of the character and is not turned into a slash.
  EXPECT_EQ(win::ToNativePath(p), "C:/data/\xE3\x82\xBD/x.txt");
  EXPECT_EQ(win::FromNativePath("/a/\xE3\x82\xBD"), std::string("/a/") + "ソ");
}

TEST(Path, RootFromEnvironmentAndPrivateRuntimeFolder) {
  kdwtest::TempDir dir;
  kdwtest::EnvScope root("KDW_ROOT", dir.path());
  // The runtime parent is created with mode 0700 before XDG_RUNTIME_DIR points at it.
  ASSERT_EQ(mkdir((dir / "run").c_str(), 0700), 0);
  kdwtest::EnvScope xdg("XDG_RUNTIME_DIR", dir / "run");
  EXPECT_EQ(win::RootFolder(), dir.path());
  std::string rt = win::RuntimeFolder();
  ASSERT_FALSE(rt.empty());
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(rt.rfind(dir / "run/kdw/", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(rt.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Another root gets another folder.
  kdwtest::EnvScope root2("KDW_ROOT", dir / "other");
  // A different KDW_ROOT must give a different runtime folder.
  EXPECT_NE(win::RuntimeFolder(), rt);
}

// Without XDG_RUNTIME_DIR the folder lies in the user's home, which nobody else
// can create first (a folder in /tmp could be taken by another user).
TEST(Path, RuntimeFolderFallsBackToTheHome) {
  kdwtest::TempDir dir;
  kdwtest::EnvScope root("KDW_ROOT", dir / "root");
  // std::nullopt removes the variable.
  kdwtest::EnvScope xdg("XDG_RUNTIME_DIR", std::nullopt);
  kdwtest::EnvScope home("HOME", dir / "home");
  ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
  const std::string rt = win::RuntimeFolder();
  EXPECT_EQ(rt.rfind(dir / "home/.cache/kdw-run/", 0), 0u) << rt;
  struct stat st;
  // lstat reports a symlink as itself, so both the parent and the runtime folder must be real
  // directories with mode 0700.
  for (const std::string& folder : {dir / "home/.cache/kdw-run", rt}) {
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST(Time, TestClockDrivesTicksSleepAndLocalTime) {
  // The tick count starts 256 below the 32-bit limit.
  kdwtest::TestClockScope clock(2024, 1, 2, 3, 4, 5, 0xFFFFFF00u);
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wDayOfWeek, 2);  // a Tuesday
  EXPECT_EQ(st.wHour, 3);
  GetSystemTime(&st);
  // UTC is nine hours behind, so hour 3 local is hour 18 on the previous day.
  EXPECT_EQ(st.wDay, 1);  // Tokyo is UTC+9
  EXPECT_EQ(st.wHour, 18);
  DWORD t0 = GetTickCount();
  // 90 x 2000 ms is 180000 ms. 0xFFFFFF00 + 180000 wraps to 179744, which is below t0, yet
  // unsigned subtraction still gives 180000.
  for (int i = 0; i < 90; ++i) Sleep(2000);  // three minutes of retries
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - t0), 180000u);
  EXPECT_LT(GetTickCount(), t0);  // wrapped around
  GetLocalTime(&st);
  // Three minutes after minute 4 is minute 7, and the seconds stay at 5.
  EXPECT_EQ(st.wMinute, 7);
  EXPECT_EQ(st.wSecond, 5);
}

TEST(Time, LocalTimeConversionRejectsBadFields) {
  kdwtest::EnvScope tz("TZ", std::string("Asia/Tokyo"));
  // Fields run year, month, day of week, day. Day 30 of month 2 does not exist, so the result is
  // -1.
  SYSTEMTIME st{2024, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_EQ(win::LocalToEpochMs(st), -1);
  st.wDay = 29;
  std::int64_t ms = win::LocalToEpochMs(st);
  // Day 29 is valid in this leap year, and converting back gives the same month and day.
  ASSERT_GT(ms, 0);
  SYSTEMTIME back;
  win::EpochMsToLocal(ms, &back);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wDay, 29);
}

TEST(CrtRand, SeededWithOneGivesTheRunTimeSequence) {
  win::CrtSrand(1);
  EXPECT_EQ(win::CrtRand(), 41);
  EXPECT_EQ(win::CrtRand(), 18467);
  EXPECT_EQ(win::CrtRand(), 6334);
  EXPECT_EQ(win::CrtRand(), 26500);
}

TEST(CrtRand, StateIsPerThread) {
  win::CrtSrand(1);
  // Reseeding on another thread leaves this thread's state alone, so its next value is still the
  // first of seed 1.
  std::thread([] {
    win::CrtSrand(99);
    win::CrtRand();
  }).join();
  EXPECT_EQ(win::CrtRand(), 41);
}

TEST(Guid, NewGuidsDifferAndRoundTripAsText) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    std::string s = win::GuidToString(g);
    GUID back;
    ASSERT_TRUE(win::GuidFromString(s, &back));
    EXPECT_TRUE(back == g);
    seen.insert(s);
  }
  // All 100 GUIDs must be distinct.
  EXPECT_EQ(seen.size(), 100u);
  GUID g;
  EXPECT_FALSE(win::GuidFromString("{not-a-guid}", &g));
}

// The smallest kernel object that can be registered in the handle table.
struct Dummy : win::KernelObject {};

TEST(Handle, ClosedHandlesAreDeadAndNeverReused) {
  HANDLE a = win::RegisterHandle(std::make_shared<Dummy>());
  EXPECT_NE(win::LookupHandleAs<Dummy>(a), nullptr);
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_EQ(win::LookupHandle(a), nullptr);
  // Closing twice fails and sets ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE b = win::RegisterHandle(std::make_shared<Dummy>());
  // A new registration must not reuse the closed value.
  EXPECT_NE(a, b);
  CloseHandle(b);
}

}  // namespace
