/*
 * Implements mutexes, events and waiting on them. WaitForSingleObject calls an object's TryWait
 * with the one SyncLock held, and while the object is not ready it sleeps on the shared SyncCv,
 * which releases and sets notify. Unnamed objects exist only in this process. A named object is a
 * set of files in the runtime folder: a ".lck" file whose shared locks, held by open handles, mean
 * the object exists; a ".guard" file that serializes opening; and, for events, a ".set" file whose
 * presence is the signaled state. Because another process cannot notify this one's SyncCv, waits
 * on a named event poll.
 */
#include "platform/win/synch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/lock_internal.h"
#include "platform/win/path.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "platform/win/waitable.h"

namespace win::detail {

std::mutex& SyncLock() {
  static std::mutex* m = new std::mutex;  // used by threads until the process ends
  return *m;
}

std::condition_variable& SyncCv() {
  static std::condition_variable* cv = new std::condition_variable;
  return *cv;
}

// Wakes every waiter in this process so that each one rechecks its own object.
void SyncChanged() { SyncCv().notify_all(); }

}  // namespace win::detail

using namespace win::detail;

namespace {

// --- Unnamed mutexes ----------------------------------------------------------

class MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
 public:
  // The owner's thread id while count is above zero. count is the number of recursive acquisitions
  // by that thread.
  DWORD owner = 0;
  unsigned count = 0;
  // Set when the owning thread ended while still holding the mutex. The next successful wait
  // reports WAIT_ABANDONED once and clears it.
  bool abandoned = false;

  DWORD TryWait() override;
};

// The mutexes a thread owns, so that they are left abandoned when it ends.
struct OwnedMutexes {
  DWORD threadId = 0;
  // Weak pointers, so this list does not keep a mutex alive after its handles are closed.
  std::vector<std::weak_ptr<MutexObject>> list;
  // Runs at thread exit. Each mutex this thread still owns is freed and marked abandoned, and
  // waiters are woken after the lock is released.
  ~OwnedMutexes() {
    if (list.empty()) return;
    {
      std::lock_guard<std::mutex> g(SyncLock());
      for (auto& weak : list) {
        auto m = weak.lock();
        // Entries can be stale, for mutexes released since or now held by another thread, so
        // ownership is checked again here.
        if (m && m->count > 0 && m->owner == threadId) {
          m->count = 0;
          m->owner = 0;
          m->abandoned = true;
        }
      }
    }
    SyncChanged();
  }
};
thread_local OwnedMutexes t_owned;

// SyncLock() held.
void TakeOwnership(MutexObject& m) {
  DWORD me = GetCurrentThreadId();
  m.owner = me;
  m.count = 1;
  t_owned.threadId = me;
  auto& list = t_owned.list;
  // Before appending, entries that have expired or that this thread no longer owns are dropped, so
  // the list does not grow with each acquisition.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [me](const std::weak_ptr<MutexObject>& w) {
                              auto p = w.lock();
                              return !p || p->count == 0 || p->owner != me;
                            }),
             list.end());
  // weak_from_this needs m to be held by a shared_ptr, which the make_shared in CreateMutexA
  // provides.
  list.push_back(m.weak_from_this());
}

