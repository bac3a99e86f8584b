#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/action_record.h"
#include "foundation/record_files.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/time.h"
#include "tests/foundation/foundation_root.h"
#include "tests/foundation/progress_recorder.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::ReadFileBytes;
using kdwtest::WriteFileBytes;

constexpr DWORD kAllRetriesMs = (kRecordFileAttempts - 1) * kRecordFileRetryMs;

std::string Lines(int from, int to) {  // "L00001\r\n" ... inclusive
  std::string s;
  char line[16];
  for (int i = from; i <= to; ++i) {
    std::snprintf(line, sizeof line, "L%05d\r\n", i);
    s += line;
  }
  return s;
}

int Append(const std::string& path, const std::string& line) {
  return AppendRecordLine(path.c_str(), line.data(), static_cast<int>(line.size()));
}

// Holds a file the way an append does, so every other open fails.
HANDLE HoldExclusively(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// On the test clock a retry's wait is a short real pause, so that another
// thread that holds the file has all the retries together to let it go: a
// longer pause (20 ms, some 1.8 s for them all) keeps a starved thread from
// making them run out.
struct LongerRetryPauses {
  LongerRetryPauses() { win::testclock::SetRealPause(20000); }
  ~LongerRetryPauses() { win::testclock::SetRealPause(200); }
};

std::string IndexPath() { return kdwtest::NativeDataFolder() + "/KDWCRV.IDX"; }
std::string LogPath() { return kdwtest::NativeDataFolder() + "/KDWCRV.LOG"; }

class RecordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(IndexPath());
    std::filesystem::remove(LogPath());
  }
  kdwtest::TempDir dir_;
  kdwtest::TestClockScope clock_;
};

TEST_F(RecordFiles, AppendAddsTheLineAfterTheOldTextsEnd) {
  // Lines of two fields; an old last line without its line end is finished
  // only when it is a whole one: half a line is what a write cut short left.
  const std::string n = "\"1\",\"new\"\r\n";
  struct Case {
    const char* name;
    const char* old;  // null: no file
    std::string expected;
  } cases[] = {
      {"missing file", nullptr, n},
      {"empty file", "", n},
      {"whole lines", "\"1\",\"a\"\r\n", "\"1\",\"a\"\r\n" + n},
      {"whole last line without CR LF", "\"1\",\"a\"", "\"1\",\"a\"\r\n" + n},
      {"whole last line without its LF", "\"1\",\"a\"\r", "\"1\",\"a\"\r\n" + n},
      {"doubled quotes in a whole last line", "\"1\",\"a\"\"b\"", "\"1\",\"a\"\"b\"\r\n" + n},
      {"cut inside a field", "\"1\",\"a\"\r\n\"1\",\"b", "\"1\",\"a\"\r\n" + n},
      {"cut after a doubled quote's first half", "\"1\",\"b\"\"", n},
      {"cut after a comma", "\"1\",", n},
      {"cut after the first field", "\"1\"", n},
      {"not a record line", "a", n},
      {"final 0x1A after a line end", "\"1\",\"a\"\r\n\x1A", "\"1\",\"a\"\r\n" + n},
      {"final 0x1A after a whole line", "\"1\",\"a\"\x1A", "\"1\",\"a\"\r\n" + n},
      {"final 0x1A after half a line", "\"1\",\"a\x1A", n},
      {"nothing but 0x1A", "\x1A", n},
  };
  for (const Case& c : cases) {
    std::string path = dir_ / "f.txt";
    std::filesystem::remove(path);
    if (c.old) {
      ASSERT_TRUE(WriteFileBytes(path, c.old));
    }
    EXPECT_EQ(Append(path, n), 1) << c.name;
    EXPECT_EQ(ReadFileBytes(path), c.expected) << c.name;
  }
}

