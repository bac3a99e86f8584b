// Worker threads of the framework: AfxBeginThread and CWinThread, over the
// threads of platform/win (the handle is a waitable thread handle there).
// No wxWidgets here.
#pragma once

#include "platform/ui/msgmap.h"
#include "platform/win/types.h"

using AFX_THREADPROC = UINT (*)(void* param);

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

class CWinThread : public CObject {
 public:
  CWinThread() = default;
  // Closes the thread's handle.
  ~CWinThread() override;
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // As platform/win's ResumeThread on the thread.
  DWORD ResumeThread();
  // Priorities have no effect here (the scheduler's own); the value is kept.
  BOOL SetThreadPriority(int priority);
  int GetThreadPriority() const { return m_nPriority; }
  operator HANDLE() const { return m_hThread; }

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  // With TRUE (the default) the object deletes itself when its thread ends.
  BOOL m_bAutoDelete = TRUE;

 private:
  friend struct ThreadStart;
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  void* m_pThreadParams = nullptr;
  int m_nPriority = THREAD_PRIORITY_NORMAL;
};

// Runs fn(param) on a new thread; with CREATE_SUSPENDED (platform/win thread.h)
// it waits for ResumeThread. The thread's exit code is what fn returns (or
// what AfxEndThread gives). Null when no thread can be made.
CWinThread* AfxBeginThread(AFX_THREADPROC fn, void* param, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD flags = 0, void* security = nullptr);

// Ends the calling thread, begun by AfxBeginThread, with that exit code: its
// stack unwinds (destructors run) back to where the thread began; the object
// is deleted when deleteObject and m_bAutoDelete are set. Called on another
// thread it ends the program (std::terminate), as nothing could unwind it.
[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteObject = TRUE);
