// The login dialog's own requests: the login, the temporary password and the
// connection test that explains their failures, and their completions.
#include "app/engine/app_core.h"
#include "app/engine/app_helper.h"
#include "app/engine/app_messages.h"
#include "dialogs/dialog_boxes.h"
#include "dialogs/login_dlg.h"
#include "dialogs/logic/account_input.h"
#include "dialogs/logic/sync_job.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/unexpected_dlg.h"
#include "platform/com/bstr.h"


LRESULT CLoginDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYNC_JOB_START) {
    FillClientListAtStart();
  } else if (message == WM_SYNC_NOTIFY) {
    HRESULT hr = SyncNotifyResult(wParam);
    if (TakeCompletion(lParam, SYNCOP_LOGIN)) {
      OnLoginResult(hr);
      if (m_nNextStep == StepLoggedIn || m_nNextStep == StepClosed) OnCancel();
    } else if (TakeCompletion(lParam, SYNCOP_TEST_CONNECTION)) {
      OnConnectionTestResult(hr);
      if (m_nNextStep == StepClosed) OnCancel();
    } else if (TakeCompletion(lParam, SYNCOP_RESET_PASSWORD)) {
      OnResetPasswordResult(hr);
    }
  }
  return CSyncDialog::WindowProc(message, wParam, lParam);
}

void CLoginDlg::OnOK() {
  // Enter leaves as Esc does while the login runs.
  if (PendingOperation() == SYNCOP_LOGIN || Leaving()) return OnCancel();
  CDialog::OnOK();
}

void CLoginDlg::OnCancel() {
  // A login must not outlive the dialog that waits for it: it is cancelled,
  // and the dialog ends once it has reported back or been given up. The other
  // requests are left to run, as closing a dialog never cancels them.
  if (PendingOperation() == SYNCOP_LOGIN && !Leaving()) m_nLeaveStep = m_nNextStep;
  if (PendingOperation() == SYNCOP_LOGIN || Leaving()) return LeaveCancellingRequest();
  CDialog::OnCancel();
}

void CLoginDlg::OnLeaveGivenUp() {
  ShowReactionText(this, ReactToResult(SyncStage::LoginDone, E_FAIL));
  m_nNextStep = m_nLeaveStep;
}

void CLoginDlg::ShowUnexpected() { RunUnexpectedDlg(this, *this); }

void CLoginDlg::OnLogin() {
  UpdateData(TRUE);
  CString interval;
  m_editInterval.GetWindowText(interval);
  m_nInterval = IntervalFromText(interval.str());
  m_bShareTEL = m_chkShareTEL.GetCheck() == BST_CHECKED;

  if (!m_bAutoLogin) {
    // "ログアウト": nothing goes to the service.
    CAppHelper().SetCloudAutoLogin(FALSE);
    m_nNextStep = StepClosed;
    SaveIntervalAndSharing();
    OnCancel();
    return;
  }
  if (!ValidateAccountInput(TRUE, CAPTION_ERROR)) return;

  com::Bstr group = com::Bstr::FromCp932(m_strGroupID.str());
  com::Bstr password = com::Bstr::FromCp932(m_strPassword.str());
  HRESULT hr = StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_LOGIN,
                            [&](IDPSynchronizer* s) { return s->Login(group.Get(), password.Get()); });
  SyncReaction r = ReactToResult(SyncStage::LoginStart, hr);
  switch (r.kind) {
    case SyncReaction::kRuns: break;  // the controls that start requests wait for it
    case SyncReaction::kMessage: ShowReactionText(this, r); break;
    case SyncReaction::kUnexpected:
      ShowUnexpected();
      if (r.closes) EndWithStep(StepClosed);
      break;
    default: break;
  }
}

void CLoginDlg::OnLoginResult(HRESULT hr) {
  SyncReaction r = ReactToResult(SyncStage::LoginDone, hr);
  if (r.kind == SyncReaction::kSuccess) {
    m_nNextStep = StepLoggedIn;
    CAppHelper().WriteCloudAccount(m_strMailAddr.str(), m_strGroupID.str(), m_strPassword.str(), m_bAutoLogin);
    if (CAppCore* core = GetAppCore()) core->SetFirstLogin(TRUE);
    SaveIntervalAndSharing();
    return;
  }
  if (Leaving()) {
    // Cancelled or failed as the user left: nothing more is asked of the service.
    ShowReactionText(this, ReactToResult(SyncStage::LoginDone, E_FAIL));
    m_nNextStep = m_nLeaveStep;
    return;
  }
  m_nNextStep = StepLogin;
  if (r.kind == SyncReaction::kMessage) ShowReactionText(this, r);
  if (r.kind == SyncReaction::kTest) StartConnectionTest(TestFor::Login);
}

void CLoginDlg::StartConnectionTest(TestFor cause) {
  m_testFor = cause;
  HRESULT hr = StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_TEST_CONNECTION,
                            [](IDPSynchronizer* s) { return s->TestConnection(); });
  if (hr == S_OK) return;
  ShowUnexpected();
  if (cause == TestFor::Login) m_nNextStep = StepClosed;
}

void CLoginDlg::OnConnectionTestResult(HRESULT hr) {
  SyncReaction r = ReactToResult(SyncStage::TestDone, hr);
  if (r.kind == SyncReaction::kMessage) {
    ShowReactionText(this, r);
    return;
  }
  ShowUnexpected();
  m_nNextStep = StepClosed;
}

void CLoginDlg::OnForgotPassword(NMHDR*, LRESULT* result) {
  *result = 0;
  if (ShowBox(this, "登録されているメールアドレスにパスワードを送信します。\nよろしいですか？", "Cirrovaサービス",
              MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The group ID as it stands in the edit now, not as it was last exchanged.
  GetDlgItemText(1003, m_strGroupID);
  com::Bstr group = com::Bstr::FromCp932(m_strGroupID.str());
  HRESULT hr = StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_RESET_PASSWORD,
                            [&](IDPSynchronizer* s) { return s->ResetPassword(group.Get()); });
  m_nNextStep = StepLogin;
  SyncReaction r = ReactToResult(SyncStage::ResetStart, hr);
  switch (r.kind) {
    case SyncReaction::kRuns: break;
    case SyncReaction::kMessage: ShowReactionText(this, r); break;
    case SyncReaction::kUnexpected:
      ShowUnexpected();
      OnCancel();
      break;
    default: break;
  }
}

void CLoginDlg::OnResetPasswordResult(HRESULT hr) {
  SyncReaction r = ReactToResult(SyncStage::ResetDone, hr);
  if (r.kind == SyncReaction::kMessage) ShowReactionText(this, r);
  if (r.kind == SyncReaction::kTest) StartConnectionTest(TestFor::Reset);
}
