// The request bridge against the synchronizer stand-in: creation, every request
// in the stand-in's modes, the failure events, the watchdog, stray completions.
#include <algorithm>
#include <filesystem>

#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/sync_request.h"
#include "neighbours/cloud/store.h"
#include "platform/com/creation.h"
#include "platform/win/codepage.h"
#include "platform/win/window.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

TEST_F(BridgeTest, CreationFailuresEndWithTheirMessageAndUndoEverything) {
  // (3): the component refuses the sink.
  CloudSettings("[Immediate]\nAdvise=0x80004005\n");
  EXPECT_EQ(bridge_->CreateSynchronizer(), -3);
  EXPECT_FALSE(g_bComReady);
  EXPECT_EQ(bridge_->Synchronizer(), nullptr);
  EXPECT_EQ(bridge_->Notify(), nullptr);
  // (2): the class cannot be created.
  CloudSettings("");
  ASSERT_EQ(com::RegisterInprocServer(CLSID_DPSynchronizer, Native("missing.so"), "DPSynchronizer Class"), S_OK);
  EXPECT_EQ(bridge_->CreateSynchronizer(), -2);
  ASSERT_EQ(com::RegisterInprocServer(CLSID_DPSynchronizer, ComponentPath(), "DPSynchronizer Class"), S_OK);
  // (1): this thread has the component library in the other threading mode.
  std::thread([this] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CSyncBridge other(&host_);
    EXPECT_EQ(other.CreateSynchronizer(), -1);
    CoUninitialize();
  }).join();
  ASSERT_EQ(host_.boxes.size(), 3u);
  const char* codes[] = {"(3)", "(2)", "(1)"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(host_.boxes[i].text, std::string("同期コンポーネントの初期化に失敗しました") + codes[i] +
                                       "。\nKeldora Cirrovaマネージャ を終了します。");
    EXPECT_EQ(host_.boxes[i].caption, "Keldora Cirrovaマネージャ");
    EXPECT_EQ(host_.boxes[i].type, 0x10u);
  }
  EXPECT_TRUE(Create());
  EXPECT_TRUE(g_bComReady);
}

TEST_F(BridgeTest, EveryRequestRunsAgainstTheStandIn) {
  ASSERT_TRUE(Create());
  cloud::Device d;
  ASSERT_EQ(cloud::AddDevice("group001", "iPhone", &d), S_OK);
  ASSERT_EQ(cloud::AddDevice("group001", win::Cp932ToUtf8("タブレット"), &d), S_OK);
  g_pView = &view_;

  EXPECT_TRUE(OnWorker(SyncLogin));
  EXPECT_TRUE(g_bAccountVerified);
  EXPECT_EQ(FaxSetting("CRV", "FirstLogin"), "1");
  EXPECT_TRUE(OnWorker(SyncGetDeviceList));
  EXPECT_TRUE(OnWorker(SyncOpenFolders));
  EXPECT_TRUE(SyncFoldersAllOpen());
  EXPECT_TRUE(g_bSyncFoldersOpen);
  for (auto sync : {SyncInbox, SyncOutbox, SyncContact}) EXPECT_TRUE(OnWorker(sync));
  fs::create_directories(Native("faxserver/data/CRV/Share/Inbox/Item1"));
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/data/CRV/Share/Inbox/Item1/Image001.jpg"), "jpeg"));
  EXPECT_TRUE(OnWorker([] { return SyncSaveFile(SYNC_FOLDER_INBOX, "Item1"); }));
  EXPECT_TRUE(fs::exists(Native("cloud/groups/group001/Inbox/Item1/Image001.jpg")));
  EXPECT_TRUE(OnWorker([] { return SyncDeleteFile(SYNC_FOLDER_INBOX, "Item1"); }));
  EXPECT_FALSE(fs::exists(Native("cloud/groups/group001/Inbox/Item1")));
  EXPECT_TRUE(OnWorker(SyncPushNotify));
  std::vector<cloud::Message> pushes = cloud::ListNotifications("group001");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].text, win::Cp932ToUtf8("新着FAXがあります。"));
  EXPECT_TRUE(OnWorker(SyncCloseFolders));
  EXPECT_FALSE(g_bSyncFoldersOpen);
  EXPECT_TRUE(OnWorker(SyncLogout));
  EXPECT_TRUE(OnWorker(SyncLogout));  // not logged in: nothing to do
  EXPECT_EQ(EventLog(), "");

  // What the view was told: the device list once, each step's status and then idle.
  std::vector<std::string> guide, clients;
  for (const ViewCall& c : view_.Calls()) {
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    if (c.what == "guide") guide.push_back(c.text);
    if (c.what == "clients") clients.push_back(c.text);
  }
  EXPECT_EQ(clients, std::vector<std::string>{"iPhone,タブレット"});
  ASSERT_GE(guide.size(), 2u);
  EXPECT_EQ(guide[0], "稼動 ( ログイン )");
  EXPECT_EQ(guide[1], "稼動 ( 監視中 )");
  EXPECT_EQ(std::count(guide.begin(), guide.end(), "稼動 ( 同期フォルダ オープン中)"), 1);
}

