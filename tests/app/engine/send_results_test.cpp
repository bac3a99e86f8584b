// Send results against the stand-ins, with result files written in the
// engine's layout: oldest first, a request that is gone, a full history (and
// one whose oldest entry cannot be read), files that cannot be taken or
// deleted, a rewrite that fails, a result applied already, the cap a cycle.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/engine/app_flags.h"
#include "app/engine/cycle_points.h"
#include "app/engine/send_results.h"
#include "faxapi/kdw_drv.h"
#include "foundation/action_record.h"
#include "neighbours/faxserver/kdwdrv/kdwdrv_standin.h"
#include "neighbours/faxserver/kdwssio/result_file.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"
#include "tests/app/engine/road_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace kdwssio;

// Fixture on RoadTest whose helpers plant Outbox requests and result files where the send-results
// step reads them, and count what is left in the result folder.
class SendResults : public RoadTest {
 protected:
  // A request already handed over (status 1) in the local Outbox.
  static void Submitted(const std::string& folder, const std::string& number) {
    // The Contents.tsv row is number, name, status 1, the quoted document, a count of 1 and result
    // 0; after a result is applied the fifth column is 2, the sixth holds the result code and an
    // end time is appended.
    PlantRequest(folder, number + "\tname\t1\t\"a.tif\"\t1\t0\t\r\n", {"a.tif"});
  }
  // A result for folder, its file last written at second s.
  static void Result(const std::string& file, const std::string& folder, const std::string& number,
                     const std::string& code, int s, const std::string& jobId = "") {
    // The job id defaults to the file name, so writing the same file twice gives the same id
    // unless one is passed; the end time ends in two second digits, e.g. s=30 gives
    // to_string(130).substr(1) = "30" and s=5 gives "05".
    WriteResultFile(file, {{kFieldJobId, jobId.empty() ? file : jobId},
                           {kFieldFaxNumber, number},
                           {kFieldRequestFolder, folder},
                           {kFieldEndTime, "202401020315" + std::to_string(100 + s).substr(1)},
                           {kFieldResultCode, code}});
    const std::string path = Native("faxserver/result/" + file);
    // Access and modification times are both set to a base plus s seconds, so s alone decides the
    // order the step takes files in, whatever order they were written.
    const timespec times[2] = {{1700000000 + s, 0}, {1700000000 + s, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // First row of the request's local Contents.tsv, or an empty vector when the table has no rows.
  static std::vector<std::string> LocalRequest(const std::string& folder) {
    Table t = ReadTable(LocalFolder("Outbox") + "/" + folder + "/Contents.tsv");
    return t.empty() ? std::vector<std::string>{} : t[0];
  }
  // A history that holds one entry, full with the job "OLDJOB" whose document is doc.
  static void FullHistoryOfOne(const std::string& doc) {
    // MaxEntries 1 makes the single OLDJOB entry fill the history, so the next add has to drop it
    // first.
    SetFaxSetting("History", "MaxEntries", "1");
    WriteFaxFile(doc, 1);
    FaxJobRecord old = FaxJobRecord::ForRead();
    old.SetJobId("OLDJOB");
    old.SetDocumentPath(win::FromNativePath(doc).c_str());
    // Opening with 0 and adding at the end must both return 0; the history is closed again before
    // the cycle runs.
    ASSERT_EQ(KdwDrvOpenHistory(0), 0);
    ASSERT_EQ(KdwDrvAddHistoryEntry(KDWDRV_ADD_AT_END, &old), 0);
    KdwDrvCloseHistory(0);
  }
  // Counts regular files only, so a folder standing in the result folder is not counted.
  static size_t ResultFiles() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(Native("faxserver/result"))) n += e.is_regular_file();
    return n;
  }
};

TEST_F(SendResults, ResultsAreTakenOldestFirstWrittenBackRecordedAndDeleted) {
  Submitted("r1", "01");
  Submitted("r2", "02");
  Submitted("r3", "03");
  // Written in the order a, b, c but stamped 30, 10 and 20 seconds, so the expected SEND_DONE
  // order 02, 03, 01 follows the stamps.
  Result("a.res", "r1", "01", "5", 30);
  Result("b.res", "r2", "02", "", 10);  // an empty code writes 0
  Result("c.res", "r3", "03", "0", 20);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Actions(ACTION_SEND_DONE), (std::vector<std::string>{"02", "03", "01"}));
  EXPECT_EQ(ResultFiles(), 0u);
  EXPECT_EQ(LocalRequest("r1"),
            (std::vector<std::string>{"01", "name", "1", "\"a.tif\"", "2", "5", "2024/01/02 03:15:30"}));
  EXPECT_EQ(LocalRequest("r2")[5], "0");
  EXPECT_EQ(ReadTable(CloudFolder("Outbox") + "/r3/Contents.tsv")[0][4], "2") << "saved and synced";
  // Each of the three results adds one history entry.
  EXPECT_EQ(History().size(), 3u);
}

