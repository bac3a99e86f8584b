// Received faxes to the Inbox against the stand-ins: the engine's reception as
// an item with pages, a push and a record; which receptions are new; exactly
// once across a failed save, a failed export, a page that cannot be written and
// a journal that cannot be read or written; an image that fails the check.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "app/engine/app_flags.h"
#include "app/engine/cycle_points.h"
#include "app/engine/reception_journal.h"
#include "foundation/action_record.h"
#include "neighbours/cloud/store.h"
#include "faxapi/kdw_drv.h"
#include "neighbours/faxserver/kdwfax/engine.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/profile.h"
#include "platform/win/time.h"
#include "tests/app/engine/road_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

std::string U8(const char* cp932) { return win::Cp932ToUtf8(cp932); }

class Receptions : public RoadTest {
 protected:
  // The senders (column 1) of the cloud's Inbox items, sorted.
  std::vector<std::string> CloudSenders() {
    std::vector<std::string> out;
    for (const std::string& item : Items(CloudFolder("Inbox"))) {
      Table t = ReadTable(CloudFolder("Inbox") + "/" + item + "/Contents.tsv");
      out.push_back(t.empty() ? "(none)" : t[0][0]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Receptions, AFaxDroppedIntoTheEngineBecomesAnInboxItemWithItsPagesAPushAndARecord) {
  StartEngine();
  const std::string staged = Native("fax.tif");
  WriteFaxFile(staged, 2);
  SYSTEMTIME at{2024, 1, 2, 2, 3, 2, 10, 0};
  const std::int64_t ms = win::LocalToEpochMs(at);
  const timespec times[2] = {{ms / 1000, 0}, {ms / 1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, staged.c_str(), times, 0), 0);
  fs::rename(staged, Native("faxserver/incoming/") + U8("山田商事") + ".tif");
  ASSERT_TRUE(Eventually([] { return History().size() == 1; }));

  ASSERT_TRUE(RunCycle());
  const std::vector<std::string> items = Items(LocalFolder("Inbox"));
  ASSERT_EQ(items.size(), 1u);
  const std::string guid = items[0];
  EXPECT_EQ(guid.size(), 32u);
  EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(Items(CloudFolder("Inbox")), items);
  const std::string cloudItem = CloudFolder("Inbox") + "/" + guid;
  EXPECT_GT(fs::file_size(cloudItem + "/Image000.jpg"), 0u);
  EXPECT_GT(fs::file_size(cloudItem + "/Image001.jpg"), 0u);
  EXPECT_EQ(kdwtest::ReadFileBytes(cloudItem + "/Contents.tsv"),
            U8("山田商事") + "\t\t2\t\"Image000.jpg\",\"Image001.jpg\"\t2\t2024/01/02 03:02:10\r\n");
  std::vector<cloud::Message> pushes = cloud::ListNotifications(kGroup);
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].text, U8("新着FAXがあります。"));
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED), std::vector<std::string>{guid});
  EXPECT_EQ(core_->LastDate(), (CompactDate{2024, 1, 2, 2, 3, 2, 10}));
  bool green = false;
  for (const ViewCall& c : view_.Calls())
    green = green || (c.what == "guide" && c.id == static_cast<int>(GuideColour::Green) &&
                      c.text == "稼動 ( FAX受信処理: 2024/01/02 03:02:10 )");
  EXPECT_TRUE(green);

  // Delivered once: the next cycle finds nothing new.
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Items(CloudFolder("Inbox")).size(), 1u);
  EXPECT_EQ(Pushes(), 1u);
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 1u);
}

TEST_F(Receptions, AFaxTheUserDeletedOnThePhoneIsGoneHereTooAndNotDeliveredAgain) {
  AddReception(Date(3, 1, 0), "sender", 1);
  ASSERT_TRUE(RunCycle());
  const std::vector<std::string> items = Items(CloudFolder("Inbox"));
  ASSERT_EQ(items.size(), 1u);
  std::string out;
  ASSERT_EQ(Client({"delete", "inbox", items[0]}, &out), 0) << out;
  AddReception(Date(3, 2, 0), "later", 1);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), std::vector<std::string>{"later"});
  EXPECT_EQ(Items(LocalFolder("Inbox")), Items(CloudFolder("Inbox")));
}

