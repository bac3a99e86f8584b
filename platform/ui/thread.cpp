/*
 * Runs worker threads for the framework: AfxBeginThread makes a CWinThread, starts a suspended
 * thread on ThreadStart::Run, fills in the handle and id, then resumes it unless the caller asked
 * for it suspended. Run calls the thread procedure and catches the ThreadEnd that AfxEndThread
 * throws, so both ways of ending give an exit code and decide whether the object is deleted.
 * t_begunHere marks threads begun here, the only ones AfxEndThread may unwind.
 */
#include "platform/ui/thread.h"

#include <exception>

#include "platform/win/handle.h"
#include "platform/win/thread.h"

namespace {

// Thrown by AfxEndThread, caught where the thread began.
struct ThreadEnd {
  UINT code;
  bool deleteObject;
};

// Per thread, so it is true only on threads whose entry point is ThreadStart::Run.
thread_local bool t_begunHere = false;

}  // namespace

struct ThreadStart {
  static DWORD Run(void* p) {
    auto* t = static_cast<CWinThread*>(p);
    t_begunHere = true;
    UINT code = 0;
    bool deleteObject = true;
    try {
      code = t->m_pfnThreadProc(t->m_pThreadParams);
    } catch (const ThreadEnd& end) {
      code = end.code;
      deleteObject = end.deleteObject;
    }
    // With m_bAutoDelete cleared the object is never deleted here, and its owner must delete it.
    if (t->m_bAutoDelete && deleteObject) delete t;
    return code;
  }
  static void Set(CWinThread* t, AFX_THREADPROC fn, void* param, int priority) {
    t->m_pfnThreadProc = fn;
    t->m_pThreadParams = param;
    t->m_nPriority = priority;
  }
};

CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::SetThreadPriority(int priority) {
  m_nPriority = priority;
  // Only the value is stored; the result says whether a thread handle exists.
  return m_hThread != nullptr;
}

CWinThread* AfxBeginThread(AFX_THREADPROC fn, void* param, int priority, UINT, DWORD flags, void*) {
  if (!fn) return nullptr;
  auto* t = new CWinThread();  // deletes itself when its thread ends (m_bAutoDelete)
  ThreadStart::Set(t, fn, param, priority);
  // Suspended until the object is complete, so the thread never sees it half-made.
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, &ThreadStart::Run, t, CREATE_SUSPENDED, &id);
  if (!h) {
    delete t;
    return nullptr;
  }
  t->m_hThread = h;
  t->m_nThreadID = id;
  // Creating suspended always, then resuming, means the handle and id are set before the thread
  // runs.
  if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(h);
  return t;
}

void AfxEndThread(UINT exitCode, BOOL deleteObject) {
  if (!t_begunHere) std::terminate();
  throw ThreadEnd{exitCode, deleteObject != FALSE};
}
