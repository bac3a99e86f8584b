#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "faxserver/job_files.h"
#include "faxapi/kdw_drv.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "tests/faxserver/jobs/fax_root_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::Exists;
using kdwtest::FaxRoot;
using kdwtest::Put;

// 2024-01-02 03:04:05.000 local time, so names start with 240102030405.
class JobFiles : public ::testing::Test {
 protected:
  kdwtest::TestClockScope clock_;
  FaxRoot root_;
  std::string spool_ = FaxRoot::Spool();
  std::string S(const std::string& name) const { return spool_ + "\\" + name; }
};

std::string Lines(const std::string& a, const std::string& b) { return a + "\r\n" + b + "\r\n"; }

// Adds a record to the history through the driver, as the fax server would.
void AddHistory(const std::string& documentPath, const char* jobId = "J1", DWORD flags = 0) {
  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetDocumentPath(documentPath.c_str());
  r.SetJobId(jobId);
  r.SetFlags(flags);
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  ASSERT_EQ(KdwDrvAddHistoryEntry(0xFFFF, &r), 0);
  KdwDrvCloseHistory(0);
}

void AddQueue(const std::string& documentPath, const char* jobId) {
  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetDocumentPath(documentPath.c_str());
  r.SetJobId(jobId);
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  ASSERT_EQ(KdwDrvAddSendJob(0xFFFF, &r), 0);
  KdwDrvCloseSendQueue(0);
}

TEST_F(JobFiles, UniqueNameFormsAndFolderEnds) {
  char out[261];
  ASSERT_EQ(MakeUniqueJobName(out, "KDD", spool_.c_str(), 0), 1);
  EXPECT_EQ(std::string(out), S("240102030405000.KDD"));
  ASSERT_EQ(MakeUniqueJobName(out, "KDP", (spool_ + "\\").c_str(), 1), 1);
  EXPECT_EQ(std::string(out), S("C240102030405000.KDP"));  // no second backslash
  // A folder ending in a character whose trail byte is 0x5C still gets its backslash.
  std::string so = spool_ + "\\ソ";
  ASSERT_EQ(MakeUniqueJobName(out, "KDD", so.c_str(), 0), 1);
  EXPECT_EQ(std::string(out), so + "\\240102030405000.KDD");
}

TEST_F(JobFiles, UniqueNameMakesTenAttemptsAndNeedsItsTwinFree) {
  // The clock moves 10 ms per attempt: names ...000 to ...090 are the ten tried.
  for (int ms = 0; ms < 90; ms += 10) Put(S("240102030405" + std::string(ms < 10 ? "00" : "0") + std::to_string(ms) + ".KDD"), "x");
  Put(S("240102030405090.KDE"), "x");  // the tenth is free, but its twin is not
  char out[261] = "unchanged";
  EXPECT_EQ(MakeUniqueJobName(out, "KDD", spool_.c_str(), 0), 0);
  EXPECT_STREQ(out, "unchanged");

  // With one name fewer taken, the tenth attempt finds it.
  kdwtest::TestClockScope again;
  DeleteFileA(S("240102030405090.KDE").c_str());
  ASSERT_EQ(MakeUniqueJobName(out, "KDD", spool_.c_str(), 0), 1);
  EXPECT_EQ(std::string(out), S("240102030405090.KDD"));
}

