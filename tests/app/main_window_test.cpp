// The main window under Xvfb: creation and its choice between the start-up
// check and the wizard, hiding into the tray, the exit question and closing
// after a running cycle, the commands' states, the server function and help.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/sync_cycle.h"
#include "app/engine/sync_request.h"
#include "app/openers.h"
#include "platform/ui/afx.h"
#include "platform/win/message_loop.h"
#include "platform/win/synch.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExitQuestion =
    "Keldora Cirrovaマネージャを終了してよろしいですか？\n\nCirrovaを使用するには、\n"
    "「Keldora Cirrovaマネージャ」の起動が必要です。";

using Kind = ui::ModalEvent::Kind;

TEST_F(MainWindowTest, CreationBuildsTheWindowItsBarsTrayIconAndTimers) {
  WriteActionIndex({"\"0\",\"202401020304\",\"0\",\"0312345678\"", "\"0\",\"202401020305\",\"1\",\"0312345678\""});
  fs::remove_all(Native("faxserver/result"));
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(FindWindowA("CLS_CRV_ofKD16", nullptr), frame->m_hWnd);
  CString caption;
  frame->GetWindowText(caption);
  EXPECT_EQ(caption, "Keldora Cirrovaマネージャ");
  EXPECT_EQ(frame->GetStyle() & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_FALSE(frame->m_bExitOnClose);
  EXPECT_EQ(frame->m_wndToolBar.GetCount(), 2);
  EXPECT_EQ(frame->m_wndToolBar.GetItemID(0), ID_SERVER_START);
  EXPECT_EQ(frame->m_wndToolBar.GetItemID(1), ID_SERVER_STOP);
  EXPECT_EQ(frame->m_wndStatusBar.GetCount(), 1);
  EXPECT_EQ(frame->m_wndStatusBar.GetPaneText(0), "動作記録件数     2 件");
  EXPECT_TRUE(frame->m_trayIcon.IconShown());
  EXPECT_EQ(ui::testing::TrayTip(frame->m_hWnd, IDR_TRAY), "Keldora Cirrovaマネージャ");
  EXPECT_NE(g_hCycleMutex.load(), nullptr);
  EXPECT_EQ(app_->m_nStartDelay, 10);
  EXPECT_TRUE(fs::is_directory(Native("faxserver/result")));
  EXPECT_TRUE(g_bComReady);
  EXPECT_EQ(g_hMainWnd.load(), frame->m_hWnd);
  // The view switched the server function and the tick on; the first tick names the state.
  EXPECT_TRUE(app_->m_bRunning);
  EXPECT_TRUE(app_->m_bTickEnabled);
  EXPECT_EQ(View()->m_guide.GuideText(), "");
  Ticks(1);
  EXPECT_TRUE(frame->Scheduler()->FirstTickDone());
  EXPECT_EQ(View()->m_guide.GuideText(), "稼動 ( 監視中 )");
  EXPECT_EQ(View()->m_guide.TextColour(), RGB(0, 0, 255));
}

TEST_F(MainWindowTest, CreationStartsAMissingFaxEngineAndWaitsForItsEventAtMostTenSeconds) {
  fakeEngine_.reset();
  // An engine that starts but never says it is ready.
  const std::string engine = Native("faxserver/program/KDWFAX32.EXE");
  const std::string marker = Native("engine started");
  std::ofstream(engine) << "#!/bin/sh\ntouch '" << marker << "'\n";
  chmod(engine.c_str(), 0755);
  for (bool running : {true, false}) {
    fs::remove(marker);
    HWND present = running ? CreateWindowTargetA("CLS_FAX32_ofKD16", "KDWFAX32", nullptr, nullptr) : nullptr;
    std::atomic<bool> done{false};
    std::thread clock([&] {
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        win::testclock::Advance(500);
      }
    });
    const DWORD before = GetTickCount();
    const BOOL ok = Start();
    const DWORD waited = GetTickCount() - before;
    done = true;
    clock.join();
    EXPECT_TRUE(ok);
    if (present) {
      DestroyWindow(present);
      EXPECT_FALSE(fs::exists(marker));  // a running engine is not started again
    } else {
      EXPECT_GE(waited, 10000u);  // the whole wait, on the test clock
      EXPECT_TRUE(ui::PumpUntil([&] { return fs::exists(marker); }));
    }
  }
  fs::remove(engine);
}

