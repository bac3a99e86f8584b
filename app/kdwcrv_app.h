// The program's application object: start-up with its gates, the command line,
// the start-up load under the progress window, the About command, help, and
// the end. It is the application core (app/engine/app_core.h: paths,
// settings, action records, scheduler flags) plus what needs the framework.
// User-interface thread, except what app_core.h allows elsewhere.
#pragma once

#include <string>
#include <vector>

#include "app/engine/app_core.h"
#include "foundation/reader.h"
#include "platform/ui/app.h"

class CExecCheckItemDlg;

class CKdwCRVApp : public CWinApp, public CAppCore {
 public:
  CKdwCRVApp();
  ~CKdwCRVApp() override;

  // Registers the main window's class "CLS_CRV_ofKD16" (icon 128).
  BOOL InitApplication() override;
  // The start-up in its order: registry key; "/S" with the fax modem off ends
  // silently; the transfer tool running ends (with a warning while its settings
  // window is open); an instance already running is brought forward (when this
  // start asked for a normal window) and this one ends; the single-instance
  // mutex; the fax-modem setting; folders and paths; the driver attach (a
  // failure ends silently); help file; the start-up load; LastDate; the
  // document template and the main window; SETCRV or a minimised start hides it.
  // FALSE ends the program (ExitInstance still runs).
  BOOL InitInstance() override;
  // Frees the records, detaches the driver, gives up the mutex.
  int ExitInstance() override;
  // Every help request: the manual (the program folder's KdwManual.pdf).
  void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT) override;
  // SETCRV after "-" or "/" (any case) sets m_bSetCrv; then the framework's parser.
  virtual void ParseCommandLine(CCommandLineInfo& info);
  // Command 57664: the product's version viewer KDWVER32.EXE (program folder,
  // argument "/KdwCRV.exe"), else the About box.
  void OnAppAbout();
  // Brings a window to the front although another program owns the foreground.
  static void ForceForegroundWindow(HWND window);

  // The start-up load under the progress window (no parent). Returns 1.
  int LoadAtStartup();
  void CreateProgressDlg(CWnd* parent);
  void CloseProgressDlg();

  // Tests: the arguments after the program name in place of the process's own.
  void SetCommandLineForTesting(std::vector<std::string> args);

  HANDLE m_hMutex = nullptr;      // MTX_CRV_ofKD16 while this instance runs
  BOOL m_bDriverAttached = FALSE;  // exit detaches
  CExecCheckItemDlg* m_pProgressDlg = nullptr;
  ProgressCallback m_progressCallback{};
  char m_szProgressTitle[128] = {};  // the progress window's caption (empty)
  BOOL m_bSetCrv = FALSE;          // the command line held SETCRV

 private:
  std::vector<std::string> Arguments() const;
  std::string CommandLineText() const;
  int StartupShowCommand() const;
  void GiveUpMutex();

  bool m_bArgsForTesting = false;
  std::vector<std::string> m_testArgs;

  DECLARE_MESSAGE_MAP()
};

// The application object (AfxGetApp()) as the program's; null when there is none.
CKdwCRVApp* GetKdwCRVApp();
