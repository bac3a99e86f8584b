/*
 * Starts and stops wxWidgets for the CWinApp layer and ties the platform/win message queue of the
 * user-interface thread to the wx event loop. InitializeToolkit stores the arguments, with valid
 * UTF-8 converted to CP932, and passes wx only the ASCII ones. It then creates the QueueBinding
 * and installs the wake hook, so a wake from any thread queues one wx event whose handler pumps
 * pending messages and re-arms a timer. AfxWinMain runs InitializeToolkit, InitApplication,
 * InitInstance and Run, and calls ShutdownToolkit last. CWinApp holds malloc'ed name strings and
 * owns its document templates, and RegisterClassA keeps a class-name-to-icon map.
 */
#include "platform/ui/app.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/ui/resource.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui_internal.h"
#include "platform/win/codepage.h"

namespace ui::detail {

void ShutdownTray();  // tray.cpp

namespace {

// A function-local static, so a CWinApp constructor run while a global is initialized finds the
// pointer ready, whatever the order of file-scope initialization.
CWinApp*& TheApp() {
  static CWinApp* app = nullptr;
  return app;
}

// The wx application object created by InitializeToolkit; beyond the defaults it only wakes the
// queue binding whenever a loop is entered.
class App : public wxApp {
 public:
  // The program's arguments are the application object's, not wx's to parse.
  bool OnInit() override { return true; }
  void OnEventLoopEnter(wxEventLoopBase* loop) override;
};

// Pumps the user-interface thread's platform/win queue from the wx loop: a wake
// from any thread queues one event; the pump re-arms a wx timer for the next
// platform/win timer.
class QueueBinding : public wxEvtHandler {
 public:
  QueueBinding() : timer_(this) {
    Bind(wxEVT_THREAD, [this](wxThreadEvent&) { Pump(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Pump(); });
  }
  ~QueueBinding() override { timer_.Stop(); }

  // The exchange makes many wakes before a pump queue just one wxEVT_THREAD event. Pump clears the
  // flag first, so a wake arriving during PumpPending queues another.
  void Wake() {
    if (!pending_.exchange(true)) QueueEvent(new wxThreadEvent(wxEVT_THREAD));
  }

  void Pump() {
    pending_ = false;
    win::PumpPending();
    std::int64_t ms = win::MsUntilNextTimer();
    if (ms < 0) {
      timer_.Stop();
    } else {
      // A negative time means no platform/win timer, so the wx timer stops. Otherwise the time is
      // clamped to 1..60000 ms: a timer already due still passes through the loop once, and 150000
      // ms re-arms for 60000, to be checked again then.
      timer_.StartOnce(static_cast<int>(ms < 1 ? 1 : (ms > 60000 ? 60000 : ms)));
    }
    // mainLoopRunning is true only around Run's OnRun, so a quit request seen during
    // InitializeToolkit or PumpUntil does not exit the wx main loop.
    if (mainLoopRunning && win::QuitRequested(nullptr)) wxTheApp->ExitMainLoop();
  }

  bool mainLoopRunning = false;

 private:
  std::atomic<bool> pending_{false};
  wxTimer timer_;
};

// Created by InitializeToolkit and deleted by ShutdownToolkit; it is null before and after, which
// the wake hook and OnEventLoopEnter check.
QueueBinding* g_binding = nullptr;

// A loop that starts inside a handler (a modal dialog, a message box, a wait)
// runs until that handler returns, while the wake that brought the handler's
// message was spent on it: what was queued behind that message is pumped in
// the new loop too, not only after it.
void App::OnEventLoopEnter(wxEventLoopBase* loop) {
  wxApp::OnEventLoopEnter(loop);
  if (loop) NoteLoopEntered(loop);
  if (loop && g_binding) g_binding->Wake();
}

// A hidden window on the user-interface thread, created by InitializeToolkit and handed out by
// UiThreadTarget.
HWND g_uiTarget = nullptr;
bool g_toolkit = false;
std::vector<std::string> g_args;
std::vector<char*> g_argv;
std::string g_cmdLine;

LRESULT UiTargetProc(HWND, UINT message, WPARAM, LPARAM lParam) {
  // lParam points to a std::function that this message runs on the user-interface thread; every
  // other message returns 0 untouched.
  if (message == kInvokeMessage) (*reinterpret_cast<const std::function<void()>*>(lParam))();
  return 0;
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
    // 4. A continuation byte or 0xF8 and above gives 0 and fails.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F for two bytes, then 0x0F for
    // three and 0x07 for four.
    unsigned long cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, below 0x80, so the overlong form fails; ED A0 80 decodes to
    // 0xD800, a surrogate.
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

bool IsAscii(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  return true;
}

void StoreArgs(int argc, char** argv) {
  g_args.clear();
  // An argument in another code page than UTF-8 is taken as its bytes.
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i] ? argv[i] : "";
    // Valid UTF-8 becomes CP932, so the layer's char strings share one code page; any other bytes
    // pass unchanged.
    g_args.push_back(IsUtf8(a) ? win::Utf8ToCp932(a) : a);
  }
  g_argv.clear();
  // g_argv points into the strings of g_args, so g_args must not change afterwards; a trailing
  // null ends it, as with main's argv.
  for (std::string& a : g_args) g_argv.push_back(a.data());
  g_argv.push_back(nullptr);
  g_cmdLine.clear();
  for (size_t i = 1; i < g_args.size(); ++i) {
    if (i > 1) g_cmdLine += ' ';
    // Only an argument containing a blank is wrapped in double quotes; the one-argument "a b"
    // followed by c joins as the quoted first, a blank, then c.
    bool quote = g_args[i].find(' ') != std::string::npos;
    g_cmdLine += quote ? "\"" + g_args[i] + "\"" : g_args[i];
  }
}

// A malloc copy, so the destructor and programs release it with free; it is null when allocation
// fails.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The application's names from its resources and its program file, as the framework sets them.
void SetAppNames(CWinApp* app) {
  if (!app) return;
  // For example, C:\dir\tool.exe gives base tool.exe, stem tool and help path C:\dir\tool.HLP;
  // with no arguments, "program" is used.
  std::string exe = g_args.empty() ? std::string("program") : g_args[0];
  size_t slash = exe.find_last_of("/\\");
  std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  // Names already set by the constructor or the program are kept; only null ones are filled.
  if (!app->m_pszExeName) app->m_pszExeName = Dup(stem);
  if (!app->m_pszAppName) {
    std::string title;
    // The title is the resource string AFX_IDS_APP_TITLE when it loads, else the stem.
    app->m_pszAppName = Dup(LoadResourceString(AFX_IDS_APP_TITLE, &title) ? title : stem);
  }
  if (!app->m_pszHelpFilePath) {
    std::string dir = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    app->m_pszHelpFilePath = Dup(dir + stem + ".HLP");
  }
  app->m_hInstance = AfxGetInstanceHandle();
  // Points into g_cmdLine, so it stays valid until StoreArgs runs again.
  app->m_lpCmdLine = g_cmdLine.data();
}

// wx assertion failures are printed to stderr and the program goes on.
void AssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  std::fprintf(stderr, "wx assertion %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
               static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
               static_cast<const char*>(msg.utf8_str()));
}

// Maps each registered class name to its icon; RegisterClassA fills it and ClassIcon reads it.
std::map<std::string, HICON>& ClassIcons() {
  static std::map<std::string, HICON> icons;
  return icons;
}

}  // namespace