TEST_F(Receptions, OnlyNewReceptionsOnTheLocalModemAreDelivered) {
  AddReception(Date(3, 1, 0), "A same time", 1);
  AddReception(Date(3, 1, 0), "B same time", 1);
  AddReception(Date(3, 0, 0), "C at LastDate, unknown to the journal", 1);
  AddReception(Date(3, 0, 1), "D a second later", 1);
  AddReception(Date(3, 2, 0), "E other line", 1, "回線2");
  // Equal to the local modem's name but for the case of a trail byte.
  AddReception(Date(3, 2, 0), "F trail byte", 1, "ローニルモデム");
  AddReception(Date(3, 2, 0), "G sent", 1, nullptr, false);
  AddReception(Date(3, 9, 0), "H not yet", 1);
  ASSERT_TRUE(RunCycle());
  const std::vector<std::string> first = {"A same time", "B same time", "C at LastDate, unknown to the journal",
                                          "D a second later"};
  EXPECT_EQ(CloudSenders(), first);
  EXPECT_EQ(core_->LastDate(), Date(3, 1, 0));
  EXPECT_EQ(Pushes(), 1u);

  win::testclock::Advance(10 * 60 * 1000);
  ASSERT_TRUE(RunCycle());
  std::vector<std::string> both = first;
  both.push_back("H not yet");
  EXPECT_EQ(CloudSenders(), both);
  EXPECT_EQ(core_->LastDate(), Date(3, 9, 0));
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 5u);

  // Nothing new: no sync of the Inbox, no push, LastDate as it was.
  const size_t calls = view_.Calls().size();
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Pushes(), 2u);
  for (size_t i = calls; i < view_.Calls().size(); ++i) EXPECT_NE(view_.Calls()[i].text, "稼動 ( Inbox同期中 )");
  EXPECT_EQ(core_->LastDate(), Date(3, 9, 0));
}

// A burst as a fax server lists it: each reception stamped when it starts and
// listed in the history when it ends, a quarter of a second later, one after
// the other. The cycles look at the history mid-burst, while the one coming in
// shares its second with the newest listed (the watermark); every fax is
// delivered once all the same.
TEST_F(Receptions, ABurstWhoseStampsShareSecondsWithTheWatermarkIsDeliveredWhole) {
  constexpr size_t kFaxes = 120;
  SetFaxSetting("Engine", "ReceiveMs", "250");
  std::vector<std::string> senders;
  for (size_t i = 0; i < kFaxes; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "burst%03zu", i);
    senders.push_back(name);
    WriteFaxFile(Native("faxserver/incoming/") + name + ".tif", 2);
  }
  kdwfax::Engine engine;
  const std::string incoming = Native("faxserver/incoming");
  std::vector<size_t> listedAtCycle;  // entries in the history when a cycle looked mid-burst
  std::uint64_t lastCycleEnd = win::MonotonicMs();
  for (int poll = 0; poll < 2000 && !(fs::is_empty(incoming) && History().size() == kFaxes); ++poll) {
    engine.Poll(win::MonotonicMs());
    win::testclock::Advance(50);
    // Receptions start at .050, .300, .550 and .800 of a second: from .600 to
    // .650 the newest listed one began at .300 of the second the one under way
    // began in.
    const std::int64_t phase = win::EpochMs() % 1000;
    if (win::MonotonicMs() - lastCycleEnd >= 6000 && phase >= 600 && phase < 650) {
      listedAtCycle.push_back(History().size());
      ASSERT_TRUE(RunCycle());
      lastCycleEnd = win::MonotonicMs();
    }
  }
  ASSERT_EQ(History().size(), kFaxes);
  ASSERT_GE(listedAtCycle.size(), 2u);
  // The cycles did look while a fax stamped in the watermark's second was coming in.
  const std::vector<FaxJobRecord> history = History();
  int sharing = 0;
  for (size_t n : listedAtCycle)
    sharing += n > 0 && n < kFaxes && Stamp14(history[n].Time()) == Stamp14(history[n - 1].Time());
  EXPECT_EQ(sharing, static_cast<int>(listedAtCycle.size()));
  for (int i = 0; i < 3 && Items(CloudFolder("Inbox")).size() < kFaxes; ++i) ASSERT_TRUE(RunCycle());
  ASSERT_TRUE(RunCycle());  // and one more with nothing left
  EXPECT_EQ(CloudSenders(), senders);
  EXPECT_EQ(Items(LocalFolder("Inbox")), Items(CloudFolder("Inbox")));
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), kFaxes);
  EXPECT_EQ(core_->LastDate(), history.back().Time());
}

