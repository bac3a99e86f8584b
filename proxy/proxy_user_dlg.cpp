/*
 * Implements the two credential dialogs. Each one copies its CString members into its edits in
 * OnInitDialog and back again in OnOK, so the caller reads the values only after DoModal returns
 * IDOK. CProxyUserDlg binds its edits through DoDataExchange and shows the caller's values.
 * CProxyTestUserDlg reaches its items by ID, builds its explanation from m_bHttps and m_strProxy,
 * and starts with empty edits.
 */
#include "proxy/proxy_user_dlg.h"

IMPLEMENT_DYNAMIC(CProxyUserDlg, CDialog)

CProxyUserDlg::CProxyUserDlg(CWnd* parent) : CDialog(IDD_PROXY_USER, parent) {}
CProxyUserDlg::~CProxyUserDlg() = default;

void CProxyUserDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROXY_USER, m_edUser);
  DDX_Control(dx, IDC_PROXY_PASSWORD, m_edPassword);
}

BOOL CProxyUserDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_edUser.SetWindowText(m_strUser);
  m_edPassword.SetWindowText(m_strPassword);
  return TRUE;
}

void CProxyUserDlg::OnOK() {
  // The texts are read before CDialog::OnOK ends the dialog, while the edits still exist.
  m_edUser.GetWindowText(m_strUser);
  m_edPassword.GetWindowText(m_strPassword);
  CDialog::OnOK();
}

IMPLEMENT_DYNAMIC(CProxyTestUserDlg, CDialog)

CProxyTestUserDlg::CProxyTestUserDlg(CWnd* parent) : CDialog(IDD_PROXY_TEST_USER, parent) {}
CProxyTestUserDlg::~CProxyTestUserDlg() = default;

void CProxyTestUserDlg::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

CString CProxyTestUserDlg::Explanation(BOOL https, const CString& proxy) {
  CString text = https ? "「https://」" : "「http://」";
  text += "のページを表示する際に、パスワードを入力されていませんか。\r\n"
          "Internet Explorerを起動時に入力されている「ユーザー名」と「パスワード」\r\n"
          "を入力してください。";
  // Credentials go to whoever asks: the user sees which proxy that is.
  if (!proxy.IsEmpty()) text += "\r\n認証を要求しているプロキシサーバー：" + proxy;
  return text;
}

BOOL CProxyTestUserDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText("Lumivex 設定");
  SetDlgItemText(IDC_PROXY_EXPLANATION, Explanation(m_bHttps, m_strProxy));
  // The edits are cleared even when m_strUser or m_strPassword were set beforehand, so each prompt
  // of CProxyTester's retry loop starts blank.
  SetDlgItemText(IDC_PROXY_USER, "");
  SetDlgItemText(IDC_PROXY_PASSWORD, "");
  return TRUE;
}

void CProxyTestUserDlg::OnOK() {
  GetDlgItemText(IDC_PROXY_USER, m_strUser);
  GetDlgItemText(IDC_PROXY_PASSWORD, m_strPassword);
  CDialog::OnOK();
}
