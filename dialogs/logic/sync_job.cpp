#include "dialogs/logic/sync_job.h"

#include <chrono>
#include <memory>
#include <thread>

#include "app/engine/app_messages.h"
#include "platform/ui/thread.h"
#include "platform/win/synch.h"
#include "platform/win/time.h"

namespace {

constexpr DWORD kPollMs = 500;

std::atomic<DWORD> g_closePauseMs{0};

struct WorkerStart {
  CSyncJobClass* cls;
  HWND dialog;
  unsigned start;
};

UINT SyncJobThreadProc(void* param) {
  const std::unique_ptr<WorkerStart> owned(static_cast<WorkerStart*>(param));
  CSyncJobClass* cls = owned->cls;
  {
    // The previous dialog's worker may not have finished yet: the job block is
    // its until then.
    std::lock_guard<std::mutex> turn(cls->workerTurn);
    if (cls->postsRequest.load() && cls->job.Post(owned->dialog, cls->mode.load())) cls->job.WaitEnded();
    PostMessageA(owned->dialog, WM_SYNC_JOB_CLOSE, 0, 0);
    if (DWORD pause = g_closePauseMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  // The last look at the class's state: a later dialog's start may own the flag now.
  unsigned mine = owned->start;
  cls->workerRunning.start.compare_exchange_strong(mine, 0);
  return 1;
}

}  // namespace

void SetSyncJobClosePauseForTesting(DWORD ms) { g_closePauseMs = ms; }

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
  const HWND dialog = cls.hWnd.load();
  // Asked again for the same dialog: its worker runs already.
  if (cls.workerRunning.load() && cls.workerDialog == dialog) return true;
  unsigned start = ++cls.workerStarts;
  if (start == 0) start = cls.workerStarts = 1;  // 0 is "none"
  cls.workerDialog = dialog;
  cls.workerRunning.start = start;
  auto owned = std::make_unique<WorkerStart>(WorkerStart{&cls, dialog, start});
  if (AfxBeginThread(SyncJobThreadProc, owned.get())) {
    owned.release();  // the thread's now
    return true;
  }
  // Nothing started; an earlier worker still finishing leaves the flag alone.
  cls.workerDialog = nullptr;
  cls.workerRunning.start = 0;
  return false;
}
