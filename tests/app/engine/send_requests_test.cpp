// Send requests to fax jobs and their results back, against the real fax engine
// and the cloud client; the hostile request corpus planted in the local Outbox;
// a request handed over is never queued again; paths over the libraries' limit,
// a failed add to the queue, more images than a fax takes; the readers' rules.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "app/engine/app_flags.h"
#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "app/engine/send_requests.h"
#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_tif.h"
#include "foundation/action_record.h"
#include "platform/win/codepage.h"
#include "neighbours/faxserver/kdwdrv/kdwdrv_standin.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"
#include "platform/win/time.h"
#include "tests/app/engine/road_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

std::string U8(const char* cp932) { return win::Cp932ToUtf8(cp932); }

class SendRequests : public RoadTest {
 protected:
  BOOL ScanCycle() {
    g_bOutboxDue = true;
    return RunCycle();
  }
  static Table Request(const std::string& where, const std::string& folder) {
    return ReadTable((where == "cloud" ? CloudFolder("Outbox") : LocalFolder("Outbox")) + "/" + folder +
                     "/Contents.tsv");
  }
  static std::string Status(const std::string& where, const std::string& folder) {
    Table t = Request(where, folder);
    return t.empty() || t[0].size() < 5 ? "" : t[0][4];
  }
  static std::vector<std::string> Spool() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Native("faxserver/spool"))) out.push_back(e.path().string());
    return out;
  }
  static size_t ResultFiles() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Native("faxserver/result"), ec))
      n += e.path().extension() == ".res";
    return n;
  }
  // Sets the local request's status back to 0, as a stale copy from elsewhere would.
  static void Revert(const std::string& folder) {
    const std::string path = LocalFolder("Outbox") + "/" + folder + "/Contents.tsv";
    std::string text = kdwtest::ReadFileBytes(path);
    std::vector<std::string> f = ReadTable(path)[0];
    f[4] = "0";
    std::string line;
    for (size_t i = 0; i < f.size(); ++i) line += f[i] + (i + 1 < f.size() ? "\t" : "\r\n");
    ASSERT_TRUE(kdwtest::WriteFileBytes(path, line));
  }
};

TEST_F(SendRequests, ARequestLeftWithTheCloudClientIsSentAndItsResultComesBack) {
  SetFaxSetting("Modem", "DialPrefix", "0");
  SetFaxSetting("Engine", "FailSuffix", "9999");
  SetFaxSetting("Engine", "FailCode", "3");
  const std::string good = LeaveRequest("03-1234-5678", U8("宛先"), 2);
  const std::string bad = LeaveRequest("03-9876-9999", U8("失敗先"), 1);
  // The engine starts after the first cycle, which so sees both jobs still queued.
  ASSERT_TRUE(ScanCycle());

  // Handed over: jobs in the queue, status 1 here and in the cloud, recorded.
  std::vector<FaxJobRecord> queue = SendQueue();
  ASSERT_EQ(queue.size(), 2u);
  std::map<std::string, FaxJobRecord> jobs;
  for (const FaxJobRecord& r : queue) jobs[r.RequestFolder()] = r;
  ASSERT_EQ(jobs.count(good), 1u);
  const FaxJobRecord& job = jobs[good];
  EXPECT_EQ(job.Destination(), "003-1234-5678");
  EXPECT_EQ(job.SenderName(), "Cirrova");
  EXPECT_EQ(job.OriginTag(), "CRV:");
  EXPECT_EQ(job.JobOptions(), 0x00010000u);
  EXPECT_FALSE(job.JobId().empty());
  EXPECT_EQ(KdwTifGetPageCount(job.DocumentPath().c_str(), KDWTIF_FORMAT_FAX), 2);
  for (const std::string& f : {good, bad}) {
    EXPECT_EQ(Status("local", f), "1") << f;
    EXPECT_EQ(Status("cloud", f), "1") << f;
  }
  EXPECT_EQ(Actions(ACTION_SEND_REQUEST).size(), 2u);

  // The engine sends both; the next cycle writes the results back.
  StartEngine();
  ASSERT_TRUE(Eventually([] { return ResultFiles() == 2; }));
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(ResultFiles(), 0u);
  for (const std::string& f : {good, bad}) {
    Table t = Request("cloud", f);
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].size(), 7u);
    EXPECT_EQ(t[0][4], "2");
    EXPECT_EQ(t[0][5], f == good ? "0" : "3");
    EXPECT_EQ(t[0][6].size(), 19u);
    EXPECT_EQ(t[0][6][4], '/');
  }
  EXPECT_EQ(Request("cloud", good)[0][3], "\"page0.tif\",\"page1.tif\"");
  std::vector<std::string> done = Actions(ACTION_SEND_DONE);
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::string>{"03-1234-5678", "03-9876-9999"}));
  std::vector<FaxJobRecord> history = History();
  ASSERT_EQ(history.size(), 2u);
  for (const FaxJobRecord& h : history) {
    EXPECT_TRUE(jobs.count(h.RequestFolder()));
    EXPECT_TRUE(fs::exists(win::ToNativePath(h.DocumentPath()))) << "the history keeps a copy of the job";
  }
}

