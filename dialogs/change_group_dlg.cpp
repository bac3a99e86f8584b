/*
 * Runs the change of registration as a CSyncDialog. OnInitDialog fills the current fields from the
 * stored account. OnChange checks the inputs, asks for confirmation and starts ChangeGroup.
 * WindowProc takes the matching WM_SYNC_NOTIFY completion and passes it to OnChangeResult. The new
 * values are copied into the m_sent members when the request starts, and a success saves only
 * those. OnCancel refuses to close while a request is pending.
 */
#include "dialogs/change_group_dlg.h"

#include "app/engine/app_helper.h"
#include "app/engine/app_messages.h"
#include "dialogs/dialog_boxes.h"
#include "dialogs/logic/account_input.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/unexpected_dlg.h"
#include "platform/com/bstr.h"

// The runtime class record that GetRuntimeClass returns; its base entry is CDialog.
const CRuntimeClass CChangeGroupDlg::classCChangeGroupDlg = {"CChangeGroupDlg", nullptr, RUNTIME_CLASS(CDialog)};

// 1020 is the change button and 1002 the キャンセル button. Both are also the request starters set in
// the constructor.
BEGIN_MESSAGE_MAP(CChangeGroupDlg, CSyncDialog)
  ON_BN_CLICKED(1020, &CChangeGroupDlg::OnChange)
  ON_BN_CLICKED(1002, &CChangeGroupDlg::OnCancelButton)
END_MESSAGE_MAP()

CChangeGroupDlg::CChangeGroupDlg(CWnd* parent) : CSyncDialog(137, parent) { SetRequestStarters({1020, 1002}); }

void CChangeGroupDlg::OnCancel() {
  // A change that runs cannot be called back: the dialog waits for its result
  // (Esc and the close box included), so the stored account follows the service.
  if (RequestPending()) return;
  // With nothing pending the base closes the dialog, and m_bChanged keeps whatever a success set,
  // FALSE otherwise.
  CSyncDialog::OnCancel();
}

// Binds the three current and three new fields: UpdateData(FALSE) in OnInitDialog fills them, and
// UpdateData(TRUE) in OnChange reads them back.
void CChangeGroupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, 1025, m_strCurGroupID);
  DDX_Text(dx, 1026, m_strCurMailAddr);
  DDX_Text(dx, 1027, m_strCurPassword);
  DDX_Text(dx, 1022, m_strNewGroupID);
  DDX_Text(dx, 1023, m_strNewMailAddr);
  DDX_Text(dx, 1024, m_strNewPassword);
}

// The stored cloud account fills the current fields; the new fields start empty.
BOOL CChangeGroupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  std::string mail, group, password;
  BOOL autoLogin = FALSE;
  CAppHelper().GetCloudAccount(&mail, &group, &password, &autoLogin);
  m_strCurMailAddr = mail;
  m_strCurGroupID = group;
  m_strCurPassword = password;
  // m_pNotify, when set, is given this window before any request can start here.
  if (m_pNotify) m_pNotify->SetWindow(m_hWnd);
  UpdateData(FALSE);
  return TRUE;
}

void CChangeGroupDlg::ShowUnexpectedOverParent() {
  // Owned by the login dialog: this one closes right after it.
  RunUnexpectedDlg(GetParent(), *this);
}

void CChangeGroupDlg::OnChange() {
  UpdateData(TRUE);
  CAppHelper helper;
  // The checks run on the values just read back. A problem is shown in its own box and nothing is
  // sent.
  InputProblem problem = ChangeInputProblem(helper, m_strCurMailAddr.str(), m_strCurPassword.str(),
                                            m_strNewGroupID.str(), m_strNewMailAddr.str(), m_strNewPassword.str());
  if (problem) {
    ShowInputProblem(this, problem);
    return;
  }
  // Any answer but Yes leaves the dialog open with its inputs.
  if (ShowBox(this, "登録内容を変更しますか？\n", "登録内容の変更", MB_YESNO | MB_ICONWARNING) != IDYES) return;

  // The six values are converted from CP932 into BSTRs that live until OnChange returns; the
  // lambda reaches them by reference.
  com::Bstr curGroup = com::Bstr::FromCp932(m_strCurGroupID.str());
  com::Bstr curPassword = com::Bstr::FromCp932(m_strCurPassword.str());
  com::Bstr curMail = com::Bstr::FromCp932(m_strCurMailAddr.str());
  com::Bstr newGroup = com::Bstr::FromCp932(m_strNewGroupID.str());
  com::Bstr newPassword = com::Bstr::FromCp932(m_strNewPassword.str());
  com::Bstr newMail = com::Bstr::FromCp932(m_strNewMailAddr.str());
  // The completion is expected as WM_SYNC_NOTIFY for SYNCOP_CHANGE_GROUP; hr only reports whether
  // the request started.
  HRESULT hr = StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_CHANGE_GROUP, [&](IDPSynchronizer* s) {
    return s->ChangeGroup(curGroup.Get(), curPassword.Get(), curMail.Get(), newGroup.Get(), newPassword.Get(),
                          newMail.Get());
  });
  // The ChangeStart stage turns the start's HRESULT into a reaction. Kinds other than the three
  // handled below do nothing here.
  SyncReaction r = ReactToResult(SyncStage::ChangeStart, hr);
  switch (r.kind) {
    case SyncReaction::kRuns:
      // The new values are kept at the start, not when the result arrives, so the values saved are
      // the ones sent even if the fields change meanwhile.
      m_sentGroupID = m_strNewGroupID.str();
      m_sentMailAddr = m_strNewMailAddr.str();
      m_sentPassword = m_strNewPassword.str();
      break;
    case SyncReaction::kMessage:
      ShowReactionText(this, r);
      // A message that closes the dialog ends it with m_bChanged still FALSE.
      if (r.closes) OnCancel();
      break;
    case SyncReaction::kUnexpected:
      // The unexpected-result dialog is shown over the parent because this dialog closes right
      // after it.
      ShowUnexpectedOverParent();
      OnCancel();
      break;
    default: break;
  }
}

LRESULT CChangeGroupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Every message, this one included, then reaches the base window procedure.
  if (message == WM_SYNC_NOTIFY && TakeCompletion(lParam, SYNCOP_CHANGE_GROUP)) OnChangeResult(SyncNotifyResult(wParam));
  return CSyncDialog::WindowProc(message, wParam, lParam);
}

// Handles the change's final result through ReactToResult at the ChangeDone stage.
void CChangeGroupDlg::OnChangeResult(HRESULT hr) {
  SyncReaction r = ReactToResult(SyncStage::ChangeDone, hr);
  switch (r.kind) {
    case SyncReaction::kSuccess:
      // Only a success writes the account, from the sent values; m_bChanged is whether that write
      // succeeded.
      m_bChanged = CAppHelper().WriteCloudAccountKeepAutoLogin(m_sentMailAddr, m_sentGroupID, m_sentPassword);
      ShowReactionText(this, r);
      OnCancel();
      break;
    case SyncReaction::kMessage:
      // When the reaction closes the dialog, OnCancel comes before the box here, the reverse of
      // the order in OnChange.
      if (r.closes) OnCancel();
      ShowReactionText(this, r);
      break;
    case SyncReaction::kUnexpected:
      ShowUnexpectedOverParent();
      OnCancel();
      break;
    default: break;
  }
}

// The キャンセル button takes the same path as Esc, so it too closes nothing while a request is
// pending.
void CChangeGroupDlg::OnCancelButton() { OnCancel(); }
