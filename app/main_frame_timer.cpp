// The one-second tick of the main window (TIMER_TICK, and TIMER_WATCHDOG once
// the bridge has cancelled the stuck operation).
#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/kdwcrv_view.h"
#include "app/main_frame.h"

void CMainFrame::OnTimer(UINT_PTR) {
  // While the wizard is open or the program closes, a tick does nothing (the
  // bridge has acted on its watchdog before the tick arrives here).
  if (g_bInSettings || g_bClosing) return;
  CAppCore* core = GetAppCore();
  if (!core || !core->m_bTickEnabled) return;
  if (!m_bFirstTickDone) {
    if (CKdwCRVView* view = FormView()) {
      if (core->m_bRunning) view->m_guide.SetGuideTextBlue("稼動 ( 監視中 )");
      else view->m_guide.SetGuideTextGray("停止");
    }
    m_bFirstTickDone = TRUE;
  }
  // The scheduler attaches here: the event log request (g_bOpenEventLog), skip
  // ticks, the start delay, the cycle count with m_bCycleDue and the start of
  // a cycle's worker (holding m_hCycleMutex, the view stored in g_pView).
}