TEST_F(SendRequests, WithTheIpPhoneOnTheNumberIsDialledWithoutThePrefix) {
  SetFaxSetting("Modem", "DialPrefix", "0");
  SetFaxSetting("IPPhone", "Enable", "1");
  PlantRequest("ip", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(SendQueue()[0].Destination(), "0312345678");
}

TEST_F(SendRequests, HostileRequestsAreAnsweredOrLoggedOnceAndNothingOutsideIsTouched) {
  const std::string outside = Native("outside");
  fs::create_directories(outside);
  WriteFaxFile(outside + "/secret.tif", 1);
  ASSERT_TRUE(kdwtest::WriteFileBytes(outside + "/Contents.tsv", "0312345678\tn\t1\t\"secret.tif\"\t0\t0\t\r\n"));
  const std::string outsideBefore = kdwtest::ReadFileBytes(outside + "/Contents.tsv");
  auto line = [](const std::string& number, const std::string& count, const std::string& list) {
    return number + "\tname\t" + count + "\t" + list + "\t0\t0\t\r\n";
  };
  // As an editor saves it in UTF-16 with its byte-order mark.
  auto utf16 = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  enum Outcome { kSent, kAnswered, kLeft };
  struct Case {
    std::string folder;
    std::string contents;
    std::vector<std::string> images;
    Outcome outcome;
    const char* reason;  // the event's reason; null: none
  } cases[] = {
      {"dotdot", line("0312345678", "1", "\"..\"\\,\"../outside/secret.tif\""), {}, kAnswered, "ファイル名が不正です"},
      {"separators", line("0312345678", "3", "\"a/b.tif\",\"c:d.tif\",\"\\\\x.tif\""), {}, kAnswered, "ファイル名が不正です"},
      {"dot-name", line("0312345678", "1", "\".a.tif\""), {".a.tif"}, kSent, nullptr},
      {"control-name", line("0312345678", "1", "\"a\x01.tif\""), {}, kAnswered, "Contents.tsvの形式が不正です"},
      // An image still on its way (a sync brings the files one by one): it waits.
      {"missing-image", line("0312345678", "2", "\"a.tif\",\"b.tif\""), {"a.tif"}, kLeft, "画像がありません"},
      {"long-number", line(std::string(41, '1'), "1", "\"a.tif\""), {"a.tif"}, kAnswered, "FAX番号が不正です"},
      {"bad-number", line("03;reboot", "1", "\"a.tif\""), {"a.tif"}, kAnswered, "FAX番号が不正です"},
      {"empty-number", line("", "1", "\"a.tif\""), {"a.tif"}, kAnswered, "FAX番号が不正です"},
      {"bom", "\xEF\xBB\xBF" + line("0312345678", "1", "\"a.tif\""), {"a.tif"}, kSent, nullptr},
      {"stray-quote", line("0312345678", "1", "\"a.tif"), {"a.tif"}, kAnswered, "画像の数だけファイル名がありません"},
      {"eight-fields", "a\tb\tc\td\te\tf\tg\th\r\n", {}, kAnswered, "Contents.tsvの形式が不正です"},
      {"empty-file", "", {}, kAnswered, "Contents.tsvが空です"},
      {"too-large", line("0312345678", "1", "\"a.tif\"") + std::string(70000, 'x'), {"a.tif"}, kAnswered,
       "Contents.tsvが大きすぎます"},
      {std::string(122, 'f'), line("0312345678", "1", "\"a.tif\""), {"a.tif"}, kAnswered, "フォルダ名が長すぎます"},
      {"claims-10000", line("0312345678", "10000", "\"a.tif\",\"b.tif\""), {"a.tif", "b.tif"}, kAnswered,
       "画像が100枚を超えています"},
      {"line-break", "0312345678\tname\t2\t\"a.tif\",\"b\r\n.tif\"\t0\t0\t\r\n", {"a.tif"}, kAnswered,
       "Contents.tsvの引用符の中に改行があります"},
      {"name-break", "0312345678\t\"na\r\nme\"\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"}, kAnswered,
       "Contents.tsvの引用符の中に改行があります"},
      {"count-word", line("0312345678", "one", "\"a.tif\""), {"a.tif"}, kAnswered, "画像の数が数値ではありません"},
      {"status-word", "0312345678\tname\t1\t\"a.tif\"\tnew\t0\t\r\n", {"a.tif"}, kAnswered,
       "状態が数値ではありません"},
      {"header-row", "FaxNumber\tName\tCount\tFiles\tStatus\tResult\tDateTime\r\n" + line("0312345678", "1", "\"a.tif\""),
       {"a.tif"}, kAnswered, "画像の数が数値ではありません"},
      {"utf16", utf16(line("0312345678", "1", "\"a.tif\"")), {"a.tif"}, kAnswered, "Contents.tsvがUTF-8ではありません"},
      {"no-images", line("0312345678", "0", ""), {}, kLeft, "送信する画像の数が0です"},
      {"all-quoted", "\"0312345678\"\t\"n\"\t\"1\"\t\"a.tif\"\t\"0\"\t\"0\"\t\"\"\r\n", {"a.tif"}, kAnswered,
       "画像の数が数値ではありません"},
  };
  for (const Case& c : cases) PlantRequest(c.folder, c.contents, c.images);
  // A folder whose name holds a control byte, a linked request folder, a
  // linked image, a hidden folder and a plain file.
  PlantRequest("ctl\x02name", line("0312345678", "1", "\"a.tif\""), {"a.tif"});
  fs::create_directory_symlink(outside, LocalFolder("Outbox") + "/linked");
  PlantRequest("linked-image", line("0312345678", "1", "\"secret.tif\""), {});
  fs::create_symlink(outside + "/secret.tif", LocalFolder("Outbox") + "/linked-image/secret.tif");
  PlantRequest(".hidden", line("0312345678", "1", "\"a.tif\""), {"a.tif"});
  ASSERT_TRUE(kdwtest::WriteFileBytes(LocalFolder("Outbox") + "/plain.tsv", line("0312345678", "1", "\"a\"")));

  // Planted after the first sync (the stand-in refuses such names itself):
  // two scans, each finding the same requests.
  g_bInitialSyncDone = true;
  ASSERT_TRUE(ScanCycle());
  ASSERT_TRUE(ScanCycle());
  std::set<std::string> queued;
  for (const FaxJobRecord& r : SendQueue()) queued.insert(r.RequestFolder());
  EXPECT_EQ(queued, (std::set<std::string>{"bom", "dot-name"}));
  EXPECT_EQ(Spool().size(), 2u) << "no document left of a refused request";
  for (const Case& c : cases) {
    const std::string file = LocalFolder("Outbox") + "/" + c.folder + "/Contents.tsv";
    if (c.reason) {
      EXPECT_EQ(EventCount("FILE[ " + c.folder + " ]。理由[ " + c.reason + " ]"), 1) << c.folder;
    }
    if (c.outcome == kLeft) {
      EXPECT_EQ(kdwtest::ReadFileBytes(file), c.contents) << c.folder;
    }
    if (c.outcome == kSent) {
      EXPECT_EQ(Status("local", c.folder), "1") << c.folder;
    }
    if (c.outcome != kAnswered) continue;
    // Answered once: done, the manager's refusal code, the time.
    Table t = ReadTable(file);
    ASSERT_EQ(t.size(), 1u) << c.folder;
    ASSERT_EQ(t[0].size(), 7u) << c.folder;
    EXPECT_EQ(t[0][4], "2") << c.folder;
    EXPECT_EQ(t[0][5], "-1") << c.folder;
    EXPECT_EQ(t[0][6].substr(0, 14), "2024/01/02 03:") << c.folder;
    EXPECT_EQ(t[0][6].size(), 19u) << c.folder;
  }
  // What could be read of a request's first line stays in its answer.
  EXPECT_EQ(ReadTable(LocalFolder("Outbox") + "/too-large/Contents.tsv")[0][3], "\"a.tif\"");
  EXPECT_EQ(ReadTable(LocalFolder("Outbox") + "/control-name/Contents.tsv")[0][3], "\"a .tif\"");
  EXPECT_EQ(ReadTable(LocalFolder("Outbox") + "/dotdot/Contents.tsv")[0][3], "\"..\"\"../outside/secret.tif\"");
  EXPECT_EQ(ReadTable(LocalFolder("Outbox") + "/utf16/Contents.tsv")[0][0], "0312345678");
  EXPECT_EQ(ReadTable(LocalFolder("Outbox") + "/all-quoted/Contents.tsv")[0][0], "\"0312345678\"");
  EXPECT_EQ(EventCount("。送信せずに結果[ -1 ]を返しました"), 20);
  EXPECT_EQ(EventCount("FILE[ ctl name ]。理由[ フォルダ名が不正です ]"), 1);
  EXPECT_EQ(EventCount("FILE[ linked ]。理由[ リンクです ]"), 1);
  EXPECT_EQ(EventCount("FILE[ linked-image ]。理由[ 画像がありません ]"), 1);
  EXPECT_EQ(Status("local", "linked-image"), "2");
  for (const char* quiet : {".hidden", "plain.tsv"}) EXPECT_EQ(EventCount(quiet), 0) << quiet;
  EXPECT_EQ(kdwtest::ReadFileBytes(outside + "/Contents.tsv"), outsideBefore);
  EXPECT_EQ(Actions(ACTION_SEND_REQUEST), (std::vector<std::string>{"0312345678", "0312345678"}));
}

