/*
 * Runs the unexpected-result dialog. OK reads the login state and either closes at once or starts
 * a logout through the CSyncDialog request machinery. WindowProc picks out that logout's
 * completion, passes its result to a CSyncResultChecker lent the same synchronizer and sink, then
 * closes. RunUnexpectedDlg wraps construction, lending and DoModal.
 */
#include "dialogs/unexpected_dlg.h"

#include "app/engine/app_messages.h"
#include "dialogs/sync_result_checker.h"

namespace {
constexpr UINT kTemplate = 146;
constexpr int kIconId = 1052;
}  // namespace

const CRuntimeClass CUnexpectedDlg::classCUnexpectedDlg = {"CUnexpectedDlg", nullptr, RUNTIME_CLASS(CDialog)};

BEGIN_MESSAGE_MAP(CUnexpectedDlg, CSyncDialog)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CUnexpectedDlg::CUnexpectedDlg(CWnd* owner) : CSyncDialog(kTemplate, owner) { SetRequestStarters({IDOK}); }

void CUnexpectedDlg::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

BOOL CUnexpectedDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* icon = GetDlgItem(kIconId))
    icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_EXCLAMATION)));
  return TRUE;
}

HBRUSH CUnexpectedDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  HBRUSH brush = CDialog::OnCtlColor(dc, wnd, kind);
  if (kind != CTLCOLOR_STATIC) return brush;
  // Every static of this dialog lies on the white panel.
  dc->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void CUnexpectedDlg::OnOK() {
  // A state that cannot be read counts as not logged in.
  BOOL loggedIn = FALSE;
  if (m_pSynchronizer) m_pSynchronizer->IsLoggedIn(&loggedIn);
  if (!loggedIn) {
    OnCancel();
    return;
  }
  // A logout that does not start leaves the dialog open for the user to close.
  StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [](IDPSynchronizer* s) { return s->Logout(); });
}

LRESULT CUnexpectedDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Only this dialog's logout completion is handled; every message, handled or not, still reaches
  // CSyncDialog::WindowProc.
  if (message == WM_SYNC_NOTIFY && TakeCompletion(lParam, SYNCOP_LOGOUT)) {
    CSyncResultChecker checker;
    checker.SetSynchronizer(m_pSynchronizer.Get(), m_pNotify.Get());
    // Boxes the checker shows are owned by this dialog's parent; its success flag is unused, since
    // the dialog closes either way.
    checker.CheckResult(SyncNotifyResult(wParam), GetParent(), CString());
    OnCancel();
  }
  return CSyncDialog::WindowProc(message, wParam, lParam);
}

void RunUnexpectedDlg(CWnd* owner, const CSyncClient& lender) {
  CUnexpectedDlg dlg(owner);
  dlg.SetSynchronizer(lender.Synchronizer(), lender.Notify());
  dlg.DoModal();
}
