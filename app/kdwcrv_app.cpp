#include "app/kdwcrv_app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/about_dlg.h"
#include "app/engine/app_messages.h"
#include "app/openers.h"
#include "app/kdwcrv_doc.h"
#include "app/kdwcrv_view.h"
#include "app/main_frame.h"
#include "dialogs/exec_check_item_dlg.h"
#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_env.h"
#include "foundation/record_files.h"
#include "platform/ui/resource.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/synch.h"

namespace {

constexpr const char* kMaker = "Halvorin";
constexpr const char* kTransferToolSettingsTitle = "Cirrova 設定";
constexpr const char* kTransferToolName = "Keldora 転送・印刷マネージャ";
constexpr UINT kAppIconId = 128;
constexpr UINT kDocTemplateId = 128;

bool EqualsIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The progress window's phases through the dialog's own offset and scale.
class DialogPhases final : public IStartupProgress {
 public:
  explicit DialogPhases(CKdwCRVApp* app) : app_(app) {}
  void SetPhase(int offset, int scale) override {
    if (!app_->m_pProgressDlg) return;
    app_->m_pProgressDlg->m_nProgressOffset = offset;
    app_->m_pProgressDlg->m_nProgressScale = scale;
  }
  void SetProgress(int percent) override { ReportProgress(&app_->m_progressCallback, percent); }

 private:
  CKdwCRVApp* app_;
};

}  // namespace

BEGIN_MESSAGE_MAP(CKdwCRVApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, &CKdwCRVApp::OnAppAbout)
  ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, &CWinApp::OnFileOpen)
END_MESSAGE_MAP()

CKdwCRVApp* GetKdwCRVApp() { return dynamic_cast<CKdwCRVApp*>(AfxGetApp()); }

CKdwCRVApp::CKdwCRVApp() = default;

CKdwCRVApp::~CKdwCRVApp() { GiveUpMutex(); }

void CKdwCRVApp::SetCommandLineForTesting(std::vector<std::string> args) {
  m_bArgsForTesting = true;
  m_testArgs = std::move(args);
}

std::vector<std::string> CKdwCRVApp::Arguments() const {
  if (m_bArgsForTesting) return m_testArgs;
  std::vector<std::string> args;
  char** argv = AfxGetArgv();
  for (int i = 1; argv && i < AfxGetArgc(); ++i) args.emplace_back(argv[i]);
  return args;
}

std::string CKdwCRVApp::CommandLineText() const {
  if (!m_bArgsForTesting) return m_lpCmdLine ? m_lpCmdLine : "";
  std::string line;
  for (const std::string& a : m_testArgs) {
    if (!line.empty()) line += ' ';
    line += a.find(' ') != std::string::npos ? "\"" + a + "\"" : a;
  }
  return line;
}

int CKdwCRVApp::StartupShowCommand() const {
  STARTUPINFOA si;
  GetStartupInfoA(&si);
  return (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;
}

void CKdwCRVApp::GiveUpMutex() {
  if (m_hMutex) CloseHandle(m_hMutex);
  m_hMutex = nullptr;
}

BOOL CKdwCRVApp::InitApplication() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &AfxWndProc;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hIcon = LoadIcon(kAppIconId);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(5));  // COLOR_MENU + 1
  wc.lpszClassName = kCrvWindowClass;
  AfxRegisterClass(&wc);
  return CWinApp::InitApplication();
}

