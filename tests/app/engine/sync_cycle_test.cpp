// RunSyncCycle's order of steps and its early exits, seen through the status
// line (every request with a status text names itself there) and the flags.
#include <filesystem>

#include "app/engine/app_flags.h"
#include "app/engine/sync_cycle.h"
#include "platform/win/time.h"
#include "tests/app/engine/road_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

class SyncCycle : public RoadTest {
 protected:
  // The steps the status line named since the last call, idle texts left out.
  std::vector<std::string> Steps() {
    std::vector<std::string> out;
    const std::vector<ViewCall> calls = view_.Calls();
    for (size_t i = seen_; i < calls.size(); ++i)
      if (calls[i].what == "guide" && calls[i].text != "稼動 ( 監視中 )") out.push_back(calls[i].text);
    seen_ = calls.size();
    return out;
  }
  size_t seen_ = 0;
};

TEST_F(SyncCycle, TheFirstCycleSyncsEveryFolderAndLaterOnesOnlyWhatChanged) {
  ASSERT_EQ(RunCycle(), 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "稼動 ( ログイン )", "稼動 ( 同期フォルダ オープン中)", "稼動 ( Inbox同期中 )",
                         "稼動 ( Outbox同期中 )", "稼動 ( Contact同期中 )",
                         "稼動 ( Contact同期中 )",  // the phone book shared
                         "稼動 ( 同期フォルダ クローズ中 )", "稼動 ( ログアウト )"}));
  EXPECT_TRUE(g_bInitialSyncDone);
  EXPECT_FALSE(g_bSyncFoldersOpen);

  AddReception(Date(3, 1, 0), "sender", 1);
  ASSERT_EQ(RunCycle(), 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "稼動 ( ログイン )", "稼動 ( 同期フォルダ オープン中)", "稼動 ( Inbox同期中 )",
                         "稼動 ( FAX受信処理: 2024/01/02 03:01:00 )", "稼動 ( Inbox同期中 )",
                         "稼動 ( モバイルデバイスにプッシュ通知 )", "稼動 ( 同期フォルダ クローズ中 )",
                         "稼動 ( ログアウト )"}));
}

TEST_F(SyncCycle, TheOutboxIsScannedOnlyWhenDueAndTheScanIsStampedAtTheEnd) {
  const std::string folder = LeaveRequest("0312345678", "name", 1);
  ASSERT_EQ(RunCycle(), 1);  // not due: the request waits
  EXPECT_TRUE(SendQueue().empty());
  g_bOutboxDue = true;
  const DWORD decidedAt = GetTickCount();
  g_dwLastOutboxTick = decidedAt;
  win::testclock::Advance(5000);
  ASSERT_EQ(RunCycle(), 1);
  ASSERT_EQ(SendQueue().size(), 1u);
  EXPECT_EQ(SendQueue()[0].RequestFolder(), folder);
  EXPECT_FALSE(g_bOutboxDue);
  EXPECT_GE(g_dwLastOutboxTick - decidedAt, 5000u) << "stamped when the scanning cycle ended";
  // A scan asked for while it ran (the stamp reset) is kept for the next cycle.
  g_bOutboxDue = true;
  const DWORD decided = GetTickCount();
  g_dwLastOutboxTick = decided;
  const OutboxScan scan = TakeOutboxDecision();
  g_dwLastOutboxTick = 0xFFFFFFFFu;
  EndOutboxScan(scan);
  EXPECT_FALSE(g_bOutboxDue);
  EXPECT_EQ(g_dwLastOutboxTick, 0xFFFFFFFFu);
}

TEST_F(SyncCycle, ACycleStopsEarlyWithoutTheAccountOrAtAFailedLoginOrOpening) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> steps;
  } cases[] = {
      {"not verified", [] { g_bAccountVerified = false; }, {}},
      {"no synchronizer", [] { g_bComReady = false; }, {}},
      {"automatic login off",
       [this] { ASSERT_TRUE(core_->SaveAccount("owner@example.jp", kGroup, kGroupPassword, FALSE)); }, {}},
      {"login fails", [] { CloudSettings("[Immediate]\nIsLoggedIn=0x80004005\n"); }, {"稼動 ( ログイン )"}},
      {"opening fails",
       [] { fs::rename(LocalFolder("Outbox"), LocalFolder("Outbox.away")); },
       {"稼動 ( ログイン )", "稼動 ( 同期フォルダ オープン中)"}},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_EQ(RunCycle(), 0) << c.name;
    EXPECT_EQ(Steps(), c.steps) << c.name;
    EXPECT_FALSE(g_bInitialSyncDone) << c.name;
    // Put back for the next case.
    g_bAccountVerified = true;
    g_bComReady = true;
    CloudSettings("");
    ASSERT_TRUE(core_->SaveAccount("owner@example.jp", kGroup, kGroupPassword, TRUE));
    std::error_code ec;
    fs::rename(LocalFolder("Outbox.away"), LocalFolder("Outbox"), ec);
  }
  // The next cycle that gets through syncs all three folders after opening.
  ASSERT_EQ(RunCycle(), 1);
  const std::vector<std::string> steps = Steps();
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[2], "稼動 ( Inbox同期中 )");
  EXPECT_EQ(steps[3], "稼動 ( Outbox同期中 )");
}

}  // namespace
}  // namespace apptest