HWND UiThreadTarget() { return g_uiTarget; }

// A null or unregistered name gives a null icon.
HICON ClassIcon(const char* className) {
  auto it = ClassIcons().find(className ? className : "");
  return it == ClassIcons().end() ? nullptr : it->second;
}

}  // namespace ui::detail

// --- The toolkit. -------------------------------------------------------------------

bool ui::InitializeToolkit(int argc, char** argv) {
  using namespace ui::detail;
  // A second call returns true without redoing anything, keeping the first call's arguments.
  if (g_toolkit) return true;
  StoreArgs(argc, argv);
  static int wxArgc = 0;
  static std::vector<char*> wxArgv;
  // The toolkit gets only what it may read (its own options are ASCII): it
  // stops the start with a box of its own about an argument it cannot convert.
  static char programName[] = "program";
  wxArgv.clear();
  for (int i = 0; i < argc; ++i) {
    // Non-ASCII or null arguments are left out of wx's argv; argv[0] in that case becomes
    // "program", so wx still gets a program name.
    if (argv[i] && IsAscii(argv[i])) wxArgv.push_back(argv[i]);
    else if (i == 0) wxArgv.push_back(programName);
  }
  wxArgc = static_cast<int>(wxArgv.size());
  wxArgv.push_back(nullptr);
  wxApp::SetInstance(new App());  // wx owns it until wxEntryCleanup
  if (!wxEntryStart(wxArgc, wxArgv.data())) return false;
  wxSetAssertHandler(&AssertHandler);
  // When OnInit fails, wx is cleaned up and g_toolkit stays false, so a later call tries again.
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return false;
  }
  // The application ends through Run's quit check, not when wx deletes its last frame.
  wxTheApp->SetExitOnFrameDelete(false);
  EnsureImageHandlers();
  SetUiThread();
  ApplyDesktopStyle();
  g_binding = new QueueBinding();  // deleted in ShutdownToolkit
  // From now on, a wake of the platform/win queue from any thread reaches the binding, which
  // queues a wx event.
  win::SetWakeHook([] {
    if (g_binding) g_binding->Wake();
  });
  g_uiTarget = CreateWindowTargetA("KdwUiThread", "", &UiTargetProc, nullptr);
  g_toolkit = true;
  // Needs g_args already stored; with no application object, as in tests, nothing is set.
  SetAppNames(AfxGetApp());
  // The first wake pumps what was queued before the binding existed and arms the timer.
  g_binding->Wake();
  return true;
}

