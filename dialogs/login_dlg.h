// The login dialog (template 138, "Cirrovaサービスにログイン"; the main window
// finds the open dialog by exactly this caption): one step of the settings
// wizard. The user logs in with group ID and password, chooses automatic login
// from the next start, sets the Outbox check interval (1 to 60 minutes) and
// phone-book sharing, sees the group's client devices and removes one, has a
// temporary password mailed, and reaches the change of registration, the terms
// of use and the proxy settings.
//
// Use: construct (the wizard passes the main window), SetSynchronizer
// (sync_client.h), DoModal, then read m_nNextStep (a SettingsStep):
//   StepClosed    after construction; "閉じる"; the login button with automatic
//                 login unchecked ("ログアウト": automatic login off, interval and
//                 sharing saved, nothing sent); after CUnexpectedDlg for a login
//                 or for a connection test's completion
//   StepLogin     a failed login; a temporary-password request
//   StepProxy     the link "プロキシ設定"
//   StepLoggedIn  a login succeeded and the account was saved (with FirstLogin 1,
//                 the interval and the sharing choice)
// Enter (while no push button has the focus), Esc and the close box end it
// through the framework's OK and Cancel, leaving m_nNextStep as it is.
//
// On opening, with a stored group ID and password, it logs in, fetches the
// client list and logs out again through the progress dialogs
// (progress_dlgs.h). Its own requests (login, temporary password, connection
// test) complete through WM_SYNC_NOTIFY, each taken only with its own token,
// one at a time: while one runs, the login button, the links 1007 and 1037
// and the removal button are disabled (sync_dialog.h), the removal button also
// against clicks in the list, and when it ends the list's state of then decides
// the removal button; the other links, the close button, Esc and the close box
// stay. Leaving while its login runs asks
// the synchronizer to cancel it and waits for the outcome, at most the
// progress dialogs' bounded wait; a login that does not succeed meanwhile
// ends with the login failure text, and the dialog with the step the leaving
// asked for. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "app/engine/sync_notify.h"
#include "dialogs/device_list_ctrl.h"
#include "dialogs/logic/settings_step.h"
#include "dialogs/sync_dialog.h"
#include "platform/ui/afx.h"

class CLoginDlg : public CSyncDialog, public IClientListOwner {
 public:
  static const CRuntimeClass classCLoginDlg;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCLoginDlg; }

  explicit CLoginDlg(CWnd* parent = nullptr);
  ~CLoginDlg() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // IClientListOwner (the client list calls these).
  void FocusClientList() override;
  void GetClientText(LPSTR* text, LPARAM itemData, int subItem) override;

  CImageList m_imageList;         // the client list's 1 x 16 images (bitmap 150)
  CButton m_chkAutoLogin;         // 1005
  CEdit m_editInterval;           // 1027
  CSpinButtonCtrl m_spinInterval; // 1029
  CButton m_chkShareTEL;          // 2617
  int m_nNextStep = StepClosed;
  BOOL m_bAutoLogin = FALSE;      // 1005
  CString m_strGroupID;           // 1003
  CString m_strPassword;          // 1011
  CString m_strMailAddr;          // the stored account's; no control shows it
  BOOL m_bFirstLogin = FALSE;     // FirstLogin as read at opening
  int m_nInterval = 3;
  BOOL m_bShareTEL = TRUE;
  CButton m_btnDisconnect;        // 1136
  CDEVICEListCtrl m_listClients;  // 1133
  CLinkCtrl m_linkForgotPassword; // 1007
  CFont m_fontLink;               // links 1007 and 1009

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnLeaveGivenUp() override;
  void OnRequestStateChanged(bool pending) override;

  void OnLogin();
  void OnCloseButton();
  void OnForgotPassword(NMHDR* header, LRESULT* result);
  void OnChangeRegistration(NMHDR* header, LRESULT* result);
  void OnTermsLink(NMHDR* header, LRESULT* result);
  void OnProxyLink(NMHDR* header, LRESULT* result);
  void OnAutoLoginClicked();
  void OnIntervalChange();
  void OnDisconnectClient();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);

  DECLARE_MESSAGE_MAP()

 private:
  // Which request a running connection test explains.
  enum class TestFor { Login, Reset };

  // Requests (login_dlg_requests.cpp).
  void OnLoginResult(HRESULT hr);
  void OnResetPasswordResult(HRESULT hr);
  void OnConnectionTestResult(HRESULT hr);
  void StartConnectionTest(TestFor cause);
  void ShowUnexpected();
  void EndWithStep(int step);
  void SaveIntervalAndSharing();
  void ReadIntervalAndSharing();

  // The client list (login_dlg_clients.cpp).
  void FillClientListAtStart();
  void AddClientItem(const CDeviceInfo* device, int row);
  void SelectClient(int row);
  void UpdateDisconnectButton();
  int SelectedClient() const;
  // Runs a progress dialog lent this dialog's synchronizer and sink; its end code.
  INT_PTR RunLogin(const char* reason);
  INT_PTR RunLogout(const char* reason);

  void UpdateLoginButton();
  BOOL ValidateAccountInput(BOOL showMessage, const char* caption);

  std::vector<CDeviceInfo> m_clients;  // the devices the rows point at
  std::string m_clientText;            // the text GetClientText handed out last
  TestFor m_testFor = TestFor::Login;
  int m_nLeaveStep = StepClosed;  // the step asked for by leaving while the login ran
};