std::atomic<int> g_published{0};
void FailFirstSave(const char* point) {
  if (std::string(point) != "reception-published") return;
  // The first item's save fails, the second's succeeds.
  kdwtest::WriteFileBytes(Native("cloud/settings.ini"),
                          ++g_published == 1 ? "[Immediate]\nSaveFile=0x80004005\n" : "");
}

TEST_F(Receptions, AFailedSaveIsRetriedWithTheSameItemAndHoldsLastDateWithoutBlockingLaterOnes) {
  AddReception(Date(3, 1, 0), "first", 1);
  AddReception(Date(3, 2, 0), "second", 1);
  g_published = 0;
  SetCyclePointHook(&FailFirstSave);
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  const std::vector<std::string> local = Items(LocalFolder("Inbox"));
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 1u) << "only the saved one is recorded";
  EXPECT_EQ(core_->LastDate(), Date(3, 0, 0)) << "never past a reception not delivered";
  EXPECT_EQ(Pushes(), 1u);

  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Items(LocalFolder("Inbox")), local) << "the same item is saved again, none is made anew";
  EXPECT_EQ(Items(CloudFolder("Inbox")), local);
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 2u);
  EXPECT_EQ(core_->LastDate(), Date(3, 2, 0));
  EXPECT_EQ(Pushes(), 2u);

  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Items(CloudFolder("Inbox")).size(), 2u);
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 2u);
  EXPECT_EQ(Pushes(), 2u);
}

void TakeTheInboxAway(const char* point) {
  if (std::string(point) == "reception-staged")
    fs::rename(Native("faxserver/data/CRV/Share/Inbox"), Native("faxserver/data/CRV/Share/Inbox.away"));
}

TEST_F(Receptions, AnExportThatFailsLeavesNoHalfItemAndRecordsNothing) {
  AddReception(Date(3, 1, 0), "sender", 2);
  SetCyclePointHook(&TakeTheInboxAway);
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  fs::rename(LocalFolder("Inbox.away"), LocalFolder("Inbox"));
  EXPECT_TRUE(Items(LocalFolder("Inbox")).empty());
  EXPECT_TRUE(Items(Native("faxserver/data/CRV/CRVTMP")).empty()) << "the staging folder went too";
  EXPECT_TRUE(Actions(ACTION_FAX_DELIVERED).empty());
  EXPECT_EQ(Pushes(), 0u);
  EXPECT_EQ(core_->LastDate(), Date(3, 0, 0));
  EXPECT_EQ(EventCount("受信FAXを同期フォルダに書けません。"), 1);

  ASSERT_TRUE(RunCycle());
  ASSERT_EQ(Items(CloudFolder("Inbox")).size(), 1u);
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED), Items(CloudFolder("Inbox")));
}

// What a writer killed while it wrote the item's description leaves in the
// staging folder: its temporary file, invisible to directory search.
pid_t g_goneWriter = 0;
void LeaveADeadWritersTemporary(const char* point) {
  if (std::string(point) != "reception-staged") return;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Native("faxserver/data/CRV/CRVTMP"), ec))
    kdwtest::WriteFileBytes((e.path() / (".Contents.tsv." + std::to_string(g_goneWriter) + "-abcdef.kdw-tmp")).string(),
                            "half");
  TakeTheInboxAway(point);
}

TEST_F(Receptions, AStagingFolderWithADeadWritersTemporaryDoesNotHoldTheFaxBack) {
  g_goneWriter = fork();
  if (g_goneWriter == 0) std::_Exit(0);
  ASSERT_GT(g_goneWriter, 0);
  int status = 0;
  ASSERT_EQ(waitpid(g_goneWriter, &status, 0), g_goneWriter);
  AddReception(Date(3, 1, 0), "sender", 1);
  SetCyclePointHook(&LeaveADeadWritersTemporary);
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  fs::rename(LocalFolder("Inbox.away"), LocalFolder("Inbox"));
  EXPECT_TRUE(Items(CloudFolder("Inbox")).empty());

  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), std::vector<std::string>{"sender"});
  EXPECT_TRUE(fs::is_empty(Native("faxserver/data/CRV/CRVTMP")));
}