TEST_F(BridgeTest, TheDeviceListIsFetchedOncePerRun) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(OnWorker(SyncLogin));
  ASSERT_TRUE(OnWorker(SyncGetDeviceList));
  CloudSettings("[Immediate]\nGetDeviceList=0x80004005\n");
  EXPECT_TRUE(OnWorker(SyncGetDeviceList));  // not asked again
  EXPECT_EQ(EventLog(), "");
}

TEST_F(BridgeTest, ALoginWhileLoggedInSucceedsWithoutVerifyingTheAccount) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(OnWorker(SyncLogin));
  g_bAccountVerified = false;
  CloudSettings("[Immediate]\nLogin=0x80004005\n");  // would fail if it were called
  EXPECT_TRUE(OnWorker(SyncLogin));
  EXPECT_FALSE(g_bAccountVerified);
}

// Each failure is written with its operation's text, the HRESULT and the folder or file.
TEST_F(BridgeTest, FailedRequestsWriteTheirEvents) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(OnWorker(SyncLogin));
  ASSERT_TRUE(OnWorker(SyncOpenFolders));
  struct Case {
    const char* settings;
    std::function<BOOL()> request;
    const char* event;
  } cases[] = {
      {"[Immediate]\nSaveFile=0x80004005\n", [] { return SyncSaveFile(1, "名前1"); },
       "[ SaveFile ] 失敗しました。HRESULT[ 80004005 ]。FILE[ 名前1 ]"},
      {"[Immediate]\nDeleteFile=0x80070057\n", [] { return SyncDeleteFile(2, "Req"); },
       "[ DeleteFile ] 失敗しました。HRESULT[ 80070057 ]。FILE[ Req ]"},
      {"[Result]\nSyncFolder=0xA0011013\n", SyncInbox, "[ 同期 Inbox ] 失敗しました。HRESULT[ A0011013 ]"},
      {"[Immediate]\nSyncFolder=0x8000FFFF\n", SyncOutbox, "[ 同期 Outbox ] 失敗しました。HRESULT[ 8000FFFF ]"},
      {"[Result]\nSyncFolder=0x80004005\n", SyncContact, "[ 同期 Contact ] 失敗しました。HRESULT[ 80004005 ]"},
      {"[Result]\nGetDeviceList=0x80004005\n", SyncGetDeviceList,
       "[ モバイルデバイスの一覧を取得 ] 失敗しました。HRESULT[ 80004005 ]"},
      {"[Result]\nPushNotification=0xA0011013\n", SyncPushNotify,
       "[ モバイルデバイスにプッシュ通知 ] 失敗しました。HRESULT[ A0011013 ]"},
      {"[Immediate]\nCloseSyncFolder=0x80004005\n", SyncCloseFolders,
       "[ 同期フォルダ 閉じる ] 失敗しました。HRESULT[ 80004005 ]。FOLDER[ 1 ]"},
      {"[Result]\nLogout=0xA0011013\n", SyncLogout, "[ ログアウト ] 失敗しました。HRESULT[ A0011013 ]"},
      {"[Immediate]\nIsLoggedIn=0x80004005\n", SyncLogin, "[ ログイン ] 失敗しました。HRESULT[ 80004005 ]"},
  };
  for (const Case& c : cases) {
    CloudSettings(c.settings);
    EXPECT_FALSE(OnWorker(c.request)) << c.event;
    EXPECT_TRUE(Has(EventLog(), c.event)) << c.event;
  }
  // A close that failed everywhere leaves every folder open, to be closed later.
  EXPECT_TRUE(SyncFoldersAllOpen());
  CloudSettings("");
  EXPECT_TRUE(OnWorker(SyncCloseFolders));
  EXPECT_FALSE(g_bSyncFoldersOpen);
}

