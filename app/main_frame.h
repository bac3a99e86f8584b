// The main window: menu, toolbar, one-pane status bar and tray icon; it owns
// the synchronizer with its sink through the request bridge (every message of
// its target goes to the bridge first), starts the one-second tick, decides at
// creation between the start-up login check and the settings wizard, carries
// out the commands of the menus, the toolbar and the tray menu, and closes:
// closing only hides it into the tray; it ends only on an exit (the exit
// question answered OK, CRVNOTI_EXIT, the wizard's end without an account).
//
// Split by concern: main_frame.cpp (object, message map, host interface),
// main_frame_create.cpp, main_frame_commands.cpp, main_frame_settings.cpp
// (the wizard's entry), main_frame_close.cpp, main_frame_timer.cpp (the tick).
//
// Threads: user-interface thread only. Workers reach it by posting to its
// target (g_hMainWnd); "a cycle runs" means g_hWorkerThread is set, and the
// commands that change the records, the server function or the settings do
// nothing then (their buttons and items are greyed).
#pragma once

#include <memory>

#include "app/engine/main_window_host.h"
#include "app/engine/scheduler.h"
#include "app/engine/sync_bridge.h"
#include "app/tray_icon.h"
#include "dialogs/event_log_dlg.h"
#include "platform/ui/docview.h"
#include "platform/ui/frame.h"

class CDialog;
class CKdwCRVView;

// Command ids of the menus, toolbar, accelerators and tray menu.
constexpr UINT ID_CRV_SETTINGS = 32771;
constexpr UINT ID_SELECT_ALL_MENU = 32774;
constexpr UINT ID_OPEN_WINDOW = 32778;
constexpr UINT ID_EXIT_MANAGER = 32779;
constexpr UINT ID_EVENT_LOG = 32782;
constexpr UINT ID_SERVER_STOP = 32784;
constexpr UINT ID_SERVER_START = 32825;
constexpr UINT ID_HELP_CHM = 32826;
constexpr UINT ID_SUPPORT_PAGE = 32827;
constexpr UINT ID_MANUAL = 57670;          // the framework's help command (F1)
constexpr UINT ID_CLOSE_WINDOW = 57665;    // the framework's exit command: hides
constexpr UINT ID_INDICATOR_COUNT = 59143;
constexpr UINT IDR_MAINFRAME = 128;        // menu, toolbar, accelerators
constexpr UINT IDR_TRAY = 142;             // tray icon, tip and menu
constexpr UINT WM_TRAY_NOTIFY = WM_USER;   // the tray icon's mouse

// The frame's own timer: a close for good waits for the running cycle.
constexpr UINT_PTR TIMER_CLOSE_WAIT = 61206;
constexpr UINT kCloseWaitMs = 200;

class CMainFrame : public CFrameWnd, public IMainWindowHost, public ISchedulerHost {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  CMainFrame();
  // The sink and the synchronizer when still held, the bars, the tray icon.
  ~CMainFrame() override;

  CSyncBridge& Bridge() { return m_bridge; }
  CKdwCRVView* FormView() const;

  // The one-second scheduler; made by OnCreate (with the cycle mutex) and
  // ended by the close for good, so null before and after.
  CScheduler* Scheduler() const { return m_scheduler.get(); }

  // --- IMainWindowHost (the bridge) and ISchedulerHost (the tick) -------------------
  // The form view (the view the bridge and the coming cycle write to).
  IMainView* View() override;
  void ShowRecordCount(const char* paneText) override;
  // CRVINS_OPEN_SETTINGS: OnCrvSettings.
  void OpenSettings() override;
  // MAINCTL_SYNC_NOW: the scheduler's due flag (cleared when it starts a cycle).
  void MarkCycleDue() override;
  // CRVNOTI_EXIT: m_bExitOnClose, then WM_CLOSE posted.
  void CloseForGood() override;
  int MessageBox(const char* text, const char* caption, UINT type) override;
  // The event log viewer, when a tick finds g_bOpenEventLog: OnEventLog.
  void OpenEventLog() override;
  // Two ticks after a cycle starts: EnsureFaxEngine(""), blocking up to 10 s.
  void EnsureFaxEngine() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // --- Commands --------------------------------------------------------------------
  void OnOpenWindow();
  // The question; OK closes for good (after the running cycle).
  void OnExitManager();
  // Refreshes the open event log viewer, or opens one (kept only when its
  // window was made); then activates it. The scheduler's request comes here too.
  void OnEventLog();
  // The event log viewer tells of its end just before it destroys itself.
  void OnEventLogClosed();
  // The settings wizard (main_frame_settings.cpp); nothing while a cycle runs
  // or while the wizard is open already. Before its first dialog it waits for a
  // start-up login check still under way.
  void OnCrvSettings();
  // A close for good that arrives while the wizard runs (OnClose): the wizard's
  // open dialog is ended and the wizard closes for good itself as it leaves.
  // False when no wizard runs.
  bool EndWizardForClose();
  // Deletes the selected action records after a question; nothing while a cycle runs.
  void OnDeleteLog();
  void OnSelectAll();
  void OnServerStart();
  void OnServerStop();
  void OnHelpChm();
  void OnSupportPage();
  void OnManual();

  // --- State (user-interface thread unless atomic) ----------------------------------
  CTrayIcon m_trayIcon{IDR_TRAY};
  // WM_CLOSE really closes (TRUE) or hides into the tray; FALSE from the end of OnCreate.
  BOOL m_bExitOnClose = TRUE;
  // The open modeless event log viewer; it deletes itself when its window goes.
  CEventLogDlg* m_pEventLogDlg = nullptr;
  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnClose();
  // The one-second tick (main_frame_timer.cpp): handed to the scheduler.
  void OnTimer(UINT_PTR id);
  BOOL OnHelpInfo(HELPINFO* info);
  LRESULT OnTrayNotification(WPARAM wParam, LPARAM lParam);

  void OnUpdateAlwaysEnabled(CCmdUI* ui);
  void OnUpdateNoCycle(CCmdUI* ui);
  void OnUpdateDeleteLog(CCmdUI* ui);
  void OnUpdateServerStart(CCmdUI* ui);
  void OnUpdateServerStop(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // The wizard itself (main_frame_settings.cpp).
  void RunSettingsWizard();
  // The communication settings step; the loop shows the login dialog after it.
  void RunProxyStep();
  // One wizard dialog, modally, as the one a close for good ends.
  INT_PTR RunWizardDialog(CDialog& dlg);
  // Returns once no start-up login check is under way (or the wizard was ended).
  void WaitForStartupCheck();
  // The status pane's count of action records.
  void ShowActionCount();
  // The close for good, once no cycle runs.
  void CloseNow();
  void OnCloseWaitTimer();

  CSyncBridge m_bridge;
  // Holds the tick's counters and flags and the cycle mutex (g_hCycleMutex).
  std::unique_ptr<CScheduler> m_scheduler;
  bool m_bCloseWaiting = false;
  bool m_bInWizard = false;         // the wizard's loop is on the stack (one at a time)
  CDialog* m_pWizardDlg = nullptr;  // the wizard's dialog now running
  bool m_bWizardCancelled = false;  // a close for good ended the wizard
};

// The program's main window, or null.
CMainFrame* GetMainFrame();
// Whether a sync cycle's worker runs (the program-wide busy flag).
bool CycleRunning();