TEST_F(JobFiles, PointerFileLinesAndTheirLimit) {
  char p[261], d[261];
  Put(S("A.KDS"), Lines(S("CA.KDP"), S("A.KDD")));
  ASSERT_EQ(ReadJobPointerFile(S("A.KDS").c_str(), p, d), 1);
  EXPECT_EQ(std::string(p), S("CA.KDP"));
  EXPECT_EQ(std::string(d), S("A.KDD"));

  // A line longer than a path makes the file unreadable instead of overflowing.
  Put(S("B.KDS"), Lines(std::string(300, 'x'), S("A.KDD")));
  EXPECT_EQ(ReadJobPointerFile(S("B.KDS").c_str(), p, d), 0);
  EXPECT_STREQ(p, "");
  EXPECT_STREQ(d, "");
  Put(S("C.KDS"), Lines(std::string(kJobPointerLineMax, 'y'), "z"));
  EXPECT_EQ(ReadJobPointerFile(S("C.KDS").c_str(), p, d), 1);
  EXPECT_EQ(std::strlen(p), static_cast<std::size_t>(kJobPointerLineMax));

  strcpy(p, "old");
  EXPECT_EQ(ReadJobPointerFile(S("missing.KDS").c_str(), p, d), 0);
  EXPECT_STREQ(p, "");
}

TEST_F(JobFiles, CopyOfAKduPointerMakesNewTwinsInTheSpool) {
  Put(S("old.KDQ"), "params");
  Put(S("old.KDE"), "image");
  Put(S("old.KDU"), Lines(S("old.KDQ"), S("old.KDE")));
  char out[261] = "";
  CopyJobToSpool(S("old.KDU").c_str(), out);
  ASSERT_EQ(std::string(out), S("240102030405000.KDU"));
  std::string text = kdwtest::ReadFileBytes(kdwtest::Native(out));
  // The three names are made one after another; each attempt finds its name free.
  EXPECT_EQ(text, Lines(S("C240102030405000.KDQ"), S("240102030405000.KDE")));
  EXPECT_EQ(kdwtest::ReadFileBytes(kdwtest::Native(S("C240102030405000.KDQ"))), "params");
  EXPECT_EQ(kdwtest::ReadFileBytes(kdwtest::Native(S("240102030405000.KDE"))), "image");
}

TEST_F(JobFiles, CopyOfSingleFilesByExtension) {
  struct Case {
    const char* src;
    const char* copy;
  } cases[] = {{"scan.TIF", "C240102030405000.KDQ"}, {"doc.kdd", "240102030405000.KDD"}, {"p.KDP", "C240102030405000.KDP"}};
  for (const Case& c : cases) {
    kdwtest::TestClockScope fresh;
    Put(S(c.src), c.src);
    char out[261] = "";
    CopyJobToSpool(S(c.src).c_str(), out);
    EXPECT_EQ(std::string(out), S(c.copy)) << c.src;
    EXPECT_EQ(kdwtest::ReadFileBytes(kdwtest::Native(S(c.copy))), c.src);
    DeleteFileA(S(c.copy).c_str());
  }
}

TEST_F(JobFiles, CopyCopiesNothingWhenNoNameIsFreeOrTheSourceIsOutside) {
  for (int ms = 0; ms < 100; ms += 10) {
    char n[32];
    std::snprintf(n, sizeof n, "240102030405%03d.KDD", ms);
    Put(S(n), "taken");
  }
  Put(S("doc.KDD"), "x");
  char out[261] = "caller";
  CopyJobToSpool(S("doc.KDD").c_str(), out);
  EXPECT_STREQ(out, "caller");

  // A job file outside the spool is left alone.
  std::string outside = root_.Sys("faxserver/data/secret.KDD");
  Put(outside, "secret");
  CopyJobToSpool(outside.c_str(), out);
  EXPECT_STREQ(out, "caller");
  CopyJobToSpool((spool_ + "\\..\\data\\secret.KDD").c_str(), out);
  EXPECT_STREQ(out, "caller");
  EXPECT_NE(kdwtest::ReadFileBytes(root_.path() + "/faxserver/data/KDWCRV.LOG").find("secret.KDD"), std::string::npos);
}