// An append that finds no room on the disk half-way: the file keeps its old
// length and bytes (here its final 0x1A too), so no half line is left for a
// later append to finish into a record that was never made. On a small tmpfs
// in a mount namespace of a child process of its own.
TEST_F(RecordFiles, AnAppendThatRunsOutOfRoomLeavesTheFileAsItWas) {
  const std::string folder = dir_ / "full";
  std::filesystem::create_directories(folder);
  // Two whole lines and the end mark in the first 4000 bytes of a page; the
  // new line does not fit in what is left of that page.
  const std::string first = "\"0\",\"202612170900\",\"2\",\"" + std::string(3930, 'A') + "\"\r\n";
  const std::string old = first + "\"0\",\"202612170901\",\"2\",\"B\"\r\n\x1A";
  ASSERT_LT(old.size(), 4096u);
  const std::string line = "\"0\",\"202612170902\",\"1\",\"" + std::string(200, '0') + "\"\r\n";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0)
      _exit(77);
    const std::string path = folder + "/KDWCRV.IDX";
    if (!WriteFileBytes(path, old)) _exit(2);
    // Every other page taken.
    FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
    if (!filler) _exit(2);
    const std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    if (AppendRecordLine(path.c_str(), line.data(), static_cast<int>(line.size())) != 0) _exit(3);
    if (ReadFileBytes(path) != old) _exit(4);
    // Room again: the next append adds a whole line after the old ones.
    std::filesystem::remove(folder + "/filler");
    if (AppendRecordLine(path.c_str(), line.data(), static_cast<int>(line.size())) != 1) _exit(5);
    if (ReadFileBytes(path) != old.substr(0, old.size() - 1) + line) _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the append did not fail, 4: the file changed, 5, 6: the later append";
}

