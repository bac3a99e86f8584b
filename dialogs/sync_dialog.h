// The base of the dialogs that run requests of their own (the login, change of
// registration, group registration, communication settings and "処理を中断"
// dialogs): their one request at a time (sync_client.h), and the rule for the
// controls that start one.
//
// - SetRequestStarters names the controls that start a request. While a
//   request of the dialog runs they are disabled; when it ends (its completion
//   taken, given up or refused) each gets back the state it had before. A click
//   or notification of theirs that still comes meanwhile (sent, or from the
//   keyboard) is dropped, so a second start never reaches the synchronizer.
// - LeaveCancellingRequest (for a dialog whose request must not outlive it):
//   with no request running it ends the dialog (IDCANCEL) at once; otherwise
//   it asks the synchronizer to cancel and waits for the completion, which
//   the subclass takes as usual (Leaving() tells it the user is leaving) --
//   and once nothing runs any more the dialog ends. Should nothing come within
//   kLeaveGraceMs (the progress dialogs' bounded wait after Cancel), the
//   request is given up, OnLeaveGivenUp runs, and the dialog ends.
//
// User-interface thread only.
#pragma once

#include <utility>
#include <vector>

#include "dialogs/logic/sync_client.h"
#include "platform/ui/afx.h"

class CSyncDialog : public CDialog, public CSyncClient {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  bool Leaving() const { return m_bLeaving; }

 protected:
  CSyncDialog(UINT templateId, CWnd* parent);

  void SetRequestStarters(std::vector<int> ids) { m_starters = std::move(ids); }
  bool IsRequestStarter(int id) const;
  void OnRequestStateChanged(bool pending) override;

  void LeaveCancellingRequest();
  virtual void OnLeaveGivenUp() {}

 private:
  void FinishLeaving();

  std::vector<int> m_starters;
  std::vector<std::pair<int, BOOL>> m_held;  // starters disabled for the request, with their state before
  bool m_bLeaving = false;
};