TEST_F(JobFiles, DeleteJobRules) {
  // keepData on a data file: nothing goes.
  Put(S("a.KDD"), "x");
  Put(S("a.KDE"), "x");
  DeleteJob(S("a.KDD").c_str(), 1);
  EXPECT_TRUE(Exists(S("a.KDD")));
  EXPECT_TRUE(Exists(S("a.KDE")));
  // Without keepData a .TIF goes with the .KDP of its stem.
  Put(S("b.TIF"), "x");
  Put(S("b.KDP"), "x");
  Put(S("b.KDQ"), "x");
  DeleteJob(S("b.TIF").c_str(), 0);
  EXPECT_FALSE(Exists(S("b.TIF")));
  EXPECT_FALSE(Exists(S("b.KDP")));
  EXPECT_TRUE(Exists(S("b.KDQ")));
  // A pointer file takes its twin, both parameter files and (without keepData) both data files.
  for (int keep = 0; keep < 2; ++keep) {
    for (const char* n : {"c.KDS", "c.KDU", "Cc.KDP", "Cc.KDQ", "c.KDD", "c.KDE"}) Put(S(n), "x");
    Put(S("c.KDS"), Lines(S("Cc.KDP"), S("c.KDD")));
    DeleteJob(S("c.KDS").c_str(), keep);
    for (const char* n : {"c.KDS", "c.KDU", "Cc.KDP", "Cc.KDQ"}) EXPECT_FALSE(Exists(S(n))) << n;
    EXPECT_EQ(Exists(S("c.KDD")), keep == 1);
    EXPECT_EQ(Exists(S("c.KDE")), keep == 1);
  }
}

TEST_F(JobFiles, DeletionsOutsideTheSpoolAreRefused) {
  std::string outside = root_.Sys("faxserver/data/keep.KDD");
  Put(outside, "x");
  DeleteJob(outside.c_str(), 0);
  DeleteJob((spool_ + "\\..\\data\\keep.KDD").c_str(), 0);
  DeleteJob("keep.KDD", 0);  // relative
  EXPECT_TRUE(Exists(outside));
  // A pointer file in the spool that names files elsewhere deletes only itself.
  std::string other = root_.Sys("faxserver/data/keep.KDP");
  Put(other, "x");
  Put(S("p.KDS"), Lines(other, outside));
  DeleteJob(S("p.KDS").c_str(), 0);
  EXPECT_FALSE(Exists(S("p.KDS")));
  EXPECT_TRUE(Exists(other));
  EXPECT_TRUE(Exists(outside));
}

TEST_F(JobFiles, DisposalOfAReceptionDeletesOnlyItsImage) {
  std::string image = root_.Sys("faxserver/receive/R1.TIF");
  std::string besides = root_.Sys("faxserver/receive/R1.KDP");
  Put(image, "tiff");
  Put(besides, "x");
  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetFlags(FaxJobRecord::kFlagReception);
  r.SetDocumentPath(image.c_str());
  DisposeJob(&r, 1);
  EXPECT_FALSE(Exists(image));
  EXPECT_TRUE(Exists(besides));

  // Not for an image outside the spool and the reception folder.
  std::string elsewhere = root_.Sys("faxserver/data/R2.TIF");
  Put(elsewhere, "tiff");
  r.SetDocumentPath(elsewhere.c_str());
  DisposeJob(&r, 1);
  EXPECT_TRUE(Exists(elsewhere));

  FaxJobRecord empty = FaxJobRecord::ForRead();
  DisposeJob(&empty, 1);  // nothing to do, nothing to fail
}

