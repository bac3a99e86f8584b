// The settings wizard in the program's main window, against the cloud stand-in:
// the first start, registration and login, the way out without an account, the
// server function and the sync folders around it, the steps of its loop, a
// start-up check still under way, and a close for good while it shows.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/sync_request.h"
#include "dialogs/login_dlg.h"
#include "dialogs/logic/settings_step.h"
#include "neighbours/cloud/store.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/message_loop.h"
#include "platform/win/profile.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {
namespace {

using Kind = ui::ModalEvent::Kind;

constexpr UINT kChooser = 147, kLogin = 138, kRegist = 145, kProxy = 142;

bool IsProgress(UINT id) { return id == 149 || id == 156 || id == 158; }

class WizardTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Answer([this](const ui::ModalEvent& e) { return OnModal(e); });
  }

  // What a wizard dialog does when it shows: its answer (0 leaves it running).
  std::map<UINT, std::function<int(CDialog*)>> onDialog;

  // The wizard's own dialogs shown so far, in order (progress dialogs left out).
  std::vector<UINT> WizardDialogs() const {
    std::vector<UINT> ids;
    for (const auto& s : Shown(Kind::Dialog))
      if (!IsProgress(s.templateId)) ids.push_back(s.templateId);
    return ids;
  }

  // A stored account that has logged in once: the wizard opens at the login dialog.
  void ReadyAccount() {
    ASSERT_NO_FATAL_FAILURE(StoreAccount());
    ASSERT_TRUE(WritePrivateProfileStringA("CRV", "FirstLogin", "1", Sys("faxserver/settings/KDWENV.INI").c_str()));
  }
  // Starts with a ready account and waits for the start-up check.
  void StartVerified() {
    ASSERT_NO_FATAL_FAILURE(ReadyAccount());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(ui::PumpUntil([] { return g_bAccountVerified.load() && !g_syncRequest.Busy(); }, 20000));
  }

  // With a stored group ID and password the login dialog logs in, lists the
  // clients and logs out through three progress dialogs as it opens: this
  // waits, from its hook, until the last of them has gone.
  bool WaitForLoginOpening() {
    const size_t before = progressSeen_;
    return ui::PumpUntil([&] { return progressSeen_ >= before + 3 && !IsWindow(lastProgress_); }, 30000);
  }
  // Sets automatic login as asked and presses "ログイン"; returns once its login (if any) has completed.
  static void PressLogin(CDialog* dlg, bool autoLogin) {
    auto* login = static_cast<CLoginDlg*>(dlg);
    if ((login->m_chkAutoLogin.GetCheck() == BST_CHECKED) != autoLogin) ui::testing::Click(&login->m_chkAutoLogin);
    ui::testing::Click(login->GetDlgItem(1008));
    EXPECT_TRUE(ui::PumpUntil([&] { return !login->RequestPending(); }, 30000));
    win::PumpPending();  // what its completion posted
  }
  // A new record of what is shown, and no dialog handlers, for the next case of a table.
  void NextCase() {
    End();
    onDialog.clear();
    script_.reset();  // first: it puts back the hook it replaced
    script_ = std::make_unique<ui::testing::ModalScript>([this](const ui::ModalEvent& e) { return answer_(e); });
    progressSeen_ = 0;
    lastProgress_ = nullptr;
    ASSERT_NO_FATAL_FAILURE(FreshRoot());
  }

  // Waits until the main window has gone (the program's end).
  static bool Ended() { return ui::PumpUntil([] { return AfxGetMainWnd() == nullptr; }, 20000); }

  CAppCore& Core() { return *app_; }
  std::string IniValue(const char* section, const char* key) {
    char value[64] = {};
    GetPrivateProfileStringA(section, key, "", value, sizeof value, Core().m_szIniPath);
    return value;
  }
  static std::string FirstLogin() {
    char value[8] = {};
    GetPrivateProfileStringA("CRV", "FirstLogin", "", value, sizeof value, Sys("faxserver/settings/KDWENV.INI").c_str());
    return value;
  }

 private:
  int OnModal(const ui::ModalEvent& e) {
    if (e.kind == Kind::MessageBox) return IDOK;
    if (e.kind != Kind::Dialog) return 0;
    if (IsProgress(e.templateId)) {
      ++progressSeen_;
      lastProgress_ = e.dialog->m_hWnd;
      return 0;  // it runs its request and ends itself
    }
    if (auto it = onDialog.find(e.templateId); it != onDialog.end()) return it->second(e.dialog);
    return IDCANCEL;
  }
  size_t progressSeen_ = 0;
  HWND lastProgress_ = nullptr;
};