TEST_F(Receptions, AnImageThatFailsTheCheckIsDeliveredWithoutPagesAndControlBytesLeaveTheSenderName) {
  const std::string image = AddReception(Date(3, 1, 0), "a\tb\rc\nd\x01" "e", 3);
  ASSERT_TRUE(kdwtest::WriteFileBytes(image, "not a fax"));
  ASSERT_TRUE(RunCycle());
  const std::vector<std::string> items = Items(CloudFolder("Inbox"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(kdwtest::ReadFileBytes(CloudFolder("Inbox") + "/" + items[0] + "/Contents.tsv"),
            "a b c d e\t\t0\t\t3\t2024/01/02 03:01:00\r\n");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(CloudFolder("Inbox") + "/" + items[0]))
    files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"Contents.tsv"});
  EXPECT_TRUE(fs::is_empty(Native("faxserver/data/CRV/CRVTMP")));
}

// An image that does not open for a while (another program holds it, as a
// virus scanner does) is waited for: one event a run, the status line says a
// fax waits, LastDate stays before it, and once it opens it goes out with its
// pages. One that opens and is no fax goes out without pages, with one event.
TEST_F(Receptions, AnImageThatDoesNotOpenIsWaitedForAndOneThatIsNoFaxGoesWithoutPagesAndAnEvent) {
  AddReception(Date(3, 1, 0), "held", 2);
  const std::string junk = AddReception(Date(3, 2, 0), "junk", 1);
  ASSERT_TRUE(kdwtest::WriteFileBytes(junk, "not a fax"));
  const std::vector<FaxJobRecord> history = History();
  ASSERT_EQ(history.size(), 2u);
  HANDLE held = CreateFileA(history[0].DocumentPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(CloudSenders(), std::vector<std::string>{"junk"}) << i;
    EXPECT_EQ(view_.Calls().back().text, "稼動 ( 監視中 : 配信待ちの受信FAX 1件 )") << i;
    EXPECT_EQ(core_->LastDate(), Date(3, 0, 0)) << i;
  }
  EXPECT_EQ(EventCount("受信FAXの画像を開けません。次の同期で再試行します。FAX[ 20240102030100 ]"), 1);
  EXPECT_EQ(EventCount("受信FAXの画像を読めないため、ページなしで配信します。FAX[ 20240102030200 ]"), 1);
  CloseHandle(held);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"held", "junk"}));
  for (const std::string& item : Items(CloudFolder("Inbox"))) {
    Table t = ReadTable(CloudFolder("Inbox") + "/" + item + "/Contents.tsv");
    EXPECT_EQ(t[0][2], t[0][0] == "held" ? "2" : "0") << t[0][0];
  }
  EXPECT_EQ(view_.Calls().back().text, "稼動 ( 監視中 )");
  EXPECT_EQ(core_->LastDate(), Date(3, 2, 0));
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(EventCount("ページなしで配信します。"), 1);
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 2u);
}

std::atomic<int> g_staged{0};
// The first export's second page finds a folder where its file should go.
void BlockTheSecondPage(const char* point) {
  if (std::string(point) != "reception-staging" || ++g_staged != 1) return;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Native("faxserver/data/CRV/CRVTMP"), ec))
    fs::create_directory(e.path() / "Image001.jpg", ec);
}

TEST_F(Receptions, APageThatCannotBeWrittenFailsTheExportWhichIsMadeWholeNextCycle) {
  AddReception(Date(3, 1, 0), "blocked", 2);
  AddReception(Date(3, 2, 0), "later", 1);
  g_staged = 0;
  SetCyclePointHook(&BlockTheSecondPage);
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  EXPECT_EQ(CloudSenders(), std::vector<std::string>{"later"}) << "no item without its pages";
  EXPECT_EQ(Items(LocalFolder("Inbox")).size(), 1u);
  EXPECT_TRUE(fs::is_empty(Native("faxserver/data/CRV/CRVTMP")));
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 1u);
  EXPECT_EQ(EventCount("受信FAXのページ画像を書けません。FAX[ 20240102030100 ]。ERROR[ 28 ]"), 1);
  EXPECT_EQ(core_->LastDate(), Date(3, 0, 0)) << "held before the reception not delivered";

  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"blocked", "later"}));
  for (const std::string& item : Items(CloudFolder("Inbox"))) {
    Table t = ReadTable(CloudFolder("Inbox") + "/" + item + "/Contents.tsv");
    if (t[0][0] != "blocked") continue;
    EXPECT_EQ(t[0][2], "2");
    EXPECT_EQ(t[0][3], "\"Image000.jpg\",\"Image001.jpg\"");
    EXPECT_TRUE(fs::exists(CloudFolder("Inbox") + "/" + item + "/Image001.jpg"));
  }
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 2u);
  EXPECT_EQ(core_->LastDate(), Date(3, 2, 0));
}

