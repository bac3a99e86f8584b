/*
 * Supplies the login and logout steps that the shared progress dialog calls in turn: it checks the
 * inputs and shows the caption and text, then Prepare asks the synchronizer whether a login
 * already stands, Call sends the request, and Succeeded records the first login. A login already
 * in place, or a logout with none, ends as a success without a request.
 */
#include "app/engine/app_core.h"
#include "dialogs/progress_dlgs.h"
#include "platform/com/bstr.h"

namespace {
// Every CLOGInOutDlg shares this one job state, and each construction resets its mode, window and
// success.
CSyncJobClass g_loginOutJob;
}  // namespace

CLOGInOutDlg::CLOGInOutDlg(CWnd*) : CSyncProgressDlg(149, g_loginOutJob) {}

bool CLOGInOutDlg::InputsPresent(int mode) const {
  return mode != kLogin || (!m_strGroupID.IsEmpty() && !m_strPassword.IsEmpty());
}

bool CLOGInOutDlg::RunsRequest(int mode) const { return mode == kLogin || mode == kLogout; }

const char* CLOGInOutDlg::Caption(int mode) const {
  return mode == kLogin ? "ログイン" : mode == kLogout ? "ログアウト" : "";
}

const char* CLOGInOutDlg::ActionText(int mode) const {
  return mode == kLogin ? "ログインしています。" : mode == kLogout ? "ログアウトしています。" : "";
}

HRESULT CLOGInOutDlg::Prepare(int mode, bool* needless) {
  *needless = false;
  if (!m_pSynchronizer || !m_pNotify) return E_UNEXPECTED;
  m_pNotify->SetOperation(SYNCOP_LOGIN_STATE);
  BOOL loggedIn = FALSE;
  HRESULT hr = m_pSynchronizer->IsLoggedIn(&loggedIn);
  if (hr != S_OK) return hr;
  *needless = mode == kLogin ? loggedIn != FALSE : loggedIn == FALSE;
  return S_OK;
}

int CLOGInOutDlg::Operation(int mode) const { return mode == kLogin ? SYNCOP_LOGIN : SYNCOP_LOGOUT; }

HRESULT CLOGInOutDlg::Call(int mode, IDPSynchronizer* synchronizer) {
  if (mode != kLogin) return synchronizer->Logout();
  com::Bstr group = com::Bstr::FromCp932(m_strGroupID.str());
  com::Bstr password = com::Bstr::FromCp932(m_strPassword.str());
  return synchronizer->Login(group.Get(), password.Get());
}

void CLOGInOutDlg::Succeeded(int mode) {
  if (mode != kLogin) return;
  if (CAppCore* core = GetAppCore()) core->SetFirstLogin(TRUE);
}
