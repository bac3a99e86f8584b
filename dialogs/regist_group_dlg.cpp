/*
 * Handles the group registration dialog's buttons and the completions of its requests. A
 * registration checks the three fields, starts the request and keeps the values it sent. Its
 * completion then saves those values as the account and closes the dialog, shows a text, or starts
 * a connection test, and the dialog closes once that test has been answered. The leave button runs
 * CLEAVEGROUPDlg modally on this dialog's synchronizer and sink.
 */
#include "dialogs/regist_group_dlg.h"

#include "app/engine/app_core.h"
#include "app/engine/app_helper.h"
#include "app/engine/app_messages.h"
#include "dialogs/dialog_boxes.h"
#include "dialogs/logic/account_input.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/progress_dlgs.h"
#include "dialogs/unexpected_dlg.h"
#include "platform/com/bstr.h"

namespace {
constexpr int kRegisterButton = 1012;
constexpr int kCancelButton = 1002;
constexpr int kBannerText = 1023;
constexpr int kLeaveButton = 1013;
}  // namespace

const CRuntimeClass CRegistGroupDlg::classCRegistGroupDlg = {"CRegistGroupDlg", nullptr, RUNTIME_CLASS(CDialog)};

BEGIN_MESSAGE_MAP(CRegistGroupDlg, CSyncDialog)
  ON_BN_CLICKED(1013, &CRegistGroupDlg::OnLeaveGroup)
  ON_BN_CLICKED(1012, &CRegistGroupDlg::OnRegister)
  ON_BN_CLICKED(1002, &CRegistGroupDlg::OnCancelButton)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CRegistGroupDlg::CRegistGroupDlg(CWnd* parent) : CSyncDialog(145, parent) {
  // IDCANCEL from Esc or the close box is not among these, so it still reaches the default
  // OnCancel while a request runs.
  SetRequestStarters({kRegisterButton, kCancelButton, kLeaveButton});
}

void CRegistGroupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, 1031, m_strMailAddr);
  DDX_Text(dx, 1032, m_strGroupID);
  DDX_Text(dx, 1011, m_strPassword);
  DDX_Control(dx, 1013, m_btnLeaveGroup);
}

BOOL CRegistGroupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_pNotify) m_pNotify->SetWindow(m_hWnd);
  // The high bit of GetKeyState means the key is down as this message is handled.
  bool both = (GetKeyState(VK_SHIFT) & 0x8000) && (GetKeyState(VK_CONTROL) & 0x8000);
  m_btnLeaveGroup.ShowWindow(both ? SW_SHOW : SW_HIDE);
  return TRUE;
}

HBRUSH CRegistGroupDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  HBRUSH brush = CDialog::OnCtlColor(dc, wnd, kind);
  // Every other control keeps the brush the default handler chose.
  if (!wnd || wnd->GetDlgCtrlID() != kBannerText) return brush;
  // The heading lies on the white banner.
  dc->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void CRegistGroupDlg::OnRegister() {
  // UpdateData returns FALSE when an exchange fails, and nothing is sent.
  if (!UpdateData(TRUE)) return;
  InputProblem problem =
      RegistrationInputProblem(CAppHelper(), m_strMailAddr.str(), m_strGroupID.str(), m_strPassword.str());
  if (problem) {
    ShowInputProblem(this, problem);
    return;
  }
  // The step is set before the start, so a start that is refused leaves it as StepRegistGroup.
  m_nNextStep = StepRegistGroup;
  com::Bstr group = com::Bstr::FromCp932(m_strGroupID.str());
  com::Bstr password = com::Bstr::FromCp932(m_strPassword.str());
  com::Bstr mail = com::Bstr::FromCp932(m_strMailAddr.str());
  HRESULT hr = StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_REGISTER_GROUP, [&](IDPSynchronizer* s) {
    return s->RegisterGroup(group.Get(), password.Get(), mail.Get());
  });
  SyncReaction r = ReactToResult(SyncStage::RegisterStart, hr);
  // The values are copied only once the request runs, so the account that is saved on completion
  // is the one that was sent, even if the edits change meanwhile.
  if (r.kind == SyncReaction::kRuns) {
    m_sentMailAddr = m_strMailAddr.str();
    m_sentGroupID = m_strGroupID.str();
    m_sentPassword = m_strPassword.str();
  } else {
    ShowReactionText(this, r);
  }
}

LRESULT CRegistGroupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYNC_NOTIFY) {
    if (TakeCompletion(lParam, SYNCOP_REGISTER_GROUP)) {
      OnRegisterResult(SyncNotifyResult(wParam));
    } else if (TakeCompletion(lParam, SYNCOP_TEST_CONNECTION)) {
      OnConnectionTestResult(SyncNotifyResult(wParam));
      // The dialog ends after any test result, with the step that OnConnectionTestResult set.
      OnCancel();
    }
  }
  return CSyncDialog::WindowProc(message, wParam, lParam);
}

void CRegistGroupDlg::OnRegisterResult(HRESULT hr) {
  SyncReaction r = ReactToResult(SyncStage::RegisterDone, hr);
  switch (r.kind) {
    case SyncReaction::kSuccess:
      // The values saved are the ones sent, and automatic login is always turned on.
      CAppHelper().WriteCloudAccount(m_sentMailAddr, m_sentGroupID, m_sentPassword, TRUE);
      m_nNextStep = StepLogin;
      OnCancel();
      break;
    case SyncReaction::kMessage: ShowReactionText(this, r); break;
    case SyncReaction::kTest: {
      HRESULT test = StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_TEST_CONNECTION,
                                  [](IDPSynchronizer* s) { return s->TestConnection(); });
      // A test that cannot start shows CUnexpectedDlg and keeps the dialog open, still at
      // StepRegistGroup.
      if (test != S_OK) RunUnexpectedDlg(this, *this);
      break;
    }
    default: break;
  }
}

void CRegistGroupDlg::OnConnectionTestResult(HRESULT hr) {
  SyncReaction r = ReactToResult(SyncStage::TestDone, hr);
  if (r.kind == SyncReaction::kMessage) {
    ShowReactionText(this, r);
  } else {
    RunUnexpectedDlg(this, *this);
  }
  m_nNextStep = StepLogin;
}

void CRegistGroupDlg::OnCancelButton() {
  // Unlike Esc, this button resets the step.
  m_nNextStep = StepLogin;
  OnCancel();
}

void CRegistGroupDlg::OnLeaveGroup() {
  if (ShowBox(this, "ログイングループを解除します。\nよろしいですか？", "Cirrovaサービス",
              MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  CLEAVEGROUPDlg leave(nullptr);
  leave.SetSynchronizer(m_pSynchronizer.Get(), m_pNotify.Get());
  leave.m_strReason = "ログイングループの解除";
  leave.SetMode(CLEAVEGROUPDlg::kLeave);
  if (leave.DoModal() == IDOK) {
    // An empty digest makes the app forget the shared phone book's digest; OnOK then ends the
    // dialog with IDOK and keeps the step.
    if (CAppCore* core = GetAppCore()) core->SetContactMD5("");
    OnOK();
    return;
  }
  // On failure the dialog stays open, and the step is unchanged.
  ShowBox(this, "ログイングループの解除に失敗しました。", "ログイングループの解除", BOX_WARNING);
}
