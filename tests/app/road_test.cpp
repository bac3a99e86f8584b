// The main road in the program's own window under Xvfb, on the test clock: the
// real fax engine and the synchronizer stand-in, the frame's one-second tick
// starting the sync cycle after the start delay and every 60 ticks; a fax
// dropped into the engine reaching the cloud Inbox, a request left with the
// cloud client sent and answered; the commands while the cycle runs, a close
// for good waiting for it; a failure made on purpose in the event log; and the
// whole program from a first start through the settings wizard.
#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/engine/app_flags.h"
#include "app/engine/cycle_points.h"
#include "app/engine/scheduler.h"
#include "app/engine/sync_request.h"
#include "dialogs/login_dlg.h"
#include "faxapi/kdw_env.h"
#include "faxserver/fax_engine.h"
#include "foundation/action_record.h"
#include "neighbours/cloud/store.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/ui/afx.h"
#include "platform/win/codepage.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/synch.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/app/engine/road_fixture.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/built_file.h"
#include "tests/support/processes.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// The road fixture's readers of the fax server's and the cloud's state.
struct Road : RoadTest {
  using RoadTest::Client;
  using RoadTest::CloudFolder;
  using RoadTest::Eventually;
  using RoadTest::History;
  using RoadTest::Items;
  using RoadTest::LeaveRequest;
  using RoadTest::Pushes;
  using RoadTest::SendQueue;
};

// Holds the cycle at one of its points until released.
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  std::string at;
  bool held = false;
  bool released = false;
};
Hold g_hold;

void HoldAtPoint(const char* name) {
  std::unique_lock<std::mutex> lock(g_hold.m);
  if (g_hold.at != name) return;
  g_hold.held = true;
  g_hold.cv.notify_all();
  g_hold.cv.wait(lock, [] { return g_hold.released; });
}

void ReleaseHold() {
  std::lock_guard<std::mutex> lock(g_hold.m);
  g_hold.released = true;
  g_hold.cv.notify_all();
}

bool Held() {
  std::lock_guard<std::mutex> lock(g_hold.m);
  return g_hold.held;
}

class RoadWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
    std::error_code ec;
    for (const char* rel : {"faxserver/receive", "faxserver/spool", "faxserver/incoming"}) {
      fs::remove_all(Native(rel), ec);
      fs::create_directories(Native(rel), ec);
    }
    std::string error;
    ASSERT_TRUE(kdwstandin::LayOutFaxRoot(Root(), kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH), &error)) << error;
    if (storeAccount_) {
      ASSERT_NO_FATAL_FAILURE(StoreAccount());
    }
    CAppCore writer;
    writer.BuildPaths();
    ASSERT_TRUE(writer.SetLastDate(Date(3, 0, 0)));
    {
      std::lock_guard<std::mutex> lock(g_hold.m);
      g_hold.at.clear();
      g_hold.held = g_hold.released = false;
    }
    SetCyclePointHook(&HoldAtPoint);
    // Slow enough that the cycle which queues a job does not see it sent.
    ASSERT_TRUE(KdwEnvWriteString("Engine", "SendDelayMs", "3000"));
    ASSERT_TRUE(KdwEnvWriteString("Engine", "PollMs", "50"));
    fakeEngine_.reset();  // the real one runs here
    ASSERT_EQ(EnsureFaxEngine(""), 1);
    engine_ = true;
  }

  void TearDown() override {
    ReleaseHold();
    MainWindowTest::TearDown();  // after the running cycle
    SetCyclePointHook(nullptr);
    if (!engine_) return;
    QuitEngine();
    // Whatever of it did not go when asked goes now: no engine outlives its test.
    kdwtest::KillProgramsRunning(Native("faxserver/program/KDWFAX32.EXE"));
  }

  static void QuitEngine() {
    const std::string exe = Sys("faxserver/program/KDWFAX32.EXE");
    char cmd[] = "KDWFAX32.EXE /quit";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(exe.c_str(), cmd, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                               nullptr, &pi));
    EXPECT_TRUE(Road::Eventually([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(Road::Eventually([] { return FindWindowA(kFaxEngineWindowClass, nullptr) == nullptr; }));
  }

  // A fax TIFF from this sender dropped into the engine's incoming folder,
  // received at 03:mm:10 on the test clock's day; waits until the engine has it.
  static void DropFax(const std::string& sender, int pages, int minute = 2) {
    const size_t before = Road::History().size();
    const std::string staged = Native("staged.tif");
    WriteFaxFile(staged, pages);
    SYSTEMTIME at{2024, 1, 2, 2, 3, static_cast<WORD>(minute), 10, 0};
    const std::int64_t ms = win::LocalToEpochMs(at);
    const timespec times[2] = {{ms / 1000, 0}, {ms / 1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, staged.c_str(), times, 0), 0);
    fs::rename(staged, Native("faxserver/incoming/" + sender + ".tif"));
    ASSERT_TRUE(Road::Eventually([&] { return Road::History().size() == before + 1; }));
  }

  // Starts the program with the account verified by its start-up check.
  void StartVerified() {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(ui::PumpUntil([] { return g_bAccountVerified.load(); }, 20000));
    ASSERT_EQ(app_->m_nStartDelay, 10);
    ASSERT_EQ(Frame()->Scheduler()->SecondsToCycle(), 1);
  }

  // One tick; whether it started a cycle's worker (the tick stores the view
  // for the worker just before it starts one).
  bool TickStartsCycle() {
    g_pView = nullptr;
    Advance(1000);
    return g_pView.load() != nullptr;
  }

  static bool CycleEnds() { return ui::PumpUntil([] { return !CycleRunning(); }, 60000); }

  // The cloud copy of a request: its Contents.tsv fields.
  static std::vector<std::string> CloudRequest(const std::string& folder) {
    Table t = ReadTable(Road::CloudFolder("Outbox") + "/" + folder + "/Contents.tsv");
    return t.empty() ? std::vector<std::string>{} : t[0];
  }

  std::vector<std::string> Actions(int kind) const {
    std::vector<std::string> out;
    for (const ActionRecord& r : app_->ActionRecords())
      if (r.nAction == kind) out.push_back(r.strText);
    return out;
  }

  bool engine_ = false;
  bool storeAccount_ = true;  // false: a first start, the account made in the wizard
};

TEST_F(RoadWindowTest, TheWindowsTickRunsTheRoadAfterTheStartDelayAndEverySixtyTicks) {
  ASSERT_NO_FATAL_FAILURE(DropFax("sender", 2));
  const std::string request = Road::LeaveRequest("0312345678", "recipient", 1);
  ASSERT_FALSE(request.empty());
  ASSERT_NO_FATAL_FAILURE(StartVerified());

  // Ten ticks of start delay, then the first cycle on the eleventh.
  for (int tick = 1; tick <= 10; ++tick) ASSERT_FALSE(TickStartsCycle()) << tick;
  const DWORD firstStart = GetTickCount() + 1000;
  ASSERT_TRUE(TickStartsCycle());
  ASSERT_TRUE(CycleEnds());

  // The fax is in the cloud's Inbox with its pages and a push; the request is
  // a job in the fax server's queue and says so in the cloud.
  const std::vector<std::string> items = Road::Items(Road::CloudFolder("Inbox"));
  ASSERT_EQ(items.size(), 1u);
  const std::string item = Road::CloudFolder("Inbox") + "/" + items[0];
  EXPECT_GT(fs::file_size(item + "/Image000.jpg"), 0u);
  EXPECT_GT(fs::file_size(item + "/Image001.jpg"), 0u);
  EXPECT_EQ(ReadTable(item + "/Contents.tsv")[0][0], "sender");
  EXPECT_EQ(Road::Pushes(), 1u);
  std::string out;
  ASSERT_EQ(Road::Client({"inbox"}, &out), 0) << out;
  EXPECT_NE(out.find(": 1 item(s)\n" + items[0] + "\n"), std::string::npos) << out;
  EXPECT_EQ(Actions(ACTION_FAX_DELIVERED), std::vector<std::string>{items[0]});
  ASSERT_EQ(CloudRequest(request).size(), 7u);
  EXPECT_EQ(CloudRequest(request)[4], "1");
  EXPECT_EQ(Actions(ACTION_SEND_REQUEST), std::vector<std::string>{"0312345678"});

  // The engine sends it; the next cycle comes when the scheduler's count runs
  // out, at least 60 s after the first on the clock, and brings the result back.
  ASSERT_TRUE(Road::Eventually([] { return Road::SendQueue().empty(); }));
  const int left = Frame()->Scheduler()->SecondsToCycle();
  ASSERT_GT(left, 1);
  for (int tick = 1; tick < left; ++tick) ASSERT_FALSE(TickStartsCycle()) << tick << " of " << left;
  const DWORD secondStart = GetTickCount() + 1000;
  ASSERT_TRUE(TickStartsCycle());
  EXPECT_GE(secondStart - firstStart, 60000u);
  ASSERT_TRUE(CycleEnds());

  const std::vector<std::string> answered = CloudRequest(request);
  ASSERT_EQ(answered.size(), 7u);
  EXPECT_EQ(answered[4], "2");
  EXPECT_EQ(answered[5], "0");
  ASSERT_EQ(Road::Client({"outbox"}, &out), 0) << out;
  EXPECT_NE(out.find("result:     0 at " + answered[6]), std::string::npos) << out;
  EXPECT_EQ(Actions(ACTION_SEND_DONE), std::vector<std::string>{"0312345678"});
  ASSERT_EQ(Road::History().size(), 2u);  // the reception and the sent job
  EXPECT_TRUE(fs::is_empty(Native("faxserver/result")));
  // Delivered once: the Inbox and the pushes are as they were.
  EXPECT_EQ(Road::Items(Road::CloudFolder("Inbox")), items);
  EXPECT_EQ(Road::Pushes(), 1u);
}

TEST_F(RoadWindowTest, WhileTheCycleRunsTheCommandsAreGreyedAndACloseForGoodWaitsForIt) {
  WriteActionIndex({"\"0\",\"202401020304\",\"0\",\"0312345678\""});
  ASSERT_NO_FATAL_FAILURE(DropFax("sender", 1));
  {
    std::lock_guard<std::mutex> lock(g_hold.m);
    g_hold.at = "reception-saved";
  }
  ASSERT_NO_FATAL_FAILURE(StartVerified());
  CMainFrame* frame = Frame();
  HWND hwnd = frame->m_hWnd;
  View()->m_actionList.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  Ticks(11);
  ASSERT_TRUE(ui::PumpUntil(&Held, 30000));
  ASSERT_TRUE(CycleRunning());

  for (UINT id : {ID_CRV_SETTINGS, ID_DELETE_LOG, ID_SELECT_ALL_MENU}) EXPECT_FALSE(MenuEnabled(id)) << id;
  EXPECT_FALSE(frame->m_wndToolBar.IsButtonEnabled(ID_SERVER_START));
  EXPECT_FALSE(frame->m_wndToolBar.IsButtonEnabled(ID_SERVER_STOP));
  for (UINT id : {ID_EVENT_LOG, ID_EXIT_MANAGER}) EXPECT_TRUE(MenuEnabled(id)) << id;
  frame->OnServerStop();
  EXPECT_TRUE(app_->m_bRunning);

  // The exit question answered OK: the window stays until the cycle has ended.
  MenuCommand(ID_EXIT_MANAGER);
  EXPECT_TRUE(g_bClosing);
  Ticks(3);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(CycleRunning());

  // Released, the cycle runs to its end with the clock still (however slow the
  // machine); the window's next look after it closes.
  ReleaseHold();
  ASSERT_TRUE(CycleEnds());
  Advance(kCloseWaitMs);
  ASSERT_TRUE(ui::PumpUntil([] { return AfxGetMainWnd() == nullptr; }));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(CycleRunning());
  // The cycle ran to its end before the close: the fax is delivered and told,
  // the folders are closed.
  const std::vector<std::string> items = Road::Items(Road::CloudFolder("Inbox"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Road::Pushes(), 1u);
  EXPECT_FALSE(g_bSyncFoldersOpen);
  EXPECT_NE(ActionIndex().find("\"2\",\"" + items[0] + "\""), std::string::npos) << ActionIndex();
}

TEST_F(RoadWindowTest, AFailureMadeOnPurposeShowsInTheEventLogWithItsText) {
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("cloud/settings.ini"), "[Result]\nPushNotification=0x80004005\n"));
  ASSERT_NO_FATAL_FAILURE(DropFax("sender", 1));
  ASSERT_NO_FATAL_FAILURE(StartVerified());
  Ticks(10);
  ASSERT_TRUE(TickStartsCycle());
  ASSERT_TRUE(CycleEnds());
  const std::string log = kdwtest::ReadFileBytes(Native("faxserver/data/KDWCRV.LOG"));
  EXPECT_NE(log.find("[ モバイルデバイスにプッシュ通知 ] 失敗しました。HRESULT[ 80004005 ]"), std::string::npos) << log;
  // The fax is delivered all the same.
  EXPECT_EQ(Road::Items(Road::CloudFolder("Inbox")).size(), 1u);
  EXPECT_EQ(Road::Pushes(), 0u);
}

