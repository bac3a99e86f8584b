/*
 * Tests the thread wrapper: AfxBeginThread starting a function suspended or at once, AfxEndThread
 * stopping a thread midway with an exit code while unwinding its stack, and auto-deleting threads.
 * Each thread reaches its Job through the void pointer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/ui/thread.h"
#include "platform/win/synch.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace {

struct Job {
  std::atomic<int> steps{0};
  std::atomic<bool> done{false};
  std::shared_ptr<int> guard = std::make_shared<int>(0);  // its destructor must run on AfxEndThread
};

UINT EndsHalfway(void* p) {
  auto* job = static_cast<Job*>(p);
  std::shared_ptr<int> held = job->guard;  // released by the unwinding
  ++job->steps;
  AfxEndThread(7);
  ++job->steps;  // never reached
  return 1;
}

UINT Returns(void* p) {
  auto* job = static_cast<Job*>(p);
  ++job->steps;
  job->done = true;
  return 3;
}

TEST(WinThread, AfxEndThreadUnwindsAndGivesTheExitCode) {
  Job job;
  CWinThread* t = AfxBeginThread(&EndsHalfway, &job, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(t, nullptr);
  // Keeping the object lets the test read the exit code and delete it itself.
  t->m_bAutoDelete = FALSE;  // kept, to read its exit code
  EXPECT_EQ(job.steps.load(), 0);  // suspended
  // ResumeThread returns the previous suspend count, which is 1.
  EXPECT_EQ(t->ResumeThread(), 1u);
  ASSERT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t->m_hThread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(job.steps.load(), 1);
  // A use count back to 1 shows the thread's copy was released.
  EXPECT_EQ(job.guard.use_count(), 1);
  EXPECT_NE(t->m_nThreadID, 0u);
  delete t;
}

TEST(WinThread, AnAutoDeletingThreadRunsAndGoes) {
  Job job;
  ASSERT_NE(AfxBeginThread(&Returns, &job), nullptr);
  // Polls for up to 1000 x 5 ms.
  for (int i = 0; i < 1000 && !job.done; ++i) Sleep(5);
  EXPECT_TRUE(job.done);
  // A null function gives no thread.
  EXPECT_EQ(AfxBeginThread(nullptr, &job), nullptr);
}

}  // namespace