TEST_F(RecordFiles, AppendKeepsAtMostTenThousandLines) {
  std::string path = dir_ / "f.txt";
  // 9999 lines: all stay.
  ASSERT_TRUE(WriteFileBytes(path, Lines(1, 9999)));
  ASSERT_EQ(Append(path, "new\r\n"), 1);
  EXPECT_EQ(ReadFileBytes(path), Lines(1, 9999) + "new\r\n");

  // 10000 lines, one of which holds an LF as the trail byte of a two-byte
  // character: lines 2 to 10000 stay.
  std::string old = Lines(1, 4999) + "X\x83\nY\r\n" + Lines(5001, 10000);
  ASSERT_TRUE(WriteFileBytes(path, old));
  ASSERT_EQ(Append(path, "new\r\n"), 1);
  EXPECT_EQ(ReadFileBytes(path), old.substr(8) + "new\r\n");

  // 12000 lines: the last 9999 stay.
  ASSERT_TRUE(WriteFileBytes(path, Lines(1, 12000)));
  ASSERT_EQ(Append(path, "new\r\n"), 1);
  EXPECT_EQ(ReadFileBytes(path), Lines(2002, 12000) + "new\r\n");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(RecordFiles, BadPathsFailAtOnce) {
  DWORD start = GetTickCount();
  EXPECT_EQ(Append("", "x\r\n"), 0);
  EXPECT_EQ(AppendRecordLine(nullptr, "x\r\n", 3), 0);
  EXPECT_EQ(Append(dir_.path(), "x\r\n"), 0);  // a folder
  // An open that fails for another cause than a file held elsewhere (a folder
  // that is not there, as for a data folder that cannot be written) is not tried again.
  EXPECT_EQ(Append(dir_ / "missing/KDWCRV.LOG", "x\r\n"), 0);
  EXPECT_EQ(GetTickCount(), start);
}

TEST_F(RecordFiles, AHeldFileIsWaitedForThroughEveryAttempt) {
  std::string path = dir_ / "f.txt";
  ASSERT_TRUE(WriteFileBytes(path, "old\r\n"));
  HANDLE held = HoldExclusively(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  DWORD start = GetTickCount();
  EXPECT_EQ(Append(path, "new\r\n"), 0);
  EXPECT_EQ(GetTickCount() - start, kAllRetriesMs);

  RecordFileReader reader{};
  int error = 0;
  start = GetTickCount();
  EXPECT_EQ(LoadEventLog(&reader, path.c_str(), &error, nullptr), 0);
  EXPECT_EQ(error, READER_LOCKED);
  EXPECT_EQ(GetTickCount() - start, kAllRetriesMs);
  EXPECT_EQ(reader.pEntries, nullptr);

  // Released after a few attempts, the append goes through.
  LongerRetryPauses pauses;
  start = GetTickCount();
  std::thread release([&] {
    while (GetTickCount() - start < 3 * kRecordFileRetryMs) std::this_thread::yield();
    CloseHandle(held);
  });
  EXPECT_EQ(Append(path, "new\r\n"), 1);
  release.join();
  DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 3 * kRecordFileRetryMs);
  EXPECT_EQ(waited % kRecordFileRetryMs, 0u);
  EXPECT_EQ(ReadFileBytes(path), "old\r\nnew\r\n");
}

TEST_F(RecordFiles, AFileWhoseSizeCannotBeUsedIsLeftAlone) {
  // Over 4 GB (sparse): its size does not fit, so nothing is written over it.
  std::string path = dir_ / "huge.txt";
  ASSERT_TRUE(WriteFileBytes(path, "keep\r\n"));
  ASSERT_EQ(truncate(path.c_str(), 5LL << 30), 0);
  EXPECT_EQ(Append(path, "new\r\n"), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 5ULL << 30);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  char head[7] = {};
  ASSERT_EQ(std::fread(head, 1, 6, f), 6u);
  std::fclose(f);
  EXPECT_STREQ(head, "keep\r\n");

  RecordFileReader reader{};
  int error = 0;
  EXPECT_EQ(LoadActionIndex(&reader, path.c_str(), &error, nullptr), 0);
  EXPECT_EQ(error, READER_READ_FAILED);
}

TEST_F(RecordFiles, IndexLinesRoundTripThroughTheLoader) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 9;
  t.wHour = 7;
  t.wMinute = 5;
  ASSERT_EQ(AppendActionRecord(0, &t, ACTION_FAX_DELIVERED, "FAX\"01"), 1);
  ASSERT_EQ(AppendActionRecord(0, &t, ACTION_SEND_DONE, ""), 1);
  EXPECT_EQ(ReadFileBytes(IndexPath()), "\"0\",\"202403090705\",\"2\",\"FAX\"\"01\"\r\n"
                                        "\"0\",\"202403090705\",\"1\",\"\"\r\n");
  RecordFileReader reader{};
  int error = -1;
  ASSERT_EQ(LoadActionIndex(&reader, InitActionIndexPath(), &error, nullptr), 1);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(reader.nCount, 2);
  auto* e = static_cast<ActionIndexEntry*>(DArrayGetAt(reader.pEntries, 0));
  EXPECT_EQ(e->nType, 0);
  EXPECT_STREQ(e->pStamp, "202403090705");
  EXPECT_EQ(e->nAction, 2);
  EXPECT_STREQ(e->pText, "FAX\"01");
  e = static_cast<ActionIndexEntry*>(DArrayGetAt(reader.pEntries, 1));
  EXPECT_EQ(e->pText, nullptr);
  kdwtest::ProgressRecorder p;
  EXPECT_EQ(FreeActionIndex(&reader, &error, &p.callback), 1);
  EXPECT_EQ(p.reports, (std::vector<int>{100}));
  EXPECT_EQ(reader.pText, nullptr);
}