TEST_F(BridgeTest, AFolderThatFailedToOpenIsOpenedAgainLater) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(OnWorker(SyncLogin));
  fs::rename(Native("faxserver/data/CRV/Share/Outbox"), Native("faxserver/data/CRV/Share/Outbox.away"));
  EXPECT_FALSE(OnWorker(SyncOpenFolders));
  EXPECT_TRUE(Has(EventLog(), "[ 同期フォルダ 開く ] 失敗しました。HRESULT[ 80070003 ]。FOLDER[ 2 ]"));
  EXPECT_EQ(g_syncRequest.FolderId(), 2);
  EXPECT_TRUE(g_bSyncFolderOpen[1]);
  EXPECT_FALSE(g_bSyncFolderOpen[2]);
  EXPECT_FALSE(g_bSyncFolderOpen[3]);
  EXPECT_TRUE(g_bSyncFoldersOpen);
  fs::rename(Native("faxserver/data/CRV/Share/Outbox.away"), Native("faxserver/data/CRV/Share/Outbox"));
  // Only the folders not open are opened: the Inbox, open already, is not
  // asked for again (it could no longer be opened now).
  fs::rename(Native("faxserver/data/CRV/Share/Inbox"), Native("faxserver/data/CRV/Share/Inbox.away"));
  EXPECT_TRUE(OnWorker(SyncOpenFolders));
  fs::rename(Native("faxserver/data/CRV/Share/Inbox.away"), Native("faxserver/data/CRV/Share/Inbox"));
  EXPECT_TRUE(SyncFoldersAllOpen());
}

TEST_F(BridgeTest, AnOperationThatTakesTimeStillCompletes) {
  ASSERT_TRUE(Create());
  CloudSettings("[Mode]\nLogin=delay\nDelayMs=1500\n");
  // The clock moves from the hand-over just past the delay and then stands
  // still, so that a slow machine cannot run it on to the watchdog.
  std::atomic<bool> done{false};
  BOOL ok = FALSE;
  std::thread worker([&] {
    ok = SyncLogin();
    done = true;
  });
  ASSERT_TRUE(PumpUntil([] { return g_syncRequest.Pending(nullptr); }));
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 20000, 100, 1600));
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(g_bAccountVerified);
}

// The test clock stands still until the request waits (its watchdog armed at
// the time taken as start), then moves a second at each turn of the pump until
// the watchdog has fired, then stands still: the Cancel alone must end it.
TEST_F(BridgeTest, TheWatchdogCancelsAnOperationThatNeverCompletes) {
  ASSERT_TRUE(Create());
  CloudSettings("[Mode]\nLogin=never\n");
  DWORD start = GetTickCount();
  std::atomic<bool> done{false};
  BOOL ok = TRUE;
  std::thread worker([&] {
    ok = SyncLogin();
    done = true;
  });
  EXPECT_TRUE(PumpUntil([] { return g_syncRequest.Pending(nullptr); }));
  const auto watchdog = std::make_pair(UINT{WM_TIMER}, WPARAM{TIMER_WATCHDOG});
  // The watchdog's timer message goes on to the window as an ordinary tick.
  EXPECT_TRUE(PumpUntil([&] { return std::find(passed_.begin(), passed_.end(), watchdog) != passed_.end(); },
                        20000, 1000));
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_GE(GetTickCount() - start, kWatchdogMs);
  EXPECT_LT(GetTickCount() - start, kWatchdogMs + kWatchdogGraceMs);
  EXPECT_TRUE(Has(EventLog(), "[ ログイン ] 失敗しました。HRESULT[ 80004004 ]"));
}