TEST_F(JobFiles, LinksOutOfTheSpoolAreNotFollowed) {
  // <spool>/link and <receive>/link lead to a folder outside both.
  const std::string elsewhere = root_.Sys("faxserver/data/elsewhere");
  ASSERT_EQ(mkdir(kdwtest::Native(elsewhere).c_str(), 0755), 0);
  for (const char* folder : {"spool", "receive"})
    ASSERT_EQ(symlink(kdwtest::Native(elsewhere).c_str(), (root_.path() + "/faxserver/" + folder + "/link").c_str()), 0);
  const std::vector<std::string> victims = {"victim.KDD", "victim.KDE", "victim.KDP", "victim.KDS", "R.TIF"};
  for (const std::string& v : victims) Put(elsewhere + "\\" + v, "keep");
  const std::string viaLink = S("link\\victim.KDD");

  DeleteJob(viaLink.c_str(), 0);
  DeleteJobChecked(viaLink.c_str(), 0);
  DeleteJob(S("link\\victim.KDS").c_str(), 0);
  // A pointer file in the spool naming files through the link.
  Put(S("p.KDS"), Lines(S("link\\victim.KDP"), viaLink));
  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetDocumentPath(S("p.KDS").c_str());
  DisposeJob(&r, 0);
  EXPECT_FALSE(Exists(S("p.KDS")));
  FaxJobRecord reception = FaxJobRecord::ForRead();
  reception.SetFlags(FaxJobRecord::kFlagReception);
  reception.SetDocumentPath(root_.Sys("faxserver/receive/link/R.TIF").c_str());
  DisposeJob(&reception, 0);
  for (const std::string& v : victims) EXPECT_TRUE(Exists(elsewhere + "\\" + v)) << v;

  // Nothing is copied in through the link either.
  char out[261] = "caller";
  CopyJobToSpool(viaLink.c_str(), out);
  EXPECT_STREQ(out, "caller");
  Put(S("q.KDS"), Lines(S("link\\victim.KDP"), viaLink));
  CopyJobToSpool(S("q.KDS").c_str(), out);
  char param[261], data[261];
  ASSERT_EQ(ReadJobPointerFile(out, param, data), 1);
  EXPECT_FALSE(Exists(param));
  EXPECT_FALSE(Exists(data));

  // A link inside the spool to a folder inside it is followed; a link as the
  // last component is the file: only the link goes.
  ASSERT_EQ(mkdir((root_.path() + "/faxserver/spool/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", (root_.path() + "/faxserver/spool/inner").c_str()), 0);
  Put(S("sub\\s.KDD"), "x");
  DeleteJob(S("inner\\s.KDD").c_str(), 0);
  EXPECT_FALSE(Exists(S("sub\\s.KDD")));
  ASSERT_EQ(symlink(kdwtest::Native(elsewhere + "\\victim.KDD").c_str(),
                    (root_.path() + "/faxserver/spool/last.KDD").c_str()), 0);
  DeleteJob(S("last.KDD").c_str(), 0);
  struct stat st;
  EXPECT_NE(lstat((root_.path() + "/faxserver/spool/last.KDD").c_str(), &st), 0);
  EXPECT_TRUE(Exists(elsewhere + "\\victim.KDD"));
}

// Deletes through a link in a root of its own; exits 0 when the event log holds
// the refusal as a warning.
[[noreturn]] void RefuseThroughALink() {
  kdwtest::TestClockScope clock;
  FaxRoot root;
  const std::string spool = FaxRoot::Spool();
  if (symlink("../data", (root.path() + "/faxserver/spool/link").c_str()) != 0) std::_Exit(2);
  Put(root.Sys("faxserver/data/victim.KDD"), "keep");
  DeleteJob((spool + "\\link\\victim.KDD").c_str(), 0);
  const std::string log = kdwtest::ReadFileBytes(root.path() + "/faxserver/data/KDWCRV.LOG");
  std::_Exit(Exists(root.Sys("faxserver/data/victim.KDD")) && log.rfind("\"2\",\"", 0) == 0 &&
                     log.find("link\\victim.KDD") != std::string::npos
                 ? 0
                 : 1);
}

// The event log's path is fixed by a process's first entry, so the entry of a
// refusal is looked for in a process of its own.
TEST(JobFilesDeathTest, ARefusedLinkIsAWarning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RefuseThroughALink(), ::testing::ExitedWithCode(0), "");
}