TEST_F(WizardTest, AFirstStartWithoutSettingsOpensTheChooserAndClosingItEndsWithoutAQuestion) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"/SETCRV"}}) {
    SCOPED_TRACE(args.empty() ? "plain" : args[0]);
    ASSERT_NO_FATAL_FAILURE(NextCase());
    {
      CAppCore probe;
      probe.BuildPaths();
      ASSERT_FALSE(PathFileExistsA(probe.m_szIniPath));
    }
    std::string autoLoginShown;
    bool inSettings = false, tickOff = false;
    onDialog[kChooser] = [&](CDialog*) {
      autoLoginShown = IniValue("Cloud", "AutoLogin");
      inSettings = g_bInSettings;
      tickOff = !Core().m_bTickEnabled && !Core().m_bRunning;
      return IDCANCEL;  // the close box: no choice
    };
    ASSERT_TRUE(Start(args, true));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(WizardDialogs(), std::vector<UINT>{kChooser});
    EXPECT_EQ(Shown(Kind::Dialog)[0].owner, nullptr);  // the chooser has no parent
    EXPECT_EQ(autoLoginShown, "1");  // the empty account was saved with automatic login before it showed
    EXPECT_EQ(IniValue("Cloud", "GroupID"), "");
    EXPECT_TRUE(inSettings);
    EXPECT_TRUE(tickOff);
    EXPECT_TRUE(Shown(Kind::MessageBox).empty());
    EXPECT_FALSE(g_bAccountVerified);
    End();
  }
}

TEST_F(WizardTest, FirstUseRegistersAGroupThenTheLoginWithAutomaticLoginEndsWithTheAccountVerified) {
  std::string deviceId;
  onDialog[kChooser] = [](CDialog* dlg) {
    ui::testing::Click(dlg->GetDlgItem(1021));  // "初めてご利用の方(&F)"
    return 0;
  };
  onDialog[kRegist] = [](CDialog* dlg) {
    dlg->SetDlgItemText(1031, "new@example.jp");
    dlg->SetDlgItemText(1032, "group777");
    dlg->SetDlgItemText(1011, "secret77");
    ui::testing::Click(dlg->GetDlgItem(1012));
    return 0;  // it ends itself once the registration is saved
  };
  onDialog[kLogin] = [&](CDialog* dlg) {
    cloud::Device device;
    EXPECT_EQ(cloud::AddDevice("group777", win::Cp932ToUtf8("スマートフォン"), &device), S_OK);
    EXPECT_TRUE(WaitForLoginOpening());
    PressLogin(dlg, true);
    return 0;
  };
  ASSERT_TRUE(Start({}, true));
  ASSERT_TRUE(app_->m_bRunning);
  ASSERT_TRUE(ui::PumpUntil([&] { return WizardDialogs().size() == 3 && !g_bInSettings; }, 60000));
  CMainFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(WizardDialogs(), (std::vector<UINT>{kChooser, kRegist, kLogin}));
  for (const auto& shown : Shown(Kind::Dialog))
    if (shown.templateId == kLogin || shown.templateId == kRegist) {
      EXPECT_EQ(shown.owner, frame->m_hWnd);
    }
  EXPECT_EQ(cloud::CheckCredentials("group777", "secret77"), S_OK);
  EXPECT_EQ(IniValue("Cloud", "GroupID"), "group777");
  EXPECT_EQ(IniValue("Cloud", "AutoLogin"), "1");
  EXPECT_EQ(FirstLogin(), "1");
  // Verified, the Outbox due at the next cycle, the server function on again, the tick on.
  EXPECT_TRUE(g_bAccountVerified);
  EXPECT_EQ(g_dwLastOutboxTick.load(), 0xFFFFFFFFu);
  EXPECT_TRUE(app_->m_bRunning);
  EXPECT_TRUE(app_->m_bTickEnabled);
  EXPECT_EQ(View()->m_guide.GuideText(), "稼動 ( 監視中 )");
  EXPECT_EQ(frame->Bridge().Notify()->Window(), frame->m_hWnd);
  // The client list shows the devices the login dialog fetched.
  ASSERT_EQ(View()->m_clientList.GetItemCount(), 1);
  EXPECT_EQ(ui::testing::ShownListText(View()->m_clientList, 0, 1), "スマートフォン");
}

