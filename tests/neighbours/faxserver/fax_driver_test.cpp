/*
 * Drives the fax driver's C interface against a fresh fax root made for each test, whose send
 * queue and history are the files SENDQ.DAT and HISTORY.DAT under faxserver/driver. Changes follow
 * one order: open the store, begin an update bracket, add or delete, end the bracket, close. Reads
 * then fetch records by index, returning 0 for a record, -15 past the end and other codes for
 * refused records. Damaged or torn stores make the open fail until the matching recover call has
 * run. Further tests cover two processes adding at once, the call trace named by KDW_DRV_TRACE,
 * and reads that must notice changes made outside the library.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_env.h"
#include "tests/faxserver/jobs/fax_root_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::FaxRoot;

// Builds a record set up for reading, with only the job id and the document path filled in.
FaxJobRecord Job(const char* id, const char* doc = "\\spool\\x.KDD") {
  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetJobId(id);
  r.SetDocumentPath(doc);
  return r;
}

class Driver : public ::testing::Test {
 protected:
  FaxRoot root_;
  std::string Data(const char* name) const { return root_.path() + "/faxserver/driver/" + name; }
  // Goes through the whole open, bracket, add and close sequence, so every call leaves the history
  // closed and one record longer.
  void AddHistory(const char* id) {
    FaxJobRecord r = Job(id);
    ASSERT_EQ(KdwDrvOpenHistory(0), 0);
    KdwDrvBeginHistoryUpdate();
    ASSERT_EQ(KdwDrvAddHistoryEntry(0xFFFF, &r), 0);
    KdwDrvEndHistoryUpdate();
    KdwDrvCloseHistory(0);
  }
};

TEST_F(Driver, AttachAndFaxModemSetting) {
  EXPECT_EQ(KdwDrvAttach(), 0);
  EXPECT_EQ(KdwDrvFaxModemEnabled(1, 0), 1);  // on in a new root
  // The change shows at the next call, without a detach and a new attach.
  KdwEnvWriteString("Modem", "UseFaxModem", "0");
  EXPECT_EQ(KdwDrvFaxModemEnabled(1, 0), 0);
  KdwDrvDetach();
}

TEST_F(Driver, NewSendJobInItsBracketThenTheQueueWalk) {
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  char id[19];
  // An id is 18 characters plus the NUL, so 19 bytes is the least room accepted; two ids made one
  // after the other differ.
  ASSERT_EQ(KdwDrvMakeJobId(83, id, sizeof id), 0);
  EXPECT_EQ(std::strlen(id), 18u);
  char id2[19];
  KdwDrvMakeJobId(83, id2, sizeof id2);
  EXPECT_STRNE(id, id2);
  EXPECT_NE(KdwDrvMakeJobId(83, id2, 18), 0);  // no room for 18 characters and the NUL
  KdwDrvBeginSendQueueUpdate();
  FaxJobRecord r = Job(id);
  EXPECT_EQ(KdwDrvAddSendJob(0xFFFF, &r), 0);
  KdwDrvEndSendQueueUpdate();
  KdwDrvCloseSendQueue(0);

  // Membership is asked with the queue closed, and an id in the send queue is not reported as in
  // the history.
  EXPECT_NE(KdwDrvIsJobIdInSendQueue(id), 0);
  EXPECT_EQ(KdwDrvIsJobIdInSendQueue(id2), 0);
  EXPECT_EQ(KdwDrvIsJobIdInHistory(id), 0);
  FaxJobRecord got = FaxJobRecord::ForRead();
  ASSERT_EQ(KdwDrvReadSendQueueEntry(0, &got), 0);
  EXPECT_EQ(std::memcmp(got.bytes, r.bytes, FaxJobRecord::kSize), 0);
  // Index 1 lies past the single record, giving -15, the end code the walks below stop on.
  EXPECT_EQ(KdwDrvReadSendQueueEntry(1, &got), -15);
}

TEST_F(Driver, AddsNeedAnOpenAndTheRightSizeWord) {
  FaxJobRecord r = Job("A");
  // With neither store open, both adds fail.
  EXPECT_NE(KdwDrvAddSendJob(0xFFFF, &r), 0);
  EXPECT_NE(KdwDrvAddHistoryEntry(0xFFFF, &r), 0);
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  // The record's size word must be 0x0C00 (3072); one less is refused even with the queue open.
  r.SetRecordSize(3072 - 1);
  EXPECT_NE(KdwDrvAddSendJob(0xFFFF, &r), 0);
  r.SetRecordSize(0x0C00);
  EXPECT_EQ(KdwDrvAddSendJob(0xFFFF, &r), 0);
  KdwDrvCloseSendQueue(0);

  // A read with a wrong size word is refused with a result other than -15, and
  // the caller's record is left alone.
  FaxJobRecord got = FaxJobRecord::Zeroed();
  int res = KdwDrvReadSendQueueEntry(0, &got);
  EXPECT_NE(res, 0);
  EXPECT_NE(res, -15);
  EXPECT_EQ(got.JobId(), "");
}

TEST_F(Driver, TornQueueNeedsARecoveryThatKeepsTheWholeRecords) {
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  FaxJobRecord a = Job("A"), b = Job("B");
  KdwDrvAddSendJob(0xFFFF, &a);
  KdwDrvAddSendJob(0xFFFF, &b);
  KdwDrvCloseSendQueue(0);
  std::string bytes = kdwtest::ReadFileBytes(Data("SENDQ.DAT"));
  ASSERT_EQ(bytes.size(), 2 * FaxJobRecord::kSize);
  // Appending 100 bytes leaves a tail that is not a whole record.
  ASSERT_TRUE(kdwtest::WriteFileBytes(Data("SENDQ.DAT"), bytes + std::string(100, 'z')));

  // The torn queue is refused at open with -15; after recovery both whole records remain, B at
  // index 1 and the end at index 2.
  EXPECT_EQ(KdwDrvOpenSendQueue(0), -15);
  KdwDrvRecoverSendQueue();
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  KdwDrvCloseSendQueue(0);
  FaxJobRecord got = FaxJobRecord::ForRead();
  ASSERT_EQ(KdwDrvReadSendQueueEntry(1, &got), 0);
  EXPECT_EQ(got.JobId(), "B");
  EXPECT_EQ(KdwDrvReadSendQueueEntry(2, &got), -15);
}

TEST_F(Driver, DamagedHistoryEntryIsDroppedByTheRecovery) {
  AddHistory("A");
  std::string bytes = kdwtest::ReadFileBytes(Data("HISTORY.DAT"));
  // A record of zero bytes placed before the real entry becomes index 0, so the first read meets
  // the damaged record.
  ASSERT_TRUE(kdwtest::WriteFileBytes(Data("HISTORY.DAT"), std::string(FaxJobRecord::kSize, '\0') + bytes));
  FaxJobRecord got = FaxJobRecord::ForRead();
  EXPECT_EQ(KdwDrvReadHistoryEntry(0, &got), -16);  // refused, not the end
  // The open rejects the same store, and only the recovery makes it usable, leaving A alone at
  // index 0.
  EXPECT_NE(KdwDrvOpenHistory(0), 0);
  KdwDrvRecoverHistory();
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  EXPECT_EQ(KdwDrvGetHistoryCount(), 1);
  ASSERT_EQ(KdwDrvReadHistoryEntry(0, &got), 0);
  EXPECT_EQ(got.JobId(), "A");
  KdwDrvCloseHistory(0);
}

// The open checks a long store piece by piece: a bad record far from the start
// (past the first piece) is found as well as one at the start.
TEST_F(Driver, ABadRecordDeepInALongHistoryIsFoundByTheOpen) {
  // Forty entries make the store long enough for the open to check it in more than one piece.
  for (int i = 0; i < 40; ++i) AddHistory(("J" + std::to_string(i)).c_str());
  std::string bytes = kdwtest::ReadFileBytes(Data("HISTORY.DAT"));
  ASSERT_EQ(bytes.size(), 40 * FaxJobRecord::kSize);
  // A clean open first shows the intact store passes, so the later failure comes from the one
  // changed byte.
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  KdwDrvCloseHistory(0);
  // The first byte of record 37 of 40 is overwritten, well past the start of the file.
  bytes[37 * FaxJobRecord::kSize] = 'x';
  ASSERT_TRUE(kdwtest::WriteFileBytes(Data("HISTORY.DAT"), bytes));
  EXPECT_NE(KdwDrvOpenHistory(0), 0);
  KdwDrvRecoverHistory();
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  // Recovery drops only that record: 40 - 1 = 39.
  EXPECT_EQ(KdwDrvGetHistoryCount(), 39);
  KdwDrvCloseHistory(0);
}

TEST_F(Driver, FullHistoryPathAsTheManagerDrivesIt) {
  // With room for 2 entries and A and B already stored, the add of C returns -17.
  KdwEnvWriteString("History", "MaxEntries", "2");
  AddHistory("A");
  AddHistory("B");
  kdwtest::TempDir traceDir;
  // The trace file is set only from here, so the calls made inside AddHistory above are absent
  // from it.
  kdwtest::EnvScope trace("KDW_DRV_TRACE", traceDir / "trace");

  FaxJobRecord c = Job("C");
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  KdwDrvBeginHistoryUpdate();
  // The refused add leaves the bracket open; the oldest entry is read, deleted and the add retried
  // inside that same bracket.
  ASSERT_EQ(KdwDrvAddHistoryEntry(0xFFFF, &c), -17);
  FaxJobRecord oldest = FaxJobRecord::ForRead();
  ASSERT_EQ(KdwDrvReadHistoryEntry(0, &oldest), 0);
  // The delete runs with history option 1 set, and the option is put back to 0 before the retried
  // add.
  KdwDrvSetHistoryOption(1);
  EXPECT_EQ(KdwDrvDeleteHistoryEntry(0), 0);
  KdwDrvSetHistoryOption(0);
  EXPECT_EQ(KdwDrvAddHistoryEntry(0xFFFF, &c), 0);
  KdwDrvEndHistoryUpdate();
  KdwDrvCloseHistory(0);

  EXPECT_EQ(oldest.JobId(), "A");
  EXPECT_EQ(KdwDrvGetHistoryCount(), 2);
  EXPECT_EQ(KdwDrvIsJobIdInHistory("A"), 0);
  EXPECT_NE(KdwDrvIsJobIdInHistory("B"), 0);
  EXPECT_NE(KdwDrvIsJobIdInHistory("C"), 0);
  // Each traced line is the call name, its arguments and its result: 0xFFFF shows as 65535, ids as
  // text, and membership as 1 or 0.
  EXPECT_EQ(kdwtest::ReadFileBytes(traceDir / "trace"),
            "KdwDrvOpenHistory(0) = 0\n"
            "KdwDrvBeginHistoryUpdate() = 0\n"
            "KdwDrvAddHistoryEntry(65535) = -17\n"
            "KdwDrvReadHistoryEntry(0) = 0\n"
            "KdwDrvSetHistoryOption(1) = 0\n"
            "KdwDrvDeleteHistoryEntry(0) = 0\n"
            "KdwDrvSetHistoryOption(0) = 0\n"
            "KdwDrvAddHistoryEntry(65535) = 0\n"
            "KdwDrvEndHistoryUpdate() = 0\n"
            "KdwDrvCloseHistory(0) = 0\n"
            "KdwDrvGetHistoryCount() = 2\n"
            "KdwDrvIsJobIdInHistory(A) = 0\n"
            "KdwDrvIsJobIdInHistory(B) = 1\n"
            "KdwDrvIsJobIdInHistory(C) = 1\n");
}

TEST_F(Driver, ReadingTheReceptions) {
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  // A history with no entries still opens, with a count of 0.
  EXPECT_EQ(KdwDrvGetHistoryCount(), 0);
  KdwDrvCloseHistory(0);
  AddHistory("A");
  AddHistory("B");
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  ASSERT_EQ(KdwDrvGetHistoryCount(), 2);
  std::string ids;
  FaxJobRecord r = FaxJobRecord::ForRead();
  // Reading until the first non-zero result walks the entries in the order they were added.
  for (int i = 0; KdwDrvReadHistoryEntry(i, &r) == 0; ++i) ids += r.JobId();
  KdwDrvCloseHistory(0);
  EXPECT_EQ(ids, "AB");
}

TEST_F(Driver, ProcessesAddingAtOnceLoseNothing) {
  constexpr int kEach = 40;
  // Every add opens, brackets and closes on its own, so the two processes' adds interleave at the
  // store file.
  auto addMany = [](const char* id) {
    for (int i = 0; i < kEach; ++i) {
      FaxJobRecord r = Job(id);
      if (KdwDrvOpenSendQueue(0) != 0) return false;
      KdwDrvBeginSendQueueUpdate();
      int res = KdwDrvAddSendJob(0xFFFF, &r);
      KdwDrvEndSendQueueUpdate();
      KdwDrvCloseSendQueue(0);
      if (res != 0) return false;
    }
    return true;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running atexit handlers or flushing stdio buffers that the parent
  // also holds.
  if (child == 0) _exit(addMany("child") ? 0 : 1);
  EXPECT_TRUE(addMany("parent"));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // 2 * 40 records in the file means no add was lost or overwritten, and the open after it shows
  // no torn record either.
  EXPECT_EQ(kdwtest::ReadFileBytes(Data("SENDQ.DAT")).size(), 2 * kEach * FaxJobRecord::kSize);
  EXPECT_EQ(KdwDrvOpenSendQueue(0), 0);
  KdwDrvCloseSendQueue(0);
}

// A walk reads records kept from an earlier read while the file is unchanged:
// every change by another process, or by a writer outside the library that
// keeps the file's size, is seen at the next read.
TEST_F(Driver, ReadsSeeEveryChangeMadeSinceTheLastRead) {
  for (int i = 0; i < 40; ++i) AddHistory(("J" + std::to_string(i)).c_str());
  // Records are kept only once the file's last change lies before the clock's
  // tick: waits for that, so that the walk keeps what it read.
  auto settle = [this] { kdwtest::WaitForSettledStamp(Data("HISTORY.DAT")); };
  // Gives the job id, or the read's result as text, so a walk string shows "-15" where it ends.
  auto id = [](int index) {
    FaxJobRecord r = FaxJobRecord::ForRead();
    const int result = KdwDrvReadHistoryEntry(index, &r);
    return result == 0 ? r.JobId() : std::to_string(result);
  };
  auto walk = [&] {
    std::string ids;
    // 41 reads: the 40 entries and one past the end.
    for (int i = 0; i < 41; ++i) ids += id(i) + " ";
    return ids;
  };
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "J" + std::to_string(i) + " ";
  settle();
  ASSERT_EQ(walk(), expected + "-15 ");

  // Another process drops the oldest entry and adds one: the same size again.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaxJobRecord k = Job("K");
    bool ok = KdwDrvOpenHistory(0) == 0;
    KdwDrvBeginHistoryUpdate();
    // The delete and add run only if the open succeeded, but the bracket and close run either way.
    ok = ok && KdwDrvDeleteHistoryEntry(0) == 0 && KdwDrvAddHistoryEntry(0xFFFF, &k) == 0;
    KdwDrvEndHistoryUpdate();
    KdwDrvCloseHistory(0);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The last records read first: those kept.
  EXPECT_EQ(id(38), "J39");
  // After the child's delete and add the file keeps its size, yet index 38 now holds J39 and index
  // 39 holds K.
  EXPECT_EQ(id(39), "K");
  // substr(3) drops "J0 " from the front of the expected walk.
  expected = expected.substr(3) + "K ";
  settle();
  EXPECT_EQ(walk(), expected + "-15 ");

  // A record changed in place, the file rewritten at its size.
  std::string bytes = kdwtest::ReadFileBytes(Data("HISTORY.DAT"));
  FaxJobRecord changed = FaxJobRecord::ForRead();
  // Index 35 now holds J36; the record is copied out, renamed Q and written back, leaving the
  // file's size unchanged.
  std::memcpy(changed.bytes, bytes.data() + 35 * FaxJobRecord::kSize, FaxJobRecord::kSize);
  changed.SetJobId("Q");
  std::memcpy(bytes.data() + 35 * FaxJobRecord::kSize, changed.bytes, FaxJobRecord::kSize);
  ASSERT_TRUE(kdwtest::WriteFileBytes(Data("HISTORY.DAT"), bytes));
  EXPECT_EQ(id(35), "Q");
  // Cut short: the end moves.
  ASSERT_EQ(truncate(Data("HISTORY.DAT").c_str(), 39 * FaxJobRecord::kSize), 0);
  EXPECT_EQ(id(39), "-15");
  EXPECT_EQ(id(38), "J39");
}

TEST_F(Driver, BracketEndsOnlyOnTheThreadThatBeganIt) {
  // The bracket is begun on the test's thread; another thread's end returns non-zero and leaves it
  // open, so the owner's own end still returns 0.
  KdwDrvBeginSendQueueUpdate();
  int other = 0;
  std::thread t([&] { other = KdwDrvEndSendQueueUpdate(); });
  t.join();
  EXPECT_NE(other, 0);
  EXPECT_EQ(KdwDrvEndSendQueueUpdate(), 0);
}

}  // namespace