TEST_F(JobFiles, DisposalKeepsDataWhileTheJobIdIsInTheQueueOrHistory) {
  for (const char* n : {"d.KDD", "d.KDE", "d.KDP", "d.KDQ"}) Put(S(n), "x");
  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetDocumentPath(S("d.KDD").c_str());
  r.SetJobId("240102030405000001");
  AddQueue(S("other.KDD"), "240102030405000001");
  DisposeJob(&r, 0);  // the queue is not asked, the history does not know the id
  EXPECT_FALSE(Exists(S("d.KDD")));
  EXPECT_FALSE(Exists(S("d.KDE")));

  Put(S("e.KDS"), Lines(S("e.KDP"), S("e.KDD")));
  for (const char* n : {"e.KDD", "e.KDE", "e.KDP", "e.KDQ"}) Put(S(n), "x");
  r.SetDocumentPath(S("e.KDS").c_str());
  DisposeJob(&r, 1);  // the queue carries the id: the data stays
  EXPECT_FALSE(Exists(S("e.KDS")));
  EXPECT_FALSE(Exists(S("e.KDP")));
  EXPECT_TRUE(Exists(S("e.KDD")));
  EXPECT_TRUE(Exists(S("e.KDE")));
}

TEST_F(JobFiles, CheckedDeleteKeepsDataNamedByAHistoryPointerInOtherCase) {
  for (const char* n : {"f.KDS", "f.KDU", "f.KDP", "f.KDQ", "f.KDD", "f.KDE"}) Put(S(n), "x");
  Put(S("f.KDS"), Lines(S("f.KDP"), S("f.KDD")));
  // The history's own pointer file names the same data stem in other letter case.
  Put(S("g.KDS"), Lines(S("g.KDP"), S("F.kdd")));
  AddHistory(S("g.KDS"));

  kdwtest::TempDir traceDir;
  kdwtest::EnvScope trace("KDW_DRV_TRACE", traceDir / "trace");
  DeleteJobChecked(S("f.KDS").c_str(), 1);
  for (const char* n : {"f.KDS", "f.KDU", "f.KDP", "f.KDQ"}) EXPECT_FALSE(Exists(S(n))) << n;
  EXPECT_TRUE(Exists(S("f.KDD")));
  EXPECT_TRUE(Exists(S("f.KDE")));
  // It walked the queue and then the history without an open, bracket or close of its own.
  EXPECT_EQ(kdwtest::ReadFileBytes(traceDir / "trace"),
            "KdwDrvReadSendQueueEntry(0) = -15\n"
            "KdwDrvReadHistoryEntry(0) = 0\n");
}

TEST_F(JobFiles, CheckedDeleteOfUnreferencedDataAndOfOtherFiles) {
  AddHistory(S("unrelated.KDD"));
  for (const char* n : {"h.KDD", "h.KDE"}) Put(S(n), "x");
  DeleteJobChecked(S("h.KDD").c_str(), 1);
  EXPECT_FALSE(Exists(S("h.KDD")));
  EXPECT_FALSE(Exists(S("h.KDE")));
  // A queue entry that refers to the data directly keeps it, but only when asked.
  for (const char* n : {"i.KDD", "i.KDE"}) Put(S(n), "x");
  AddQueue(S("i.KDE"), "Q1");
  DeleteJobChecked(S("i.KDD").c_str(), 1);
  EXPECT_TRUE(Exists(S("i.KDD")));
  DeleteJobChecked(S("i.KDD").c_str(), 0);
  EXPECT_FALSE(Exists(S("i.KDD")));
  EXPECT_FALSE(Exists(S("i.KDE")));
  // Parameter files go with their twin; other files alone.
  for (const char* n : {"j.KDQ", "j.KDP", "k.TIF", "k.KDP"}) Put(S(n), "x");
  DeleteJobChecked(S("j.KDQ").c_str(), 1);
  DeleteJobChecked(S("k.TIF").c_str(), 1);
  EXPECT_FALSE(Exists(S("j.KDQ")));
  EXPECT_FALSE(Exists(S("j.KDP")));
  EXPECT_FALSE(Exists(S("k.TIF")));
  EXPECT_TRUE(Exists(S("k.KDP")));
}