// Without the engine nothing is sent or received: said once in the event log,
// and on the status line until the engine runs.
TEST_F(MainWindowTest, AMissingFaxEngineIsSaidOnceAndShownOnTheStatusLineUntilItRuns) {
  fakeEngine_.reset();
  ASSERT_TRUE(Start());
  Ticks(1);
  EXPECT_EQ(View()->m_guide.GuideText(), "稼動 ( 監視中 : FAXエンジンがありません )");
  Ticks(14);  // the first cycle and the scheduler's look for the engine two ticks later
  auto events = [] {
    const std::string log = kdwtest::ReadFileBytes(Native("faxserver/data/KDWCRV.LOG"));
    int n = 0;
    for (size_t at = log.find("FAXエンジンが見つかりません。FILE[ "); at != std::string::npos;
         at = log.find("FAXエンジンが見つかりません。FILE[ ", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(events(), 1);
  // The engine is back while a cycle holds the status line (its worker waits
  // for the cycle's turn when the engine is looked for): the first tick after
  // the cycle shows it.
  fakeEngine_ = std::make_unique<FaxEngineWindow>();
  ASSERT_TRUE(ui::PumpUntil([] { return !CycleRunning(); }));  // the first cycle's worker has let the turn go
  ASSERT_EQ(WaitForSingleObject(g_hCycleMutex.load(), 0), WAIT_OBJECT_0);
  Ticks(60);
  EXPECT_TRUE(CycleRunning());
  EXPECT_EQ(View()->m_guide.GuideText(), "稼動 ( 監視中 : FAXエンジンがありません )");
  ReleaseMutex(g_hCycleMutex.load());
  ASSERT_TRUE(ui::PumpUntil([] { return !CycleRunning(); }));
  Ticks(1);
  EXPECT_EQ(View()->m_guide.GuideText(), "稼動 ( 監視中 )");
  // Gone again, with the cycle's worker (it has no account) over or not by the check.
  fakeEngine_.reset();
  Ticks(60);
  ASSERT_TRUE(ui::PumpUntil([] { return !CycleRunning(); }));
  Ticks(1);
  EXPECT_EQ(View()->m_guide.GuideText(), "稼動 ( 監視中 : FAXエンジンがありません )");
  EXPECT_EQ(events(), 1);
}

TEST_F(MainWindowTest, WithoutAnAccountOrWithSetCrvTheWizardIsAskedForElseTheStartUpCheckRuns) {
  // No account: CRVINS_OPEN_SETTINGS is posted (the wizard's own tests run it).
  ASSERT_TRUE(Start());
  EXPECT_TRUE(wizardAsked_);
  EXPECT_FALSE(g_bAccountVerified);

  // An account that logs in automatically: the check runs and the wizard is not asked for.
  ASSERT_NO_FATAL_FAILURE(StoreAccount());
  ASSERT_TRUE(Start());
  EXPECT_FALSE(wizardAsked_);
  EXPECT_TRUE(ui::PumpUntil([] { return g_bAccountVerified.load(); }, 20000));
  win::PumpPending();  // a wizard asked for meanwhile would open now
  EXPECT_TRUE(Shown(Kind::Dialog).empty());

  // SETCRV: hidden, and the wizard instead of the check.
  g_bAccountVerified = false;
  ASSERT_TRUE(Start({"/SETCRV"}));
  EXPECT_FALSE(Frame()->IsWindowVisible());
  EXPECT_TRUE(wizardAsked_);
  EXPECT_FALSE(g_syncRequest.Busy());  // no start-up check on its way
  win::PumpPending();
  EXPECT_FALSE(g_bAccountVerified);
}

TEST_F(MainWindowTest, EveryWayOfClosingTheWindowOnlyHidesItIntoTheTray) {
  ui::SetTrayAvailableForTesting(1);  // a tray to hide into
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  const std::string onHide = Native("faxserver/opgd/ONHIDE.LOG");
  const std::vector<std::function<void()>> closes = {
      [&] { ui::testing::CloseBox(frame); },
      [&] { PostMessageA(frame->m_hWnd, WM_CLOSE, 0, 0); },
      [&] { MenuCommand(ID_CLOSE_WINDOW); },
  };
  int hides = 0;
  for (const auto& close : closes) {
    frame->OnOpenWindow();
    ASSERT_TRUE(frame->IsWindowVisible());
    close();
    EXPECT_TRUE(ui::PumpUntil([&] { return !frame->IsWindowVisible(); })) << hides;
    ++hides;
    EXPECT_EQ(Frame(), frame);
    EXPECT_TRUE(ui::HasTrayIcon(frame->m_hWnd));
    EXPECT_FALSE(g_bClosing);
  }
  // The operation guide hears of each hide.
  std::string log = kdwtest::ReadFileBytes(onHide);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), hides);
  EXPECT_TRUE(Shown(Kind::MessageBox).empty());
  ui::SetTrayAvailableForTesting(-1);
}

TEST_F(MainWindowTest, TheExitQuestionCancelledChangesNothingAndOkDuringACycleClosesWhenItEnds) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  HWND hwnd = frame->m_hWnd;
  Answer([](const ui::ModalEvent&) { return IDCANCEL; });
  MenuCommand(ID_EXIT_MANAGER);
  auto boxes = Shown(Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kExitQuestion);
  EXPECT_EQ(boxes[0].caption, "Keldora  Cirrovaマネージャ");
  EXPECT_EQ(boxes[0].style, MB_OKCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].owner, hwnd);
  EXPECT_FALSE(frame->m_bExitOnClose);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_FALSE(g_bClosing);

  Answer([](const ui::ModalEvent&) { return IDOK; });
  SetCycleRunning(true);
  MenuCommand(ID_EXIT_MANAGER);
  EXPECT_TRUE(g_bClosing);
  // The window waits for the cycle; no close is re-posted meanwhile, and the
  // bridge still runs requests and its watchdog.
  Ticks(5);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_TRUE(g_bComReady);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, hwnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  SetCycleRunning(false);
  Advance(kCloseWaitMs);
  EXPECT_TRUE(ui::PumpUntil([] { return AfxGetMainWnd() == nullptr; }));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(g_bComReady);
  EXPECT_EQ(g_hMainWnd.load(), nullptr);
  EXPECT_FALSE(ui::HasTrayIcon(hwnd));
}