TEST_F(BridgeTest, AnOperationThatIgnoresCancelEndsWithAbortAfterTheGracePeriod) {
  ASSERT_TRUE(Create());
  CloudSettings("[Mode]\nLogin=stuck\n");
  DWORD start = GetTickCount();
  EXPECT_FALSE(OnWorker(SyncLogin, 1000));
  EXPECT_GE(GetTickCount() - start, kWatchdogMs + kWatchdogGraceMs);
  EXPECT_TRUE(Has(EventLog(), "[ ログイン ] 失敗しました。HRESULT[ 80004004 ]"));
  // The component still runs it: the next request is refused at once, and ends.
  EXPECT_FALSE(OnWorker(SyncLogin));
  EXPECT_TRUE(Has(EventLog(), "[ ログイン ] 失敗しました。HRESULT[ 8000FFFF ]"));
}

TEST_F(BridgeTest, TheStartUpCheckHasTheWatchdogToo) {
  ASSERT_TRUE(Create());
  CloudSettings("[Mode]\nLogin=stuck\n");
  ASSERT_TRUE(g_syncRequest.Post(target_, REQ_STARTUP_LOGIN));
  ASSERT_TRUE(PumpUntil([] { return !g_syncRequest.Busy(); }, 20000, 1000));
  EXPECT_EQ(g_syncRequest.Result(), E_ABORT);
  win::PumpPending();
  EXPECT_EQ(host_.settings, 1);  // a failed check opens the wizard
}

TEST_F(BridgeTest, StrayCompletionsAreDroppedAndLogged) {
  ASSERT_TRUE(Create());
  // Nothing waits.
  PostMessageA(target_, WM_SYNC_REQUEST_DONE, 0, SYNCOP_LOGIN);
  win::PumpPending();
  EXPECT_TRUE(Has(EventLog(), "[ 同期要求 ] 待っていない完了を破棄しました。OPERATION[ 3 ]。HRESULT[ 00000000 ]"));
  // While a login waits: another token, another operation, and an event all leave it waiting.
  CloudSettings("[Mode]\nLogin=delay\nDelayMs=3000\n");
  std::atomic<bool> done{false};
  BOOL ok = FALSE;
  std::thread worker([&] {
    ok = SyncLogin();
    done = true;
  });
  UINT token = 0;
  ASSERT_TRUE(PumpUntil([&] { return g_syncRequest.Pending(&token); }));
  auto lParam = [](UINT t, int op) { return static_cast<LPARAM>((static_cast<std::uint64_t>(t) << 32) | op); };
  LRESULT r = 0;
  EXPECT_TRUE(bridge_->WindowProc(WM_SYNC_REQUEST_DONE, 0, lParam(token + 1000, SYNCOP_LOGIN), &r));
  EXPECT_TRUE(bridge_->WindowProc(WM_SYNC_REQUEST_DONE, 0, lParam(token, SYNCOP_LOGOUT), &r));
  EXPECT_FALSE(bridge_->WindowProc(WM_SYNC_REQUEST_DONE, 0, lParam(token, SYNCOP_EVENT), &r));
  EXPECT_TRUE(g_syncRequest.Busy());
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 20000, 100, 3100));
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Has(EventLog(), "OPERATION[ 5 ]"));
}