TEST_F(JobFiles, CheckedDeleteKeepsDataWhenAWalkEndsOnAnError) {
  for (const char* n : {"m.KDD", "m.KDE"}) Put(S(n), "x");
  // A damaged history entry (wrong size word) is refused by the driver; the walk
  // stops there without having seen every entry.
  std::string history = root_.path() + "/faxserver/driver/HISTORY.DAT";
  ASSERT_TRUE(kdwtest::WriteFileBytes(history, std::string(FaxJobRecord::kSize, '\0')));
  DeleteJobChecked(S("m.KDD").c_str(), 1);
  EXPECT_TRUE(Exists(S("m.KDD")));
  EXPECT_TRUE(Exists(S("m.KDE")));
}

void SetWriteTime(const std::string& sys, long seconds) {
  struct timespec ts[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, kdwtest::Native(sys).c_str(), ts, 0), 0);
}

TEST_F(JobFiles, OldestFilePassesOverFoldersAndNeedsRoom) {
  std::string dir = root_.Sys("faxserver/result");
  Put(dir + "\\b.res", "b");
  Put(dir + "\\a.res", "a");
  Put(dir + "\\c.txt", "c");
  SetWriteTime(dir + "\\b.res", 2000);
  SetWriteTime(dir + "\\a.res", 3000);
  SetWriteTime(dir + "\\c.txt", 1000);
  ASSERT_EQ(mkdir(kdwtest::Native(dir + "\\old.res").c_str(), 0755), 0);
  SetWriteTime(dir + "\\old.res", 500);

  char out[261];
  ASSERT_EQ(FindOldestFile(dir.c_str(), "*.res", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir + "\\b.res");
  int need = static_cast<int>(std::strlen(out)) + 1;
  EXPECT_EQ(FindOldestFile(dir.c_str(), "*.res", out, need), 1);
  EXPECT_EQ(FindOldestFile(dir.c_str(), "*.res", out, need - 1), 0);
  EXPECT_EQ(FindOldestFile(dir.c_str(), "*.none", out, sizeof out), 0);
}

TEST_F(JobFiles, FileReadableTellsAFileHeldByItsWriter) {
  std::string f = root_.Sys("faxserver/result/x.res");
  EXPECT_EQ(FileReadable(f.c_str()), 0);
  HANDLE w = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FileReadable(f.c_str()), 0);
  CloseHandle(w);
  EXPECT_EQ(FileReadable(f.c_str()), 1);
}

TEST(JobPathRules, InsideFolderAndSeparators) {
  EXPECT_TRUE(PathInsideFolder("\\r\\spool\\a.KDD", "\\r\\spool"));
  EXPECT_TRUE(PathInsideFolder("/r/spool/sub/a.KDD", "\\r\\spool\\"));
  EXPECT_FALSE(PathInsideFolder("\\r\\spool", "\\r\\spool"));
  EXPECT_FALSE(PathInsideFolder("\\r\\spool\\..\\x", "\\r\\spool"));
  EXPECT_FALSE(PathInsideFolder("\\r\\spoolx\\a", "\\r\\spool"));
  EXPECT_FALSE(PathInsideFolder("r\\spool\\a", "r\\spool"));
  // The trail byte 0x5C of "表" is no separator: "表" is one component.
  EXPECT_FALSE(PathInsideFolder("\\r\\表\\a", "\\r\\\x95"));
  EXPECT_TRUE(EndsWithPathSeparator("\\r\\"));
  EXPECT_FALSE(EndsWithPathSeparator("\\r\\表"));
  EXPECT_TRUE(JobTextEqualNoCase("\\R\\F.kdd", "\\r\\f.KDD"));
  // Case is folded for single-byte letters only, never for a trail byte.
  EXPECT_FALSE(JobTextEqualNoCase("\x83\x61", "\x83\x41"));
}

}  // namespace
