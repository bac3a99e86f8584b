// The one-second tick of the main window (TIMER_TICK, and TIMER_WATCHDOG once
// the bridge has cancelled the stuck operation): the scheduler does the rest.
#include "app/engine/app_flags.h"
#include "app/engine/fax_engine_watch.h"
#include "app/main_frame.h"

void CMainFrame::OnTimer(UINT_PTR id) {
  // While the wizard is open or the program closes, a tick does nothing (the
  // bridge has acted on its watchdog before the tick arrives here); after the
  // close for good the scheduler is gone.
  if (g_bInSettings || g_bClosing || !m_scheduler) return;
  m_scheduler->OnTimer(id);
}

void CMainFrame::OpenEventLog() { OnEventLog(); }

void CMainFrame::EnsureFaxEngine() { CheckFaxEngine(View()); }