void ui::ShutdownToolkit() {
  using namespace ui::detail;
  if (!g_toolkit) return;
  ShutdownTray();
  // The hook is removed before the binding is deleted, so no thread can reach a freed binding; the
  // binding, holding a wxTimer, goes before wxEntryCleanup.
  win::SetWakeHook(nullptr);
  if (g_uiTarget) ::DestroyWindow(g_uiTarget);
  g_uiTarget = nullptr;
  delete g_binding;
  g_binding = nullptr;
  g_toolkit = false;
  wxEntryCleanup();
}

bool ui::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  // When the condition already holds, no loop is entered.
  if (done()) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  wxGUIEventLoop loop;
  wxTimer check;
  check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    // Also from a loop nested in this one (a box shown meanwhile): it ends once back here.
    if (done() || std::chrono::steady_clock::now() >= deadline) {
      check.Stop();
      loop.ScheduleExit();
    }
  });
  // done and the deadline are polled every 5 ms; with timeoutMs 20000 the loop ends after about 20
  // s, and the result may still be false.
  check.Start(5);
  loop.Run();
  check.Stop();
  // done is read again after the loop, so a condition that became true meanwhile counts.
  return done();
}

// --- The application object. ---------------------------------------------------------

const CRuntimeClass CWinApp::classCWinApp = {"CWinApp", nullptr, &CCmdTarget::classCCmdTarget};

CWinApp::CWinApp(const char* appName) {
  // The latest constructed object takes the pointer; the destructor clears it only while it still
  // points at this one.
  ui::detail::TheApp() = this;
  if (appName) m_pszAppName = ui::detail::Dup(appName);
}

CWinApp::~CWinApp() {
  m_templates.clear();
  std::free(const_cast<char*>(m_pszAppName));
  std::free(const_cast<char*>(m_pszExeName));
  std::free(const_cast<char*>(m_pszHelpFilePath));
  std::free(const_cast<char*>(m_pszRegistryKey));
  std::free(const_cast<char*>(m_pszProfileName));
  if (ui::detail::TheApp() == this) ui::detail::TheApp() = nullptr;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() {
  int code = 0;
  // The code stays 0 unless QuitRequested writes one.
  win::QuitRequested(&code);
  return code;
}

int CWinApp::Run() {
  using namespace ui::detail;
  // Without the toolkit or a main window no loop runs, and ExitInstance gives the code at once.
  if (!g_binding || !m_pMainWnd) return ExitInstance();
  // A quit already requested, for instance during InitInstance, skips the loop.
  if (!win::QuitRequested(nullptr)) {
    g_binding->mainLoopRunning = true;
    wxTheApp->OnRun();
    g_binding->mainLoopRunning = false;
  }
  int code = ExitInstance();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  return code;
}

void CWinApp::WinHelp(DWORD_PTR, UINT) {
  // The original opened a help viewer that does not exist here; programs
  // override this (the system opens its manual).
}

int CWinApp::DoMessageBox(const char* prompt, UINT type, UINT) {
  // Only when no icon is given: MB_OK and MB_OKCANCEL get the exclamation icon, MB_YESNO and
  // MB_YESNOCANCEL the question icon, and other kinds none.
  if ((type & MB_ICONMASK) == 0) {
    switch (type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL: type |= MB_ICONEXCLAMATION; break;
      case MB_YESNO:
      case MB_YESNOCANCEL: type |= MB_ICONQUESTION; break;
      default: break;
    }
  }
  // The box is owned by the main window when there is one, and by no window before it exists.
  HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  return MessageBoxA(owner, prompt, m_pszAppName ? m_pszAppName : "", type);
}

void CWinApp::SetRegistryKey(const char* key) {
  std::free(const_cast<char*>(m_pszRegistryKey));
  // A null key clears it; the profile name defaults to the application name only when it is still
  // unset.
  m_pszRegistryKey = key ? ui::detail::Dup(key) : nullptr;
  if (!m_pszProfileName && m_pszAppName) m_pszProfileName = ui::detail::Dup(m_pszAppName);
}

void CWinApp::LoadStdProfileSettings(UINT) {}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
  // A null template is ignored; otherwise the unique_ptr deletes it with the application.
  if (docTemplate) m_templates.emplace_back(docTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  int argc = AfxGetArgc();
  char** argv = AfxGetArgv();
  for (int i = 1; i < argc; ++i) {
    const char* p = argv[i];
    // A leading '-' or '/' marks a flag; the last argument is told by i == argc - 1.
    BOOL flag = p[0] == '-' || p[0] == '/';
    info.ParseParam(flag ? p + 1 : p, flag, i == argc - 1);
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNothing: return TRUE;
    case CCommandLineInfo::FileNew:
    case CCommandLineInfo::FileOpen:
      // Documents store nothing here: opening one is starting a new one.
      OnFileNew();
      // FileOpen is handled as FileNew; the result is TRUE only when OnFileNew left a main window.
      return m_pMainWnd != nullptr;
    default: return TRUE;
  }
}

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)); }
HICON CWinApp::LoadStandardIcon(LPCSTR name) const { return LoadIconA(nullptr, name); }
HCURSOR CWinApp::LoadStandardCursor(LPCSTR name) const { return LoadCursorA(nullptr, name); }

