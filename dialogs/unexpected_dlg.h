// The "処理を中断" dialog (template 146), shown for a synchronizer result that
// the calling dialog has no text for. Its OK button logs out of the service
// when the synchronizer reports a login, and closes once the logout has
// completed, after CSyncResultChecker has judged the logout's result (which
// may open a second CUnexpectedDlg, owned by this one's owner, inside it);
// when not logged in (or the state cannot be read) OK closes at once. Esc and
// the close box close it without a logout. Static texts sit on its white panel.
//
// Callers, in this order: construct with the owner window, lend it the
// synchronizer and sink they hold themselves (SetSynchronizer, sync_client.h),
// DoModal (the end code means nothing), destroy. While it waits for the logout
// the sink points at it and OK is disabled (sync_dialog.h); it acts only on
// the completion of its own logout.
// User-interface thread only.
#pragma once

#include "dialogs/sync_dialog.h"
#include "platform/ui/afx.h"

class CUnexpectedDlg : public CSyncDialog {
 public:
  static const CRuntimeClass classCUnexpectedDlg;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCUnexpectedDlg; }

  explicit CUnexpectedDlg(CWnd* owner = nullptr);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);

  DECLARE_MESSAGE_MAP()
};

// Constructs, lends lender's synchronizer and sink, runs and destroys one.
void RunUnexpectedDlg(CWnd* owner, const CSyncClient& lender);
