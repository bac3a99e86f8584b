#include "dialogs/logic/sync_job.h"

#include "app/engine/app_messages.h"
#include "platform/ui/thread.h"
#include "platform/win/synch.h"
#include "platform/win/time.h"

namespace {

constexpr DWORD kPollMs = 500;

UINT SyncJobThreadProc(void* param) {
  auto* cls = static_cast<CSyncJobClass*>(param);
  HWND dialog = cls->hWnd.load();
  if (cls->postsRequest.load() && cls->job.Post(dialog, cls->mode.load())) cls->job.WaitEnded();
  PostMessageA(dialog, WM_SYNC_JOB_CLOSE, 0, 0);
  cls->workerRunning = false;
  return 1;
}

}  // namespace

bool CSyncJob::Post(HWND owner, int op) {
  m_nOp = op;
  m_bSuccess = FALSE;
  m_hr = 0;
  if (!m_hEnded.load()) m_hEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (HANDLE ended = m_hEnded.load()) ResetEvent(ended);
  m_bBusy = true;
  // The owner first: the dialog checks it as soon as the run request arrives.
  m_pOwner = owner;
  if (PostMessageA(owner, WM_CRVINS_ofKD16, CRVINS_RUN_REQUEST, 0)) return true;
  End(FALSE, E_FAIL);
  return false;
}

void CSyncJob::End(BOOL success, HRESULT hr) {
  m_bSuccess = success;
  m_hr = hr;
  m_bBusy = false;
  if (HANDLE ended = m_hEnded.load()) SetEvent(ended);
}

void CSyncJob::WaitEnded() const {
  while (m_bBusy.load()) {
    HANDLE ended = m_hEnded.load();
    if (!ended || WaitForSingleObject(ended, kPollMs) == WAIT_FAILED) Sleep(kPollMs);
  }
}

bool StartSyncJobWorker(CSyncJobClass& cls) {
  if (cls.workerRunning.exchange(true)) return true;
  if (AfxBeginThread(SyncJobThreadProc, &cls)) return true;
  cls.workerRunning = false;
  return false;
}