void CWinApp::BeginWaitCursor() {
  ++m_waitCursors;
  wxBeginBusyCursor();
}

void CWinApp::EndWaitCursor() {
  // An unmatched End is ignored, so the wx busy-cursor calls stay paired.
  if (m_waitCursors <= 0) return;
  --m_waitCursors;
  wxEndBusyCursor();
}

void CWinApp::OnFileNew() {
  // Only the first template is used; with none this does nothing.
  if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  // No document files here (documents store nothing); nothing to open.
}

void CWinApp::OnAppExit() {
  // Exit goes through WM_CLOSE, so the main window's close handling decides.
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::OnHelp() { WinHelp(0, HELP_CONTEXT); }

const ui::MessageMap* CWinApp::GetThisMessageMap() {
  using ThisClass = CWinApp;
  // Only ID_APP_EXIT and ID_HELP are handled here; other commands fall to CCmdTarget's map through
  // the base pointer.
  static const ui::MapEntry entries[] = {
      ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
      ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
      {ui::MapKind::End, 0, 0, 0, nullptr, nullptr}};
  static const ui::MessageMap map = {&CCmdTarget::GetThisMessageMap, entries};
  return &map;
}

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL) {
  // Flags are ignored and only the first non-flag is kept; arguments "-x a b" set the file name a
  // and FileOpen.
  if (flag || !param) return;
  if (m_strFileName.IsEmpty()) {
    m_strFileName = param;
    m_nShellCommand = FileOpen;
  }
}

CWinApp* AfxGetApp() { return ui::detail::TheApp(); }
CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

int AfxMessageBox(const char* text, UINT type, UINT helpId) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, helpId);
  return MessageBoxA(nullptr, text, "", type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(textId);
  // A help id of UINT(-1) defaults to the text id.
  return AfxMessageBox(text, type, helpId == static_cast<UINT>(-1) ? textId : helpId);
}

int AfxGetArgc() { return static_cast<int>(ui::detail::g_args.size()); }
// Null until StoreArgs has run.
char** AfxGetArgv() { return ui::detail::g_argv.empty() ? nullptr : ui::detail::g_argv.data(); }

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  auto& icons = ui::detail::ClassIcons();
  if (icons.count(wc->lpszClassName)) return 0;
  icons[wc->lpszClassName] = wc->hIcon;
  // The first class gives 0xC001 and the second 0xC002; a repeated, empty or missing name gives 0.
  return static_cast<ATOM>(0xC000 + icons.size());
}

BOOL AfxRegisterClass(WNDCLASSA* wc) {
  // Unlike RegisterClassA, an already registered name counts as success.
  if (wc && wc->lpszClassName && ui::detail::ClassIcons().count(wc->lpszClassName)) return TRUE;
  return RegisterClassA(wc) != 0;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandle(hwnd);
  // A handle with no CWnd object gives 0.
  return w ? w->WindowProc(message, wParam, lParam) : 0;
}

int AfxWinMain(int argc, char** argv) {
  if (!ui::InitializeToolkit(argc, argv)) {
    std::fprintf(stderr, "%s: cannot open the display\n", argc > 0 ? argv[0] : "program");
    return 1;
  }
  CWinApp* app = AfxGetApp();
  if (!app) {
    std::fprintf(stderr, "no application object\n");
    ui::ShutdownToolkit();
    return 1;
  }
  int code = 0;
  if (app->InitApplication() && app->InitInstance()) {
    code = app->Run();
  } else {
    // A main window created before the failure is destroyed before ExitInstance.
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    code = app->ExitInstance();
  }
  // Once an application object was found, the toolkit is shut down on both paths.
  ui::ShutdownToolkit();
  return code;
}
