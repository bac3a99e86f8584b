// The progress dialogs' job blocks and worker threads (CLOGInOutDlg,
// CDEVICESDlg, CLEAVEGROUPDlg). A progress dialog runs one synchronizer request
// while the user waits; the request itself is made on the user-interface
// thread, and the dialog's worker thread only asks for it and waits, as the
// sync cycle's worker asks the main window:
//
//   worker:  Post -- fill the job, record the dialog as its owner, then post
//            WM_CRVINS_ofKD16 / CRVINS_RUN_REQUEST to it
//   UI:      the dialog runs the request; End(success, hr) once it is over
//   worker:  WaitEnded (wakes when the job ends; at most 500 ms between looks),
//            posts WM_SYNC_JOB_CLOSE to the dialog, clears the running flag
//
// Each progress-dialog class has one CSyncJobClass of its own (one open dialog
// per class at a time; classes are independent). The dialog may end on its
// close message before its worker has cleared the flag: the next dialog of the
// class still gets a worker of its own, which waits for the one before to
// finish. Every field shared by the threads is atomic. GUI-free.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/win/types.h"
#include "platform/win/window.h"

// Messages of the progress dialogs (WM_SYNC_JOB_DONE, the completion, is the sink's).
constexpr UINT WM_SYNC_JOB_START = WM_APP + 256;  // a dialog to itself at the end of OnInitDialog
constexpr UINT WM_SYNC_JOB_CLOSE = WM_APP + 257;  // the worker, once the job is no longer busy

class CSyncJob {
 public:
  CSyncJob() = default;
  CSyncJob(const CSyncJob&) = delete;
  CSyncJob& operator=(const CSyncJob&) = delete;

  // Worker: op, busy, not successful, hr 0, the owner recorded -- then the run
  // request posted to the owner. False when it could not be posted: the job
  // has then ended, failed.
  bool Post(HWND owner, int op);
  // User-interface thread: the job is over. Busy goes last, and the waiting
  // worker wakes.
  void End(BOOL success, HRESULT hr);
  // Worker: returns once the job is no longer busy.
  void WaitEnded() const;

  bool Busy() const { return m_bBusy.load(); }
  BOOL Succeeded() const { return m_bSuccess.load(); }
  HRESULT Result() const { return m_hr.load(); }
  int Op() const { return m_nOp.load(); }
  HWND Owner() const { return m_pOwner.load(); }
  // The dialog's start: no success recorded yet.
  void ClearSuccess() { m_bSuccess = FALSE; }

 private:
  std::atomic<int> m_nOp{0};
  std::atomic<bool> m_bBusy{false};
  std::atomic<BOOL> m_bSuccess{FALSE};
  std::atomic<HRESULT> m_hr{0};
  std::atomic<HWND> m_pOwner{nullptr};
  // Set while the job is not busy; made by the first Post and kept for the
  // program's life (the class state is static).
  std::atomic<HANDLE> m_hEnded{nullptr};
};

// The running flag of a class's worker: set when the open dialog's worker is
// started, cleared by that worker as its very last step, never by an earlier
// worker of the class (it holds the number of the start it belongs to).
struct CSyncWorkerFlag {
  std::atomic<unsigned> start{0};  // 0: no worker of the open dialog runs
  bool load() const { return start.load() != 0; }
};

// The file-scope state of one progress-dialog class.
struct CSyncJobClass {
  std::atomic<int> mode{0};              // which request; set by the caller before DoModal
  std::atomic<HWND> hWnd{nullptr};       // the open dialog, for the worker
  CSyncWorkerFlag workerRunning;
  std::atomic<bool> postsRequest{true};  // false: the worker goes straight to WM_SYNC_JOB_CLOSE
  CSyncJob job;

  // The worker side's own (sync_job.cpp).
  std::mutex workerTurn;        // held by a worker for its run: the next one waits for it
  unsigned workerStarts = 0;    // user-interface thread
  HWND workerDialog = nullptr;  // the dialog the latest start is for; user-interface thread
};

// Starts a worker thread for the class's open dialog (hWnd) unless that dialog
// has one already (user-interface thread). A worker of the class's previous
// dialog that is still finishing goes first. The running flag is set before
// the thread starts. False when no thread could be made (the flag is then clear).
bool StartSyncJobWorker(CSyncJobClass& cls);

// Tests: every worker pauses this long (real time) between posting its close
// message and clearing the running flag, as one that is preempted there (0: none).
void SetSyncJobClosePauseForTesting(DWORD ms);
