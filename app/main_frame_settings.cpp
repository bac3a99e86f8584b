// The settings wizard's entry: the command "Cirrova設定(&S)...", the tray menu's
// item, and CRVINS_OPEN_SETTINGS (the start without an account that can log in
// automatically, a failed start-up check, other programs).
#include "app/main_frame.h"

void CMainFrame::OnCrvSettings() {
  // The wizard never runs beside a cycle (the command is greyed meanwhile).
  if (CycleRunning()) return;
  RunSettingsWizard();
}

void CMainFrame::RunSettingsWizard() {
  // The wizard attaches here (its dialogs come with the account dialogs): it
  // sets g_bInSettings, stops the server function for its time, closes open
  // sync folders with SyncCloseFoldersNow, runs the entry chooser, login,
  // registration and proxy dialogs with Bridge().Synchronizer() and
  // Bridge().Notify(), points the sink back with Notify()->SetWindow(m_hWnd),
  // and ends with the account verified (g_bAccountVerified,
  // g_dwLastOutboxTick = 0xFFFFFFFF, FillClientList, the server function as it
  // was, the tick on) or closes for good. Until it does, the request is only counted.
  ++m_nSettingsRequests;
}
