// Mutexes, events and threads, within the process and across processes.
#include <atomic>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/synch.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "tests/platform/win/messages_fixture.h"

namespace {

using kdwtest::AwaitFile;
using kdwtest::StartHelper;
using kdwtest::WaitHelper;

// dir(), used for files shared with helper processes, comes from kdwtest::IsolatedRuntime.
class Sync : public kdwtest::IsolatedRuntime {};

// Waits on a new thread and joins it, so ownership checks see a thread other than the caller. A
// mutex acquired there is held by a thread that has already ended.
DWORD WaitOnOtherThread(HANDLE h, DWORD ms) {
  DWORD r = 0;
  std::thread([&] { r = WaitForSingleObject(h, ms); }).join();
  return r;
}

TEST_F(Sync, UnnamedMutexIsOwnedRecursivelyAndAbandonedWithItsThread) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  // A second wait by the owner succeeds at once, because ownership is counted and is now held
  // twice.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitOnOtherThread(m, 0), WAIT_TIMEOUT);
  DWORD err = 0;
  // A release from a thread that does not own the mutex fails.
  std::thread([&] {
    if (!ReleaseMutex(m)) err = GetLastError();
  }).join();
  EXPECT_EQ(err, ERROR_NOT_OWNER);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitOnOtherThread(m, 0), WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(ReleaseMutex(m));
  // A third release, beyond the two acquisitions, fails.
  EXPECT_FALSE(ReleaseMutex(m));
  // A thread that ends holding it leaves it abandoned; the next one gets it.
  EXPECT_EQ(WaitOnOtherThread(m, 0), WAIT_OBJECT_0);
  // The next waiter gets it with WAIT_ABANDONED and then owns it, so it must release it.
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(CloseHandle(m));
  // After CloseHandle the handle is invalid, so waits fail with ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Sync, AWaitingThreadGetsTheMutexWhenReleased) {
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    got = true;
    ReleaseMutex(m);
  });
  // The 20 ms pause gives the waiter time to block. got still being false shows it did not take
  // the mutex while it was held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  ReleaseMutex(m);
  waiter.join();
  EXPECT_TRUE(got);
  CloseHandle(m);
}

TEST_F(Sync, NamedMutexTellsWhetherItExistedAndEndsWithItsLastHandle) {
  // Setting 123 first proves that OpenMutexA itself wrote ERROR_FILE_NOT_FOUND.
  SetLastError(123);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "MTX_CRV_ofKD16"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE first = CreateMutexA(nullptr, FALSE, "MTX_CRV_ofKD16");
  ASSERT_NE(first, nullptr);
  // A new name leaves ERROR_SUCCESS and an existing one ERROR_ALREADY_EXISTS, with a handle
  // returned either way.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexA(nullptr, FALSE, "MTX_CRV_ofKD16");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "MTX_KDLIB_TRS_ofKD16"), nullptr);  // names are apart
  HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "MTX_CRV_ofKD16");
  ASSERT_NE(opened, nullptr);
  CloseHandle(first);
  CloseHandle(opened);
  HANDLE again = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "MTX_CRV_ofKD16");
  EXPECT_NE(again, nullptr);  // "second" still holds it
  CloseHandle(again);
  CloseHandle(second);
  // Closing the last handle removes the name, so opening fails and a new create reports
  // ERROR_SUCCESS.
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "MTX_CRV_ofKD16"), nullptr);
  HANDLE anew = CreateMutexA(nullptr, FALSE, "MTX_CRV_ofKD16");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Named mutexes stand for existence; ownership of them is not offered.
  EXPECT_EQ(WaitForSingleObject(anew, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateMutexA(nullptr, TRUE, "MTX_other"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  CloseHandle(anew);
}

TEST_F(Sync, OfSimultaneousStartsExactlyOneWinsAndAKilledWinnerLeavesNoMutex) {
  constexpr int kStarts = 8;
  std::string go = dir() / "go";
  std::vector<pid_t> pids;
  for (int i = 0; i < kStarts; ++i)
    pids.push_back(StartHelper({"mutex", go, dir() / ("out" + std::to_string(i)), "MTX_CRV_ofKD16"}));
  ASSERT_TRUE(kdwtest::WriteFileBytes(go, "go"));
  int winner = -1, existed = 0;
  for (int i = 0; i < kStarts; ++i) {
    std::string r = AwaitFile(dir() / ("out" + std::to_string(i)));
    if (r == "won") {
      EXPECT_EQ(winner, -1) << "two starts both won";
      winner = i;
    } else {
      EXPECT_EQ(r, "existed");
      ++existed;
    }
  }
  ASSERT_NE(winner, -1);
  EXPECT_EQ(existed, kStarts - 1);
  // Only the losers are waited for. The winner stays alive, and the open below shows the name
  // still exists.
  for (int i = 0; i < kStarts; ++i)
    if (i != winner) {
      EXPECT_EQ(WaitHelper(pids[i]), 0);
    }
  HANDLE seen = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "MTX_CRV_ofKD16");
  EXPECT_NE(seen, nullptr);
  CloseHandle(seen);
  // A crash releases it: nothing else holds it now.
  kill(pids[winner], SIGKILL);
  WaitHelper(pids[winner]);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "MTX_CRV_ofKD16"), nullptr);
  HANDLE mine = CreateMutexA(nullptr, FALSE, "MTX_CRV_ofKD16");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(mine);
}

