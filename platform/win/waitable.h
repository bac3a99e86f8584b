// Internal to platform/win: the base of the kernel objects WaitForSingleObject
// accepts (synch.cpp, thread.cpp, process.cpp). Not for use outside the layer.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win/handle.h"
#include "platform/win/synch.h"

namespace win::detail {

// One lock guards the state of every waitable object of the process; state
// changes are rare, and one lock keeps waits simple and free of lock orders.
std::mutex& SyncLock();
// Wakes every waiter so that it looks at its object again (lock held or not).
void SyncChanged();
// The condition SyncChanged() signals; wait on it with SyncLock() held.
std::condition_variable& SyncCv();

class Waitable : public KernelObject {
 public:
  // Called with SyncLock() held. WAIT_OBJECT_0 or WAIT_ABANDONED when the wait is
  // satisfied (and its effect, such as taking ownership, has been applied),
  // WAIT_TIMEOUT when not yet, WAIT_FAILED (last error set) when it never can be.
  virtual DWORD TryWait() = 0;
  // True when the state can change without SyncChanged() (another process
  // changes it): waits then look again every few milliseconds.
  virtual bool Polled() const { return false; }
};

}  // namespace win::detail
