// Judges the completion of a logout that CUnexpectedDlg started (and is open to
// any caller with an HRESULT to explain). Built on the stack, lent the
// synchronizer and sink (SetSynchronizer, sync_client.h), used once.
//
// CheckResult(hr, parent, fileName) returns true when hr counts as success
// (S_OK, S_FALSE, E_INVALIDARG, 0xA0011009, SYNC_E_ALREADY_IN_GROUP), false
// otherwise; on the way it shows what JudgeResult (logic/sync_results.h) says:
// nothing, MSG_REGIST_FAILED in the application's box, the file-too-large or
// too-many-plans warning owned by parent (fileName fills the former), or a
// CUnexpectedDlg owned by parent and lent this checker's synchronizer and sink,
// run modally before CheckResult returns. User-interface thread only.
#pragma once

#include "dialogs/logic/sync_client.h"
#include "platform/ui/afx.h"

class CSyncResultChecker : public CSyncClient {
 public:
  bool CheckResult(HRESULT hr, CWnd* parent, const CString& fileName);
};