TEST_F(Sync, EventsManualAndAutoReset) {
  // Runs once unnamed and once named, so both kinds must behave the same.
  for (const char* name : {static_cast<const char*>(nullptr), "EVT_test_ofKD16"}) {
    SCOPED_TRACE(name ? name : "unnamed");
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, name);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitOnOtherThread(manual, 0), WAIT_OBJECT_0);  // stays set
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(manual);

    // In the named run the auto-reset event gets its own name, so it cannot open the manual one.
    std::string autoName = name ? std::string(name) + "_auto" : "";
    HANDLE autoReset = CreateEventA(nullptr, FALSE, TRUE, name ? autoName.c_str() : nullptr);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);  // the first wait took it
    SetEvent(autoReset);
    // A set auto-reset event lets one wait on another thread through, then is clear again.
    EXPECT_EQ(WaitOnOtherThread(autoReset, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    CloseHandle(autoReset);
  }
}

TEST_F(Sync, NamedEventIsOpenedWithItsStateAndEndsWithItsLastHandle) {
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "EVT_FAX32SYNC_ofKD16"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "EVT_FAX32SYNC_ofKD16");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  SetEvent(a);
  HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "EVT_FAX32SYNC_ofKD16");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // the existing state, not the initial one
  // Closing both handles removes the named event, so the next create makes a new one.
  CloseHandle(a);
  CloseHandle(b);
  HANDLE c = CreateEventA(nullptr, TRUE, FALSE, "EVT_FAX32SYNC_ofKD16");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);  // a new event starts as asked
  CloseHandle(c);
}

TEST_F(Sync, AnEventSetByAnotherProcessEndsTheWait) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "EVT_FAX32SYNC_ofKD16");
  // Clears any state the event might already have had, so only the helper's SetEvent can end the
  // wait.
  ASSERT_TRUE(ResetEvent(e));
  pid_t p = StartHelper({"setevent", "EVT_FAX32SYNC_ofKD16", "50"});
  EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitHelper(p), 0);
  CloseHandle(e);
}

TEST_F(Sync, TimedWaitsEndWhenTheTestClockPassesTheLimit) {
  // Under kdwtest::TestClockScope the wait is timed by the test clock, which kdwtest::ClockMover
  // moves on while it is alive. The check only asks that at least 10000 ticks passed on that
  // clock.
  kdwtest::TestClockScope clock;
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, "EVT_FAX32SYNC_ofKD16");
  {
    kdwtest::ClockMover mover(1000);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - t0, 10000u);
  }
  CloseHandle(e);
}

// The shape the sync cycle uses: started suspended, handle stored, then resumed;
// the worker clears the stored handle (the busy flag) and closes it itself.
std::atomic<HANDLE> g_worker{nullptr};
std::atomic<bool> g_sawOwnHandle{false};

// Reads its own handle from g_worker, which the starter stores before resuming. It closes the
// handle and clears g_worker as the sign that it has finished.
unsigned WorkerProc(void*) {
  HANDLE self = g_worker.load();
  g_sawOwnHandle = self != nullptr;
  CloseHandle(self);
  g_worker = nullptr;
  return 0;
}

TEST_F(Sync, AWorkerStartedSuspendedRunsOnlyOnceResumed) {
  g_sawOwnHandle = false;
  // _beginthreadex returns the handle as an integer, hence the cast.
  auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WorkerProc, nullptr, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(h, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  g_worker = h;  // only now may it run
  // ResumeThread returns the previous suspend count, which is 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(h), 1u);
  // Waits up to about ten seconds for the worker to clear g_worker.
  for (int i = 0; i < 10000 && g_worker.load() != nullptr; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(g_worker.load(), nullptr);
  EXPECT_TRUE(g_sawOwnHandle);
  EXPECT_EQ(ResumeThread(h), 0xFFFFFFFFu);  // the handle is closed
}

TEST_F(Sync, ThreadHandleIsWaitableAndKeepsTheExitCode) {
  std::atomic<bool> go{false};
  DWORD id = 0;
  // The thread procedure spins until go is set, so the checks below see it still running.
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        while (!static_cast<std::atomic<bool>*>(p)->load()) std::this_thread::yield();
        return 42;
      },
      &go, 0, &id);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  go = true;
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 42u);
  // Resuming a thread that was never suspended, even one that has ended, returns a previous count
  // of 0.
  EXPECT_EQ(ResumeThread(h), 0u);
  CloseHandle(h);
}

}  // namespace