DWORD MutexObject::TryWait() {
  DWORD me = GetCurrentThreadId();
  if (count > 0) {
    // A mutex owned by another thread is not ready. The owner itself can take it again, which
    // raises count.
    if (owner != me) return WAIT_TIMEOUT;
    ++count;
    return WAIT_OBJECT_0;
  }
  TakeOwnership(*this);
  bool wasAbandoned = abandoned;
  abandoned = false;
  // A free mutex goes to the caller. If its last owner's thread ended while holding it, this wait
  // takes ownership and still reports WAIT_ABANDONED.
  return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

// --- Named objects ------------------------------------------------------------

// The files of a named object: "<kind>-<name as hex>" (long names by a hash).
std::string NamedBase(const std::string& folder, const char* kind, const std::string& name) {
  std::string enc;
  char two[3];
  // Names of up to 100 bytes are written byte by byte in hex: kind mtx with name ab gives
  // folder/mtx-6162. Longer names use the 64-bit hash plus the length, which keeps file names
  // short.
  if (name.size() <= 100) {
    for (unsigned char c : name) {
      std::snprintf(two, sizeof two, "%02x", c);
      enc += two;
    }
  } else {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char buf[48];
    std::snprintf(buf, sizeof buf, "h%016llx-%zu", static_cast<unsigned long long>(h), name.size());
    enc = buf;
  }
  return folder + "/" + kind + "-" + enc;
}

// Opens the named object (creating it when create is set and it does not exist)
// and returns its ".lck" descriptor, shared-locked for as long as the handle
// lives. setup runs under the guard with isNew telling whether it was created.
int OpenNamed(const std::string& base, bool create, bool* existed,
              const std::function<bool(int lockFd, bool isNew)>& setup) {
  // An empty base means there is no runtime folder.
  if (base.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  int guard = open((base + ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (guard < 0) {
    DWORD e = win::ErrorFromErrno(errno);
    // A missing path is reported as ERROR_ACCESS_DENIED so that it is not taken for a named object
    // that does not exist.
    SetLastError(e == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : e);
    return -1;
  }
  // Everyone who tests for existence or changes it holds the guard, so the test
  // and the taking of the shared lock below are one step for the others.
  if (FlockRetry(guard, LOCK_EX) != 0) {
    close(guard);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  int fd = open((base + ".lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  bool isNew = false;
  if (ok) {
    // The exclusive lock succeeds only when no open handle holds a shared lock on the file, so a
    // ".lck" left behind by handles that are now closed counts as a new object.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      isNew = true;  // no handle anywhere holds it
    } else if (errno != EWOULDBLOCK) {
      ok = false;
    }
  }
  // When only opening, the object does not exist. Closing fd also drops the exclusive lock just
  // taken.
  if (ok && isNew && !create) {
    close(fd);
    close(guard);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  // setup runs while this caller still holds the exclusive lock. The lock is then turned into the
  // shared lock the handle keeps, and once the last such descriptor is closed the next opener sees
  // a new object.
  if (ok) ok = setup(fd, isNew) && FlockRetry(fd, LOCK_SH) == 0;
  // The guard is released only now, so the next opener already sees the shared lock.
  close(guard);
  if (!ok) {
    if (fd >= 0) close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  *existed = !isNew;
  return fd;
}

std::string RuntimeBase(const char* kind, const char* name) {
  std::string folder = win::RuntimeFolder();
  // Without a runtime folder the base is empty, and OpenNamed fails with ERROR_ACCESS_DENIED.
  return folder.empty() ? std::string() : NamedBase(folder, kind, name);
}

class NamedMutex : public Waitable {
 public:
  explicit NamedMutex(int fd) : fd_(fd) {}
  // Closing the descriptor drops this handle's shared lock.
  ~NamedMutex() override { close(fd_); }
  // A named mutex can be created and opened but not waited on: the wait fails with
  // ERROR_NOT_SUPPORTED.
  DWORD TryWait() override {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }

 private:
  int fd_;
};

// --- Events -------------------------------------------------------------------

class EventObject : public Waitable {
 public:
  // A false return is reported by ChangeEvent as ERROR_ACCESS_DENIED.
  virtual bool Set() = 0;  // SyncLock() held
  virtual bool Reset() = 0;
};

class LocalEvent : public EventObject {
 public:
  LocalEvent(bool manual, bool state) : manual_(manual), signaled_(state) {}
  DWORD TryWait() override {
    if (!signaled_) return WAIT_TIMEOUT;
    // An auto-reset event clears on the wait that finds it set, so one Set releases one waiter.
    if (!manual_) signaled_ = false;
    return WAIT_OBJECT_0;
  }
  bool Set() override {
    signaled_ = true;
    return true;
  }
  bool Reset() override {
    signaled_ = false;
    return true;
  }

 private:
  bool manual_;
  bool signaled_;
};

// The state is the presence of the ".set" file, seen by every process.
class NamedEvent : public EventObject {
 public:
  NamedEvent(int fd, std::string base, bool manual) : fd_(fd), setPath_(base + ".set"), manual_(manual) {}
  ~NamedEvent() override { close(fd_); }
  // Polled, because a set from another process does not notify this process's SyncCv.
  bool Polled() const override { return true; }
  DWORD TryWait() override {
    // A manual-reset event stays signaled while the file exists; waiting does not remove the file.
    if (manual_) return access(setPath_.c_str(), F_OK) == 0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    // Of several waiters only one can rename the file away.
    std::string taken = setPath_ + ".taken." + std::to_string(getpid()) + "." + std::to_string(GetCurrentThreadId());
    // The temporary name holds the process and thread ids, so waiters do not collide. Once one
    // rename succeeds the source is gone and the others fail.
    if (rename(setPath_.c_str(), taken.c_str()) != 0) return WAIT_TIMEOUT;
    unlink(taken.c_str());
    return WAIT_OBJECT_0;
  }
  bool Set() override { return Set(setPath_); }
  // Reset also succeeds when the file is already absent.
  bool Reset() override { return unlink(setPath_.c_str()) == 0 || errno == ENOENT; }

  static bool Set(const std::string& setPath) {
    // O_CREAT without O_EXCL succeeds whether or not the file exists, so setting an event that is
    // already set succeeds.
    int fd = open(setPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

 private:
  int fd_;
  std::string setPath_;
  bool manual_;
};

HANDLE OpenNamedEvent(const char* name, bool create, bool manual, bool initialState) {
  std::string base = RuntimeBase("evt", name);
  bool existed = false;
  // The creator records the kind of the event in its lock file for later openers.
  int fd = OpenNamed(base, create, &existed, [&](int lockFd, bool isNew) {
    // A new event writes its kind at offset 0, then creates the ".set" file or removes one left by
    // an earlier object of that name, so it starts in the requested state.
    if (isNew) {
      char kind = manual ? 'M' : 'A';
      if (pwrite(lockFd, &kind, 1, 0) != 1) return false;
      if (initialState) return NamedEvent::Set(base + ".set");
      return unlink((base + ".set").c_str()) == 0 || errno == ENOENT;
    }
    char kind = 'M';
    // An opener adopts the creator's kind, or keeps the manual it was passed if the byte cannot be
    // read. CreateEventA on an existing event therefore ignores its own kind and initial state.
    if (pread(lockFd, &kind, 1, 0) == 1) manual = kind != 'A';
    return true;
  });
  if (fd < 0) return nullptr;
  HANDLE h = win::RegisterHandle(std::make_shared<NamedEvent>(fd, base, manual));
  // ERROR_ALREADY_EXISTS tells a creator that it joined an existing event.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

bool HasName(const char* name) { return name != nullptr && *name != '\0'; }

}  // namespace

HANDLE CreateMutexA(void*, BOOL initialOwner, const char* name) {
  if (!HasName(name)) {
    auto m = std::make_shared<MutexObject>();
    // Initial ownership is taken under SyncLock like any other acquisition, so it is also tracked
    // for abandonment at thread exit.
    if (initialOwner) {
      std::lock_guard<std::mutex> g(SyncLock());
      TakeOwnership(*m);
    }
    HANDLE h = win::RegisterHandle(m);
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  // Named mutexes cannot be owned, so initial ownership is refused.
  if (initialOwner) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  bool existed = false;
  int fd = OpenNamed(RuntimeBase("mtx", name), true, &existed, [](int, bool) { return true; });
  if (fd < 0) return nullptr;
  HANDLE h = win::RegisterHandle(std::make_shared<NamedMutex>(fd));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenMutexA(DWORD, BOOL, const char* name) {
  if (!HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  int fd = OpenNamed(RuntimeBase("mtx", name), false, &existed, [](int, bool) { return true; });
  // On success the last error is left as it was.
  if (fd < 0) return nullptr;
  return win::RegisterHandle(std::make_shared<NamedMutex>(fd));
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto obj = win::LookupHandle(mutex);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only unnamed mutexes can be released. A named mutex handle or any other waitable gives
  // ERROR_NOT_OWNER.
  auto m = std::dynamic_pointer_cast<MutexObject>(obj);
  if (!m) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(SyncLock());
    if (m->count == 0 || m->owner != GetCurrentThreadId()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // Each release lowers count by one and the owner is cleared only at zero, so n recursive
    // acquisitions need n releases.
    if (--m->count == 0) m->owner = 0;
  }
  // Waiters are woken only after SyncLock has been released.
  SyncChanged();
  return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name) {
  if (!HasName(name)) {
    HANDLE h = win::RegisterHandle(std::make_shared<LocalEvent>(manualReset != FALSE, initialState != FALSE));
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  return OpenNamedEvent(name, true, manualReset != FALSE, initialState != FALSE);
}

HANDLE OpenEventA(DWORD, BOOL, const char* name) {
  if (!HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // manual true and initial false matter only when the event's kind byte cannot be read.
  return OpenNamedEvent(name, false, true, false);
}

namespace {
BOOL ChangeEvent(HANDLE event, bool set) {
  auto e = win::LookupHandleAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool ok;
  {
    std::lock_guard<std::mutex> g(SyncLock());
    // Set and Reset run under SyncLock, so they cannot interleave with a TryWait.
    ok = set ? e->Set() : e->Reset();
  }
  if (!ok) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only setting can make a waiter ready, so a reset wakes no one.
  if (set) SyncChanged();
  return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) { return ChangeEvent(event, true); }
BOOL ResetEvent(HANDLE event) { return ChangeEvent(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  auto obj = win::LookupHandleAs<Waitable>(handle);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const std::uint64_t start = win::MonotonicMs();
  std::unique_lock<std::mutex> lk(SyncLock());
  for (;;) {
    DWORD r = obj->TryWait();
    // Any result other than WAIT_TIMEOUT ends the wait, including WAIT_ABANDONED and the
    // WAIT_FAILED of a named mutex.
    if (r != WAIT_TIMEOUT) return r;
    std::uint64_t now = win::MonotonicMs();
    // With ms 0 the object is tried once and the call returns at once.
    if (ms != INFINITE && now - start >= ms) return WAIT_TIMEOUT;
    std::uint64_t sliceMs = 3600000;
    // The sleep is the time left: with ms 100 and 30 elapsed it is 70, cut to 5 for a polled
    // object. INFINITE waits in one-hour slices.
    if (ms != INFINITE) sliceMs = start + ms - now;
    if (obj->Polled()) sliceMs = std::min<std::uint64_t>(sliceMs, 5);
    // The test clock moves without telling anyone: look at it often.
    if (win::testclock::IsEnabled()) sliceMs = std::min<std::uint64_t>(sliceMs, 2);
    // wait_for releases SyncLock while asleep. A wakeup of any cause simply leads to another
    // TryWait.
    SyncCv().wait_for(lk, std::chrono::milliseconds(sliceMs));
  }
}