// A reception that cannot be delivered for a cause other than its image is
// tried every cycle: its event once a run, and the status line says it waits.
TEST_F(Receptions, AReceptionThatKeepsFailingIsSaidOnceAndShownAsWaiting) {
  AddReception(Date(3, 1, 0), "sender", 1);
  CloudSettings("[Immediate]\nSaveFile=0x80004005\n");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunCycle());
  ASSERT_EQ(Items(LocalFolder("Inbox")).size(), 1u);
  EXPECT_EQ(EventCount("[ SaveFile ] 失敗しました。HRESULT[ 80004005 ]。FILE[ " + Items(LocalFolder("Inbox"))[0]), 1);
  EXPECT_EQ(view_.Calls().back().text, "稼動 ( 監視中 : 配信待ちの受信FAX 1件 )");
  CloudSettings("");
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), std::vector<std::string>{"sender"});
  EXPECT_EQ(view_.Calls().back().text, "稼動 ( 監視中 )");
}

std::string JournalPath() { return Native("faxserver/data/CRV/ReceivedFaxes.tsv"); }

// What the cycle flushes to the disk and the points it passes, in order, the
// paths as the root's relative ones.
std::mutex g_traceLock;
std::vector<std::string> g_trace;
void TraceFlush(const char* nativePath) {
  std::lock_guard<std::mutex> g(g_traceLock);
  std::string p = nativePath;
  const std::string root = Native("");
  if (p.compare(0, root.size(), root) == 0) p = p.substr(root.size());
  g_trace.push_back("flush " + p);
}
void TracePoint(const char* name) {
  std::lock_guard<std::mutex> g(g_traceLock);
  g_trace.push_back(std::string("point ") + name);
}

TEST_F(Receptions, AFaxIsFlushedWithItsFolderBeforeItIsPublishedAndTheJournalIsAppendedTo) {
  AddReception(Date(3, 1, 0), "first", 1);
  ASSERT_TRUE(RunCycle());
  const std::vector<std::string> first = Items(LocalFolder("Inbox"));
  ASSERT_EQ(first.size(), 1u);
  struct stat before {};
  ASSERT_EQ(stat(JournalPath().c_str(), &before), 0);
  const std::string text = kdwtest::ReadFileBytes(JournalPath());
  AddReception(Date(3, 2, 0), "second", 2);
  g_trace.clear();
  win::SetFlushObserver(&TraceFlush);
  SetCyclePointHook(&TracePoint);
  ASSERT_TRUE(RunCycle());
  win::SetFlushObserver(nullptr);
  SetCyclePointHook(nullptr);
  std::vector<std::string> items = Items(LocalFolder("Inbox"));
  std::erase(items, first[0]);
  ASSERT_EQ(items.size(), 1u);
  const std::string item = "faxserver/data/CRV/CRVTMP/" + items[0];
  std::vector<std::string> trace;
  for (std::string t : g_trace) {
    if (t.find("/.CRV.INI.") != std::string::npos) t = "flush CRV.INI";
    if (t.starts_with("point ") && !t.starts_with("point reception-")) continue;
    trace.push_back(t);
  }
  // The journal's begun state; the pages and the description in any order,
  // then their folder; the Inbox with the item renamed in before the journal
  // says published; the published and saved states before the Inbox is
  // synced; the records before the journal says notified.
  const std::vector<std::string> expected = {
      "flush faxserver/data/CRV/ReceivedFaxes.tsv", "point reception-journalled", "point reception-staging",
      "point reception-staged", "flush " + item + "/Contents.tsv", "flush " + item + "/Image000.jpg",
      "flush " + item + "/Image001.jpg", "flush " + item, "point reception-flushed",
      "flush faxserver/data/CRV/Share/Inbox", "point reception-published", "point reception-saved",
      "point reception-marked", "flush faxserver/data/CRV/ReceivedFaxes.tsv", "point reception-pushed",
      "flush faxserver/data/KDWCRV.IDX", "flush faxserver/data/CRV/ReceivedFaxes.tsv", "point reception-watermark",
      "flush CRV.INI"};
  ASSERT_GE(trace.size(), expected.size());
  std::sort(trace.begin() + 4, trace.begin() + 7);
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + static_cast<long>(expected.size())), expected);
  for (size_t i = expected.size(); i < trace.size(); ++i) ADD_FAILURE() << "also flushed: " << trace[i];
  // The journal took its lines at its end, in place.
  struct stat after {};
  ASSERT_EQ(stat(JournalPath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(kdwtest::ReadFileBytes(JournalPath()).substr(0, text.size()), text);
}

// A power loss after a delivery took back what the journal had not flushed yet
// (the saved and notified states, the watermark) and LastDate with them: the
// same item is saved again and pushed again, and recorded once.
TEST_F(Receptions, ASavedStateThatAPowerLossTookBackSavesTheSameItemAgainAndRecordsItOnce) {
  AddReception(Date(3, 1, 0), "sender", 1);
  SetCyclePointHook(+[](const char* point) {
    if (std::string(point) == "reception-journalled") g_trace = {kdwtest::ReadFileBytes(JournalPath())};
  });
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  ASSERT_EQ(g_trace.size(), 1u);
  const std::vector<std::string> items = Items(CloudFolder("Inbox"));
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(Actions(ACTION_FAX_DELIVERED), items);
  ASSERT_EQ(Pushes(), 1u);
  // The file as it stood after the last flush before the save; LastDate as before.
  ASSERT_TRUE(kdwtest::WriteFileBytes(JournalPath(), g_trace[0]));
  ASSERT_TRUE(core_->SetLastDate(Date(3, 0, 0)));
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Items(CloudFolder("Inbox")), items);
  EXPECT_EQ(Items(LocalFolder("Inbox")), items);
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED), items);
  EXPECT_EQ(Pushes(), 2u);
  EXPECT_EQ(core_->LastDate(), Date(3, 1, 0));
}

