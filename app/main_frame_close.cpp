// Closing: the close box, Alt+F4 and "ウィンドウを閉じる(&C)" hide the window
// into the tray; the exit question, CRVNOTI_EXIT and the wizard's end close
// for good -- once no cycle runs.
#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/sync_request.h"
#include "app/main_frame.h"
#include "faxapi/kdw_opgd.h"

void CMainFrame::OnExitManager() {
  if (CWnd::MessageBox("Keldora Cirrovaマネージャを終了してよろしいですか？\n\nCirrovaを使用するには、\n"
                       "「Keldora Cirrovaマネージャ」の起動が必要です。",
                       "Keldora  Cirrovaマネージャ", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  m_bExitOnClose = TRUE;
  SendMessage(WM_CLOSE);
}

void CMainFrame::OnClose() {
  if (m_pEventLogDlg) {
    m_pEventLogDlg->DestroyWindow();
    m_pEventLogDlg = nullptr;
  }
  if (!m_bExitOnClose) {
    KdwOpGdOnHide(m_hWnd);
    ShowWindow(SW_HIDE);
    return;
  }
  // The wizard's dialogs are on the stack: it ends them and closes as it leaves.
  if (EndWizardForClose()) return;
  g_bClosing = true;
  if (CycleRunning()) {
    // The cycle's requests keep running here meanwhile (the watchdog too), so
    // it ends; a timer looks for that end instead of the close re-posting itself.
    if (!m_bCloseWaiting) {
      m_bCloseWaiting = true;
      SetTimer(TIMER_CLOSE_WAIT, kCloseWaitMs);
    }
    return;
  }
  CloseNow();
}

void CMainFrame::OnCloseWaitTimer() {
  if (CycleRunning()) return;
  KillTimer(TIMER_CLOSE_WAIT);
  m_bCloseWaiting = false;
  CloseNow();
}

void CMainFrame::CloseNow() {
  KillTimer(TIMER_TICK);
  if (g_bSyncFoldersOpen) SyncCloseFoldersNow();
  // No logout at exit.
  m_bridge.ReleaseSynchronizer();
  m_bridge.SetOwner(nullptr);
  // No cycle runs now: the scheduler goes and closes the cycle mutex.
  m_scheduler.reset();
  CFrameWnd::OnClose();
}