BOOL CKdwCRVApp::InitInstance() {
  if (!m_pszAppName) {
    std::string title;
    m_pszAppName = Dup(ui::LoadResourceString(AFX_IDS_APP_TITLE, &title) ? title : std::string(kAppCaption));
  }
  SetRegistryKey(kMaker);

  // A silent start ("/S", as the fax server's own start-up passes it) only when
  // the fax modem is in use.
  const std::string commandLine = CommandLineText();
  if (!commandLine.empty() && EqualsIgnoreCase(commandLine.c_str(), "/S") && KdwDrvFaxModemEnabled(1, 0) != 1)
    return FALSE;

  // The transfer and print tool excludes the manager while it runs; its
  // mutex is only looked at, never made (it would take the tool itself for blocked).
  if (HANDLE tool = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kTransferToolMutexName)) {
    CloseHandle(tool);
    if (HWND settings = FindWindowA(nullptr, kTransferToolSettingsTitle)) {
      char text[256];
      std::snprintf(text, sizeof text, "[%s]設定中は、[%s]は起動できません。", kTransferToolSettingsTitle,
                    kTransferToolName);
      MessageBoxA(nullptr, text, kTransferToolName, MB_ICONWARNING);
      SetForegroundWindow(settings);
    }
    return FALSE;
  }

  // One create decides between two starts at once: exactly one finds that the
  // mutex did not exist before.
  SetLastError(0);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kCrvMutexName);
  if (!mutex) {
    WriteEventLog(EVENTLOG_ERROR, "多重起動を確認できないため、起動を中止しました。ERROR[ %u ]", GetLastError());
    return FALSE;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    if (HWND running = FindWindowA(kCrvWindowClass, nullptr)) {
      const int show = StartupShowCommand();
      if (show == SW_SHOWNORMAL || show == SW_SHOWDEFAULT) {
        ::ShowWindow(running, SW_SHOWNORMAL);
        ::SetForegroundWindow(running);
        if (::IsIconic(running)) ::ShowWindow(running, SW_RESTORE);
      }
    }
    return FALSE;
  }
  m_hMutex = mutex;

  if (KdwDrvFaxModemEnabled(1, 0) != 1) {
    MessageBoxA(nullptr,
                "環境設定で、[ＦＡＸモデムを使用する] が設定されていないため、\nKeldora Cirrovaマネージャ を終了します。",
                kAppCaption, MB_ICONERROR);
    GiveUpMutex();
    return FALSE;
  }

  CreateFolders();
  BuildPaths();
  // No other run of the manager can be using it now (the mutex above).
  EmptyScratchFolder();

  if (KdwDrvAttach() != 0) {
    GiveUpMutex();
    return FALSE;
  }
  m_bDriverAttached = TRUE;

  LoadStdProfileSettings(4);

  char program[261] = {};
  KdwEnvGetProgramFolder(program, sizeof program);
  std::free(const_cast<char*>(m_pszHelpFilePath));
  m_pszHelpFilePath = Dup(std::string(program) + "\\KdwManual.pdf");

  LoadAtStartup();
  LoadLastDate();

  AddDocTemplate(new CSingleDocTemplate(kDocTemplateId, RUNTIME_CLASS(CKdwCRVDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CKdwCRVView)));

  CCommandLineInfo info;
  ParseCommandLine(info);
  const int show = StartupShowCommand();
  const bool hidden = m_bSetCrv || show == SW_SHOWMINNOACTIVE;
  // The main window shows with the start's own command; one that ends hidden
  // is not shown first (a window shown minimised and hidden at once can come
  // back when the desktop finishes minimising it).
  m_nCmdShow = hidden ? SW_HIDE : show;
  if (!ProcessShellCommand(info)) return FALSE;
  if (hidden) m_nCmdShow = SW_SHOWMINNOACTIVE;
  if (hidden && m_pMainWnd) {
    m_pMainWnd->ShowWindow(SW_HIDE);
    m_pMainWnd->UpdateWindow();
  }
  return TRUE;
}

int CKdwCRVApp::ExitInstance() {
  FreeActionRecords();
  if (m_bDriverAttached) {
    KdwDrvDetach();
    m_bDriverAttached = FALSE;
  }
  GiveUpMutex();
  return CWinApp::ExitInstance();
}

void CKdwCRVApp::ParseCommandLine(CCommandLineInfo& info) {
  const std::vector<std::string> args = Arguments();
  for (size_t i = 0; i < args.size(); ++i) {
    const char* a = args[i].c_str();
    const bool flag = a[0] == '-' || a[0] == '/';
    if (flag && EqualsIgnoreCase(a + 1, "SETCRV")) m_bSetCrv = TRUE;
    info.ParseParam(flag ? a + 1 : a, flag, i + 1 == args.size());
  }
}

void CKdwCRVApp::OnAppAbout() {
  char program[260] = {};
  KdwEnvGetProgramFolder(program, sizeof program);
  const std::string viewer = std::string(program) + "\\KDWVER32.EXE";
  // The program by its full path and its argument as a vector of its own: a
  // folder with blanks or quotes cannot change what is started.
  char arguments[] = "KDWVER32.EXE /KdwCRV.exe";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi{};
  if (program[0] && CreateProcessA(viewer.c_str(), arguments, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return;
  }
  CAboutDlg dlg;
  dlg.DoModal();
}

void CKdwCRVApp::WinHelp(DWORD_PTR, UINT) {
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CANCELMODE);
  OpenPdfFile(m_pMainWnd, m_pszHelpFilePath ? m_pszHelpFilePath : "", kAppCaption);
}

void CKdwCRVApp::ForceForegroundWindow(HWND window) {
  // No input attachment or foreground lock here: bringing the window up is enough.
  ::SetForegroundWindow(window);
  ::BringWindowToTop(window);
}

int CKdwCRVApp::LoadAtStartup() {
  CreateProgressDlg(nullptr);
  DialogPhases phases(this);
  CAppCore::LoadAtStartup(&phases);
  CloseProgressDlg();
  return 1;
}

void CKdwCRVApp::CreateProgressDlg(CWnd* parent) {
  m_pProgressDlg = new CExecCheckItemDlg(parent);  // deletes itself when its window goes
  m_pProgressDlg->CreateModeless();
  m_pProgressDlg->SetWindowText(m_szProgressTitle);
  m_progressCallback = {&ProgressToDialog, m_pProgressDlg};
}

void CKdwCRVApp::CloseProgressDlg() {
  if (m_pProgressDlg) m_pProgressDlg->Close();
  m_pProgressDlg = nullptr;
  m_progressCallback = {};
  if (m_pMainWnd) DrainToPaint(m_pMainWnd);
}