TEST_F(MainWindowTest, AHungRequestOfTheRunningCycleCannotHoldTheExit) {
  ASSERT_NO_FATAL_FAILURE(StoreAccount());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(ui::PumpUntil([] { return g_bAccountVerified.load(); }, 20000));
  HWND hwnd = Frame()->m_hWnd;
  // A logout that never ends, not even when cancelled.
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("cloud/settings.ini"), "[Mode]\nLogout=stuck\n"));
  SetCycleRunning(true);
  std::atomic<bool> ended{false};
  BOOL loggedOut = TRUE;
  std::thread worker([&] {
    loggedOut = SyncLogout();
    SetCycleRunning(false);  // as the cycle's worker does last
    ended = true;
  });
  EXPECT_TRUE(ui::PumpUntil([] { return g_syncRequest.Pending(); }));
  MenuCommand(ID_EXIT_MANAGER);  // answered OK
  EXPECT_TRUE(g_bClosing);
  // The watchdog still runs while the window waits to close: the request ends
  // (cancelled, then given up) and with it the cycle and the wait.
  for (int i = 0; i < 200 && !ended; ++i) Advance(5000);
  // The worker may wake only now; the window's next look after it closes.
  EXPECT_TRUE(ui::PumpUntil([&] { return ended.load(); }, 30000));
  Advance(kCloseWaitMs);
  EXPECT_TRUE(ui::PumpUntil([] { return AfxGetMainWnd() == nullptr; }));
  EXPECT_FALSE(IsWindow(hwnd));
  End();  // should the window not have closed, closing it ends the request
  worker.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(loggedOut);
}

TEST_F(MainWindowTest, ClosingForGoodWithoutACycleEndsAtOnceAndClosesOpenFolders) {
  ASSERT_TRUE(Start());
  HWND hwnd = Frame()->m_hWnd;
  // CRVNOTI_EXIT from another program closes without a question.
  ASSERT_TRUE(PostMessageA(hwnd, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0));
  EXPECT_TRUE(ui::PumpUntil([] { return AfxGetMainWnd() == nullptr; }));
  EXPECT_TRUE(Shown(Kind::MessageBox).empty());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(g_bClosing);
}

TEST_F(MainWindowTest, StateChangingCommandsAreGreyedWhileACycleRuns) {
  WriteActionIndex({"\"0\",\"202401020304\",\"0\",\"0312345678\""});
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  View()->m_actionList.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  for (bool running : {true, false}) {
    SetCycleRunning(running);
    UpdateUi();
    for (UINT id : {ID_CRV_SETTINGS, ID_DELETE_LOG, ID_SELECT_ALL_MENU})
      EXPECT_EQ(MenuEnabled(id), !running) << id << " running " << running;
    for (UINT id : {ID_EVENT_LOG, ID_EXIT_MANAGER, ID_MANUAL}) EXPECT_TRUE(MenuEnabled(id)) << id;
    EXPECT_EQ(frame->m_wndToolBar.IsButtonEnabled(ID_SERVER_START), !running);
    EXPECT_EQ(frame->m_wndToolBar.IsButtonEnabled(ID_SERVER_STOP), !running);
  }
  // Delete needs a selected row.
  View()->m_actionList.SetItemState(0, 0, LVIS_SELECTED);
  EXPECT_FALSE(MenuEnabled(ID_DELETE_LOG));
}

