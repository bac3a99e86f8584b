/*
 * Runs each start routine on a detached std::thread, tracked by a ThreadObject that is registered
 * as a waitable handle. The new thread publishes its id, waits at a gate until its suspend count
 * is 0, runs the routine, then stores the exit code and marks itself finished. All ThreadObject
 * fields are read and written under SyncLock, and every change is followed by SyncChanged so that
 * the gate, Start's wait for the id and WaitForSingleObject all look again. ResumeThread opens the
 * gate; GetExitCodeThread reads the result.
 */
#include "platform/win/thread.h"

#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/synch.h"
#include "platform/win/waitable.h"

using namespace win::detail;

namespace {

// TryWait consumes nothing, so once the thread is finished every wait on it, by any number of
// waiters, succeeds.
class ThreadObject : public Waitable {
 public:
  // 1 when started with CREATE_SUSPENDED, else 0; the routine cannot start while it is above 0.
  unsigned suspendCount = 0;
  bool started = false;  // its id is known
  bool finished = false;
  DWORD threadId = 0;
  DWORD exitCode = STILL_ACTIVE;

  DWORD TryWait() override { return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
};

// The object is shared by the handle registry and the thread's lambda, so it stays alive while the
// thread runs even after CloseHandle. If std::thread throws, the handle registered just before is
// removed again and null is returned.
HANDLE Start(std::function<DWORD()> body, DWORD flags, DWORD* threadId) {
  auto t = std::make_shared<ThreadObject>();
  t->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE h = win::RegisterHandle(t);
  try {
    std::thread([t, body = std::move(body)] {
      {
        std::unique_lock<std::mutex> lk(SyncLock());
        t->threadId = GetCurrentThreadId();
        t->started = true;
        // Wakes a Start caller that is blocked below, waiting for the id.
        SyncChanged();
        // A thread started suspended waits here, before its routine runs.
        SyncCv().wait(lk, [&] { return t->suspendCount == 0; });
      }
      DWORD code = body();
      {
        std::lock_guard<std::mutex> g(SyncLock());
        t->exitCode = code;
        t->finished = true;
      }
      SyncChanged();
    }).detach();
  } catch (...) {
    win::UnregisterHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Start blocks until the thread has published its id only when the caller wants that id;
  // otherwise it returns at once.
  if (threadId) {
    std::unique_lock<std::mutex> lk(SyncLock());
    SyncCv().wait(lk, [&] { return t->started; });
    *threadId = t->threadId;
  }
  return h;
}

}  // namespace

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Start([start, parameter] { return start(parameter); }, flags, threadId);
}

std::uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* arg, unsigned initFlag,
                              unsigned* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD id = 0;
  // The id is collected in a DWORD because the caller's pointer is unsigned*; the unsigned result
  // of start is cast to DWORD.
  HANDLE h = Start([start, arg] { return static_cast<DWORD>(start(arg)); }, initFlag, threadId ? &id : nullptr);
  if (threadId) *threadId = id;
  return reinterpret_cast<std::uintptr_t>(h);
}

// The count never drops below 0. For example, a count of 1 returns 1 and becomes 0, and
// SyncChanged then releases the gate; a running thread returns 0.
DWORD ResumeThread(HANDLE thread) {
  auto t = win::LookupHandleAs<ThreadObject>(thread);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  DWORD before;
  {
    std::lock_guard<std::mutex> g(SyncLock());
    before = t->suspendCount;
    if (t->suspendCount > 0) --t->suspendCount;
  }
  SyncChanged();
  return before;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto t = win::LookupHandleAs<ThreadObject>(thread);
  if (!t || !exitCode) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(SyncLock());
  *exitCode = t->finished ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