TEST_F(RecordFiles, ControlBytesAreWrittenAsBlanks) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 1;
  t.wDay = 1;
  ASSERT_EQ(AppendActionRecord(0, &t, 0, "a\r\nb\x07" "c\td\x1B" "e\x83"), 1);
  ASSERT_EQ(WriteEventLog(EVENTLOG_NOTICE, "line1\nline2\x01"), 1);
  RecordFileReader reader{};
  int error = 0;
  ASSERT_EQ(LoadActionIndex(&reader, InitActionIndexPath(), &error, nullptr), 1);
  ASSERT_EQ(reader.nCount, 1);
  // TAB and ESC stay; a lead byte without its trail byte goes too.
  EXPECT_STREQ(static_cast<ActionIndexEntry*>(DArrayGetAt(reader.pEntries, 0))->pText, "a  b c\td\x1B" "e ");
  FreeActionIndex(&reader, &error, nullptr);
  ASSERT_EQ(LoadEventLog(&reader, InitEventLogPath(), &error, nullptr), 1);
  ASSERT_EQ(reader.nCount, 1);
  EXPECT_STREQ(static_cast<EventLogEntry*>(DArrayGetAt(reader.pEntries, 0))->pMessage, "line1 line2 ");
  FreeEventLog(&reader, &error);
}

TEST_F(RecordFiles, LongLinesAreCutOnCharacterBoundariesAndKeepTheirLineEnd) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 1;
  t.wDay = 1;
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\x83\x41";  // a two-byte character
  struct Case {
    std::string text;
    size_t characterStart;  // where the two-byte characters begin
  } cases[] = {{wide, 0}, {"x" + wide, 1}, {std::string(700, '"'), 0}};
  for (const Case& c : cases) {
    std::filesystem::remove(IndexPath());
    ASSERT_EQ(AppendActionRecord(0, &t, 1, c.text.c_str()), 1);
    std::string file = ReadFileBytes(IndexPath());
    EXPECT_LE(file.size(), 1023u);
    EXPECT_GE(file.size(), 1021u);
    EXPECT_EQ(file.substr(file.size() - 3), "\"\r\n");
    RecordFileReader reader{};
    int error = 0;
    ASSERT_EQ(LoadActionIndex(&reader, InitActionIndexPath(), &error, nullptr), 1);
    ASSERT_EQ(reader.nCount, 1);
    std::string loaded = static_cast<ActionIndexEntry*>(DArrayGetAt(reader.pEntries, 0))->pText;
    EXPECT_EQ(c.text.compare(0, loaded.size(), loaded), 0);  // a prefix of the text
    EXPECT_EQ((loaded.size() - c.characterStart) % 2, 0u);   // of whole characters
    FreeActionIndex(&reader, &error, nullptr);
  }
  // A second append after a cut line still starts on a line of its own.
  ASSERT_EQ(AppendActionRecord(0, &t, 2, "next"), 1);
  RecordFileReader reader{};
  int error = 0;
  ASSERT_EQ(LoadActionIndex(&reader, InitActionIndexPath(), &error, nullptr), 1);
  EXPECT_EQ(reader.nCount, 2);
  FreeActionIndex(&reader, &error, nullptr);
}

TEST_F(RecordFiles, EventLogLinesCarryTheTimeToTheMillisecond) {
  win::testclock::Advance(123);
  ASSERT_EQ(WriteEventLog(EVENTLOG_NOTICE, "[ %s ] HRESULT[ %08X ] %d", "op", 0x80004005u, 7), 1);
  // Local time of the test clock, Tokyo.
  EXPECT_EQ(ReadFileBytes(LogPath()), "\"3\",\"20240102030405123\",\"[ op ] HRESULT[ 80004005 ] 7\"\r\n");

  // A message over 511 bytes is cut there, or one byte earlier where a two-byte
  // character would be split.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\x83\x41";
  std::filesystem::remove(LogPath());
  ASSERT_EQ(WriteEventLog(EVENTLOG_ERROR, "%s", wide.c_str()), 1);
  ASSERT_EQ(WriteEventLog(EVENTLOG_ERROR, "a%s", wide.c_str()), 1);
  RecordFileReader reader{};
  int error = 0;
  ASSERT_EQ(LoadEventLog(&reader, InitEventLogPath(), &error, nullptr), 1);
  ASSERT_EQ(reader.nCount, 2);
  auto* e = static_cast<EventLogEntry*>(DArrayGetAt(reader.pEntries, 0));
  EXPECT_STREQ(e->pLevel, "1");
  EXPECT_EQ(std::string(e->pMessage), wide.substr(0, 510));
  e = static_cast<EventLogEntry*>(DArrayGetAt(reader.pEntries, 1));
  EXPECT_EQ(std::string(e->pMessage), "a" + wide.substr(0, 510));
  FreeEventLog(&reader, &error);
}

