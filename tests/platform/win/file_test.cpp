/*
 * Exercises the Win32 file layer on a POSIX host, through its public calls and the plain file
 * system underneath. Share modes are checked between threads and against a helper child process
 * that holds a handle and reports "ok" or "err N" on a line. Other tests cover dispositions,
 * seeking and cutting, FIFOs counted as absent, attributes, copies and moves, time conversion,
 * atomic replacement with its hidden temporaries, flushes, folder placement and the mapping of a
 * full disk. Flush and change hooks write into the globals g_flushed and g_ops, so each test that
 * sets a hook also clears it before the next test runs.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"
#include "tests/platform/win/files_child.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::ReadFileBytes;
using kdwtest::WriteFileBytes;

// Short names keep each share case on one table row; an access of 0 in the table means an open
// with neither read nor write rights.
constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Pairs the handle with the last error read straight after CreateFileA, before any later call can
// overwrite it.
struct Opened {
  HANDLE h;
  DWORD error;
};

// The error is preset to 12345, so the Dispositions table can only see ERROR_SUCCESS if the layer
// itself sets the error on a successful open.
Opened Open(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  SetLastError(12345);
  HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, 0, nullptr);
  return {h, GetLastError()};
}

// Reads from the handle's current position in 64-byte chunks until ReadFile fails or reports zero
// bytes, which is how the end of the file shows.
std::string ReadAll(HANDLE h) {
  std::string out;
  char buf[64];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

// Second opens against a first one that holds the file, as the platform's share
// modes decide them.
struct ShareCase {
  // Access and share of the handle opened first, then of the second open, and whether that second
  // open is expected to succeed.
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};
// In every row the second open succeeds only when each side's access is allowed by the other's
// share: {W, SR, R, SRW} opens because the writer shares reading and the reader shares writing,
// while {R, SR, W, SR} fails because the first shares no writing.
const ShareCase kShareCases[] = {
    {RW, 0, R, SR, false},      // record file held: loads wait
    {RW, 0, R, SRW, false},     // ... whatever the reader shares
    {RW, 0, RW, 0, false},      // ... and so do other appends
    {R, SR, R, SR, true},       // loads run side by side
    {R, SR, W, 0, false},       // a rewrite waits for loads
    {R, SR, W, SR, false},      // the reader does not share writing
    {R, SR, RW, 0, false},      // an append waits for loads
    {W, SR, R, SR, false},      // a shared read fails while a writer holds the file
    {W, 0, R, SR, false},
    {W, SR, R, SRW, true},      // a reader that shares writing may join a writer
    {R, SRW, W, SR, true},
    {R, SRW, W, SRW, true},
    {W, SRW, W, SRW, true},
    {R, SR, 0, SRW, true},      // no access at all: only the other's share counts
    {R, 0, 0, SRW, true},
};

// Shifts the access mask right by 30 bits, so read shows as 2, write as 1 and both as 3; {RW, 0,
// R, SR} prints as "3/0 then 2/1".
std::string CaseName(const ShareCase& c) {
  return std::to_string(c.firstAccess >> 30) + "/" + std::to_string(c.firstShare) + " then " +
         std::to_string(c.secondAccess >> 30) + "/" + std::to_string(c.secondShare);
}

// The second open runs on another thread, so the refusal has to come from state the whole process
// shares, not from anything tied to a thread.
TEST(FileShare, ModesBetweenThreads) {
  kdwtest::TempDir dir;
  const std::string path = dir / "KDWCRV.IDX";
  ASSERT_TRUE(WriteFileBytes(path, "old"));
  for (const ShareCase& c : kShareCases) {
    Opened first = Open(path, c.firstAccess, c.firstShare);
    ASSERT_NE(first.h, INVALID_HANDLE_VALUE) << CaseName(c);
    Opened second{};
    // Joined before the checks, so the lambda's write to second is finished when it is read.
    std::thread([&] { second = Open(path, c.secondAccess, c.secondShare); }).join();
    EXPECT_EQ(second.h != INVALID_HANDLE_VALUE, c.secondOpens) << CaseName(c);
    if (second.h != INVALID_HANDLE_VALUE) {
      CloseHandle(second.h);
    } else {
      // A refused open must report a sharing violation, not some other error.
      EXPECT_EQ(second.error, ERROR_SHARING_VIOLATION) << CaseName(c);
    }
    // The first handle is closed at the end of each case, so the next case starts with nothing
    // held.
    CloseHandle(first.h);
  }
  // Every hold ends with its handle.
  Opened last = Open(path, RW, 0);
  // An exclusive open succeeds only if no earlier case left a hold behind.
  ASSERT_NE(last.h, INVALID_HANDLE_VALUE);
  CloseHandle(last.h);
}

// Same table, but the first handle lives in a child process, so the share state must be visible
// across processes.
TEST(FileShare, ModesBetweenProcesses) {
  kdwtest::TempDir dir;
  const std::string path = dir / "KDWCRV.LOG";
  ASSERT_TRUE(WriteFileBytes(path, "old"));
  for (const ShareCase& c : kShareCases) {
    kdwtest::Child holder({"open", path, std::to_string(c.firstAccess), std::to_string(c.firstShare), "3"});
    // ReadLine waits for the child's "ok", so the second open runs only once the child really
    // holds the file.
    ASSERT_EQ(holder.ReadLine(), "ok") << CaseName(c);
    Opened second = Open(path, c.secondAccess, c.secondShare);
    EXPECT_EQ(second.h != INVALID_HANDLE_VALUE, c.secondOpens) << CaseName(c);
    if (second.h != INVALID_HANDLE_VALUE) {
      CloseHandle(second.h);
    } else {
      EXPECT_EQ(second.error, ERROR_SHARING_VIOLATION) << CaseName(c);
    }
    // Finish waits for the child to end, releasing its hold before the next case; exit code 0 is
    // expected.
    EXPECT_EQ(holder.Finish(), 0);
  }
  // And the other way round: our exclusive hold keeps the other process out.
  Opened mine = Open(path, RW, 0);
  ASSERT_NE(mine.h, INVALID_HANDLE_VALUE);
  kdwtest::Child other({"open", path, std::to_string(R), std::to_string(SR), "3"});
  // 32 is the numeric value of ERROR_SHARING_VIOLATION as the child prints it.
  EXPECT_EQ(other.ReadLine(), "err 32");
  other.Finish();
  CloseHandle(mine.h);
  // Once our handle is closed, another process can take the file exclusively.
  kdwtest::Child after({"open", path, std::to_string(RW), "0", "3"});
  EXPECT_EQ(after.ReadLine(), "ok");
}

// CREATE_ALWAYS and TRUNCATE_EXISTING both cut the file; each must be refused before any cutting,
// first against a reader in this process, then against an exclusive holder in a child, so "keep
// me" survives both.
TEST(FileShare, NeverTruncatesBeforeTheShareCheck) {
  kdwtest::TempDir dir;
  const std::string path = dir / "index";
  ASSERT_TRUE(WriteFileBytes(path, "keep me"));
  for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    {
      Opened reader = Open(path, R, SR);
      ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
      // The writer shares everything, but the reader shares only reading, so the write access is
      // refused.
      Opened w = Open(path, W, SRW, disposition);
      EXPECT_EQ(w.h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(w.error, ERROR_SHARING_VIOLATION);
      CloseHandle(reader.h);
    }
    {
      kdwtest::Child holder({"open", path, std::to_string(RW), "0", "3"});
      ASSERT_EQ(holder.ReadLine(), "ok");
      Opened w = Open(path, W, 0, disposition);
      EXPECT_EQ(w.h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(w.error, ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(ReadFileBytes(path), "keep me");
  }
}

// A delete fails while any handle is open without FILE_SHARE_DELETE, and succeeds once the open
// handle shares deleting.
TEST(FileShare, DeleteWaitsForHandlesThatDoNotShareDeleting) {
  kdwtest::TempDir dir;
  const std::string path = dir / "job.KDD";
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  Opened held = Open(path, R, SR);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(held.h);
  held = Open(path, R, SR | FILE_SHARE_DELETE);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  // The handle keeps what it opened; the name is free for a new file.
  EXPECT_EQ(ReadAll(held.h), "x");
  Opened fresh = Open(path, RW, 0, CREATE_NEW);
  EXPECT_NE(fresh.h, INVALID_HANDLE_VALUE);
  CloseHandle(fresh.h);
  CloseHandle(held.h);

  EXPECT_FALSE(DeleteFileA((dir / "missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA((dir / "nofolder/x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder passed to DeleteFileA is refused with access denied, not removed.
  EXPECT_FALSE(DeleteFileA(dir.path().c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Each case states its access, disposition, whether the file existed, the expected outcome and
// last error, and the content left afterwards.
TEST(File, Dispositions) {
  kdwtest::TempDir dir;
  const std::string existing = dir / "existing", missing = dir / "missing";
  struct Case {
    const char* name;
    DWORD access, disposition;
    bool exists, opens;
    DWORD error;
    const char* contentAfter;  // null: no file
  } cases[] = {
      {"new on existing", W, CREATE_NEW, true, false, ERROR_FILE_EXISTS, "abc"},
      {"new on missing", W, CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {"always on existing", W, CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {"always on missing", W, CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"existing on existing", R, OPEN_EXISTING, true, true, ERROR_SUCCESS, "abc"},
      {"existing on missing", R, OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open always on existing", RW, OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "abc"},
      {"open always on missing", RW, OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"truncate existing", W, TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {"truncate missing", W, TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"truncate without write access", R, TRUNCATE_EXISTING, true, false, ERROR_INVALID_PARAMETER, "abc"},
  };
  // Before every case the missing file is removed and the existing one rewritten with "abc", so no
  // case sees what the previous one did.
  for (const Case& c : cases) {
    const std::string& path = c.exists ? existing : missing;
    unlink(missing.c_str());
    ASSERT_TRUE(WriteFileBytes(existing, "abc"));
    Opened o = Open(path, c.access, 0, c.disposition);
    EXPECT_EQ(o.h != INVALID_HANDLE_VALUE, c.opens) << c.name;
    // Success cases are checked too: CREATE_ALWAYS and OPEN_ALWAYS on an existing file report
    // ERROR_ALREADY_EXISTS while still opening, the first cutting the content to "" and the second
    // keeping "abc".
    EXPECT_EQ(o.error, c.error) << c.name;
    if (o.h != INVALID_HANDLE_VALUE) CloseHandle(o.h);
    struct stat st;
    if (c.contentAfter) {
      EXPECT_EQ(ReadFileBytes(path), c.contentAfter) << c.name;
    } else {
      // stat must fail, which shows that a failed open created nothing.
      EXPECT_NE(stat(path.c_str(), &st), 0) << c.name;
    }
  }
  // OPEN_ALWAYS does not create missing folders on the way; the open fails with path not found.
  EXPECT_EQ(Open(dir / "nofolder/x", RW, 0, OPEN_ALWAYS).error, ERROR_PATH_NOT_FOUND);
  // Nothing is created through a link to nowhere.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "dangling").c_str()), 0);
  // Opening through a dangling link is refused with access denied, and the check below proves the
  // link's target was not created.
  EXPECT_EQ(Open(dir / "dangling", RW, 0, OPEN_ALWAYS).error, ERROR_ACCESS_DENIED);
  struct stat st;
  EXPECT_NE(stat((dir / "elsewhere").c_str(), &st), 0);
  // A folder cannot be opened as a file, and an empty path counts as a path not found.
  EXPECT_EQ(Open(dir.path(), R, SR).error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("", R, SR).error, ERROR_PATH_NOT_FOUND);
}

TEST(File, ReadWriteSeekAndCut) {
  kdwtest::TempDir dir;
  // A CP932 path with both separators and a 0x5C trail byte becomes a UTF-8 name.
  ASSERT_EQ(mkdir((dir / "\xE3\x82\xBD").c_str(), 0755), 0);
  // Mixes a backslash and a slash in one path; the file written through it is read back at its
  // UTF-8 name further down to show the mapping.
  const std::string path = dir.path() + "\\" + "ソ" + "/" + "表.txt";
  Opened o = Open(path, RW, 0, CREATE_NEW);
  ASSERT_NE(o.h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(o.h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Preset to 7 so the check below proves GetFileSize writes zero into the high word.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(o.h, &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(o.h, 5, nullptr, FILE_BEGIN), 5u);
  // The pointer sits at 5, so the 11 bytes of "hello world" are cut to "hello".
  EXPECT_TRUE(SetEndOfFile(o.h));
  EXPECT_EQ(GetFileSize(o.h, nullptr), 5u);
  EXPECT_EQ(SetFilePointer(o.h, 0, nullptr, FILE_END), 5u);
  // From the end at 5, moving back 2 gives 3; moving back 10 more would reach -7, which is refused
  // with invalid parameter.
  EXPECT_EQ(SetFilePointer(o.h, -2, nullptr, FILE_CURRENT), 3u);
  EXPECT_EQ(SetFilePointer(o.h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Rewinds so the read returns the whole five bytes.
  SetFilePointer(o.h, 0, nullptr, FILE_BEGIN);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(o.h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hello");
  ASSERT_TRUE(ReadFile(o.h, buf, sizeof buf, &n, nullptr));  // end of file: success, nothing read
  EXPECT_EQ(n, 0u);
  FILETIME ft{};
  EXPECT_TRUE(GetFileTime(o.h, nullptr, nullptr, &ft));
  // A nonzero high word shows that a real last-write time was filled in.
  EXPECT_NE(ft.dwHighDateTime, 0u);
  EXPECT_TRUE(FlushFileBuffers(o.h));
  CloseHandle(o.h);
  EXPECT_EQ(ReadFileBytes(dir / "\xE3\x82\xBD/\xE8\xA1\xA8.txt"), "hello");

  // Access is enforced per handle.
  Opened ro = Open(path, R, SRW);
  EXPECT_FALSE(WriteFile(ro.h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(ro.h));
  Opened wo = Open(path, W, SRW);
  EXPECT_FALSE(ReadFile(wo.h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(ro.h);
  CloseHandle(wo.h);
  // After CloseHandle the same value is an invalid handle for ReadFile and GetFileSize.
  EXPECT_FALSE(ReadFile(ro.h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(ro.h, nullptr), INVALID_FILE_SIZE);
}

// A FIFO, directly or through a link, counts as absent: nothing opens, creates,
// deletes, copies or lists it, and nothing waits on it.
TEST(File, FifoIsAbsentAndNeverBlocks) {
  // A FIFO on disk could block an open waiting for the other end; the layer must treat it and a
  // link to it as absent and return at once.
  kdwtest::TempDir dir;
  const std::string fifo = dir / "pipe.res", link = dir / "link.res";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  for (const std::string& p : {fifo, link}) {
    EXPECT_EQ(GetFileAttributesA(p.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(PathFileExistsA(p.c_str()));
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
      for (DWORD access : {R, W, RW}) {
        // Truncating with read access alone is an invalid parameter whatever the file is, so that
        // pairing is skipped.
        if (disposition == TRUNCATE_EXISTING && access == R) continue;
        Opened o = Open(p, access, SR, disposition);
        EXPECT_EQ(o.h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(o.error, ERROR_FILE_NOT_FOUND);
      }
    }
    EXPECT_FALSE(DeleteFileA(p.c_str()));
    EXPECT_FALSE(CopyFileA(p.c_str(), (dir / "copy").c_str(), FALSE));
    EXPECT_FALSE(MoveFileA(p.c_str(), (dir / "moved").c_str()));
  }
  WIN32_FIND_DATAA fd;
  // The only *.res entries are the FIFO and its link, so a search that hides both finds nothing.
  EXPECT_EQ(FindFirstFileA((dir / "*.res").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  struct stat st;
  // The FIFO is still there on disk and no copy was made from it.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(lstat((dir / "copy").c_str(), &st), 0);
}

TEST(File, FoldersAttributesMovesAndCopies) {
  kdwtest::TempDir dir;
  const std::string sub = dir / "CRV";
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // CreateDirectoryA makes one level only, so a missing parent gives path not found.
  EXPECT_FALSE(CreateDirectoryA((dir / "a/b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(PathFileExistsA(sub.c_str()));
  EXPECT_FALSE(PathFileExistsA((dir / "none").c_str()));
  EXPECT_EQ(GetFileAttributesA((dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // a is spelt with a backslash, b with a slash; both name entries of the same folder.
  const std::string a = sub + "\\a.KDD", b = sub + "/b.KDD";
  ASSERT_TRUE(WriteFileBytes(sub + "/a.KDD", "page"));
  // 0640 still lets the owner write, so the file shows as NORMAL until READONLY is set.
  ASSERT_EQ(chmod((sub + "/a.KDD").c_str(), 0640), 0);
  EXPECT_EQ(GetFileAttributesA(a.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(a.c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(a.c_str()), FILE_ATTRIBUTE_NORMAL);

  // Copies keep content, permission bits and the last-write time.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (sub + "/a.KDD").c_str(), times, 0), 0);
  // TRUE forbids overwriting, so the second copy onto b below fails with file exists.
  EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(ReadFileBytes(sub + "/b.KDD"), "page");
  struct stat st;
  ASSERT_EQ(stat((sub + "/b.KDD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // A copy onto itself fails at the share check and loses nothing.
  EXPECT_FALSE(CopyFileA(a.c_str(), a.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadFileBytes(sub + "/a.KDD"), "page");

  // Without a flag a move onto an existing name fails with already exists; MoveFileExA with
  // MOVEFILE_REPLACE_EXISTING replaces b, and the move back restores a for the deletes below.
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributesA(a.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(MoveFileA(b.c_str(), a.c_str()));

  // A folder with a file in it cannot be removed; once a.KDD is deleted the removal succeeds.
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeleteFileA(a.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
}

TEST(FileTime, ConversionsAndComparison) {
  FILETIME ft;
  // Fields run year, month, day of week, day, hour, minute, second, milliseconds; this is the Unix
  // epoch, and the expected value is its count of 100-nanosecond ticks in FILETIME form.
  SYSTEMTIME st{1970, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  EXPECT_EQ((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ull);
  // A leap day converted and back; the day of week given as 0 is ignored on input and comes back
  // computed as 4.
  SYSTEMTIME leap{2024, 2, 0, 29, 12, 34, 56, 789};
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(back.wHour, 12);
  EXPECT_EQ(back.wMinute, 34);
  EXPECT_EQ(back.wSecond, 56);
  EXPECT_EQ(back.wMilliseconds, 789);
  // The 29th of February in a year that has no leap day is rejected.
  SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));

  // EnvScope sets TZ for the rest of the test; Tokyo is nine hours ahead with no daylight saving,
  // so 12 UTC comes back as hour 21.
  kdwtest::EnvScope tz("TZ", std::string("Asia/Tokyo"));
  FILETIME utc, local;
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &utc));
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &back));
  EXPECT_EQ(back.wHour, 21);
  // The local value is the larger tick count, so UTC compares as earlier (-1) and the reverse as
  // later (1).
  EXPECT_EQ(CompareFileTime(&utc, &local), -1);
  EXPECT_EQ(CompareFileTime(&local, &utc), 1);
  EXPECT_EQ(CompareFileTime(&utc, &utc), 0);
}

// The fourth argument sets the file's permission bits; a mode narrower than the file's current one
// narrows it.
TEST(AtomicWrite, ReplacesWholeAndKeepsOrNarrowsModes) {
  kdwtest::TempDir dir;
  const std::string secret = dir / "CRVProxySetting", index = dir / "KDWCRV.IDX";
  struct stat st;
  ASSERT_TRUE(win::WriteFileAtomically(secret.c_str(), "abc", 3, 0600));
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An older, wider file is narrowed to the mode asked for ...
  ASSERT_EQ(chmod(secret.c_str(), 0644), 0);
  ASSERT_TRUE(win::WriteFileAtomically(secret.c_str(), "defg", 4, 0600));
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFileBytes(secret), "defg");
  // ... and a narrower one stays narrow.
  ASSERT_TRUE(win::WriteFileAtomically(secret.c_str(), "", 0));
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // A holder of the target (the index rewrite holds it while it renames) keeps
  // reading what it opened.
  ASSERT_TRUE(WriteFileBytes(index, "old"));
  // Share 0 makes this an exclusive hold, yet the replacement below still succeeds, and the handle
  // keeps reading the old content it opened.
  Opened held = Open(index, RW, 0);
  ASSERT_TRUE(win::WriteFileAtomically(index.c_str(), "new", 3));
  EXPECT_EQ(ReadAll(held.h), "old");
  CloseHandle(held.h);
  EXPECT_EQ(ReadFileBytes(index), "new");
}

// Each failure sets a specific error, leaves any old target as it was and leaves no hidden
// temporary behind.
TEST(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
  kdwtest::TempDir dir;
  const std::string blocker = dir / "file";
  ASSERT_TRUE(WriteFileBytes(blocker, "x"));
  // A folder part that is a file.
  EXPECT_FALSE(win::WriteFileAtomically((blocker + "/KDWCRV.IDX").c_str(), "a", 1));
  // A folder part of the path that is a plain file gives path not found.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A target that is a folder.
  ASSERT_EQ(mkdir((dir / "target").c_str(), 0755), 0);
  EXPECT_FALSE(win::WriteFileAtomically((dir / "target").c_str(), "a", 1));
  // A target that is itself a folder gives access denied.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A folder we may not write into (permissions do not hold for root).
  const std::string ro = dir / "ro";
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(ro + "/KDWCRV.IDX", "old"));
  // Root ignores folder permissions, so the read-only case runs only for other users.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    EXPECT_FALSE(win::WriteFileAtomically((ro + "/KDWCRV.IDX").c_str(), "new", 3));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Restores 0755 so the folder is writable again.
    chmod(ro.c_str(), 0755);
  }
  EXPECT_EQ(ReadFileBytes(ro + "/KDWCRV.IDX"), "old");
  WIN32_FIND_DATAA fd;
  for (const std::string& folder : {dir.path(), ro}) {
    // Temporaries start with a dot, so ".*" is the pattern that would list them if any were left.
    HANDLE s = FindFirstFileA((folder + "/.*").c_str(), &fd);
    EXPECT_EQ(s, INVALID_HANDLE_VALUE) << "temporary file left in " << folder;
    if (s != INVALID_HANDLE_VALUE) FindClose(s);
  }
}

// Every entry of a folder on disk, hidden ones too.
std::vector<std::string> Entries(const std::string& dir) {
  // Lists the folder through std::filesystem rather than the layer, whose search hides
  // temporaries; sorting makes the order fixed, and "." sorts before "K", so a temporary comes
  // before KDWCRV.IDX.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A process that has ended, for temporary names of a writer that is gone.
pid_t EndedProcess() {
  // The child exits at once and is reaped, so afterwards no process, not even a zombie, holds that
  // pid.
  pid_t gone = fork();
  if (gone == 0) std::_Exit(0);
  int status = 0;
  waitpid(gone, &status, 0);
  return gone;
}

TEST(AtomicWrite, AKilledWritersTemporaryIsHiddenAndGoesAtTheRunsFirstReplacementInItsFolder) {
  kdwtest::TempDir dir;
  const std::string index = dir / "KDWCRV.IDX";
  ASSERT_TRUE(WriteFileBytes(index, "old"));
  // A writer killed in the middle of its temporary file: the file-size limit
  // stops it there with SIGXFSZ.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No core dump, and a 4096-byte size limit: writing 1 MiB (1 << 20) passes the limit, and the
    // default action of SIGXFSZ kills the child part way through its temporary file.
    const rlimit core{0, 0}, size{4096, 4096};
    setrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_FSIZE, &size);
    const std::string big(1 << 20, 'x');
    win::WriteFileAtomically(index.c_str(), big.data(), big.size());
    // Reached only if the write did not kill the child, which the signal check below then reports.
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  // Two entries: the index and the temporary the killed writer left.
  ASSERT_EQ(Entries(dir.path()).size(), 2u) << "the killed writer's temporary file";
  EXPECT_EQ(ReadFileBytes(index), "old");

  // Directory search does not list it.
  WIN32_FIND_DATAA fd;
  // The search lists only the index, not the leftover temporary.
  HANDLE s = FindFirstFileA((dir.path() + "\\*").c_str(), &fd);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "KDWCRV.IDX");
  EXPECT_FALSE(FindNextFileA(s, &fd));
  FindClose(s);

  // This run's first replacement in the folder removes it and the one of
  // another file whose writer is gone (also in the stand-ins' form, without a
  // name before the process), but not one of a writer still at work (this process).
  const std::string live = ".KDWCRV.IDX." + std::to_string(getpid()) + "-abcdef.kdw-tmp";
  ASSERT_TRUE(WriteFileBytes(dir / live, "half"));
  const std::string other = ".KDWCRV.LOG." + std::to_string(EndedProcess()) + "-abcdef.kdw-tmp";
  // A temporary with no target name, only the dead pid and a suffix.
  const std::string bare = "." + std::to_string(EndedProcess()) + "-7.kdw-tmp";
  ASSERT_TRUE(WriteFileBytes(dir / other, "half"));
  ASSERT_TRUE(WriteFileBytes(dir / bare, "half"));
  // This first replacement in the folder sweeps the killed writer's file, other and bare, leaving
  // only live and the index.
  ASSERT_TRUE(win::WriteFileAtomically(index.c_str(), "new", 3));
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{live, "KDWCRV.IDX"}));
  EXPECT_EQ(ReadFileBytes(index), "new");
  // Later replacements in the run do not look again.
  ASSERT_TRUE(WriteFileBytes(dir / other, "half"));
  ASSERT_TRUE(win::WriteFileAtomically(index.c_str(), "newer", 5));
  win::RemoveStaleTemporaries(dir.path().c_str());
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{live, other, "KDWCRV.IDX"}));

  // A folder whose files are only appended to is looked at once a run on asking.
  const std::string logs = dir / "logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(logs + "/" + other, "half"));
  // The logs folder was never swept in this run, so asking removes the dead writer's temporary
  // there.
  win::RemoveStaleTemporaries(logs.c_str());
  EXPECT_TRUE(Entries(logs).empty());
}

// The flushes the layer makes, by on-disk path.
std::mutex g_flushedLock;
// Guarded by g_flushedLock in RecordFlush and Take.
std::vector<std::string> g_flushed;
// Hook given to the layer; it receives the on-disk path of each flush.
void RecordFlush(const char* nativePath) {
  std::lock_guard<std::mutex> g(g_flushedLock);
  g_flushed.emplace_back(nativePath);
}
// Installs the flush hook on construction and clears it on destruction, so later tests record
// nothing here; Take hands back and empties the log, so each check sees only the flushes since the
// last Take.
struct FlushLog {
  FlushLog() {
    g_flushed.clear();
    win::SetFlushObserver(&RecordFlush);
  }
  ~FlushLog() { win::SetFlushObserver(nullptr); }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(g_flushedLock);
    return std::exchange(g_flushed, {});
  }
};

// A durable replacement flushes the temporary and then the folder, two entries; an eventual one
// flushes only the temporary, one entry.
TEST(AtomicWrite, AnEventualReplacementFlushesTheNewContentButNotItsFolder) {
  kdwtest::TempDir dir;
  const std::string ini = dir / "CRV.INI";
  FlushLog log;
  for (win::Replace how : {win::Replace::kDurable, win::Replace::kEventual}) {
    ASSERT_TRUE(win::WriteFileAtomically(ini.c_str(), "a", 1, 0644, how));
    const std::vector<std::string> flushed = log.Take();
    ASSERT_EQ(flushed.size(), how == win::Replace::kDurable ? 2u : 1u);
    // The temporary sits in the same folder under a hidden name that begins with a dot and the
    // target's name.
    EXPECT_NE(flushed[0].find("/.CRV.INI."), std::string::npos) << "the temporary file, before its rename";
    if (how == win::Replace::kDurable) {
      EXPECT_EQ(flushed[1], dir.path());
    }
  }
  EXPECT_EQ(ReadFileBytes(ini), "a");
}

// Only the three plain files directly in the folder are flushed, not sub/deeper and not the link;
// the folder's own entries are flushed last.
TEST(Flush, AFolderIsFlushedWithEveryFileInItAndItsEntriesLast) {
  kdwtest::TempDir dir;
  const std::string item = dir / "item";
  ASSERT_EQ(mkdir(item.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((item + "/sub").c_str(), 0755), 0);
  for (const char* f : {"Image000.jpg", "Image001.jpg", "Contents.tsv", "sub/deeper"})
    ASSERT_TRUE(WriteFileBytes(item + "/" + f, f));
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (item + "/link").c_str()), 0);
  ASSERT_TRUE(WriteFileBytes(dir / "elsewhere", "x"));
  FlushLog log;
  ASSERT_TRUE(win::FlushFolderContents(item.c_str()));
  std::vector<std::string> flushed = log.Take();
  ASSERT_FALSE(flushed.empty());
  EXPECT_EQ(flushed.back(), item);
  flushed.pop_back();
  // The test fixes no order among the files, so they are sorted before comparing.
  std::sort(flushed.begin(), flushed.end());
  EXPECT_EQ(flushed, (std::vector<std::string>{item + "/Contents.tsv", item + "/Image000.jpg", item + "/Image001.jpg"}));
  // A missing folder gives file not found.
  EXPECT_FALSE(win::FlushFolderContents((dir / "missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(win::FlushFile((item + "/Contents.tsv").c_str()));
  // A link is not followed, so flushing it fails, and only the successful flush of Contents.tsv is
  // logged.
  EXPECT_FALSE(win::FlushFile((item + "/link").c_str()));
  EXPECT_EQ(log.Take(), std::vector<std::string>{item + "/Contents.tsv"});
  // A folder's entries alone.
  EXPECT_TRUE(win::FlushFolder(item.c_str()));
  EXPECT_EQ(log.Take(), std::vector<std::string>{item});
  EXPECT_FALSE(win::FlushFolder((dir / "missing").c_str()));
  // A plain file is not a folder, so FlushFolder fails and logs nothing, as does a missing folder.
  EXPECT_FALSE(win::FlushFolder((item + "/Contents.tsv").c_str()));
  EXPECT_TRUE(log.Take().empty());
}

TEST(Flush, AnAppendGoesToTheEndOfTheFileItselfOrLeavesItAsItWas) {
  kdwtest::TempDir dir;
  const std::string log = dir / "journal", elsewhere = dir / "elsewhere", link = dir / "link";
  ASSERT_TRUE(WriteFileBytes(log, "one\r\n"));
  ASSERT_TRUE(WriteFileBytes(elsewhere, "x"));
  ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  FlushLog flushes;
  // The last argument asks for a flush: false logs none, true logs one flush of the file.
  ASSERT_TRUE(win::AppendToFile(log.c_str(), "two\r\n", 5, false));
  EXPECT_TRUE(flushes.Take().empty());
  ASSERT_TRUE(win::AppendToFile(log.c_str(), "three\r\n", 7, true));
  EXPECT_EQ(flushes.Take(), std::vector<std::string>{log});
  EXPECT_EQ(ReadFileBytes(log), "one\r\ntwo\r\nthree\r\n");
  // Only an existing plain file is appended to.
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {{dir / "missing", ERROR_FILE_NOT_FOUND}, {link, ERROR_FILE_NOT_FOUND}, {dir / "folder", ERROR_ACCESS_DENIED}};
  for (const Case& c : cases) {
    EXPECT_FALSE(win::AppendToFile(c.path.c_str(), "x", 1, true)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(ReadFileBytes(elsewhere), "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // An append cut short (here by the file-size limit) is taken back whole.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{24, 24};
    setrlimit(RLIMIT_FSIZE, &size);
    const bool appended = win::AppendToFile(log.c_str(), "four and more\r\n", 15, true);
    // Exit 0 only when the append failed with an error set.
    std::_Exit(!appended && GetLastError() != ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(log), "one\r\ntwo\r\nthree\r\n");
}

// Every change and flush the layer makes, in order, for crash-consistency tests.
std::mutex g_opsLock;
// Guarded by g_opsLock in RecordOp.
std::vector<std::string> g_ops;
// Formats each operation as its kind and file name, an arrow and target for a rename, and an
// offset with the data for a write or the new length for a cut; only file names are kept, so the
// temporary folder's path drops out.
void RecordOp(const win::FileOp& op) {
  // Indexed by the enum's value, so this list has to follow the order of win::FileOp::Kind.
  static const char* const kinds[] = {"create", "write", "truncate", "rename", "remove",
                                      "mkdir",  "rmdir", "flush",    "flush-folder"};
  std::string line = kinds[static_cast<int>(op.kind)];
  line += std::string(" ") + std::filesystem::path(op.path).filename().string();
  if (op.to) line += std::string(" -> ") + std::filesystem::path(op.to).filename().string();
  if (op.kind == win::FileOp::Kind::kWrite)
    line += " @" + std::to_string(op.offset) + " " + std::string(static_cast<const char*>(op.data), op.size);
  if (op.kind == win::FileOp::Kind::kTruncate) line += " @" + std::to_string(op.offset);
  struct stat st {};
  // When the operation names an inode and the path (or rename target) now has a different one, the
  // line is marked so.
  if (op.inode && stat(op.to ? op.to : op.path, &st) == 0 && st.st_ino != op.inode) line += " (another inode)";
  std::lock_guard<std::mutex> g(g_opsLock);
  g_ops.push_back(line);
}

// Fifteen changes while the hook is on, none after it is cleared.
TEST(FileOpRecorder, TellsEveryChangeAndFlushInTheOrderMadeAndNothingWhileOff) {
  kdwtest::TempDir dir;
  const std::string folder = dir / "folder", file = folder + "/file", ini = dir / "CRV.INI";
  g_ops.clear();
  win::SetFileOpRecorder(&RecordOp);
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abcdef", 6, &n, nullptr));
  // The second write goes at 2, and SetEndOfFile at the pointer, now 4, cuts "abcXYf" to "abXY".
  ASSERT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  ASSERT_TRUE(WriteFile(h, "XY", 2, &n, nullptr));
  ASSERT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
  // The file is 4 bytes, so the append is a write at 4, followed by one flush because the last
  // argument is true.
  ASSERT_TRUE(win::AppendToFile(file.c_str(), "++", 2, true));
  ASSERT_TRUE(win::FlushFolder(folder.c_str()));
  ASSERT_TRUE(MoveFileExA(file.c_str(), (folder + "/moved").c_str(), 0));
  // The eventual replacement gives create, write, flush and rename of the temporary, with no
  // folder flush.
  ASSERT_TRUE(win::WriteFileAtomically(ini.c_str(), "v", 1, 0644, win::Replace::kEventual));
  ASSERT_TRUE(DeleteFileA((folder + "/moved").c_str()));
  ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
  // Everything from here on, including the append that asks for a flush, must record nothing.
  win::SetFileOpRecorder(nullptr);
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(file, "off"));
  ASSERT_TRUE(win::AppendToFile(file.c_str(), "!", 1, true));

  std::vector<std::string> ops = g_ops;
  ASSERT_EQ(ops.size(), 15u) << ::testing::PrintToString(ops);
  // The temporary file's name is the writer's own.
  for (size_t i : {9u, 10u, 11u, 12u}) {
    ASSERT_NE(ops[i].find(".CRV.INI."), std::string::npos) << ops[i];
    const size_t at = ops[i].find(".CRV.INI."), end = ops[i].find(".kdw-tmp");
    // Replaces the text from ".CRV.INI." through ".kdw-tmp" (8 characters) with "TMP", so the pid
    // and random part drop out; the rename's target lacks the leading dot and is left alone.
    ops[i].replace(at, end + 8 - at, "TMP");
  }
  EXPECT_EQ(ops, (std::vector<std::string>{
                     "mkdir folder", "create file", "write file @0 abcdef", "write file @2 XY", "truncate file @4",
                     "write file @4 ++", "flush file", "flush-folder folder", "rename file -> moved", "create TMP",
                     "write TMP @0 v", "flush TMP", "rename TMP -> CRV.INI", "remove moved", "rmdir folder"}));
}

// A folder whose only entries are temporary files of writers that died is empty
// to directory search, and so it can be removed; one a live writer still uses
// stays.
TEST(AtomicWrite, AFolderHoldingOnlyADeadWritersTemporaryCanBeRemoved) {
  kdwtest::TempDir dir;
  // Forks and reaps a child, so its pid names a writer that is gone.
  pid_t gone = fork();
  if (gone == 0) std::_Exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  const std::string staging = dir / "staging";
  ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(staging + "/.Contents.tsv." + std::to_string(gone) + "-abcdef.kdw-tmp", "half"));
  // The dead writer's temporary does not keep the folder non-empty, and the folder is really gone
  // afterwards.
  EXPECT_TRUE(RemoveDirectoryA(staging.c_str()));
  EXPECT_FALSE(std::filesystem::exists(staging));

  ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(staging + "/.Contents.tsv." + std::to_string(getpid()) + "-abcdef.kdw-tmp", "half"));
  // A temporary carrying this process's pid belongs to a live writer and keeps the folder.
  EXPECT_FALSE(RemoveDirectoryA(staging.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // A plain file also keeps the folder, as with any folder.
  ASSERT_TRUE(WriteFileBytes(staging + "/plain", "x"));
  EXPECT_FALSE(RemoveDirectoryA(staging.c_str()));
}

// Links in the folder parts of a path are followed (away leads out, near stays inside), the last
// part is not (last counts as inside though it points out), and a missing folder on either side
// gives kMissing.
TEST(FolderPlace, FollowsLinksOnTheWayButNotTheLastPart) {
  kdwtest::TempDir dir;
  for (const char* d : {"spool", "spool/sub", "out"}) ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "out").c_str(), (dir / "spool/away").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "spool/near").c_str()), 0);
  ASSERT_EQ(symlink((dir / "out/f").c_str(), (dir / "spool/last").c_str()), 0);
  using P = win::FolderPlace;
  const std::string spool = dir / "spool";
  struct Case {
    std::string path, folder;
    P place;
  } cases[] = {
      {spool + "/a", spool, P::kInside},           {spool + "\\sub\\a", spool, P::kInside},
      {spool + "/near/a", spool, P::kInside},      {spool + "/last", spool, P::kInside},
      {spool + "/away/a", spool, P::kOutside},     {dir / "out/a", spool, P::kOutside},
      {spool + "/missing/a", spool, P::kMissing},  {spool + "/a", dir / "nowhere", P::kMissing},
      {spool + "/sub/a", dir / "spool/near", P::kInside},
  };
  // The folder argument may itself be a link; spool/near resolves to spool/sub, so spool/sub/a is
  // inside it.
  for (const Case& c : cases) EXPECT_EQ(win::PlaceOfPathFolder(c.path, c.folder), c.place) << c.path << " in " << c.folder;
}

// A disk with no room left is the platform's disk-full code, not access
// denied: a write and an atomic replacement on a file system that is full (a
// small tmpfs in a mount namespace of a child process of its own).
TEST(FileErrors, ADiskWithoutRoomIsDiskFull) {
  // ENOSPC and EDQUOT both map to disk full, while a read-only file system stays access denied.
  for (int err : {ENOSPC, EDQUOT}) EXPECT_EQ(win::ErrorFromErrno(err), ERROR_DISK_FULL) << err;
  EXPECT_EQ(win::ErrorFromErrno(EROFS), ERROR_ACCESS_DENIED);
  kdwtest::TempDir dir;
  const std::string folder = dir / "full";
  std::filesystem::create_directories(folder);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new mount namespace, with / made recursively private so the mount does not reach outside
    // the child, then a 16 KiB tmpfs over the folder; exit code 77 means this was not allowed.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0)
      _exit(77);
    const std::string path = folder + "/f";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) _exit(2);
    // 64 KiB, four times the tmpfs size, so the write cannot fit.
    const std::vector<char> block(64 * 1024, 'x');
    DWORD written = 0;
    const bool wrote = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    const DWORD writeError = GetLastError();
    CloseHandle(h);
    // The write must fail and report disk full.
    if (wrote || writeError != ERROR_DISK_FULL) _exit(3);
    // An atomic replacement of the same size must fail with disk full too.
    const bool replaced = win::WriteFileAtomically((folder + "/g").c_str(), block.data(), block.size());
    _exit(!replaced && GetLastError() == ERROR_DISK_FULL ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Without mount namespaces the child exits 77 and the test is skipped rather than failed.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no file, 3: the write, 4: the atomic replacement";
}

}  // namespace