TEST_F(WizardTest, TheServerFunctionEndsAsItWasAndOpenFoldersAreClosedBeforeTheFirstDialog) {
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "on" : "off");
    ASSERT_NO_FATAL_FAILURE(NextCase());
    ASSERT_NO_FATAL_FAILURE(StartVerified());
    CMainFrame* frame = Frame();
    ASSERT_TRUE(g_syncRequest.Send(frame->m_hWnd, REQ_OPEN_FOLDERS));
    ASSERT_TRUE(g_bSyncFoldersOpen);
    if (!running) frame->OnServerStop();
    g_bAccountVerified = false;
    g_dwLastOutboxTick = 5;
    bool foldersOpen = true, runningShown = true;
    onDialog[kLogin] = [&](CDialog* dlg) {
      foldersOpen = g_bSyncFoldersOpen;
      runningShown = app_->m_bRunning;
      EXPECT_EQ(View()->m_guide.GuideText(), "停止");
      EXPECT_TRUE(WaitForLoginOpening());
      PressLogin(dlg, true);
      return 0;
    };
    MenuCommand(ID_CRV_SETTINGS);
    EXPECT_EQ(WizardDialogs(), std::vector<UINT>{kLogin});  // no chooser: the account is ready
    EXPECT_FALSE(foldersOpen);
    EXPECT_FALSE(runningShown);
    EXPECT_EQ(app_->m_bRunning, running);
    EXPECT_EQ(View()->m_guide.GuideText(), running ? "稼動 ( 監視中 )" : "停止");
    EXPECT_TRUE(g_bAccountVerified);
    EXPECT_EQ(g_dwLastOutboxTick.load(), 0xFFFFFFFFu);
    EXPECT_FALSE(g_bInSettings);
    EXPECT_TRUE(app_->m_bTickEnabled);
    End();
  }
}

TEST_F(WizardTest, TheLoginWithAutomaticLoginOffSavesItAndEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(StartVerified());
  onDialog[kLogin] = [&](CDialog* dlg) {
    EXPECT_TRUE(WaitForLoginOpening());
    PressLogin(dlg, false);  // "ログアウト"
    return 0;
  };
  Frame()->OnCrvSettings();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(WizardDialogs(), std::vector<UINT>{kLogin});
  EXPECT_EQ(IniValue("Cloud", "AutoLogin"), "0");
  EXPECT_TRUE(Shown(Kind::MessageBox).empty());
  EXPECT_TRUE(g_bInSettings);  // the ticks stay idle until the end
}

TEST_F(WizardTest, NothingHappensWhileACycleRunsAndTheSameCommandOpensTheWizardAfterIt) {
  ASSERT_TRUE(Start());
  SetCycleRunning(true);
  MenuCommand(ID_CRV_SETTINGS);
  Frame()->OnCrvSettings();
  EXPECT_TRUE(WizardDialogs().empty());
  EXPECT_FALSE(g_bInSettings);
  EXPECT_TRUE(app_->m_bRunning);
  SetCycleRunning(false);
  MenuCommand(ID_CRV_SETTINGS);
  EXPECT_EQ(WizardDialogs(), std::vector<UINT>{kChooser});
  EXPECT_TRUE(Ended());
}