TEST_F(RecordFiles, ConcurrentAppendsLoseNothing) {
  LongerRetryPauses pauses;
  constexpr int kPerThread = 40;
  auto writer = [](int id) {
    for (int i = 0; i < kPerThread; ++i) WriteEventLog(EVENTLOG_INFO, "thread %d event %d", id, i);
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  RecordFileReader reader{};
  int error = 0;
  ASSERT_EQ(LoadEventLog(&reader, InitEventLogPath(), &error, nullptr), 1);
  EXPECT_EQ(reader.nCount, 2 * kPerThread);
  FreeEventLog(&reader, &error);
}

struct LoadCase {
  const char* name;
  std::string content;
  int result;
  int error;
  int entries;
};

TEST_F(RecordFiles, LoadingFollowsTheLineRules) {
  const LoadCase index[] = {
      {"empty file", "", 1, 0, 0},
      {"five fields", "\"0\",\"1\",\"2\",\"3\"\r\n\"0\",\"1\",\"2\",\"3\",\"4\"\r\n\"0\"\r\n", 0, 6, 0},
      {"NUL", std::string("\"0\",\"1\0\"\r\n", 10), 0, 5, 0},
      {"BEL on a late line", "\"0\"\r\n\"0\",\"\x07\"\r\n", 0, 5, 0},
      {"TAB, ESC and 0x1A pass", "\"0\",\"1\t\x1B\",\"2\",\"\x1A\"\r\n", 1, 0, 1},
      {"empty and blank lines", "\r\n   \r\n\"0\",\"s\",\"1\",\"t\"\r\n\r\n", 1, 0, 1},
      {"nothing but 0x1A", "\x1A", 1, 0, 0},
      {"last line without line end", "\"0\",\"s\",\"1\",\"t\"", 1, 0, 1},
      {"last line without its LF", "\"0\",\"s\",\"1\",\"t\"\r", 1, 0, 1},
      {"last line cut short in its text", "\"0\",\"s\",\"1\",\"t\"\r\n\"0\",\"s\",\"1\",\"t", 1, 0, 1},
      {"last line cut short after three fields", "\"0\",\"s\",\"1\",\"t\"\r\n\"0\",\"s\",\"1\"", 1, 0, 1},
  };
  std::string path = dir_ / "load.txt";
  for (const LoadCase& c : index) {
    ASSERT_TRUE(WriteFileBytes(path, c.content));
    RecordFileReader reader{};
    int error = -1;
    kdwtest::ProgressRecorder p;
    EXPECT_EQ(LoadActionIndex(&reader, path.c_str(), &error, &p.callback), c.result) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(reader.nCount, c.entries) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(reader.pText, nullptr) << c.name;
    }
    if (c.content.empty() || c.content == "\x1A") {
      EXPECT_TRUE(p.reports.empty()) << c.name;
    } else {
      EXPECT_EQ(p.reports.back(), 100) << c.name;
    }
    FreeActionIndex(&reader, &error, nullptr);
  }

  // A line of three fields loads with its text null; the log takes three fields, not four.
  ASSERT_TRUE(WriteFileBytes(path, "\"0\",\"s\",\"7\"\r\n"));
  RecordFileReader reader{};
  int error = 0;
  ASSERT_EQ(LoadActionIndex(&reader, path.c_str(), &error, nullptr), 1);
  auto* e = static_cast<ActionIndexEntry*>(DArrayGetAt(reader.pEntries, 0));
  EXPECT_EQ(e->nAction, 7);
  EXPECT_EQ(e->pText, nullptr);
  FreeActionIndex(&reader, &error, nullptr);
  ASSERT_TRUE(WriteFileBytes(path, "\"1\",\"s\",\"m\",\"x\"\r\n"));
  EXPECT_EQ(LoadEventLog(&reader, path.c_str(), &error, nullptr), 0);
  EXPECT_EQ(error, READER_TOO_MANY_FIELDS);

  // Missing files and folders give no entries and no progress.
  for (const std::string& absent : {dir_ / "missing.txt", dir_.path(), std::string()}) {
    kdwtest::ProgressRecorder p;
    EXPECT_EQ(LoadEventLog(&reader, absent.c_str(), &error, &p.callback), 1) << absent;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(reader.nCount, 0);
    EXPECT_TRUE(p.reports.empty());
    FreeEventLog(&reader, &error);
  }
}