TEST_F(Receptions, AJournalThatCannotBeReadDeliversNothingUntilItCanBe) {
  AddReception(Date(3, 1, 0), "sender", 1);
  const std::string elsewhere = Native("elsewhere.tsv");
  ASSERT_TRUE(kdwtest::WriteFileBytes(elsewhere, ""));
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder in its place", [] { fs::create_directories(JournalPath() + "/x"); }},
      {"a link in its place", [&] { fs::create_symlink(elsewhere, JournalPath()); }},
      {"too large", [] { ASSERT_TRUE(kdwtest::WriteFileBytes(JournalPath(), std::string((16u << 20) + 1, 'x'))); }},
  };
  for (const Case& c : cases) {
    c.make();
    ASSERT_TRUE(RunCycle()) << c.what;
    fs::remove_all(JournalPath());
    EXPECT_TRUE(Items(LocalFolder("Inbox")).empty()) << c.what;
    EXPECT_TRUE(Actions(ACTION_FAX_DELIVERED).empty()) << c.what;
    EXPECT_EQ(EventCount("受信FAXの配信記録を読めません。"), 1) << c.what << ": once a run";
    EXPECT_EQ(view_.Calls().back().text, "稼動 ( 監視中 : 受信FAXの配信記録を読めません )") << c.what;
    EXPECT_EQ(core_->LastDate(), Date(3, 0, 0)) << c.what;
  }
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), std::vector<std::string>{"sender"});
}

// From the first journal entry on, the journal cannot be replaced.
void BlockTheJournal(const char* point) {
  if (std::string(point) != "reception-journalled" || fs::exists(JournalPath() + ".away")) return;
  std::error_code ec;  // no throwing on the worker: what is left shows in the test
  fs::rename(JournalPath(), JournalPath() + ".away", ec);
  fs::create_directories(JournalPath() + "/x", ec);
}

TEST_F(Receptions, AJournalThatCannotBeWrittenMakesNoItemAndRecordsNothingUntilItCanBe) {
  AddReception(Date(3, 1, 0), "first", 1);
  AddReception(Date(3, 2, 0), "second", 1);
  SetCyclePointHook(&BlockTheJournal);
  ASSERT_TRUE(RunCycle());
  SetCyclePointHook(nullptr);
  fs::remove_all(JournalPath());
  std::error_code ec;
  fs::rename(JournalPath() + ".away", JournalPath(), ec);
  // The first was begun, made and taken away again when the journal could not
  // say it was published: no sync may see an item the journal does not know.
  // The second was not made at all, as no journal entry could name it.
  EXPECT_TRUE(Items(LocalFolder("Inbox")).empty());
  EXPECT_TRUE(Items(CloudFolder("Inbox")).empty());
  ReceptionJournal journal(Sys("faxserver/data/CRV/ReceivedFaxes.tsv"));
  ASSERT_TRUE(journal.Load());
  ASSERT_EQ(journal.Entries().size(), 1u);
  EXPECT_EQ(journal.Entries()[0].state, ReceptionJournal::State::Building);
  const std::vector<std::string> first = {journal.Entries()[0].guid};
  EXPECT_TRUE(Actions(ACTION_FAX_DELIVERED).empty());
  EXPECT_EQ(Pushes(), 0u);
  EXPECT_EQ(core_->LastDate(), Date(3, 0, 0));
  EXPECT_EQ(EventCount("受信FAXの配信記録を書けません。"), 1) << "one cause, once a run";

  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"first", "second"}));
  const std::vector<std::string> actions = Actions(ACTION_FAX_DELIVERED);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], first.at(0)) << "the item begun, recorded once";
  EXPECT_EQ(Pushes(), 1u);
  EXPECT_EQ(core_->LastDate(), Date(3, 2, 0));
}