TEST_F(SendResults, AResultWithoutItsRequestGoesIntoTheHistoryWithAnEvent) {
  // Neither result has a request: one names a folder that does not exist, the other a path that
  // leaves the Outbox.
  Result("gone.res", "gone", "0399", "0", 1);
  Result("bad.res", "..\\Inbox", "0398", "0", 2);  // not one component under the Outbox
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(EventCount("同期フォルダにFAX送信依頼がありません。FILE[ gone ]。FAX[ 0399 ]"), 1);
  EXPECT_EQ(EventCount("同期フォルダにFAX送信依頼がありません。FILE[ ..\\Inbox ]。FAX[ 0398 ]"), 1);
  // Neither is recorded as an action, yet both files are consumed and both jobs go into the
  // history.
  EXPECT_TRUE(Actions(ACTION_SEND_DONE).empty());
  EXPECT_EQ(ResultFiles(), 0u);
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(SendResults, AFullHistoryDropsItsOldestEntryWithItsFilesFirst) {
  const std::string oldDoc = Native("faxserver/spool/OLD.KDD");
  // A failing ASSERT inside a helper only returns from the helper; ASSERT_NO_FATAL_FAILURE stops
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(FullHistoryOfOne(oldDoc));
  Submitted("r1", "01");
  Result("new.res", "r1", "01", "0", 1, "NEWJOB");
  ASSERT_TRUE(RunCycle());
  std::vector<FaxJobRecord> history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].JobId(), "NEWJOB");
  // Dropping OLDJOB also deleted the document file it named.
  EXPECT_FALSE(fs::exists(oldDoc));
}