TEST_F(RecordFiles, LoadingReportsProgressEveryHundredLines) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "\"0\",\"202401020304\",\"1\",\"x\"\r\n";  // 30 bytes a line
  std::string path = dir_ / "idx.txt";
  ASSERT_TRUE(WriteFileBytes(path, text));
  RecordFileReader reader{};
  int error = 0;
  kdwtest::ProgressRecorder p;
  ASSERT_EQ(LoadActionIndex(&reader, path.c_str(), &error, &p.callback), 1);
  EXPECT_EQ(reader.nCount, 250);
  EXPECT_EQ(p.reports, (std::vector<int>{0, 39, 79, 100}));
  FreeActionIndex(&reader, &error, &p.callback);
  EXPECT_EQ(p.reports.back(), 100);
  EXPECT_EQ(p.reports.size(), 5u);
}

ActionRecord Record(int action, const char* date, const char* time, const char* text) {
  ActionRecord r;
  r.nAction = action;
  std::snprintf(r.szDate, sizeof r.szDate, "%s", date);
  std::snprintf(r.szTime, sizeof r.szTime, "%s", time);
  r.strText = text;
  return r;
}

TEST_F(RecordFiles, RewriteReplacesTheIndexWhole) {
  ASSERT_TRUE(WriteFileBytes(IndexPath(), "\"0\",\"202401010000\",\"0\",\"old\"\r\n"));
  ActionRecord a = Record(0, "2024/05/06", "07:08", "0312345678");
  ActionRecord b = Record(3, "2024/5/6", "7:8", "TEL.CSV");  // short texts: no stamp
  ActionRecord c = Record(2, "2024/12/31", "23:59", "q\"uote");
  std::vector<ActionRecord*> records{&a, nullptr, &b, &c};
  ASSERT_EQ(RewriteActionIndex(records), 1);
  EXPECT_EQ(ReadFileBytes(IndexPath()),
            "\"0\",\"202405060708\",\"0\",\"0312345678\"\r\n"
            "\"0\",\"\",\"3\",\"TEL.CSV\"\r\n"
            "\"0\",\"202412312359\",\"2\",\"q\"\"uote\"\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kdwtest::NativeDataFolder()), {}), 1);

  // While another handle holds the index the rewrite fails and the index stays whole.
  HANDLE held = CreateFileA(InitActionIndexPath(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string before = ReadFileBytes(IndexPath());
  std::vector<ActionRecord*> none;
  EXPECT_EQ(RewriteActionIndex(none), 0);
  EXPECT_EQ(ReadFileBytes(IndexPath()), before);
  CloseHandle(held);

  EXPECT_EQ(RewriteActionIndex(none), 1);
  EXPECT_EQ(ReadFileBytes(IndexPath()), "");
}

}  // namespace
