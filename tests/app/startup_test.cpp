// The application object under Xvfb: the start-up gates in their order, the
// command line, a second instance, the About box and help, and the end on
// CRVNOTI_EXIT -- in this process, with the modal hook answering every box, and
// with the program itself as a second process.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/about_dlg.h"
#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/sync_request.h"
#include "app/kdwcrv_app.h"
#include "app/kdwcrv_view.h"
#include "app/main_frame.h"
#include "neighbours/cloud/store.h"
#include "platform/ui/afx.h"
#include "platform/ui/testing.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/message_loop.h"
#include "platform/win/profile.h"
#include "platform/win/synch.h"
#include "platform/win/window.h"
#include "tests/app/engine/engine_fixture.h"
#include "tests/app/wizard_hold.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/built_file.h"

extern char** environ;

namespace apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModemOff =
    "環境設定で、[ＦＡＸモデムを使用する] が設定されていないため、\nKeldora Cirrovaマネージャ を終了します。";

// The program as a second process, with a show command (-1: none).
class Program {
 public:
  explicit Program(int showCommand, std::vector<std::string> args = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "KDW_SHOW_COMMAND=", 17) != 0) env.emplace_back(*e);
    if (showCommand >= 0) env.push_back("KDW_SHOW_COMMAND=" + std::to_string(showCommand));
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(kdwtest::BuiltFile(KDW_CRV_PROGRAM))};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kdwtest::BuiltFile(KDW_CRV_PROGRAM), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0 && !Ended()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  bool Ended() {
    if (ended_) return true;
    if (pid_ <= 0) return true;
    ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return ended_;
  }
  int ExitCode() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

class AppStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot());
    fakeEngine_ = std::make_unique<FaxEngineWindow>();
    script_ = std::make_unique<ui::testing::ModalScript>([](const ui::ModalEvent& e) {
      return e.kind == ui::ModalEvent::Kind::MessageBox ? IDOK : (e.kind == ui::ModalEvent::Kind::Dialog ? IDOK : 0);
    });
  }
  void TearDown() override {
    End();
    script_.reset();
    fakeEngine_.reset();
    ResetFlags();
  }
  // A new application object over the arguments; InitApplication and InitInstance.
  // The wizard a start without a ready account asks for is taken back (wizard_hold.h).
  BOOL Start(std::vector<std::string> args = {}) {
    End();
    app_ = std::make_unique<CKdwCRVApp>();
    app_->SetCommandLineForTesting(std::move(args));
    EXPECT_TRUE(app_->InitApplication());
    BOOL ok = app_->InitInstance();
    wizardAsked_ = ok && Frame() && TakeBackStartWizard(Frame()->m_hWnd);
    if (ok) win::PumpPending();  // what the start posted (the wizard's request is taken back above)

    return ok;
  }
  // The end as the framework makes it: the main window closed, ExitInstance.
  void End() {
    if (!app_) return;
    if (auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) {
      main->m_bExitOnClose = TRUE;  // closing for good, not into the tray
      main->SendMessage(WM_CLOSE);
    }
    app_->ExitInstance();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    app_.reset();
  }
  CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }
  std::vector<ui::testing::Shown> Boxes() const {
    std::vector<ui::testing::Shown> boxes;
    for (const auto& s : script_->shown())
      if (s.kind == ui::ModalEvent::Kind::MessageBox) boxes.push_back(s);
    return boxes;
  }
  static bool MutexExists(const char* name) {
    HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    if (h) CloseHandle(h);
    return h != nullptr;
  }
  static void SetFaxSetting(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, Sys("faxserver/settings/KDWENV.INI").c_str()));
  }

  std::unique_ptr<CKdwCRVApp> app_;
  std::unique_ptr<ui::testing::ModalScript> script_;
  std::unique_ptr<FaxEngineWindow> fakeEngine_;  // the fax engine runs
  bool wizardAsked_ = false;
};