// --- The watermark: one rule for LastDate and the journal's own -------------------------------

// The test clock's wall time set to a local time of the test's day, as the
// user sets a clock; the tick count runs on.
void ClockAt(int h, int m, int s) {
  SYSTEMTIME st{2024, 1, 2, 2, static_cast<WORD>(h), static_cast<WORD>(m), static_cast<WORD>(s), 0};
  win::testclock::Enable(win::LocalToEpochMs(st), GetTickCount());
}

class Watermark : public Receptions {
 protected:
  std::string Ini() const { return core_->m_szIniPath; }
  // LastDate as CRV.INI holds it, "" when it is not stored.
  std::string StoredLastDate() const {
    char b[64];
    const auto key = [&](const char* k) { return GetPrivateProfileIntA("LastDate", k, 0, Ini().c_str()); };
    if (key("Year") == 0) return "";
    std::snprintf(b, sizeof b, "%04u%02u%02u%02u%02u%02u", key("Year"), key("Month"), key("Day"), key("Hour"),
                  key("Minutes"), key("Seconds"));
    return b;
  }
  void StoreLastDate(const char* stamp14) {
    const std::string t = stamp14;
    const char* keys[] = {"Year", "Month", "Day", "Hour", "Minutes", "Seconds"};
    const size_t at[] = {0, 4, 6, 8, 10, 12}, len[] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(WritePrivateProfileStringA("LastDate", keys[i], std::to_string(std::stoi(t.substr(at[i], len[i]))).c_str(),
                                             Ini().c_str()));
  }
  void ForgetLastDate() { ASSERT_TRUE(WritePrivateProfileStringA("LastDate", nullptr, nullptr, Ini().c_str())); }
  // The journal's watermark as its reader takes the file, "" without one.
  static std::string JournalWatermark() {
    ReceptionJournal journal("");
    journal.Parse(kdwtest::ReadFileBytes(JournalPath()));
    return journal.Watermark() ? Stamp14(*journal.Watermark()) : "";
  }
  // A later start of the manager: a new core on the same root.
  void Restart() {
    core_ = std::make_unique<CAppCore>();
    core_->CreateFolders();
    core_->BuildPaths();
    core_->LoadAtStartup(nullptr);
    core_->LoadLastDate();
  }
};

TEST_F(Watermark, AFirstStartStoresItsWatermarkAtOnceSoAFaxBeforeTheNextStartIsDelivered) {
  // A new install (never stored), and a root whose account was saved without
  // automatic login (cleared): the start's own time is kept at once, in both forms.
  for (const bool cleared : {false, true}) {
    ClockAt(3, 10, 0);
    ASSERT_TRUE(core_->SaveAccount("m@example.jp", kGroup, kGroupPassword, TRUE));
    if (cleared) {
      ASSERT_TRUE(core_->SaveAccount("m@example.jp", kGroup, kGroupPassword, FALSE));
      ASSERT_TRUE(core_->SaveAccount("m@example.jp", kGroup, kGroupPassword, TRUE));
      EXPECT_EQ(JournalWatermark(), "") << "forgotten with LastDate";
    } else {
      ForgetLastDate();
    }
    AddReception(Date(3, 9, 0), "before the start", 1);
    Restart();
    EXPECT_EQ(StoredLastDate(), "20240102031000") << cleared;
    EXPECT_EQ(JournalWatermark(), "20240102031000") << cleared;
    // The run ends before any cycle; a fax comes in; the next start is later.
    AddReception(Date(3, 11, 0), cleared ? "after a cleared start" : "after a new start", 1);
    ClockAt(3, 20, 0);
    Restart();
    EXPECT_EQ(core_->LastDate(), (CompactDate{2024, 1, 2, 0, 3, 10, 0})) << "the day of the week 0, as for now";
    ASSERT_TRUE(RunCycle());
  }
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"after a cleared start", "after a new start"}));
}

