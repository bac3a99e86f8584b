#include "dialogs/sync_progress_dlg.h"

#include "app/engine/app_messages.h"
#include "platform/win/time.h"

BEGIN_MESSAGE_MAP(CSyncProgressDlg, CDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

CSyncProgressDlg::CSyncProgressDlg(UINT templateId, CSyncJobClass& state) : CDialog(templateId, nullptr), m_state(state) {
  m_state.mode = 0;
  m_state.hWnd = nullptr;
  m_state.job.ClearSuccess();
}

void CSyncProgressDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1024, m_staticIcon);
  DDX_Control(dx, 1025, m_staticText);
}

BOOL CSyncProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_staticIcon.SetIcon(LoadIconA(nullptr, IDI_INFORMATION));
  int mode = Mode();
  if (!InputsPresent(mode)) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_state.hWnd = m_hWnd;
  SetWindowText(Caption(mode));
  CString text = m_strReason.IsEmpty() ? CString("\n") : m_strReason + "のために、\n";
  text += ActionText(mode);
  m_staticText.SetWindowText(text);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
  SetTimer(TIMER_JOB_TICK, kJobTickMs);
  m_state.job.ClearSuccess();
  m_state.postsRequest = RunsRequest(mode);
  PostMessage(WM_SYNC_JOB_START);
  return TRUE;
}

LRESULT CSyncProgressDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != 0 && message == WM_CRVINS_ofKD16) {
    if (wParam == CRVINS_RUN_REQUEST) RunRequest();
    return 1;
  }
  switch (message) {
    case WM_SYNC_JOB_DONE: OnJobDone(wParam, lParam); break;
    case WM_DESTROY:
      KillTimer(TIMER_JOB_TICK);
      KillTimer(TIMER_CANCEL_GRACE);
      // Destroyed with its request in flight (not by its own close): nothing
      // could end the job any more, and the class's worker would wait for ever.
      if (OwnsJob() && m_state.job.Busy()) {
        DropRequest();
        EndJob(FALSE, E_ABORT);
      }
      break;
    case WM_SYNC_JOB_START:
      if (m_state.hWnd.load() == m_hWnd && !StartSyncJobWorker(m_state)) EndDialog(IDCANCEL);
      break;
    case WM_SYNC_JOB_CLOSE: OnJobClose(); break;
    default: break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

bool CSyncProgressDlg::OwnsJob() const { return m_hWnd && m_state.job.Owner() == m_hWnd; }

void CSyncProgressDlg::RunRequest() {
  // Only the request this dialog's worker posted, and only once.
  if (!OwnsJob() || !m_state.job.Busy() || RequestPending()) return;
  int mode = m_state.job.Op();
  bool needless = false;
  HRESULT hr = Prepare(mode, &needless);
  if (hr != S_OK) {
    EndJob(FALSE, hr);
    return;
  }
  if (needless) {
    EndJob(TRUE, S_OK);
    return;
  }
  hr = StartRequest(m_hWnd, WM_SYNC_JOB_DONE, Operation(mode), [&](IDPSynchronizer* s) { return Call(mode, s); });
  if (hr != S_OK) EndJob(FALSE, hr);
}

void CSyncProgressDlg::OnJobDone(WPARAM wParam, LPARAM lParam) {
  if (SyncNotifyOperation(lParam) == SYNCOP_EVENT) return;
  if (!OwnsJob() || !m_state.job.Busy()) return;
  int mode = m_state.job.Op();
  if (!TakeCompletion(lParam, Operation(mode))) return;
  // S_FALSE is a failure here.
  HRESULT hr = SyncNotifyResult(wParam);
  if (hr == S_OK) Succeeded(mode);
  EndJob(hr == S_OK, hr);
}

void CSyncProgressDlg::EndJob(BOOL success, HRESULT hr) {
  // The login dialog's own requests rely on the sink's message being back.
  if (m_pNotify) m_pNotify->SetMessage(WM_SYNC_NOTIFY);
  m_state.job.End(success, hr);
}

void CSyncProgressDlg::OnJobClose() {
  if (m_state.hWnd.load() != m_hWnd) return;
  // The worker clears its flag right after posting this: wait for it briefly.
  // (Should it be held longer, the next dialog of the class still gets a
  // worker of its own, which waits for this one.)
  for (int i = 0; i < 10 && m_state.workerRunning.load(); ++i) Sleep(100);
  EndDialog(m_state.job.Succeeded() ? IDOK : IDCANCEL);
}

void CSyncProgressDlg::OnTimer(UINT_PTR id) {
  if (id == TIMER_JOB_TICK) {
    if (++m_nTicks > kTicksBeforeCancel) {
      if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(TRUE);
    }
  } else if (id == TIMER_CANCEL_GRACE) {
    KillTimer(TIMER_CANCEL_GRACE);
    // The cancelled request never completed: give it up, so that the dialog
    // ends and a late completion is ignored.
    if (OwnsJob() && m_state.job.Busy()) {
      DropRequest();
      EndJob(FALSE, E_ABORT);
    }
  }
  CDialog::OnTimer(id);
}

void CSyncProgressDlg::OnCancel() {
  // It never ends the dialog itself: the cancelled request's completion does.
  if (!m_state.workerRunning.load()) return;
  if (m_pSynchronizer) m_pSynchronizer->Cancel();
  if (!m_bCancelAsked) {
    m_bCancelAsked = true;
    SetTimer(TIMER_CANCEL_GRACE, kCancelGraceMs);
  }
}
