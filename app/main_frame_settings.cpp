// The settings wizard: the command "Cirrova設定(&S)...", the tray menu's item,
// and CRVINS_OPEN_SETTINGS (the start without an account that can log in
// automatically, a failed start-up check, other programs). It runs the entry
// chooser, then the login, registration and communication settings dialogs by
// the step each leaves, and ends with the account verified or the program's end.
#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/app_helper.h"
#include "app/engine/sync_request.h"
#include "app/kdwcrv_view.h"
#include "app/main_frame.h"
#include "dialogs/entry_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/logic/settings_step.h"
#include "dialogs/regist_group_dlg.h"
#include "platform/ui/app.h"
#include "proxy/proxy_dlg.h"

namespace {

struct StoredAccount {
  std::string mail, group, password;
  BOOL autoLogin = FALSE;
  BOOL firstLogin = FALSE;
};

StoredAccount ReadStoredAccount(CAppCore* core) {
  StoredAccount a;
  CAppHelper().GetCloudAccount(&a.mail, &a.group, &a.password, &a.autoLogin);
  core->GetFirstLogin(&a.firstLogin);
  return a;
}

bool StartupCheckOnItsWay() { return g_syncRequest.Busy() && g_syncRequest.Op() == REQ_STARTUP_LOGIN; }

}  // namespace

void CMainFrame::OnCrvSettings() {
  // The wizard never runs beside a cycle (the command is greyed meanwhile).
  if (CycleRunning()) return;
  RunSettingsWizard();
}

bool CMainFrame::EndWizardForClose() {
  if (!m_bInWizard) return false;
  m_bWizardCancelled = true;
  if (m_pWizardDlg) m_pWizardDlg->EndDialog(IDCANCEL);
  return true;
}

INT_PTR CMainFrame::RunWizardDialog(CDialog& dlg) {
  m_pWizardDlg = &dlg;
  const INT_PTR code = dlg.DoModal();
  m_pWizardDlg = nullptr;
  return code;
}

void CMainFrame::WaitForStartupCheck() {
  // The check and the wizard's dialogs share the one sink: a dialog request
  // begun while the check's login is under way would take its outcome for its
  // own, and the chooser would be decided on a first login not yet recorded.
  // The watchdog ends the check at the latest.
  if (!StartupCheckOnItsWay()) return;
  EnableWindow(FALSE);
  while (StartupCheckOnItsWay() && !m_bWizardCancelled)
    ui::PumpUntil([this] { return !StartupCheckOnItsWay() || m_bWizardCancelled; }, 1000);
  EnableWindow(TRUE);
}

void CMainFrame::RunProxyStep() {
  // The dialog points the sink at itself for its test; the wizard points it back at its end.
  CProxyDlg dlg(this);
  dlg.SetSynchronizer(Bridge().Synchronizer(), Bridge().Notify());
  RunWizardDialog(dlg);
}

void CMainFrame::RunSettingsWizard() {
  CAppCore* core = GetAppCore();
  // One wizard at a time: CRVINS_OPEN_SETTINGS brings the open one forward instead.
  if (!core || m_bInWizard) return;
  m_bInWizard = true;
  m_bWizardCancelled = false;
  g_bInSettings = true;
  const BOOL wasRunning = core->m_bRunning;
  core->m_bTickEnabled = FALSE;
  if (wasRunning) OnServerStop();

  WaitForStartupCheck();
  StoredAccount before = ReadStoredAccount(core);
  if (g_bSyncFoldersOpen) SyncCloseFoldersNow();

  int step = StepLogin;
  bool chooserClosed = false;
  if (!m_bWizardCancelled && (!before.firstLogin || !core->AutoLoginReady())) {
    CCRVENTDlg chooser(nullptr);
    CAppHelper().SetCloudAutoLogin(TRUE);
    RunWizardDialog(chooser);
    if (chooser.m_nChoice == 0) step = StepRegistGroup;
    else if (chooser.m_nChoice != 1) chooserClosed = true;
  }

  while (!chooserClosed && !m_bWizardCancelled && step < StepLoggedIn) {
    switch (step) {
      case StepLogin: {
        CLoginDlg dlg(this);
        dlg.SetSynchronizer(Bridge().Synchronizer(), Bridge().Notify());
        RunWizardDialog(dlg);
        step = dlg.m_nNextStep;
        break;
      }
      case StepRegistGroup: {
        CRegistGroupDlg dlg(this);
        dlg.SetSynchronizer(Bridge().Synchronizer(), Bridge().Notify());
        RunWizardDialog(dlg);
        step = dlg.m_nNextStep;
        break;
      }
      case StepProxy:
        RunProxyStep();
        step = StepLogin;
        break;
      default:
        // No dialog leaves any other step; looping on one would show nothing for ever.
        step = StepClosed;
        break;
    }
  }

  if (CSynchronizerNotify* notify = Bridge().Notify()) notify->SetWindow(m_hWnd);
  StoredAccount after = ReadStoredAccount(core);
  const BOOL ready = core->LoadSettings();
  m_bInWizard = false;

  if (!m_bWizardCancelled && !chooserClosed && after.firstLogin && ready && after.autoLogin) {
    g_bAccountVerified = true;
    g_dwLastOutboxTick = 0xFFFFFFFFu;
    if (CKdwCRVView* view = FormView()) view->FillClientList();
    if (wasRunning) OnServerStart();
    core->m_bTickEnabled = TRUE;
    g_bInSettings = false;
    return;
  }
  // Posted, not sent: the window must not go while the handler that runs the
  // wizard is still on the stack. The ticks stay idle (g_bInSettings) until then.
  CloseForGood();
}
