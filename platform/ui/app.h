// The application object and the program's start.
//
// One CWinApp-derived object exists (usually a global); AfxWinMain (the
// program's main through kdw_platform_ui_main) starts wxWidgets, binds the
// platform/win queue of the user-interface thread to the wx event loop (posted
// messages, sends from other threads and timers are handled there, also inside
// modal loops), runs InitApplication and InitInstance, then the loop until the
// main window is destroyed, then ExitInstance.
//
// What has no meaning here: the start-up show command (m_nCmdShow is
// SW_SHOWDEFAULT unless the program sets it), the registry key and the
// recent-file list (kept, unused), and opening a document file (documents store
// nothing; File Open does nothing).
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/docview.h"
#include "platform/ui/wnd.h"

constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_EDIT_COPY = 0xE122;
constexpr UINT ID_EDIT_CUT = 0xE123;
constexpr UINT ID_EDIT_PASTE = 0xE125;
constexpr UINT ID_EDIT_SELECT_ALL = 0xE12A;
constexpr UINT ID_EDIT_UNDO = 0xE12B;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_HELP_INDEX = 0xE142;
constexpr UINT ID_HELP_FINDER = 0xE143;
constexpr UINT ID_CONTEXT_HELP = 0xE145;
constexpr UINT ID_HELP = 0xE146;
constexpr UINT ID_NEXT_PANE = 0xE150;
constexpr UINT ID_PREV_PANE = 0xE151;
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;
constexpr UINT HELP_CONTEXT = 0x0001;

class CCommandLineInfo : public CObject {
 public:
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
  ~CCommandLineInfo() override = default;
  // One argument (a flag without its "-" or "/"): the first non-flag is a file name.
  virtual void ParseParam(const char* param, BOOL flag, BOOL last);

  int m_nShellCommand = FileNew;
  BOOL m_bShowSplash = TRUE;
  CString m_strFileName;
};

class CWinApp : public CCmdTarget {
 public:
  static const CRuntimeClass classCWinApp;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCWinApp; }

  // The one application object; AfxGetApp() returns it from now on.
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitApplication();
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // The event loop until the main window is destroyed; the exit code.
  virtual int Run();
  virtual void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);
  // The application's message box (AfxMessageBox): caption the title; an OK or
  // OK/Cancel box without an icon gets the exclamation icon, Yes/No the question.
  virtual int DoMessageBox(const char* prompt, UINT type, UINT helpId);

  void SetRegistryKey(const char* key);
  void LoadStdProfileSettings(UINT maxRecent = 4);
  // The application owns the template from now on.
  void AddDocTemplate(CDocTemplate* docTemplate);
  // Every argument after the program name to info.ParseParam (flags without
  // their "-" or "/").
  void ParseCommandLine(CCommandLineInfo& info);
  // FileNew: the template's new document, frame and view; FALSE when it fails.
  BOOL ProcessShellCommand(CCommandLineInfo& info);

  HICON LoadIcon(UINT id) const;
  HICON LoadStandardIcon(LPCSTR name) const;
  HCURSOR LoadStandardCursor(LPCSTR name) const;
  void BeginWaitCursor();
  void EndWaitCursor();

  // The command handlers of the map.
  void OnFileNew();
  void OnFileOpen();
  void OnAppExit();
  void OnHelp();

  CWnd* m_pMainWnd = nullptr;
  int m_nCmdShow = SW_SHOWDEFAULT;
  HINSTANCE m_hInstance = nullptr;
  // malloc'ed, freed by the destructor: a program may replace one as with the framework
  // (free the old, strdup the new).
  const char* m_pszAppName = nullptr;
  const char* m_pszExeName = nullptr;
  const char* m_pszHelpFilePath = nullptr;
  const char* m_pszRegistryKey = nullptr;
  const char* m_pszProfileName = nullptr;
  // The command line after the program name (CP932), arguments joined by blanks.
  LPSTR m_lpCmdLine = nullptr;

 protected:
  static const ui::MessageMap* GetThisMessageMap();
  const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
  int m_waitCursors = 0;
};

// Window classes: a frame created with a registered class name (PreCreateWindow's
// lpszClass) takes the class's icon. The procedure and the rest have no meaning
// here (every window of the layer has its own procedure).
constexpr UINT CS_DBLCLKS = 0x0008;
using ATOM = WORD;
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
using WNDCLASS = WNDCLASSA;
// Non-zero when registered; 0 for a missing name or a name given twice.
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL AfxRegisterClass(WNDCLASSA* wc);
// The framework's window procedure: the message to the window's object.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = UINT(-1));

// The program's arguments (CP932), argv[0] the program.
int AfxGetArgc();
char** AfxGetArgv();

// Runs the application object: the program's main().
int AfxWinMain(int argc, char** argv);

namespace ui {

// Starts wxWidgets and binds the user-interface thread's queue to its loop,
// without running the application (tests; AfxWinMain does it itself). Returns
// false when there is no display.
bool InitializeToolkit(int argc, char** argv);
void ShutdownToolkit();

// Runs the wx event loop, nested, until done() is true or timeoutMs passes;
// returns done(). Posted messages and timers of platform/win are handled meanwhile.
// The default bound is for tests, generous for a loaded machine.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

}  // namespace ui