TEST_F(AppStart, TheSilentStartEndsQuietlyOnlyWhenTheFaxModemIsOff) {
  ASSERT_NO_FATAL_FAILURE(SetFaxSetting("Modem", "UseFaxModem", "0"));
  struct Case {
    std::vector<std::string> args;
    size_t boxes;
  } cases[] = {
      {{"/S"}, 0},
      {{"/s"}, 0},
      {{"/S", "x"}, 1},  // anything more is no silent start: the fax-modem message
      {{"-S"}, 1},
  };
  size_t boxes = 0;
  for (const Case& c : cases) {
    EXPECT_FALSE(Start(c.args)) << c.args[0];
    boxes += c.boxes;
    EXPECT_EQ(Boxes().size(), boxes) << c.args[0];
    EXPECT_FALSE(MutexExists(kCrvMutexName));
  }
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, kModemOff);
  EXPECT_EQ(Boxes()[0].caption, "Keldora Cirrovaマネージャ");
  EXPECT_EQ(Boxes()[0].style, MB_ICONERROR);
  EXPECT_EQ(Boxes()[0].owner, nullptr);
  // With the fax modem on, "/S" starts normally.
  ASSERT_NO_FATAL_FAILURE(SetFaxSetting("Modem", "UseFaxModem", "1"));
  EXPECT_TRUE(Start({"/S"}));
  EXPECT_NE(Frame(), nullptr);
}

TEST_F(AppStart, TheTransferToolStopsTheStartAndItsSettingsWindowIsBroughtForward) {
  HANDLE tool = CreateMutexA(nullptr, FALSE, kTransferToolMutexName);
  ASSERT_NE(tool, nullptr);
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Boxes().empty());  // without its settings window: silently
  HWND settings = CreateWindowTargetA(nullptr, "Cirrova 設定", nullptr, nullptr);
  EXPECT_FALSE(Start());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "[Cirrova 設定]設定中は、[Keldora 転送・印刷マネージャ]は起動できません。");
  EXPECT_EQ(Boxes()[0].caption, "Keldora 転送・印刷マネージャ");
  EXPECT_EQ(Boxes()[0].style, MB_ICONWARNING);
  EXPECT_EQ(GetForegroundWindow(), settings);
  EXPECT_FALSE(MutexExists(kCrvMutexName));
  CloseHandle(tool);
  EXPECT_FALSE(MutexExists(kTransferToolMutexName));  // only looked at, never made
  DestroyWindow(settings);
}

TEST_F(AppStart, AFailedAttachEndsSilently) {
  fs::remove_all(Native("faxserver/driver"));
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/driver"), "not a folder"));
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(MutexExists(kCrvMutexName));
}

TEST_F(AppStart, AStartLoadsCreatesTheSynchronizerAndEndsOnCodeNinety) {
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/data/KDWCRV.IDX"),
                                      "\"0\",\"202401020304\",\"0\",\"0312345678\"\r\n"
                                      "\"0\",\"202401020305\",\"1\",\"0312345678\"\r\n"));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(MutexExists(kCrvMutexName));
  EXPECT_EQ(app_->ActionRecordCount(), 2u);
  EXPECT_EQ(app_->m_pProgressDlg, nullptr);  // the progress window is gone again
  EXPECT_TRUE(app_->m_bDriverAttached);
  EXPECT_STREQ(app_->m_pszHelpFilePath, (Sys("faxserver/program") + "\\KdwManual.pdf").c_str());
  CMainFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(FindWindowA(kCrvWindowClass, nullptr), frame->m_hWnd);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_TRUE(g_bComReady);
  EXPECT_EQ(g_hMainWnd.load(), frame->m_hWnd);
  // No account can log in automatically: the wizard is asked for.
  EXPECT_TRUE(wizardAsked_);
  EXPECT_FALSE(g_bAccountVerified);

  HWND hwnd = frame->m_hWnd;
  ASSERT_TRUE(PostMessageA(hwnd, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0));
  EXPECT_TRUE(ui::PumpUntil([] { return AfxGetMainWnd() == nullptr; }));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(g_bComReady);
  EXPECT_EQ(g_hMainWnd.load(), nullptr);
  app_->ExitInstance();
  EXPECT_FALSE(MutexExists(kCrvMutexName));
  EXPECT_FALSE(app_->m_bDriverAttached);
  EXPECT_EQ(app_->ActionRecordCount(), 0u);
}

