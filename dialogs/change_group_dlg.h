// The change of registration (template 137, "登録内容の変更"): the user
// confirms the current mail address and password and enters a new group ID,
// mail address and password; ChangeGroup sends both sets, and on success the
// new values become the stored account (automatic login unchanged).
//
// Use (the login dialog, between a login and a logout of its own): construct
// with the login dialog as parent, SetSynchronizer (sync_client.h), DoModal,
// then read m_bChanged -- TRUE exactly when the change succeeded and the
// account was saved. It opens with the stored group ID (read-only), mail
// address and password as the current values and the new fields empty; it
// closes itself after a success, after an unexpected result (CUnexpectedDlg,
// owned by its parent) and after an update failure; every other outcome keeps
// it open with its inputs. While its request runs the change button and
// キャンセル are disabled (sync_dialog.h: one request at a time) and Esc and the
// close box do nothing: it cannot close before the result is in, so the
// stored account never disagrees with the service. A completion is taken only
// with its request's token, and what is saved is what was sent. User-interface
// thread only.
#pragma once

#include <string>

#include "dialogs/sync_dialog.h"
#include "platform/ui/afx.h"

class CChangeGroupDlg : public CSyncDialog {
 public:
  static const CRuntimeClass classCChangeGroupDlg;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCChangeGroupDlg; }

  explicit CChangeGroupDlg(CWnd* parent = nullptr);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  BOOL m_bChanged = FALSE;
  CString m_strCurGroupID;   // 1025
  CString m_strCurMailAddr;  // 1026
  CString m_strCurPassword;  // 1027
  CString m_strNewGroupID;   // 1022
  CString m_strNewMailAddr;  // 1023
  CString m_strNewPassword;  // 1024

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnChange();
  void OnCancelButton();
  void OnCancel() override;

  DECLARE_MESSAGE_MAP()

 private:
  void OnChangeResult(HRESULT hr);
  void ShowUnexpectedOverParent();

  // The new values of the request in flight.
  std::string m_sentGroupID, m_sentMailAddr, m_sentPassword;
};