TEST_F(SendResults, FilesThatCannotBeTakenAreMovedAsideOrLeftForALaterCycle) {
  // An empty file is one the step cannot take as a result.
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/result/empty.res"), ""));
  Submitted("r1", "01");
  Result("ok.res", "r1", "01", "0", 5);
  ASSERT_TRUE(RunCycle());
  // It ends up under CRVRES with one event, and the valid file stamped after it is still applied.
  EXPECT_TRUE(fs::exists(Native("faxserver/data/CRV/CRVRES/empty.res")));
  EXPECT_EQ(EventCount("送信結果ファイルを退避しました。"), 1);
  EXPECT_EQ(Actions(ACTION_SEND_DONE), std::vector<std::string>{"01"}) << "the loop went on";

  // A file its writer still holds stops the loop for this cycle only.
  Submitted("r2", "02");
  Result("held.res", "r2", "02", "0", 6);
  // Share mode 0 keeps the file open exclusively, as a writer still holding it would.
  HANDLE held = CreateFileA(Sys("faxserver/result/held.res").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(RunCycle());
  // The held file stays; this cycle ends without taking it.
  EXPECT_EQ(ResultFiles(), 1u);
  CloseHandle(held);
  // Once the handle is closed the next cycle takes it, so 02 follows 01.
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(ResultFiles(), 0u);
  EXPECT_EQ(Actions(ACTION_SEND_DONE), (std::vector<std::string>{"01", "02"}));
}

// At the point named result-read the hook moves r1 out of the share's Outbox, so rewriting r1's
// request fails; the error code keeps a failed rename from throwing.
void TakeTheRequestAway(const char* point) {
  std::error_code ec;  // only the first result's request is there to take
  if (std::string(point) == "result-read")
    fs::rename(Native("faxserver/data/CRV/Share/Outbox/r1"), Native("faxserver/data/CRV/Share/r1.away"), ec);
}

TEST_F(SendResults, AResultWhoseRequestCannotBeRewrittenStaysForTheNextCycle) {
  Submitted("r1", "01");
  Submitted("r2", "02");
  Result("first.res", "r1", "01", "0", 1);
  Result("second.res", "r2", "02", "0", 2);
  // The hook is set for this one cycle only.
  SetCyclePointHook(&TakeTheRequestAway);
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  // The cycle's Outbox sync has brought the request back from the cloud.
  EXPECT_TRUE(fs::exists(LocalFolder("Outbox") + "/r1/Contents.tsv"));
  // The moved-away copy is removed before the next cycle.
  fs::remove_all(Native("faxserver/data/CRV/Share/r1.away"));
  // first.res stays for the next cycle while second.res is applied, and only r2 is recorded.
  EXPECT_TRUE(fs::exists(Native("faxserver/result/first.res")));
  EXPECT_EQ(Actions(ACTION_SEND_DONE), std::vector<std::string>{"02"});
  EXPECT_EQ(History().size(), 1u) << "the job goes into the history with its result";
  // With r1 in place again the next cycle applies first.res: status 2, and the history grows to 2.
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(ResultFiles(), 0u);
  EXPECT_EQ(LocalRequest("r1")[4], "2");
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(SendResults, AResultAppliedBeforeIsNeitherRecordedNorPutIntoTheHistoryAgain) {
  Submitted("r1", "01");
  // Code 4 and job JOB1 on the first pass.
  Result("one.res", "r1", "01", "4", 1, "JOB1");
  ASSERT_TRUE(RunCycle());
  ASSERT_EQ(Actions(ACTION_SEND_DONE).size(), 1u);
  // A cycle cut short before the delete: the same file again.
  Result("one.res", "r1", "01", "4", 1, "JOB1");
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(ResultFiles(), 0u);
  // The file is deleted, but there is no second SEND_DONE and no second history entry; the request
  // still holds code 4.
  EXPECT_EQ(Actions(ACTION_SEND_DONE).size(), 1u);
  EXPECT_EQ(History().size(), 1u);
  EXPECT_EQ(LocalRequest("r1")[5], "4");
}

TEST_F(SendResults, AFullHistoryWhoseOldestEntryCannotBeReadKeepsItAndDisposesOfTheNewCopy) {
  const std::string oldDoc = Native("faxserver/spool/OLD.KDD");
  ASSERT_NO_FATAL_FAILURE(FullHistoryOfOne(oldDoc));
  // The sent job's document, as the engine leaves it in the spool.
  const std::string jobDoc = Native("faxserver/spool/NEW.KDD");
  // A spool file for the job's document path, which the result file below names.
  WriteFaxFile(jobDoc, 1);
  Submitted("r1", "01");
  // Written directly rather than through Result, so that the result also carries a document path.
  WriteResultFile("r1.res", {{kFieldJobId, "NEWJOB"},
                             {kFieldDocumentPath, win::FromNativePath(jobDoc)},
                             {kFieldFaxNumber, "01"},
                             {kFieldRequestFolder, "r1"},
                             {kFieldEndTime, "20240102031500"},
                             {kFieldResultCode, "0"}});
  // Entry 0 cannot be read: it is not deleted, so the second add fails too.
  KdwDrvStandInFailHistoryRead(0);
  ASSERT_TRUE(RunCycle());
  KdwDrvStandInFailHistoryRead(-1);
  std::vector<FaxJobRecord> history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].JobId(), "OLDJOB");
  EXPECT_TRUE(fs::exists(oldDoc));
  std::vector<std::string> spool;
  // The spool's names are sorted so the expectation does not depend on directory order.
  for (const auto& e : fs::directory_iterator(Native("faxserver/spool"))) spool.push_back(e.path().filename());
  std::sort(spool.begin(), spool.end());
  EXPECT_EQ(spool, (std::vector<std::string>{"NEW.KDD", "OLD.KDD"})) << "the copy for the history is disposed of";
  EXPECT_EQ(EventCount("送信履歴に追加できません。FAX[ 01 ]"), 1);
  EXPECT_EQ(LocalRequest("r1")[4], "2") << "the result is written back all the same";
  EXPECT_EQ(ResultFiles(), 0u);
}

