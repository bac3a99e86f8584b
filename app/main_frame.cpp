/*
 * Holds the main window's object, its message map and the host side that the request bridge and
 * the scheduler call. Each message reaches the bridge before the frame handles it, and the
 * close-wait timer is caught in WindowProc ahead of the map's OnTimer. The host methods are thin:
 * they forward to the form view, the status pane, the scheduler or the frame's own commands.
 */
#include "app/main_frame.h"

#include <cstdio>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/kdwcrv_view.h"
#include "platform/ui/app.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_WM_CLOSE()
  ON_WM_HELPINFO()
  ON_MESSAGE(WM_TRAY_NOTIFY, &CMainFrame::OnTrayNotification)
  ON_COMMAND(ID_OPEN_WINDOW, &CMainFrame::OnOpenWindow)
  ON_UPDATE_COMMAND_UI(ID_OPEN_WINDOW, &CMainFrame::OnUpdateAlwaysEnabled)
  ON_COMMAND(ID_EXIT_MANAGER, &CMainFrame::OnExitManager)
  ON_UPDATE_COMMAND_UI(ID_EXIT_MANAGER, &CMainFrame::OnUpdateAlwaysEnabled)
  ON_COMMAND(ID_EVENT_LOG, &CMainFrame::OnEventLog)
  ON_UPDATE_COMMAND_UI(ID_EVENT_LOG, &CMainFrame::OnUpdateAlwaysEnabled)
  ON_COMMAND(ID_CRV_SETTINGS, &CMainFrame::OnCrvSettings)
  ON_UPDATE_COMMAND_UI(ID_CRV_SETTINGS, &CMainFrame::OnUpdateNoCycle)
  ON_COMMAND(ID_DELETE_LOG, &CMainFrame::OnDeleteLog)
  ON_UPDATE_COMMAND_UI(ID_DELETE_LOG, &CMainFrame::OnUpdateDeleteLog)
  ON_COMMAND(ID_SELECT_ALL_MENU, &CMainFrame::OnSelectAll)
  ON_UPDATE_COMMAND_UI(ID_SELECT_ALL_MENU, &CMainFrame::OnUpdateNoCycle)
  ON_COMMAND(ID_SERVER_START, &CMainFrame::OnServerStart)
  ON_UPDATE_COMMAND_UI(ID_SERVER_START, &CMainFrame::OnUpdateServerStart)
  ON_COMMAND(ID_SERVER_STOP, &CMainFrame::OnServerStop)
  ON_UPDATE_COMMAND_UI(ID_SERVER_STOP, &CMainFrame::OnUpdateServerStop)
  ON_COMMAND(ID_HELP_CHM, &CMainFrame::OnHelpChm)
  ON_COMMAND(ID_SUPPORT_PAGE, &CMainFrame::OnSupportPage)
  ON_COMMAND(ID_MANUAL, &CMainFrame::OnManual)
END_MESSAGE_MAP()

CMainFrame* GetMainFrame() {
  CWinApp* app = AfxGetApp();
  // The cast gives null when there is no main window or it is of another class.
  return app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
}

bool CycleRunning() { return CScheduler::CycleRunning(); }

CMainFrame::CMainFrame() : m_bridge(this) {
  // The program-wide flags start false whenever a frame is made.
  g_bComReady = false;
  g_bClosing = false;
}

CMainFrame::~CMainFrame() {
  // The bridge releases what it still holds, the scheduler its mutex; the tray
  // icon goes with its member.
}

CKdwCRVView* CMainFrame::FormView() const { return dynamic_cast<CKdwCRVView*>(GetActiveView()); }

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The bridge sees each message first; when it handles one, its result is returned and neither
  // the timer check nor the map runs.
  if (m_bridge.WindowProc(message, wParam, lParam, &result)) return result;
  // Caught here so that the map's OnTimer, the tick, never sees the close-wait timer.
  if (message == WM_TIMER && wParam == TIMER_CLOSE_WAIT) {
    OnCloseWaitTimer();
    return 0;
  }
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

// --- The bridge's host ------------------------------------------------------------------

IMainView* CMainFrame::View() { return FormView(); }

// A null text clears the pane.
void CMainFrame::ShowRecordCount(const char* paneText) { m_wndStatusBar.SetPaneText(0, paneText ? paneText : ""); }

void CMainFrame::OpenSettings() { OnCrvSettings(); }

void CMainFrame::MarkCycleDue() {
  // No scheduler before creation or after the close for good: no cycle to run then.
  if (m_scheduler) m_scheduler->MarkCycleDue();
}

void CMainFrame::CloseForGood() {
  // Set before WM_CLOSE is posted, so the close ends the program instead of hiding it into the
  // tray.
  m_bExitOnClose = TRUE;
  PostMessage(WM_CLOSE);
}

int CMainFrame::MessageBox(const char* text, const char* caption, UINT type) {
  return CWnd::MessageBox(text, caption, type);
}

void CMainFrame::ShowActionCount() {
  CAppCore* core = GetAppCore();
  char text[64];
  // %5d pads the count to five places; with no core the count shows 0.
  std::snprintf(text, sizeof text, "動作記録件数 %5d 件", core ? static_cast<int>(core->ActionRecordCount()) : 0);
  m_wndStatusBar.SetPaneText(0, text);
}