// The start empties the scratch folder of what a run cut short left there
// (and the temporary files of replacements cut short beside its own files),
// and on a new install stores its watermark at once, in both its forms.
TEST_F(AppStart, TheStartEmptiesTheScratchFolderAndStoresItsWatermarkAtOnce) {
  const std::string staging = Native("faxserver/data/CRV/CRVTMP/0123456789ABCDEF0123456789ABCDEF");
  fs::create_directories(staging);
  ASSERT_TRUE(kdwtest::WriteFileBytes(staging + "/Image000.jpg", "jpeg"));
  const pid_t gone = fork();
  if (gone == 0) std::_Exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  const std::string left[] = {
      Native("faxserver/data/CRV/.ReceivedFaxes.tsv." + std::to_string(gone) + "-abcdef.kdw-tmp"),
      Native("faxserver/settings/INIFILE/.CRV.INI." + std::to_string(gone) + "-abcdef.kdw-tmp")};
  for (const std::string& f : left) ASSERT_TRUE(kdwtest::WriteFileBytes(f, "half"));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(fs::is_empty(Native("faxserver/data/CRV/CRVTMP")));
  for (const std::string& f : left) EXPECT_FALSE(fs::exists(f)) << f;
  const std::string ini = Sys("faxserver/settings/INIFILE/CRV.INI");
  EXPECT_NE(GetPrivateProfileIntA("LastDate", "Year", 0, ini.c_str()), 0u);
  EXPECT_NE(kdwtest::ReadFileBytes(Native("faxserver/data/CRV/ReceivedFaxes.tsv")).find("W\t"), std::string::npos);
}

TEST_F(AppStart, AStoredAccountIsCheckedAtStartUpUnlessSetCrvWasGiven) {
  ASSERT_EQ(cloud::CreateGroup("group001", "secret01", "owner@example.jp"), S_OK);
  {
    CAppCore writer;
    writer.BuildPaths();
    ASSERT_TRUE(writer.SaveAccount("owner@example.jp", "group001", "secret01", TRUE));
  }
  ASSERT_TRUE(Start());
  EXPECT_FALSE(wizardAsked_);
  EXPECT_TRUE(ui::PumpUntil([] { return g_bAccountVerified.load(); }, 20000));
  char first[8] = {};
  GetPrivateProfileStringA("CRV", "FirstLogin", "", first, sizeof first, Sys("faxserver/settings/KDWENV.INI").c_str());
  EXPECT_STREQ(first, "1");

  g_bAccountVerified = false;
  ASSERT_TRUE(Start({"/setcrv"}));
  EXPECT_TRUE(app_->m_bSetCrv);
  EXPECT_FALSE(Frame()->IsWindowVisible());  // only the tray would show
  EXPECT_TRUE(wizardAsked_);
  EXPECT_FALSE(g_bAccountVerified);
}

