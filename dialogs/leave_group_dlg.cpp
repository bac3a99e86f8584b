/*
 * Supplies the leave-group job's texts and call to the shared synchronisation progress dialog
 * (template 158, one shared job object); only mode kLeave runs a request, and other modes get
 * empty captions and action texts.
 */
#include "dialogs/progress_dlgs.h"

namespace {
CSyncJobClass g_leaveGroupJob;
}  // namespace

CLEAVEGROUPDlg::CLEAVEGROUPDlg(CWnd*) : CSyncProgressDlg(158, g_leaveGroupJob) {}

// Leaving a group needs nothing typed, so every mode counts as having its inputs.
bool CLEAVEGROUPDlg::InputsPresent(int) const { return true; }

bool CLEAVEGROUPDlg::RunsRequest(int mode) const { return mode == kLeave; }

const char* CLEAVEGROUPDlg::Caption(int mode) const { return mode == kLeave ? "ログイングループの解除" : ""; }

const char* CLEAVEGROUPDlg::ActionText(int mode) const {
  return mode == kLeave ? "ログイングループを解除しています。" : "";
}

int CLEAVEGROUPDlg::Operation(int) const { return SYNCOP_LEAVE_GROUP; }

HRESULT CLEAVEGROUPDlg::Call(int, IDPSynchronizer* synchronizer) { return synchronizer->LeaveGroup(); }