TEST_F(MainWindowTest, StartAndStopSwitchTheServerFunctionAndShowItInTheGuideAndButtons) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  CDialogGuideCtrl& guide = View()->m_guide;
  UpdateUi();
  EXPECT_TRUE(frame->m_wndToolBar.IsButtonChecked(ID_SERVER_START));
  EXPECT_FALSE(frame->m_wndToolBar.IsButtonChecked(ID_SERVER_STOP));

  MenuCommand(ID_SERVER_STOP);
  EXPECT_FALSE(app_->m_bRunning);
  EXPECT_EQ(guide.GuideText(), "停止");
  EXPECT_EQ(guide.TextColour(), GetSysColor(COLOR_GRAYTEXT));
  UpdateUi();
  EXPECT_FALSE(frame->m_wndToolBar.IsButtonChecked(ID_SERVER_START));
  EXPECT_TRUE(frame->m_wndToolBar.IsButtonChecked(ID_SERVER_STOP));

  // During a cycle neither does anything.
  SetCycleRunning(true);
  frame->OnServerStart();
  EXPECT_FALSE(app_->m_bRunning);
  SetCycleRunning(false);

  MenuCommand(ID_SERVER_START);
  EXPECT_TRUE(app_->m_bRunning);
  EXPECT_EQ(guide.GuideText(), "稼動 ( 監視中 )");
  EXPECT_EQ(guide.TextColour(), RGB(0, 0, 255));
  SetCycleRunning(true);
  frame->OnServerStop();
  EXPECT_TRUE(app_->m_bRunning);
}

TEST_F(MainWindowTest, MarkCycleDueAndTheStartUpCountReachTheFrame) {
  ASSERT_TRUE(Start());
  HWND hwnd = Frame()->m_hWnd;
  EXPECT_FALSE(Frame()->Scheduler()->CycleDue());
  g_dwLastOutboxTick = 5;
  ASSERT_TRUE(PostMessageA(hwnd, WM_MAINCTL_ofKD16, MAINCTL_SYNC_NOW, 0));
  EXPECT_TRUE(ui::PumpUntil([&] { return Frame()->Scheduler()->CycleDue(); }));
  EXPECT_EQ(g_dwLastOutboxTick.load(), 0xFFFFFFFFu);
}

// A fake desktop opener that notes its arguments, one per line.
class Opener {
 public:
  explicit Opener(bool present) : path_("PATH", present ? std::optional<std::string>(dir_.path()) : std::nullopt) {
    if (!present) return;
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                      << (dir_ / "args") << "'\n";
    chmod((dir_ / "xdg-open").c_str(), 0755);
  }
  std::string Args() {
    std::string a;
    for (int i = 0; i < 3000 && (a = kdwtest::ReadFileBytes(dir_ / "args")).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return a;
  }

 private:
  kdwtest::TempDir dir_;
  kdwtest::EnvScope path_;
};

TEST_F(MainWindowTest, PagesAndDocumentsOpenAsOneArgumentOrSayWhyNot) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  {
    Opener opener(true);
    const char* address = "https://example.jp/a page?x=\"1\"&y=2";
    EXPECT_EQ(OpenWebPage(address), 1);
    EXPECT_EQ(opener.Args(), std::string(address) + "\n");
  }
  {
    Opener opener(false);  // no opener on this desktop
    EXPECT_EQ(OpenWebPage("https://example.jp/"), 0);
    const std::string manual = Native("faxserver/program/KdwManual.pdf");
    ASSERT_TRUE(kdwtest::WriteFileBytes(manual, "%PDF-1.4\n"));
    frame->OnManual();
  }
  frame->OnHelpChm();
  auto boxes = Shown(Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "ＷＥＢブラウザがインストールされていないため、\r\nページを表示できません。");
  EXPECT_EQ(boxes[0].caption, "Keldora 16 Cirrovaマネージャ");
  EXPECT_EQ(boxes[0].style & MB_TYPEMASK, MB_OK);
  EXPECT_EQ(boxes[1].caption, "Keldora Cirrovaマネージャ");
  EXPECT_EQ(boxes[1].owner, frame->m_hWnd);
  EXPECT_EQ(boxes[1].text.Find("Acrobat Readerがインストールされていないため"), 0);
  EXPECT_EQ(boxes[2].text, CString(("Not Exist Html Help File\n\n   File Path [ " + Sys("faxserver/program") + "\\Kdw32.chm ]").c_str()));
  EXPECT_EQ(boxes[2].caption, "Keldora 16 Cirrovaマネージャ");
}

TEST_F(MainWindowTest, HelpForAControlOpensTheManualExceptForControlNineAndTheWindow) {
  fs::remove(Native("faxserver/program/KdwManual.pdf"));
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  for (int id : {0, -1, 9}) {
    HELPINFO info{};
    info.iCtrlId = id;
    EXPECT_EQ(frame->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
  }
  EXPECT_TRUE(Shown(Kind::MessageBox).empty());
  HELPINFO info{};
  info.iCtrlId = 1004;
  frame->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  auto boxes = Shown(Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);  // no manual in the program folder
  EXPECT_EQ(boxes[0].text, "ファイルを表示できません。");
}

}  // namespace
}  // namespace apptest
