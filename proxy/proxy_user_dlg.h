// The two proxy credential dialogs. Neither saves anything: the caller sets
// the values before DoModal and takes them after IDOK. User-interface thread
// only; both are modal.
//
// CProxyUserDlg (template 143) edits the stored proxy user ID and password:
// it shows m_strUser and m_strPassword (the password masked); OK takes the two
// edits' texts (empty ones too); Cancel leaves both as they were.
//
// CProxyTestUserDlg (template 144) asks for credentials when the proxy under
// test answered 407: captioned "Lumivex 設定", it names the page that asked
// ("「https://」" when m_bHttps, else "「http://」") and, on a line of its own,
// the proxy that asks (m_strProxy, when set). Its edits start empty; OK takes
// them into m_strUser and m_strPassword.
#pragma once

#include "platform/ui/afx.h"

constexpr UINT IDD_PROXY_USER = 143;
constexpr UINT IDD_PROXY_TEST_USER = 144;
constexpr int IDC_PROXY_USER = 1048;
constexpr int IDC_PROXY_PASSWORD = 1041;
constexpr int IDC_PROXY_EXPLANATION = 1016;

class CProxyUserDlg : public CDialog {
  DECLARE_DYNAMIC(CProxyUserDlg)

 public:
  explicit CProxyUserDlg(CWnd* parent = nullptr);
  ~CProxyUserDlg() override;

  CString m_strUser;
  CString m_strPassword;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CEdit m_edUser;
  CEdit m_edPassword;

};

class CProxyTestUserDlg : public CDialog {
  DECLARE_DYNAMIC(CProxyTestUserDlg)

 public:
  explicit CProxyTestUserDlg(CWnd* parent = nullptr);
  ~CProxyTestUserDlg() override;

  BOOL m_bHttps = TRUE;
  CString m_strProxy;  // the proxy that asks ("host:port"), shown when set
  CString m_strUser;
  CString m_strPassword;

  // The explanation edit 1016 shows for these values.
  static CString Explanation(BOOL https, const CString& proxy);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

};