TEST_F(BridgeTest, TheStartUpCheckVerifiesTheAccountOrOpensTheWizard) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(g_syncRequest.Post(target_, REQ_STARTUP_LOGIN));
  ASSERT_TRUE(PumpUntil([] { return !g_syncRequest.Busy(); }));
  EXPECT_TRUE(g_syncRequest.Succeeded());
  EXPECT_TRUE(g_bAccountVerified);
  EXPECT_EQ(host_.settings, 0);
  ASSERT_TRUE(OnWorker(SyncLogout));

  // A wrong password: the wizard opens, and no event is written for the check.
  ASSERT_TRUE(core_->SaveAccount("owner@example.jp", "group001", "wrongpass", TRUE));
  g_bAccountVerified = false;
  std::string before = EventLog();
  ASSERT_TRUE(g_syncRequest.Post(target_, REQ_STARTUP_LOGIN));
  ASSERT_TRUE(PumpUntil([this] { return host_.settings == 1; }));
  EXPECT_FALSE(g_syncRequest.Succeeded());
  EXPECT_EQ(EventLog(), before);

  // Verified meanwhile (by the wizard): a failing check opens nothing.
  g_bAccountVerified = true;
  ASSERT_TRUE(g_syncRequest.Post(target_, REQ_STARTUP_LOGIN));
  ASSERT_TRUE(PumpUntil([] { return !g_syncRequest.Busy(); }));
  win::PumpPending();
  EXPECT_EQ(host_.settings, 1);
}

TEST_F(BridgeTest, OneRequestAtATime) {
  ASSERT_TRUE(Create());
  CloudSettings("[Mode]\nLogin=delay\nDelayMs=2000\n");
  ASSERT_TRUE(g_syncRequest.Post(target_, REQ_STARTUP_LOGIN));
  EXPECT_FALSE(g_syncRequest.Post(target_, REQ_LOGOUT));
  EXPECT_FALSE(OnWorker(SyncLogout));  // refused: the start-up check is in flight
  EXPECT_TRUE(Has(EventLog(), "[ ログアウト ] 失敗しました。HRESULT[ 8000FFFF ]"));
  EXPECT_FALSE(SyncCloseFoldersNow());
  ASSERT_TRUE(PumpUntil([] { return !g_syncRequest.Busy(); }, 30000, 100, 2100));
  EXPECT_TRUE(g_syncRequest.Succeeded());
}

TEST_F(BridgeTest, ClosingTheFoldersNowRunsOnThisThread) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(OnWorker(SyncLogin));
  ASSERT_TRUE(OnWorker(SyncOpenFolders));
  EXPECT_TRUE(SyncCloseFoldersNow());
  EXPECT_FALSE(g_bSyncFoldersOpen);
}

TEST_F(BridgeTest, OutOfMemoryInARequestEndsIt) {
  ASSERT_TRUE(Create());
  ASSERT_TRUE(OnWorker(SyncLogin));
  view_.throwOnFill = true;
  EXPECT_FALSE(OnWorker(SyncGetDeviceList));
  EXPECT_TRUE(Has(EventLog(), "[ モバイルデバイスの一覧を取得 ] 失敗しました。HRESULT[ 8007000E ]"));
}

TEST_F(BridgeTest, ReleasingEndsARequestThatStillWaits) {
  ASSERT_TRUE(Create());
  CloudSettings("[Mode]\nLogin=stuck\n");
  ASSERT_TRUE(g_syncRequest.Post(target_, REQ_STARTUP_LOGIN));
  ASSERT_TRUE(PumpUntil([] { return g_syncRequest.Pending(); }));
  bridge_->ReleaseSynchronizer();
  EXPECT_FALSE(g_syncRequest.Busy());
  EXPECT_EQ(g_syncRequest.Result(), E_ABORT);
  EXPECT_FALSE(g_bComReady);
  win::PumpPending();  // a late message finds nothing to act on
}

TEST_F(BridgeTest, TheSavedProxyGoesToTheSynchronizer) {
  ASSERT_TRUE(Create());
  ProxySetting off;
  EXPECT_EQ(bridge_->ApplyProxy(off), S_FALSE);  // nothing sent
  ProxySetting on;
  on.bUseProxy = TRUE;
  on.strServer = "127.0.0.1";
  on.strPort = "3128";
  EXPECT_EQ(bridge_->ApplyProxy(on), S_OK);
  EXPECT_EQ(bridge_->ApplyProxy(on), S_FALSE);  // the same again: unchanged
  on.strPort = "0";
  EXPECT_EQ(bridge_->ApplyProxy(on), E_INVALIDARG);
}

}  // namespace
}  // namespace apptest