// The whole program on the stand-ins: a first start without an account, the
// wizard registering a group and logging in, then the road both ways and a
// failure made on purpose in the event log.
class EndToEndTest : public RoadWindowTest {
 protected:
  EndToEndTest() { storeAccount_ = false; }
};

TEST_F(EndToEndTest, FirstStartWizardRoadAndAFailureInTheEventLog) {
  using Kind = ui::ModalEvent::Kind;
  size_t progressSeen = 0;
  HWND lastProgress = nullptr;
  std::vector<UINT> wizard;
  Answer([&](const ui::ModalEvent& e) -> int {
    if (e.kind == Kind::MessageBox) return IDOK;
    if (e.kind != Kind::Dialog) return 0;
    if (e.templateId == 149 || e.templateId == 156 || e.templateId == 158) {
      ++progressSeen;
      lastProgress = e.dialog->m_hWnd;
      return 0;  // it runs its request and ends itself
    }
    wizard.push_back(e.templateId);
    switch (e.templateId) {
      case 147:  // the entry chooser: "初めてご利用の方(&F)"
        ui::testing::Click(e.dialog->GetDlgItem(1021));
        return 0;
      case 145:  // the group registration
        e.dialog->SetDlgItemText(1031, "owner@example.jp");
        e.dialog->SetDlgItemText(1032, kGroup);
        e.dialog->SetDlgItemText(1011, kGroupPassword);
        ui::testing::Click(e.dialog->GetDlgItem(1012));
        return 0;
      case 138: {  // the login: it logs in, lists the clients and logs out as it opens
        cloud::Device device;
        EXPECT_EQ(cloud::AddDevice(kGroup, win::Cp932ToUtf8("スマートフォン"), &device), S_OK);
        EXPECT_TRUE(ui::PumpUntil([&] { return progressSeen >= 3 && !IsWindow(lastProgress); }, 30000));
        auto* login = static_cast<CLoginDlg*>(e.dialog);
        if (login->m_chkAutoLogin.GetCheck() != BST_CHECKED) ui::testing::Click(&login->m_chkAutoLogin);
        ui::testing::Click(login->GetDlgItem(1008));
        return 0;
      }
      default: return IDCANCEL;
    }
  });
  ASSERT_NO_FATAL_FAILURE(DropFax("sender", 2));
  ASSERT_TRUE(Start({}, true));
  ASSERT_TRUE(ui::PumpUntil([] { return g_bAccountVerified.load() && !g_bInSettings && !g_syncRequest.Busy(); },
                            60000));
  EXPECT_EQ(wizard, (std::vector<UINT>{147, 145, 138}));
  EXPECT_EQ(cloud::CheckCredentials(kGroup, kGroupPassword), S_OK);

  // The road: the fax to the Inbox, a request left by the phone sent and answered.
  const std::string request = Road::LeaveRequest("0312345678", "recipient", 1);
  ASSERT_FALSE(request.empty());
  ASSERT_TRUE(ui::PumpUntil(
      [&] {
        if (!CycleRunning()) Advance(1000);
        return CloudRequest(request).size() == 7u && CloudRequest(request)[4] == "2";
      },
      120000));
  ASSERT_TRUE(CycleEnds());
  EXPECT_EQ(CloudRequest(request)[5], "0");
  const std::vector<std::string> items = Road::Items(Road::CloudFolder("Inbox"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Road::Pushes(), 1u);
  EXPECT_EQ(Actions(ACTION_SEND_DONE), std::vector<std::string>{"0312345678"});

  // A failure made on purpose: the push of the next fax fails and says so.
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("cloud/settings.ini"), "[Result]\nPushNotification=0x80004005\n"));
  ASSERT_NO_FATAL_FAILURE(DropFax("second", 1, 5));
  ASSERT_TRUE(ui::PumpUntil(
      [&] {
        if (!CycleRunning()) Advance(1000);
        return Road::Items(Road::CloudFolder("Inbox")).size() == 2u && !CycleRunning();
      },
      120000));
  const std::string log = kdwtest::ReadFileBytes(Native("faxserver/data/KDWCRV.LOG"));
  EXPECT_NE(log.find("[ モバイルデバイスにプッシュ通知 ] 失敗しました。HRESULT[ 80004005 ]"), std::string::npos) << log;
  EXPECT_EQ(Road::Pushes(), 1u);
}

}  // namespace
}  // namespace apptest