// A scan takes a request file that has not changed since the scan before from
// that scan; one rewritten in place at its size is read again all the same.
TEST_F(SendRequests, ARequestFileChangedSinceTheLastScanIsReadAgain) {
  const std::string path = LocalFolder("Outbox") + "/r/Contents.tsv";
  auto line = [](char status) { return std::string("0312345678\tname\t1\t\"a.tif\"\t") + status + "\t0\t\r\n"; };
  PlantRequest("r", line('2'), {"a.tif"});
  g_bInitialSyncDone = true;
  ASSERT_TRUE(ScanCycle());
  kdwtest::WaitForSettledStamp(path);
  ASSERT_TRUE(ScanCycle());
  ASSERT_TRUE(ScanCycle());
  EXPECT_TRUE(SendQueue().empty());
  ASSERT_TRUE(kdwtest::WriteFileBytes(path, line('0')));
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(SendQueue()[0].RequestFolder(), "r");
  EXPECT_EQ(Status("local", "r"), "1");
}

TEST_F(SendRequests, ARequestHandedOverIsNotQueuedAgainUntilItsResultIsBackAndThenARenewedOneIsNew) {
  const std::string folder = LeaveRequest("0312345678", "n", 1);
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  const FaxJobRecord job = SendQueue()[0];
  // In the queue.
  Revert(folder);
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(Status("local", folder), "1") << "its write-back is made again";
  // Sent, with its result file not yet taken: the result is written back instead.
  EngineSends(job, 0);
  Revert(folder);
  ASSERT_TRUE(ScanCycle());
  EXPECT_TRUE(SendQueue().empty());
  EXPECT_EQ(Status("cloud", folder), "2");
  EXPECT_EQ(History().size(), 1u);
  // Its result written back, the request is renewed to be sent again: a new request.
  Revert(folder);
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  EXPECT_NE(SendQueue()[0].JobId(), job.JobId());
  EXPECT_EQ(Status("local", folder), "1");
  EXPECT_EQ(Actions(ACTION_SEND_REQUEST).size(), 2u);
  EXPECT_EQ(EventCount("既に送信済みです"), 0);
}