// The result file becomes a folder after it was read, so it cannot be deleted.
void MakeTheResultUndeletable(const char* point) {
  // Runs only at the point named result-history, after the file was read.
  if (std::string(point) != "result-history") return;
  const std::string path = Native("faxserver/result/stuck.res");
  std::error_code ec;
  // The file is removed and a folder with a subfolder made at its path, so deleting it as a file
  // fails.
  fs::remove(path, ec);
  fs::create_directories(path + "/x", ec);
}

TEST_F(SendResults, AResultFileThatCannotBeDeletedIsMovedAsideWithAnEventAndTakenOnce) {
  Submitted("r1", "01");
  Result("stuck.res", "r1", "01", "0", 1);
  SetCyclePointHook(&MakeTheResultUndeletable);
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  // The step moves it to CRVRES with one moved-aside event and one event giving the not-deletable
  // reason.
  EXPECT_EQ(ResultFiles(), 0u);
  EXPECT_FALSE(fs::exists(Native("faxserver/result/stuck.res")));
  EXPECT_TRUE(fs::exists(Native("faxserver/data/CRV/CRVRES/stuck.res")));
  EXPECT_EQ(EventCount("送信結果ファイルを退避しました。"), 1);
  EXPECT_EQ(EventCount("理由[ 削除できません ]"), 1);
  // A second cycle does not take it again: still one SEND_DONE and one history entry.
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Actions(ACTION_SEND_DONE), std::vector<std::string>{"01"});
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(SendResults, AtMostAHundredResultFilesAreTakenACycle) {
  // 101 files stamped 0 to 100 seconds, all for a missing request, so each only adds a history
  // entry.
  for (int i = 0; i < 101; ++i) Result("n" + std::to_string(i) + ".res", "gone", "0399", "0", i);
  ASSERT_TRUE(RunCycle());
  // After the first cycle one file is left, the one with the highest stamp: at most 100 a cycle.
  EXPECT_EQ(ResultFiles(), 1u);
  EXPECT_TRUE(fs::exists(Native("faxserver/result/n100.res"))) << "the newest waits";
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(ResultFiles(), 0u);
  // The second cycle takes the last one; all 101 are in the history.
  EXPECT_EQ(History().size(), 101u);
}

TEST_F(SendResults, WithoutTheResultFolderAnErrorIsLoggedAndTheViewerAskedFor) {
  // The result folder is replaced by a regular file of the same name, so it cannot be opened as a
  // folder.
  fs::remove_all(Native("faxserver/result"));
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/result"), "a file in the way"));
  // ProcessSendResults run on the worker returns 0, sets g_bOpenEventLog and logs one event.
  EXPECT_EQ(OnWorker(ProcessSendResults), 0);
  EXPECT_TRUE(g_bOpenEventLog);
  EXPECT_EQ(EventCount("送信結果フォルダの取得に失敗しました。パソコンを再起動してみてください。"), 1);
  // The blocking file is removed so the path is free afterwards.
  fs::remove(Native("faxserver/result"));
}

}  // namespace
}  // namespace apptest