// A worker has the user-interface thread run its requests and view updates
// while it waits; nothing it does touches a window itself.
TEST_F(AppStart, AWorkerRunsRequestsAndRecordsThroughTheMainWindow) {
  ASSERT_EQ(cloud::CreateGroup("group001", "secret01", "owner@example.jp"), S_OK);
  {
    CAppCore writer;
    writer.BuildPaths();
    ASSERT_TRUE(writer.SaveAccount("owner@example.jp", "group001", "secret01", TRUE));
  }
  ASSERT_TRUE(Start());
  ASSERT_TRUE(ui::PumpUntil([] { return g_bAccountVerified.load(); }, 20000));
  auto* view = dynamic_cast<CKdwCRVView*>(Frame()->GetActiveView());
  ASSERT_NE(view, nullptr);
  g_pView = view;
  std::atomic<bool> done{false};
  BOOL ok = FALSE;
  std::thread worker([&] {
    ok = SyncLogin() && SyncGetDeviceList() && SyncOpenFolders() && SyncInbox() && SyncCloseFolders() &&
         SyncLogout();
    app_->AddActionRecord(ACTION_PHONEBOOK_DELIVERED, "KDWTEL.CSV", view);
    done = true;
  });
  EXPECT_TRUE(ui::PumpUntil([&] { return done.load(); }, 30000));
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(view->m_guide.GuideText(), "稼動 ( 監視中 )");
  EXPECT_EQ(view->m_guide.TextColour(), RGB(0, 0, 255));
  EXPECT_EQ(view->ActionRowIds(), std::vector<int>{0});
  EXPECT_TRUE(ui::PumpUntil([&] { return Frame()->m_wndStatusBar.GetPaneText(0) == "動作記録件数     1 件"; }));
  g_pView = nullptr;
}