// A phone deletes a finished request and later leaves a new one under the same name.
TEST_F(SendRequests, AFolderNameUsedBeforeIsANewRequest) {
  PlantRequest("reused", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  EngineSends(SendQueue()[0], 0);
  ASSERT_TRUE(RunCycle());
  ASSERT_EQ(Status("local", "reused"), "2");
  std::string out;
  ASSERT_EQ(Client({"delete", "outbox", "reused"}, &out), 0) << out;
  ASSERT_TRUE(ScanCycle());
  ASSERT_FALSE(fs::exists(LocalFolder("Outbox") + "/reused"));
  PlantRequest("reused", "0398765432\tn\t1\t\"b.tif\"\t0\t0\t\r\n", {"b.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(SendQueue()[0].Destination(), "0398765432");
  EXPECT_EQ(Status("local", "reused"), "1");
}

// The job left the queue before a result file stands for it (an engine may
// take it out while it dials) and the status-1 write-back had failed: the
// hand-over of this run is still known, and the request is not queued again.
std::string g_blocked;
void BlockTheWriteBack(const char* point) {
  if (std::string(point) != "send-queued" || g_blocked.empty()) return;
  std::error_code ec;
  fs::rename(g_blocked, g_blocked + ".away", ec);
  fs::create_directory(g_blocked, ec);
}

TEST_F(SendRequests, AHandOverWhoseWriteBackFailedIsNotQueuedAgainWhileTheFaxServerDoesNotShowIt) {
  PlantRequest("r", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  g_blocked = LocalFolder("Outbox") + "/r/Contents.tsv";
  SetCyclePointHook(&BlockTheWriteBack);
  ASSERT_TRUE(ScanCycle());
  SetCyclePointHook(nullptr);
  fs::remove(g_blocked);
  fs::rename(g_blocked + ".away", g_blocked);
  ASSERT_EQ(SendQueue().size(), 1u);
  ASSERT_EQ(Status("local", "r"), "0");
  const FaxJobRecord job = SendQueue()[0];
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  KdwDrvBeginSendQueueUpdate();
  ASSERT_EQ(KdwDrvStandInRemoveSendJob(&job), 0);
  KdwDrvEndSendQueueUpdate();
  KdwDrvCloseSendQueue(0);
  ASSERT_TRUE(ScanCycle());
  EXPECT_TRUE(SendQueue().empty());
  EXPECT_EQ(Status("local", "r"), "1");
  EXPECT_EQ(Actions(ACTION_SEND_REQUEST).size(), 1u);
}

TEST_F(SendRequests, AResultForARequestTheUserDeletedIsLoggedAndStillGoesIntoTheHistory) {
  const std::string folder = LeaveRequest("0312345678", "n", 1);
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  std::string out;
  ASSERT_EQ(Client({"delete", "outbox", folder}, &out), 0) << out;
  EngineSends(SendQueue()[0], 0);
  ASSERT_TRUE(ScanCycle());  // its Outbox sync takes the deletion here
  EXPECT_FALSE(fs::exists(LocalFolder("Outbox") + "/" + folder));
  EXPECT_FALSE(fs::exists(CloudFolder("Outbox") + "/" + folder));
  EXPECT_EQ(EventCount("同期フォルダにFAX送信依頼がありません。FILE[ " + folder + " ]。FAX[ 0312345678 ]"), 1);
  EXPECT_TRUE(Actions(ACTION_SEND_DONE).empty());
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(SendRequests, AnImageThatIsNoImageIsAnsweredAsRefusedWithNothingInTheSpool) {
  PlantRequest("garbage", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {});
  ASSERT_TRUE(kdwtest::WriteFileBytes(LocalFolder("Outbox") + "/garbage/a.tif", "not an image"));
  // The first scan cannot tell it from an image still being written.
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(Status("local", "garbage"), "0");
  EXPECT_EQ(EventCount("FILE[ garbage ]"), 0);
  kdwtest::WaitForSettledStamp(LocalFolder("Outbox") + "/garbage/a.tif");
  ASSERT_TRUE(ScanCycle());
  EXPECT_TRUE(SendQueue().empty());
  EXPECT_TRUE(Spool().empty());
  EXPECT_EQ(Status("cloud", "garbage"), "2");
  EXPECT_EQ(Request("cloud", "garbage")[0][5], "-1");
  EXPECT_TRUE(Actions(ACTION_SEND_REQUEST).empty());
  EXPECT_EQ(EventCount("FILE[ garbage ]。理由[ 画像を読めません ]"), 1);
}

// Each image reads, but together they make more pages than a fax document
// takes: it never makes a document as written, so it is answered, not tried
// again at every scan.
TEST_F(SendRequests, ImagesThatNeverMakeADocumentAreAnsweredAsRefused) {
  PlantRequest("pages", "0312345678\tn\t2\t\"a.tif\",\"b.tif\"\t0\t0\t\r\n", {});
  for (const char* image : {"a.tif", "b.tif"}) WriteFaxFile(LocalFolder("Outbox") + "/pages/" + image, 600);
  kdwtest::WaitForSettledStamp(LocalFolder("Outbox") + "/pages/b.tif");
  ASSERT_TRUE(ScanCycle());
  ASSERT_TRUE(ScanCycle());
  EXPECT_TRUE(SendQueue().empty());
  EXPECT_TRUE(Spool().empty());
  EXPECT_EQ(Status("cloud", "pages"), "2");
  EXPECT_EQ(Request("cloud", "pages")[0][5], "-1");
  EXPECT_EQ(EventCount("FILE[ pages ]。理由[ 画像を文書にできません ]"), 1);
}

// A document that cannot be made (the spool is no folder now) is a cause that passes.
TEST_F(SendRequests, ADocumentThatCannotBeMadeLeavesTheRequestNewToBeTriedAgain) {
  PlantRequest("later", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  const std::string spool = Native("faxserver/spool");
  fs::rename(spool, spool + ".away");
  ASSERT_TRUE(kdwtest::WriteFileBytes(spool, "no folder"));
  ASSERT_TRUE(ScanCycle());
  fs::remove(spool);
  fs::rename(spool + ".away", spool);
  EXPECT_TRUE(SendQueue().empty());
  EXPECT_EQ(Status("local", "later"), "0");
  EXPECT_EQ(EventCount("FILE[ later ]。理由[ 文書ファイルを作れません ]"), 1);
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(Status("local", "later"), "1");
}

TEST_F(SendRequests, ImagePathsMustFitTheLibrarysLimit) {
  // Names that make the image's full path 259 and 260 bytes long.
  const size_t base = std::string(core_->m_szOutboxFolder).size() + std::string("\\fits\\").size();
  ASSERT_LT(base + 8, 259u);
  const std::string fits(259 - base - 4, 'a'), over(260 - base - 4, 'b');
  ASSERT_LE(over.size() + 4, 255u) << "a name the file system takes";
  PlantRequest("fits", "0312345678\tn\t1\t\"" + fits + ".tif\"\t0\t0\t\r\n", {fits + ".tif"});
  PlantRequest("over", "0312345678\tn\t1\t\"" + over + ".tif\"\t0\t0\t\r\n", {over + ".tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(SendQueue()[0].RequestFolder(), "fits");
  EXPECT_EQ(Status("local", "over"), "2") << "it never fits: answered as refused";
  EXPECT_EQ(EventCount("FILE[ over ]。理由[ パスが長すぎます ]"), 1);
}

std::string SendQueueFile() { return Native("faxserver/driver/SENDQ.DAT"); }
// The queue's file becomes a folder just before the job is added.
void BlockTheQueue(const char* point) {
  if (std::string(point) != "send-document-built") return;
  std::error_code ec;
  fs::remove(SendQueueFile(), ec);
  fs::create_directory(SendQueueFile(), ec);
}

TEST_F(SendRequests, AFailedAddToTheQueueLeavesStatusZeroRecordsNothingAndRemovesTheDocument) {
  PlantRequest("req", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  SetCyclePointHook(&BlockTheQueue);
  ASSERT_TRUE(ScanCycle());
  SetCyclePointHook(nullptr);
  fs::remove(SendQueueFile());
  EXPECT_TRUE(SendQueue().empty());
  EXPECT_TRUE(Spool().empty());
  EXPECT_EQ(Status("local", "req"), "0");
  EXPECT_TRUE(Actions(ACTION_SEND_REQUEST).empty());
  EXPECT_EQ(EventCount("FILE[ req ]。理由[ 送信キューに追加できません ]"), 1);

  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(SendQueue().size(), 1u) << "taken by the next scan";
  EXPECT_EQ(Status("local", "req"), "1");
}

TEST_F(SendRequests, ARequestIsSentWholeOrAnsweredAsRefused) {
  auto many = [](int n) {
    std::vector<std::string> images;
    std::string list;
    for (int i = 0; i < n; ++i) {
      images.push_back("p" + std::to_string(i) + ".tif");
      list += (i ? "," : "") + ("\"" + images.back() + "\"");
    }
    return std::make_pair(images, list);
  };
  for (int n : {101, 150}) {
    auto [images, list] = many(n);
    PlantRequest("many" + std::to_string(n), "0312345678\tn\t" + std::to_string(n) + "\t" + list + "\t0\t0\t\r\n",
                 images);
  }
  auto [hundred, hundredList] = many(100);
  PlantRequest("hundred", "0312345678\tn\t100\t" + hundredList + "\t0\t0\t\r\n", hundred);
  PlantRequest("dot", "0312345678\tn\t2\t\"a.jpg\",\".b.jpg\"\t0\t0\t\r\n", {"a.jpg", ".b.jpg"});
  PlantRequest("short", "0312345678\tn\t3\t\"a.tif\",\"b.tif\"\t0\t0\t\r\n", {"a.tif", "b.tif"});
  ASSERT_TRUE(ScanCycle());
  std::map<std::string, FaxJobRecord> jobs;
  for (const FaxJobRecord& r : SendQueue()) jobs[r.RequestFolder()] = r;
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(KdwTifGetPageCount(jobs["hundred"].DocumentPath().c_str(), KDWTIF_FORMAT_FAX), 100);
  EXPECT_EQ(KdwTifGetPageCount(jobs["dot"].DocumentPath().c_str(), KDWTIF_FORMAT_FAX), 2);
  EXPECT_EQ(Request("local", "dot")[0][3], "\"a.jpg\",\".b.jpg\"") << "the list as it was";
  for (const char* refused : {"many101", "many150", "short"}) {
    EXPECT_EQ(Status("local", refused), "2") << refused;
    EXPECT_EQ(Request("local", refused)[0][5], "-1") << refused;
  }
  EXPECT_EQ(Request("local", "short")[0][3], "\"a.tif\",\"b.tif\"") << "no comma after the last name";
  EXPECT_EQ(EventCount("FILE[ many150 ]。理由[ 画像が100枚を超えています ]"), 1);
  EXPECT_EQ(EventCount("FILE[ short ]。理由[ 画像の数だけファイル名がありません ]"), 1);
}

// Blanks around the number are no part of it; names after the images sent
// that are no file names are said, in a text that says the request was sent.
TEST_F(SendRequests, ANumberWithBlanksIsDialledTrimmedAndAWarningSaysTheRequestWasSent) {
  PlantRequest("blanks", " 03-1234-5678 \tn\t1\t\"a.tif\",\"../x\"\t0\t0\t\r\n", {"a.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(SendQueue()[0].Destination(), "03-1234-5678");
  EXPECT_EQ(Request("local", "blanks")[0][0], " 03-1234-5678 ") << "written back as read";
  EXPECT_EQ(Request("local", "blanks")[0][3], "\"a.tif\"\"../x\"");
  EXPECT_EQ(EventCount("FAX送信依頼を送信しました。FILE[ blanks ]。注意[ 画像の数より後の不正なファイル名は使いません ]"), 1);
  EXPECT_EQ(EventCount("受け付けられません"), 0);
}

// The phone deletes a request still queued and leaves a new one under the
// same name: the new one is sent, and each gets its own job's result.
TEST_F(SendRequests, AFolderNameReusedWhileItsJobIsQueuedIsANewRequestAndTakesOnlyItsOwnResult) {
  PlantRequest("reused", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  const FaxJobRecord old = SendQueue()[0];
  std::string out;
  ASSERT_EQ(Client({"delete", "outbox", "reused"}, &out), 0) << out;
  ASSERT_TRUE(ScanCycle());
  ASSERT_FALSE(fs::exists(LocalFolder("Outbox") + "/reused"));
  PlantRequest("reused", "0398765432\tm\t1\t\"b.tif\"\t0\t0\t\r\n", {"b.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 2u);
  FaxJobRecord renewed;
  for (const FaxJobRecord& r : SendQueue())
    if (r.JobId() != old.JobId()) renewed = r;
  EXPECT_EQ(renewed.Destination(), "0398765432");
  EXPECT_EQ(Status("local", "reused"), "1");

  // The old job's result is not the new request's.
  EngineSends(old, 3);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Status("local", "reused"), "1");
  EXPECT_EQ(EventCount("同期フォルダにFAX送信依頼がありません。FILE[ reused ]。FAX[ 0312345678 ]"), 1);
  EXPECT_EQ(History().size(), 1u);
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(SendQueue().size(), 1u) << "not queued again";

  EngineSends(renewed, 0);
  ASSERT_TRUE(RunCycle());
  ASSERT_EQ(Status("local", "reused"), "2");
  EXPECT_EQ(Request("local", "reused")[0][5], "0");
  EXPECT_EQ(Request("local", "reused")[0][0], "0398765432");
  EXPECT_EQ(History().size(), 2u);
}

namespace {
// Sets a file's last write to the test clock's now less the seconds.
void AgeFile(const std::string& path, long long seconds) {
  const long long at = win::EpochMs() / 1000 - seconds;
  struct timespec times[2] = {{at, 0}, {at, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
void TakeOutOfTheQueue(const FaxJobRecord& job) {
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  KdwDrvBeginSendQueueUpdate();
  ASSERT_EQ(KdwDrvStandInRemoveSendJob(&job), 0);
  KdwDrvEndSendQueueUpdate();
  KdwDrvCloseSendQueue(0);
}
}  // namespace

// The fax server loses a job (out of its queue, no result ever written): the
// request is never sent again, and once the bound has passed it is answered
// with a code of its own; one whose job still stands in the queue waits on.
TEST_F(SendRequests, AJobTheFaxServerLostIsAnsweredAsNotSentOnceTheBoundHasPassed) {
  PlantRequest("lost", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  PlantRequest("queued", "0398765432\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 2u);
  for (const FaxJobRecord& r : SendQueue())
    if (r.RequestFolder() == "lost") TakeOutOfTheQueue(r);
  ASSERT_EQ(SendQueue().size(), 1u);

  win::testclock::Advance(23 * 3600 * 1000);
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(SendQueue().size(), 1u) << "never queued again";
  EXPECT_EQ(Status("local", "lost"), "1");
  EXPECT_EQ(EventCount("送信を確認できません"), 0);

  win::testclock::Advance(2 * 3600 * 1000);
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(SendQueue().size(), 1u);
  ASSERT_EQ(Status("local", "lost"), "2");
  EXPECT_EQ(Request("local", "lost")[0][5], std::to_string(kRequestNotSentCode));
  EXPECT_EQ(Request("cloud", "lost")[0][5], "-2");
  EXPECT_EQ(EventCount("FAX送信依頼の送信を確認できません。FILE[ lost ]"), 1);
  EXPECT_EQ(Status("local", "queued"), "1") << "its job still stands in the queue";
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(EventCount("FAX送信依頼の送信を確認できません。"), 1);
  EXPECT_TRUE(Actions(ACTION_SEND_DONE).empty());
  EXPECT_EQ(Actions(ACTION_SEND_REQUEST).size(), 2u);
}

// The phone's app keeps a column of its own after the seventh: a request
// handed over or done is never answered as refused for it, and the answer
// keeps what the phone wrote aside in the manager's folder.
TEST_F(SendRequests, ARequestHandedOverOrDoneIsNeverRefusedAndWhatTheAnswerReplacesIsKept) {
  PlantRequest("mine", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  const FaxJobRecord job = SendQueue()[0];
  const std::string own = "0312345678\tn\t1\t\"a.tif\"\t1\t0\t\tphone's own\r\n";
  const std::string path = LocalFolder("Outbox") + "/mine/Contents.tsv";
  ASSERT_TRUE(kdwtest::WriteFileBytes(path, own));
  const std::string done = "0312345678\tn\t1\t\"a.tif\"\t2\t0\t2024/01/01 00:00:00\tphone's own\r\n";
  PlantRequest("done", done, {"a.tif"});
  ASSERT_TRUE(ScanCycle());
  ASSERT_TRUE(ScanCycle());
  EXPECT_EQ(kdwtest::ReadFileBytes(path), own);
  EXPECT_EQ(kdwtest::ReadFileBytes(LocalFolder("Outbox") + "/done/Contents.tsv"), done);
  EXPECT_EQ(EventCount("受け付けられません"), 0);

  EngineSends(job, 0);
  ASSERT_TRUE(RunCycle());
  ASSERT_EQ(Status("local", "mine"), "2");
  EXPECT_EQ(Request("local", "mine")[0][5], "0");
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(win::ToNativePath(std::string(core_->m_szWorkFolder) + "\\" +
                                                                 kRequestAsideFolder)))
    kept.push_back(kdwtest::ReadFileBytes(e.path().string()));
  EXPECT_EQ(kept, (std::vector<std::string>{own}));
  EXPECT_EQ(EventCount("FAX送信依頼の元の内容を退避しました。FILE[ mine ]"), 1);
  EXPECT_EQ(kdwtest::ReadFileBytes(LocalFolder("Outbox") + "/done/Contents.tsv"), done);
}

// An image that is not there yet, held open by its writer or half written is
// waited for; only one missing a day after its request came is answered.
TEST_F(SendRequests, AnImageOnItsWayIsWaitedForAndOnlyOneMissingADayAfterItsRequestIsRefused) {
  PlantRequest("late", "0312345678\tn\t2\t\"a.tif\",\"b.tif\"\t0\t0\t\r\n", {"a.tif"});
  PlantRequest("held", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  PlantRequest("half", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {});
  PlantRequest("gone", "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {});
  AgeFile(LocalFolder("Outbox") + "/gone/Contents.tsv", kImageWaitSeconds + 60);
  const std::string whole = Native("whole.tif");
  WriteFaxFile(whole, 3);
  const std::string bytes = kdwtest::ReadFileBytes(whole);
  const std::string half = LocalFolder("Outbox") + "/half/a.tif";
  ASSERT_TRUE(kdwtest::WriteFileBytes(half, bytes.substr(0, bytes.size() * 4 / 10)));
  HANDLE writer = CreateFileA((std::string(core_->m_szOutboxFolder) + "\\held\\a.tif").c_str(), GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ScanCycle());
  EXPECT_TRUE(SendQueue().empty());
  for (const char* f : {"late", "held", "half"}) EXPECT_EQ(Status("local", f), "0") << f;
  EXPECT_EQ(EventCount("FILE[ late ]。理由[ 画像がありません ]"), 1);
  EXPECT_EQ(EventCount("FILE[ held ]。理由[ 画像を開けません ]"), 1);
  EXPECT_EQ(EventCount("FILE[ half ]"), 0);
  EXPECT_EQ(Status("local", "gone"), "2");
  EXPECT_EQ(Request("local", "gone")[0][5], "-1");
  EXPECT_EQ(EventCount("FILE[ gone ]。理由[ 画像がありません ]。送信せずに結果[ -1 ]を返しました"), 1);

  // The writers finish.
  CloseHandle(writer);
  ASSERT_TRUE(kdwtest::WriteFileBytes(half, bytes));
  WriteFaxFile(LocalFolder("Outbox") + "/late/b.tif", 1);
  ASSERT_TRUE(ScanCycle());
  std::set<std::string> queued;
  for (const FaxJobRecord& r : SendQueue()) queued.insert(r.RequestFolder());
  EXPECT_EQ(queued, (std::set<std::string>{"late", "held", "half"}));
  for (const FaxJobRecord& r : SendQueue())
    if (r.RequestFolder() == "half") {
      EXPECT_EQ(KdwTifGetPageCount(r.DocumentPath().c_str(), KDWTIF_FORMAT_FAX), 3);
    }
  EXPECT_EQ(EventCount("送信せずに結果[ -1 ]"), 1);
}

// Names a phone writes decomposed reach the files under their composed CP932
// form, sent and answered in place; a name this computer cannot spell is named
// once, and what the synchronizer left out is said once.
TEST_F(SendRequests, ANameWrittenDecomposedIsSentAndAnsweredAndOneNoOneCanSpellIsNamedOnce) {
  const std::string ga = "\xE3\x81\x8B\xE3\x82\x99";  // a kana and its voiced mark, as a phone writes them
  const std::string folder = "r" + ga, image = ga + ".tif", emoji = "\xF0\x9F\x98\x80";
  PlantRequest(folder, "0312345678\tn\t1\t\"" + image + "\"\t0\t0\t\r\n", {image});
  PlantRequest("e" + emoji, "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n", {"a.tif"});
  PlantRequest("face", "0312345678\tn\t1\t\"" + emoji + ".tif\"\t0\t0\t\r\n", {emoji + ".tif"});
  fs::create_directories(CloudFolder("Outbox") + "/c" + emoji);
  ASSERT_TRUE(kdwtest::WriteFileBytes(CloudFolder("Outbox") + "/c" + emoji + "/Contents.tsv",
                                      "0312345678\tn\t1\t\"a.tif\"\t0\t0\t\r\n"));
  g_bInitialSyncDone = true;
  ASSERT_TRUE(ScanCycle());
  ASSERT_TRUE(ScanCycle());
  ASSERT_EQ(SendQueue().size(), 1u);
  const FaxJobRecord job = SendQueue()[0];
  EXPECT_EQ(job.RequestFolder(), "rが");
  EXPECT_EQ(KdwTifGetPageCount(job.DocumentPath().c_str(), KDWTIF_FORMAT_FAX), 1);
  EXPECT_EQ(Status("local", folder), "1");
  EXPECT_EQ(Items(LocalFolder("Outbox")), (std::vector<std::string>{"e" + emoji, "face", folder}))
      << "nothing made under the composed name";
  EXPECT_EQ(EventCount("FILE[ e? ]。理由[ フォルダ名にこのパソコンで使えない文字があります ]"), 1);
  EXPECT_EQ(Status("local", "face"), "2");
  EXPECT_EQ(EventCount("FILE[ face ]。理由[ ファイル名にこのパソコンで使えない文字があります ]。送信せずに結果[ -1 ]"), 1);
  EXPECT_EQ(EventCount("[ 同期 Outbox ] 同期できない項目がありました。"), 1);

  EngineSends(job, 0);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Status("local", folder), "2");
  EXPECT_EQ(Status("cloud", folder), "2");
  EXPECT_EQ(Request("local", folder)[0][5], "0");
  EXPECT_EQ(Actions(ACTION_SEND_DONE), (std::vector<std::string>{"0312345678"}));
  // The composed names say what the phone wrote; the answer has no form for the face.
  EXPECT_EQ(EventCount("退避しました"), 1);
  EXPECT_EQ(EventCount("FAX送信依頼の元の内容を退避しました。FILE[ face ]"), 1);
}

TEST(SendRequestReader, TheFileListKeepsEveryNameAsReadAndTheCheckTellsTheSafeOnes) {
  struct Case {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"\"a.tif\",\"b.jpg\"", {"a.tif", "b.jpg"}},
      {"\"\x83\x5C\x83\x93.tif\"", {"\x83\x5C\x83\x93.tif"}},  // a trail byte 0x5C is no separator
      {"\"\"a.tif\"", {"a.tif"}},                               // two quotes open a new name
      {"\"a\" x , \"b\"", {"a", "b"}},
      {"\"..\",\".h\",\"x/y\"", {"..", ".h", "x/y"}},
      {"\"a", {}},
      {"a\"", {}},
      {"\"x\x83\"", {}},  // a lead byte takes the closing quote with it
  };
  for (const Case& c : cases) {
    SendRequest r;
    r.ParseFileList(c.list);
    EXPECT_EQ(r.arrFiles, c.names) << c.list;
  }
  for (const std::string& ok : std::vector<std::string>{"a.tif", ".b.jpg", "\x83\x5C.tif", std::string(260, 'a')})
    EXPECT_TRUE(IsSafeFileName(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "x/y", "x\\y", "c:d", "e\x7F", "t\tab", std::string(261, 'b'), "\x83"})
    EXPECT_FALSE(IsSafeFileName(bad)) << bad;
}

TEST(SendRequestReader, AFaxNumberHoldsDigitsAndDialSignsOnly) {
  for (const char* ok : {"0", "03-1234-5678", "+81 (3) 1234,5678#*", "1234567890123456789012345678901234567890"})
    EXPECT_TRUE(IsValidFaxNumber(ok)) << ok;
  for (const char* bad : {"", "03;1", "03\t1", "０３", "12345678901234567890123456789012345678901", "a"})
    EXPECT_FALSE(IsValidFaxNumber(bad)) << bad;
}

TEST(SendRequestReader, TheWriteBackKeepsTheCommaRuleAndTheColumnsAsRead) {
  const std::string bytes = win::Cp932ToUtf8("03\t名前\t2\t\"a\",\"b\",\"c\"\t0\t7\t2024/01/02 03:04:05\r\nsecond line\r\n");
  RequestReadError e;
  auto r = ParseSendRequest(bytes.data(), bytes.size(), "f", &e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strName, "名前");
  r->nStatus = 1;
  EXPECT_EQ(RequestLine(*r), "03\t名前\t2\t\"a\",\"b\"\"c\"\t1\t7\t2024/01/02 03:04:05\r\n");
  // Absent columns give empty text and 0.
  auto shortOne = ParseSendRequest("03\tn\t1", 7, "f", &e);
  ASSERT_TRUE(shortOne);
  EXPECT_EQ(RequestLine(*shortOne), "03\tn\t1\t\t0\t0\t\r\n");
  // No comma after the last name; a byte-order mark is skipped.
  const std::string fewer = "\xEF\xBB\xBF" "03\tn\t3\t\"a\",\"b\"\t0\t0\t\r\n";
  auto r3 = ParseSendRequest(fewer.data(), fewer.size(), "f", &e);
  ASSERT_TRUE(r3);
  EXPECT_EQ(RequestLine(*r3), "03\tn\t3\t\"a\",\"b\"\t0\t0\t\r\n");
  EXPECT_FALSE(ParseSendRequest("", 0, "f", &e));
  EXPECT_EQ(e, RequestReadError::Empty);
  EXPECT_FALSE(ParseSendRequest("\xEF\xBB\xBF", 3, "f", &e));
  EXPECT_EQ(e, RequestReadError::Empty);
}

}  // namespace
}  // namespace apptest
