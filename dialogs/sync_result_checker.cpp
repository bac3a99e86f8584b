/*
 * Turns an HRESULT into JudgeResult's verdict, shows the box or dialog it names, and returns its
 * success flag either way.
 */
#include "dialogs/sync_result_checker.h"

#include "dialogs/dialog_boxes.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/unexpected_dlg.h"

bool CSyncResultChecker::CheckResult(HRESULT hr, CWnd* parent, const CString& fileName) {
  CheckedResult r = JudgeResult(hr, fileName.str());
  switch (r.show) {
    case CheckedResult::kNone: break;
    case CheckedResult::kAppBox: AfxMessageBox(r.text.c_str(), r.style); break;
    case CheckedResult::kBox: ShowBox(parent, r.text.c_str(), r.caption, r.style); break;
    // Runs modally before returning, lent this checker's synchronizer and sink.
    case CheckedResult::kUnexpected: RunUnexpectedDlg(parent, *this); break;
  }
  return r.success;
}
