// The progress dialogs' job block and worker thread on a headless target: the
// run request goes to the owner already recorded, the worker waits for the end
// and then asks the dialog to close.
#include <atomic>

#include "app/engine/app_messages.h"
#include "dialogs/logic/sync_job.h"
#include "tests/app/engine/engine_fixture.h"

namespace {

class JobTest : public apptest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    target_ = CreateWindowTargetA("KdwJobTest", nullptr, &Proc, this);
    ASSERT_NE(target_, nullptr);
    cls_.hWnd = target_;
    cls_.mode = 7;
    cls_.postsRequest = true;
  }
  void TearDown() override {
    // A worker left waiting must not outlive the test's job.
    if (cls_.job.Busy()) cls_.job.End(FALSE, E_ABORT);
    PumpUntil([&] { return !cls_.workerRunning.load(); });
    SetSyncJobClosePauseForTesting(0);
    if (target_) DestroyWindow(target_);
    CoreTest::TearDown();
  }
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    auto* self = static_cast<JobTest*>(GetWindowUserData(hwnd));
    if (message == WM_CRVINS_ofKD16 && wParam == CRVINS_RUN_REQUEST) {
      ++self->runs_;
      self->ownerAtRun_ = self->cls_.job.Owner();
      self->busyAtRun_ = self->cls_.job.Busy();
      self->opAtRun_ = self->cls_.job.Op();
    } else if (message == WM_SYNC_JOB_CLOSE) {
      ++self->closes_;
    }
    return 0;
  }

  HWND target_ = nullptr;
  CSyncJobClass cls_;
  int runs_ = 0, closes_ = 0, opAtRun_ = -1;
  HWND ownerAtRun_ = nullptr;
  bool busyAtRun_ = false;
};

TEST_F(JobTest, TheWorkerAsksItsOwnerAndClosesOnlyOnceTheJobHasEnded) {
  ASSERT_TRUE(StartSyncJobWorker(cls_));
  EXPECT_TRUE(StartSyncJobWorker(cls_));  // one worker per class at a time
  ASSERT_TRUE(PumpUntil([&] { return runs_ == 1; }));
  EXPECT_EQ(ownerAtRun_, target_);
  EXPECT_TRUE(busyAtRun_);
  EXPECT_EQ(opAtRun_, 7);
  EXPECT_FALSE(PumpUntil([&] { return closes_ > 0; }, 300));
  EXPECT_TRUE(cls_.workerRunning.load());
  cls_.job.End(TRUE, S_FALSE);
  ASSERT_TRUE(PumpUntil([&] { return closes_ == 1 && !cls_.workerRunning.load(); }));
  EXPECT_EQ(runs_, 1);
  EXPECT_TRUE(cls_.job.Succeeded());
  EXPECT_EQ(cls_.job.Result(), S_FALSE);
}

TEST_F(JobTest, TheNextDialogGetsAWorkerWhileThePreviousOneIsStillEnding) {
  // The first worker is held between its close message and its end, as one
  // preempted there (long enough for a loaded machine to get the next dialog
  // started meanwhile).
  SetSyncJobClosePauseForTesting(2000);
  cls_.postsRequest = false;
  ASSERT_TRUE(StartSyncJobWorker(cls_));
  ASSERT_TRUE(PumpUntil([&] { return closes_ == 1; }));
  // The dialog ended on that close; the next one of the class starts now.
  HWND next = CreateWindowTargetA("KdwJobTest", nullptr, &Proc, this);
  cls_.hWnd = next;
  cls_.postsRequest = true;
  ASSERT_TRUE(cls_.workerRunning.load());
  ASSERT_TRUE(StartSyncJobWorker(cls_));
  ASSERT_TRUE(PumpUntil([&] { return runs_ == 1; }, 10000));
  // The first worker has taken its pause by now (the second ran after it); the second's is none.
  SetSyncJobClosePauseForTesting(0);
  EXPECT_EQ(ownerAtRun_, next);
  // It ran once the first had finished; that one's end left the flag to it.
  ASSERT_FALSE(PumpUntil([&] { return !cls_.workerRunning.load(); }, 300));
  cls_.job.End(TRUE, S_OK);
  EXPECT_TRUE(PumpUntil([&] { return closes_ == 2 && !cls_.workerRunning.load(); }));
  DestroyWindow(next);
}

TEST_F(JobTest, WithoutARequestTheWorkerGoesStraightToClosing) {
  cls_.postsRequest = false;
  ASSERT_TRUE(StartSyncJobWorker(cls_));
  ASSERT_TRUE(PumpUntil([&] { return closes_ == 1 && !cls_.workerRunning.load(); }));
  EXPECT_EQ(runs_, 0);
  EXPECT_FALSE(cls_.job.Succeeded());
}

TEST_F(JobTest, ARunRequestThatCannotBePostedEndsTheJobFailed) {
  CSyncJob job;
  HWND gone = CreateWindowTargetA("KdwJobTest", nullptr, &Proc, this);
  DestroyWindow(gone);
  EXPECT_FALSE(job.Post(gone, 1));
  EXPECT_FALSE(job.Busy());
  EXPECT_FALSE(job.Succeeded());
  EXPECT_EQ(job.Result(), E_FAIL);
  job.WaitEnded();  // returns at once
}

}  // namespace