// The account stays ready, so each of these ends with it verified.
TEST_F(WizardTest, TheProxyStepLeadsBackToTheLoginAndAnUnknownStepEndsTheLoop) {
  struct Case {
    int step;
    std::vector<UINT> dialogs;
  } cases[] = {{StepProxy, {kLogin, kProxy, kLogin}}, {2, {kLogin}}, {4, {kLogin}}, {7, {kLogin}}, {-1, {kLogin}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ASSERT_NO_FATAL_FAILURE(NextCase());
    ASSERT_NO_FATAL_FAILURE(StartVerified());
    int shown = 0;
    onDialog[kLogin] = [&](CDialog* dlg) {
      // The first login dialog leaves the step of the case, a second one is closed.
      if (shown++ == 0) static_cast<CLoginDlg*>(dlg)->m_nNextStep = c.step;
      return IDCANCEL;
    };
    g_bAccountVerified = false;
    Frame()->OnCrvSettings();
    EXPECT_EQ(WizardDialogs(), c.dialogs);
    EXPECT_FALSE(g_bInSettings);
    EXPECT_TRUE(g_bAccountVerified);
    End();
  }
}

TEST_F(WizardTest, AStartUpCheckUnderWayIsAwaitedBeforeTheFirstDialog) {
  struct Case {
    const char* behave;
    UINT firstDialog;
    bool verified;
  } cases[] = {
      // Its success records the first login: the account is ready, no chooser,
      // and closing the login dialog leaves it verified.
      {"[Mode]\nLogin=delay\nDelayMs=3000\n", kLogin, true},
      // Its failure asks for the wizard again: the open one is brought forward,
      // not a second one; closing the chooser ends the program.
      {"[Mode]\nLogin=delay\nDelayMs=3000\n[Result]\nLogin=0x80004005\n", kChooser, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behave);
    ASSERT_NO_FATAL_FAILURE(NextCase());
    ASSERT_NO_FATAL_FAILURE(StoreAccount());  // no first login yet
    ASSERT_TRUE(kdwtest::WriteFileBytes(Native("cloud/settings.ini"), c.behave));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(ui::PumpUntil([] { return g_syncRequest.Pending(); }));
    bool busyShown = true, verifiedShown = !c.verified;
    auto first = [&](CDialog*) {
      busyShown = g_syncRequest.Busy();
      verifiedShown = g_bAccountVerified;
      return IDCANCEL;
    };
    onDialog[kLogin] = first;
    onDialog[kChooser] = first;
    // The stand-in's delay runs on the test clock.
    std::atomic<bool> done{false};
    std::thread clock([&] {
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        win::testclock::Advance(250);
      }
    });
    Frame()->OnCrvSettings();
    done = true;
    clock.join();
    if (c.verified) {
      EXPECT_FALSE(g_bInSettings);
    } else {
      EXPECT_TRUE(Ended());
    }
    win::PumpPending();
    EXPECT_EQ(WizardDialogs(), std::vector<UINT>{c.firstDialog});
    EXPECT_FALSE(busyShown);
    EXPECT_EQ(verifiedShown, c.verified);
    End();
  }
}

TEST_F(WizardTest, AnExitAskedForWhileTheWizardShowsEndsItAndThenTheProgram) {
  for (bool account : {false, true}) {
    SCOPED_TRACE(account ? "login dialog" : "chooser");
    ASSERT_NO_FATAL_FAILURE(NextCase());
    auto exit = [&](CDialog*) {
      if (account) {
        EXPECT_TRUE(WaitForLoginOpening());
      }
      PostMessageA(Frame()->m_hWnd, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0);
      return 0;  // the dialog runs on until the exit arrives
    };
    onDialog[kChooser] = exit;
    onDialog[kLogin] = exit;
    if (account) {
      ASSERT_NO_FATAL_FAILURE(StartVerified());
      Frame()->OnCrvSettings();
    } else {
      ASSERT_TRUE(Start({}, true));
    }
    ASSERT_TRUE(Ended());
    EXPECT_EQ(WizardDialogs(), std::vector<UINT>{account ? kLogin : kChooser});
    EXPECT_TRUE(Shown(Kind::MessageBox).empty());
    End();
  }
}

}  // namespace
}  // namespace apptest
