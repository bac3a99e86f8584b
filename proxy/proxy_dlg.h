// The communication settings dialog (template 142, "通信設定"): the proxy on
// or off, its address and port, its credentials (CProxyUserDlg), a proposal
// taken from the browser's configuration (CIEProxyResult), the desktop's
// network settings, and Apply, which hands the values to the synchronizer,
// saves them once it accepted them and runs its connection test. A successful
// test closes the dialog; a failed one says why and the dialog stays open.
//
// Use (the settings wizard):
//   CProxyDlg dlg(mainWindow);
//   dlg.SetSynchronizer(synchronizer, sink);   // sync_client.h
//   dlg.DoModal();                             // the end code means nothing
//
// Apply:
// - with the proxy on, the address and the port must be given, the port is
//   decimal digits only with a value 0 to 65535, and no comma may stand in the
//   address, the user ID or the password (the stored line cannot hold one);
// - when the values differ from the stored record, SetProxy (proxy on) or
//   ClearProxy (off) goes first; only when it accepts (S_OK, S_FALSE) is the
//   record saved: the six values, or with the proxy off the default record, so
//   nothing of an abandoned proxy stays stored;
// - then the connection test; its outcome arrives as WM_SYNC_NOTIFY and is
//   taken only with this dialog's token. While the test runs Apply is
//   disabled (sync_dialog.h: one request at a time), so each test's outcome is
//   the one shown.
// Once the dialog is closing its pending test is given up, so a late outcome
// goes nowhere (not to this dialog, nor to whoever the sink points at next).
//
// The sink is left pointing at this dialog; the wizard points it back.
// User-interface thread only.
#pragma once

#include "app/engine/app_core.h"
#include "dialogs/sync_dialog.h"
#include "platform/ui/afx.h"

constexpr UINT IDD_PROXY = 142;

class CProxyDlg : public CSyncDialog {
 public:
  static const CRuntimeClass classCProxyDlg;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCProxyDlg; }

  explicit CProxyDlg(CWnd* parent = nullptr);
  ~CProxyDlg() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The port text as Apply takes it: decimal digits only, 0 to 65535.
  static bool ParsePort(const CString& text, int* port);

  BOOL m_bUseProxy = FALSE;
  CString m_strServer;
  CString m_strPort;
  CString m_strUser;
  CString m_strPassword;
  int m_nTargetPort = 443;  // the service port the proxy serves: 80 or 443

  CButton m_chkUseProxy;   // 1934
  CStatic m_stAddress;     // 1038
  CStatic m_stPort;        // 1039
  CStatic m_stAuth;        // 1049
  CStatic m_stHttps;       // 1040
  CEdit m_edServer;        // 1016
  CEdit m_edPort;          // 1017
  CButton m_btnAuth;       // 1034

  // True while a connection test of this dialog waits for its outcome.
  bool TestRunning() const { return PendingOperation() == SYNCOP_TEST_CONNECTION; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  void OnAuthSettings();
  void OnGetIESettings();
  void OnOpenInternetOptions();
  void OnUseProxy();
  void OnApply();

  DECLARE_MESSAGE_MAP()

 private:
  void UpdateControls();
  BOOL IsChanged(const ProxySetting& stored) const;
  ProxySetting Members() const;
  // SetProxy or ClearProxy for the members; the synchronizer's result.
  HRESULT HandToSynchronizer();
  void StartConnectionTest();
  void OnConnectionTestResult(HRESULT result);
  void Warn(const char* text);
};