TEST_F(AppStart, SetCrvCountsAfterASlashOrADashInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    BOOL setCrv;
  } cases[] = {
      {{"/SETCRV"}, TRUE}, {{"-setcrv"}, TRUE}, {{"x", "/SetCrv"}, TRUE},
      {{"SETCRV"}, FALSE}, {{"/SETCRVX"}, FALSE}, {{}, FALSE},
  };
  for (const Case& c : cases) {
    CKdwCRVApp app;
    app.SetCommandLineForTesting(c.args);
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    EXPECT_EQ(app.m_bSetCrv, c.setCrv) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST_F(AppStart, AMinimisedStartWithoutActivationEndsHidden) {
  kdwtest::EnvScope show("KDW_SHOW_COMMAND", std::string("7"));
  ASSERT_TRUE(Start());
  ASSERT_NE(Frame(), nullptr);
  EXPECT_FALSE(Frame()->IsWindowVisible());
}

TEST_F(AppStart, ASecondStartBringsTheFirstForwardOnlyWhenItAskedForANormalWindow) {
  ASSERT_TRUE(Start({"/SETCRV"}));  // running hidden
  CMainFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_FALSE(frame->IsWindowVisible());
  {
    Program minimised(SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(ui::PumpUntil([&] { return minimised.Ended(); }, 20000));
    EXPECT_EQ(minimised.ExitCode(), 0);
    EXPECT_FALSE(frame->IsWindowVisible());
  }
  for (int show : {SW_SHOWNORMAL, -1}) {  // -1: no show command, the default
    frame->ShowWindow(SW_HIDE);
    Program normal(show);
    ASSERT_TRUE(ui::PumpUntil([&] { return normal.Ended(); }, 20000));
    EXPECT_EQ(normal.ExitCode(), 0);
    EXPECT_TRUE(frame->IsWindowVisible()) << show;
    EXPECT_EQ(GetForegroundWindow(), frame->m_hWnd);
  }
}

TEST_F(AppStart, OfTwoStartsAtOnceExactlyOneRunsAndAnExitAtAnyMomentEndsIt) {
  // The exit comes at once or while the survivor is still starting (its
  // wizard is opening): each time it ends the survivor.
  for (int delayMs : {0, 20, 60, 300}) {
    SCOPED_TRACE(delayMs);
    ASSERT_NO_FATAL_FAILURE(FreshRoot());
    Program a(-1), b(-1);
    ASSERT_TRUE(ui::PumpUntil([&] { return a.Ended() || b.Ended(); }, 30000));
    Program* survivor = a.Ended() ? &b : &a;
    EXPECT_EQ((a.Ended() ? a : b).ExitCode(), 0);
    HWND window = nullptr;
    ASSERT_TRUE(ui::PumpUntil([&] { return (window = FindWindowA(kCrvWindowClass, nullptr)) != nullptr; }, 30000));
    if (delayMs) uitest::Pump(delayMs);
    EXPECT_FALSE(survivor->Ended());
    // Another program ends it.
    ASSERT_TRUE(PostMessageA(window, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0));
    ASSERT_TRUE(ui::PumpUntil([&] { return survivor->Ended(); }, 30000));
    EXPECT_EQ(survivor->ExitCode(), 0);
    EXPECT_FALSE(MutexExists(kCrvMutexName));
  }
}

// What the program and the libraries it starts with link comes into it at
// its start; OpenSSL's libcrypto would be megabytes of that.
TEST_F(AppStart, TheProgramStartsWithoutOpenSsl) {
  Program program(-1);
  HWND window = nullptr;
  ASSERT_TRUE(ui::PumpUntil([&] { return (window = FindWindowA(kCrvWindowClass, nullptr)) != nullptr; }, 30000));
  std::ifstream maps("/proc/" + std::to_string(program.Pid()) + "/maps");
  std::string line;
  int lines = 0;
  for (; std::getline(maps, line); ++lines) EXPECT_EQ(line.find("libcrypto.so"), std::string::npos) << line;
  EXPECT_GT(lines, 0);
  ASSERT_TRUE(PostMessageA(window, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0));
  ASSERT_TRUE(ui::PumpUntil([&] { return program.Ended(); }, 30000));
}

// An argument that is no UTF-8 (another program's code page) is the
// program's own business: the toolkit never stops the start with a box about it.
TEST_F(AppStart, AnArgumentThatIsNoUtf8NeverStopsTheStart) {
  Program program(-1, {"\x82\xA0\xFF", "/\x93\xFA"});
  HWND window = nullptr;
  ASSERT_TRUE(ui::PumpUntil([&] { return (window = FindWindowA(kCrvWindowClass, nullptr)) != nullptr; }, 30000));
  ASSERT_TRUE(PostMessageA(window, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0));
  ASSERT_TRUE(ui::PumpUntil([&] { return program.Ended(); }, 30000));
  EXPECT_EQ(program.ExitCode(), 0);
}

TEST_F(AppStart, TheAboutCommandStartsTheVersionViewerElseShowsTheAboutBox) {
  CKdwCRVApp app;
  app.OnAppAbout();
  std::vector<ui::testing::Shown> shown = script_->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, ui::ModalEvent::Kind::Dialog);
  EXPECT_EQ(shown[0].templateId, 100u);
  CAboutDlg about;
  EXPECT_TRUE(ui::VerifyBindings(about).empty());

  // A viewer in the program folder: started by its path, its argument passed
  // as one of its own.
  const std::string folder = Native("faxserver/program");
  const std::string out = Native("viewer args");
  std::ofstream(folder + "/KDWVER32.EXE") << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out << "'\n";
  chmod((folder + "/KDWVER32.EXE").c_str(), 0755);
  app.OnAppAbout();
  EXPECT_EQ(script_->shown().size(), 1u);  // no About box
  std::string args;
  for (int i = 0; i < 3000 && (args = kdwtest::ReadFileBytes(out)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(args, "/KdwCRV.exe|");
}

TEST_F(AppStart, HelpOpensTheManualOrSaysWhyItCannot) {
  ASSERT_TRUE(Start());
  app_->WinHelp(0, HELP_CONTEXT);  // there is no manual in the program folder
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "ファイルを表示できません。");
  EXPECT_EQ(Boxes()[0].caption, "Keldora Cirrovaマネージャ");
  EXPECT_EQ(Boxes()[0].owner, Frame()->m_hWnd);
}

TEST_F(AppStart, ForceForegroundWindowBringsAWindowUp) {
  HWND w = CreateWindowTargetA(nullptr, "Cirrovaサービスにログイン", nullptr, nullptr);
  CKdwCRVApp::ForceForegroundWindow(w);
  EXPECT_EQ(GetForegroundWindow(), w);
  DestroyWindow(w);
}

TEST(AppResources, TheTemplatesLoad) {
  std::vector<std::string> problems = ui::CheckAllResources();
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_TRUE(ui::ResourceProblems().empty());
}

}  // namespace
}  // namespace apptest