TEST_F(Watermark, AFutureWatermarkIsReplacedAndAFaxAfterTheClockWasPutRightIsDelivered) {
  // The clock runs a day ahead while a fax is delivered: both stored forms then
  // lie in the future once it is put right.
  auto runAhead = [&](int minute, const char* sender) {
    ClockAt(3, minute, 0);
    win::testclock::Advance(24 * 3600 * 1000);
    AddReception(CompactDate{2024, 1, 3, 3, 3, static_cast<BYTE>(minute), 0}, sender, 1);
    ASSERT_TRUE(RunCycle());
  };
  runAhead(10, "ahead 1");
  ASSERT_EQ(JournalWatermark(), "20240103031000");
  // Put right while the manager was not running: the start takes its own time.
  ClockAt(3, 20, 0);
  Restart();
  EXPECT_EQ(core_->LastDate(), (CompactDate{2024, 1, 2, 0, 3, 20, 0}));
  EXPECT_EQ(StoredLastDate(), "20240102032000");
  EXPECT_EQ(JournalWatermark(), "20240102032000");
  AddReception(Date(3, 25, 0), "after a restart", 1);
  win::testclock::Advance(10 * 60 * 1000);
  ASSERT_TRUE(RunCycle());

  // Put right while it runs: the next cycle looks back to its last look at
  // the history, as the clock counts now, so a fax of the minute between is kept.
  runAhead(11, "ahead 2");
  ClockAt(3, 40, 0);
  AddReception(Date(3, 40, 30), "in the same run", 1);
  win::testclock::Advance(60 * 1000);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"after a restart", "ahead 1", "ahead 2", "in the same run"}));
  EXPECT_EQ(core_->LastDate(), Date(3, 40, 30));

  // When the clock comes round to them, the faxes delivered while it was ahead
  // are not delivered again.
  win::testclock::Advance(25 * 3600 * 1000);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders().size(), 4u);
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 4u);
}

TEST_F(Watermark, ALastDateSetBackByHandDeliversWhatWasNeverDeliveredAndNothingTwice) {
  AddReception(Date(3, 1, 0), "A", 1);
  AddReception(Date(3, 3, 0), "B", 1);
  ASSERT_TRUE(RunCycle());
  // A fax another writer put into the history late, behind the watermark.
  AddReception(Date(3, 2, 0), "late", 1);
  ASSERT_TRUE(RunCycle());
  ASSERT_EQ(CloudSenders(), (std::vector<std::string>{"A", "B"}));
  StoreLastDate("20240102030000");
  Restart();
  EXPECT_EQ(core_->LastDate(), Date(3, 0, 0));
  EXPECT_EQ(JournalWatermark(), "20240102030000");
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"A", "B", "late"}));
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 3u);
  EXPECT_EQ(core_->LastDate(), Date(3, 3, 0));
  EXPECT_EQ(StoredLastDate(), "20240102030300");
}

// What the journal keeps of delivered receptions goes with them from the history.
TEST_F(Watermark, TheJournalForgetsReceptionsGoneFromTheHistory) {
  AddReception(Date(3, 1, 0), "A", 1);
  ASSERT_TRUE(RunCycle());
  ASSERT_NE(kdwtest::ReadFileBytes(JournalPath()).find("\nN\t"), std::string::npos);
  const std::vector<std::string> a = Items(LocalFolder("Inbox"));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(KdwDrvOpenHistory(0), 0);
  KdwDrvBeginHistoryUpdate();
  KdwDrvSetHistoryOption(1);
  ASSERT_EQ(KdwDrvDeleteHistoryEntry(0), 0);
  KdwDrvSetHistoryOption(0);
  KdwDrvEndHistoryUpdate();
  KdwDrvCloseHistory(0);
  AddReception(Date(3, 2, 0), "B", 1);
  ASSERT_TRUE(RunCycle());
  // As a fresh reader takes the file, only B's entry is left.
  const std::string text = kdwtest::ReadFileBytes(JournalPath());
  ReceptionJournal journal("");
  journal.Parse(text);
  ASSERT_EQ(journal.Entries().size(), 1u) << text;
  EXPECT_NE(journal.Entries()[0].guid, a[0]);
}

}  // namespace
}  // namespace apptest
