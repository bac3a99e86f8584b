// The group registration (template 145, "グループIDの登録"; the main window
// finds the open dialog by this caption): registers a new account group with
// a mail address, group ID and password; a registration that succeeds (any
// non-negative completion) is saved as the account with automatic login on.
// A hidden button "グループの解除", shown only when Shift and Ctrl are both
// down as the dialog opens, makes this computer leave its group (through
// CLEAVEGROUPDlg) and forgets the shared phone book's digest.
//
// Use (the settings wizard): construct, SetSynchronizer (sync_client.h),
// DoModal, then read m_nNextStep (a SettingsStep):
//   StepLogin        after construction; a registration saved; a connection
//                    test finished (after its message or CUnexpectedDlg); the
//                    Cancel button
//   StepRegistGroup  while a registration runs, and after one was refused or
//                    failed with a text (or its connection test could not start)
// While its registration or connection test runs, the buttons 1012, 1002 and
// 1013 are disabled (sync_dialog.h: one request at a time).
// Esc, the close box and a successful leave keep the step as it was. A
// completion is taken only with its request's token, so one that arrives after
// the dialog has closed changes nothing. User-interface thread only.
#pragma once

#include <string>

#include "dialogs/logic/settings_step.h"
#include "dialogs/sync_dialog.h"
#include "platform/ui/afx.h"

class CRegistGroupDlg : public CSyncDialog {
 public:
  static const CRuntimeClass classCRegistGroupDlg;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCRegistGroupDlg; }

  explicit CRegistGroupDlg(CWnd* parent = nullptr);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  int m_nNextStep = StepLogin;
  CString m_strMailAddr;  // 1031
  CString m_strGroupID;   // 1032
  CString m_strPassword;  // 1011
  CButton m_btnLeaveGroup;  // 1013

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnLeaveGroup();
  void OnRegister();
  void OnCancelButton();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);

  DECLARE_MESSAGE_MAP()

 private:
  void OnRegisterResult(HRESULT hr);
  void OnConnectionTestResult(HRESULT hr);

  // The values of the registration in flight.
  std::string m_sentMailAddr, m_sentGroupID, m_sentPassword;
};
