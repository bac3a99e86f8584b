// Received faxes to the Inbox against the stand-ins: the engine's reception as
// an item with pages, a push and a record; which receptions are new; exactly
// once across a failed save, a failed export, a page that cannot be written and
// a journal that cannot be read or written; an image that fails the check.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "app/engine/app_flags.h"
#include "app/engine/cycle_points.h"
#include "foundation/action_record.h"
#include "neighbours/cloud/store.h"
#include "platform/win/codepage.h"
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
  AddReception(Date(3, 0, 0), "C at LastDate", 1);
  AddReception(Date(3, 0, 1), "D a second later", 1);
  AddReception(Date(3, 2, 0), "E other line", 1, "回線2");
  // Equal to the local modem's name but for the case of a trail byte.
  AddReception(Date(3, 2, 0), "F trail byte", 1, "ローニルモデム");
  AddReception(Date(3, 2, 0), "G sent", 1, nullptr, false);
  AddReception(Date(3, 9, 0), "H not yet", 1);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"A same time", "B same time", "D a second later"}));
  EXPECT_EQ(core_->LastDate(), Date(3, 1, 0));
  EXPECT_EQ(Pushes(), 1u);

  win::testclock::Advance(10 * 60 * 1000);
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(),
            (std::vector<std::string>{"A same time", "B same time", "D a second later", "H not yet"}));
  EXPECT_EQ(core_->LastDate(), Date(3, 9, 0));
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED).size(), 4u);

  // Nothing new: no sync of the Inbox, no push, LastDate as it was.
  const size_t calls = view_.Calls().size();
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Pushes(), 2u);
  for (size_t i = calls; i < view_.Calls().size(); ++i) EXPECT_NE(view_.Calls()[i].text, "稼動 ( Inbox同期中 )");
  EXPECT_EQ(core_->LastDate(), Date(3, 9, 0));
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

std::string JournalPath() { return Native("faxserver/data/CRV/ReceivedFaxes.tsv"); }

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
  int events = 0;
  for (const Case& c : cases) {
    c.make();
    ASSERT_TRUE(RunCycle()) << c.what;
    fs::remove_all(JournalPath());
    EXPECT_TRUE(Items(LocalFolder("Inbox")).empty()) << c.what;
    EXPECT_TRUE(Actions(ACTION_FAX_DELIVERED).empty()) << c.what;
    EXPECT_EQ(EventCount("受信FAXの配信記録を読めません。"), ++events) << c.what;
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
  // The first was made and saved before its mark failed; the second was not
  // made at all, as no journal entry could name it.
  const std::vector<std::string> first = Items(LocalFolder("Inbox"));
  EXPECT_EQ(first.size(), 1u);
  EXPECT_TRUE(Actions(ACTION_FAX_DELIVERED).empty());
  EXPECT_EQ(Pushes(), 0u);
  EXPECT_EQ(core_->LastDate(), Date(3, 0, 0));
  EXPECT_EQ(EventCount("受信FAXの配信記録を書けません。"), 2);

  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(CloudSenders(), (std::vector<std::string>{"first", "second"}));
  const std::vector<std::string> actions = Actions(ACTION_FAX_DELIVERED);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], first.at(0)) << "the same item, recorded once";
  EXPECT_EQ(Pushes(), 1u);
  EXPECT_EQ(core_->LastDate(), Date(3, 2, 0));
}

}  // namespace
}  // namespace apptest
