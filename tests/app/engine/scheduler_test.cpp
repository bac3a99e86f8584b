// The scheduler's ticks on the test clock, with a cycle of the test's own that
// takes the Outbox decision as the sync cycle does: when cycles start, the
// engine check, the Outbox scans, the tick count's wrap, a scan asked for
// during a cycle, a cycle longer than a minute, and the gates of a tick.
#include <mutex>

#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/scheduler.h"
#include "app/engine/sync_cycle.h"
#include "platform/win/handle.h"
#include "platform/win/synch.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {
namespace {

struct CycleSeen {
  DWORD startTick;
  bool scanned;
};

std::mutex g_seenLock;
std::vector<CycleSeen> g_seen;
std::atomic<bool> g_block{false};
std::atomic<HANDLE> g_release{nullptr};
constexpr DWORD kCycleMs = 500;

int TestCycle() {
  const OutboxScan scan = TakeOutboxDecision();
  {
    std::lock_guard<std::mutex> g(g_seenLock);
    g_seen.push_back({GetTickCount(), scan.due});
  }
  if (g_block) WaitForSingleObject(g_release, INFINITE);
  Sleep(kCycleMs);  // the cycle takes time on the test clock
  EndOutboxScan(scan);
  return 1;
}
const CycleRoutine kTestCycle{&TestCycle};

class FakeSchedulerHost final : public ISchedulerHost {
 public:
  IMainView* View() override { return view; }
  void OpenEventLog() override { ++eventLogs; }
  void EnsureFaxEngine() override { ++engineChecks; }
  IMainView* view = nullptr;
  int eventLogs = 0;
  int engineChecks = 0;
};

class SchedulerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Well past the first minutes after a computer starts, where every cycle scans.
    RestartClock(10000000);
    {
      std::lock_guard<std::mutex> g(g_seenLock);
      g_seen.clear();
    }
    g_block = false;
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    host_.view = &view_;
    core_->m_bTickEnabled = TRUE;
    core_->m_nStartDelay = 10;
    core_->m_bRunning = TRUE;
    scheduler_ = std::make_unique<CScheduler>(&host_, &kTestCycle);
  }
  void TearDown() override {
    Release();
    WaitIdle();
    scheduler_.reset();
    CloseHandle(g_release.exchange(nullptr));
    CoreTest::TearDown();
  }
  void RestartClock(DWORD startTick) {
    clock_.reset();
    clock_ = std::make_unique<kdwtest::TestClockScope>(2024, 1, 2, 3, 4, 5, startTick);
    base_ = GetTickCount();
  }
  static void WaitIdle() {
    ASSERT_TRUE(PumpUntil([] { return !CScheduler::CycleRunning(); }));
  }
  void Release() { SetEvent(g_release); }
  static size_t Seen() {
    std::lock_guard<std::mutex> g(g_seenLock);
    return g_seen.size();
  }
  // One working second: the clock moves on, the tick runs, and a cycle it
  // started is waited for unless cycles are held. True when a cycle started.
  bool Tick() {
    // Ticks come every second whatever a cycle's worker does meanwhile (its
    // pauses move the same clock on).
    ++ticks_;
    const DWORD elapsed = GetTickCount() - base_;
    const DWORD target = static_cast<DWORD>(ticks_) * 1000u;
    if (target > elapsed) win::testclock::Advance(target - elapsed);
    const size_t before = Seen();
    const bool wasRunning = CScheduler::CycleRunning();
    scheduler_->OnTimer(TIMER_TICK);
    if (!wasRunning && CScheduler::CycleRunning() && !g_block) WaitIdle();
    if (g_block && CScheduler::CycleRunning()) {
      EXPECT_TRUE(PumpUntil([&] { return Seen() > before || wasRunning; }));
    }
    return Seen() > before;
  }
  // The ticks (counted from 1) at which cycles started, over n ticks.
  std::vector<int> CycleTicks(int n) {
    std::vector<int> at;
    for (int i = 0; i < n; ++i)
      if (Tick()) at.push_back(ticks_);
    return at;
  }
  static std::vector<int> ScannedCycles() {
    std::lock_guard<std::mutex> g(g_seenLock);
    std::vector<int> out;
    for (size_t i = 0; i < g_seen.size(); ++i)
      if (g_seen[i].scanned) out.push_back(static_cast<int>(i) + 1);
    return out;
  }

  FakeView view_;
  FakeSchedulerHost host_;
  std::unique_ptr<CScheduler> scheduler_;
  int ticks_ = 0;
  DWORD base_ = 0;
};

TEST_F(SchedulerTest, CyclesStartAtTheEleventhTickAndEverySixtyAfterItWithTheEngineCheckTwoTicksLater) {
  std::vector<int> engineAt;
  std::vector<int> at;
  for (int i = 0; i < 200; ++i) {
    const int checks = host_.engineChecks;
    if (Tick()) at.push_back(ticks_);
    if (host_.engineChecks != checks) engineAt.push_back(ticks_);
  }
  EXPECT_EQ(at, (std::vector<int>{11, 71, 131, 191}));
  EXPECT_EQ(engineAt, (std::vector<int>{13, 73, 133, 193}));
  // The first working tick named the state.
  std::vector<ViewCall> calls = view_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].text, "稼動 ( 監視中 )");
  EXPECT_EQ(calls[0].id, static_cast<int>(GuideColour::Blue));
}

TEST_F(SchedulerTest, WithThreeMinutesTheOutboxIsScannedInCyclesOneFiveAndNine) {
  CycleTicks(491);
  EXPECT_EQ(Seen(), 9u);
  EXPECT_EQ(ScannedCycles(), (std::vector<int>{1, 5, 9}));
}

TEST_F(SchedulerTest, TheOutboxRuleRunsInWrappingTicksWithTheIntervalClamped) {
  struct Case {
    DWORD now, last;
    int minutes;
    bool due;
  } cases[] = {
      {5000, 0xFFFFFFFFu, 3, true},               // no stamp yet
      {1000 + 179999, 1000 + 0, 3, true},         // a stamp below the interval wraps: due
      {5000000 + 179999, 5000000, 3, false},
      {5000000 + 180000, 5000000, 3, true},
      {0x100, 0xFFFF0000u, 3, true},                 // the count wrapped past the stamp
      {5000001, 5000000, 0, true},                   // 0: due every cycle
      {5000000 + 179999, 5000000, 61, false},        // outside 0..60 counts as 3
      {5000000 + 180000, 5000000, -1, true},
      {5000000 + 3599999, 5000000, 60, false},
      {5000000 + 3600000, 5000000, 60, true},
      {5000000 + 179999, 5000000, 0x7FFFFFFF, false},  // no overflow of minutes x 60000
  };
  for (const Case& c : cases)
    EXPECT_EQ(CScheduler::OutboxDue(c.now, c.last, c.minutes), c.due) << c.now << " " << c.last << " " << c.minutes;
}

TEST_F(SchedulerTest, AroundTheTickCountsWrapTheOutboxIsDueAtOnce) {
  // Cycle 6 starts 29 s before the count wraps, cycle 7 31 s after it.
  RestartClock(0xFFFFFFFFu - 340000 + 1);
  CycleTicks(371);
  EXPECT_EQ(Seen(), 7u);
  // Cycle 6: the stamp plus the interval wraps; cycle 7: the count lies below
  // the stamp minus the interval. Without the wrap the next scan is cycle 9.
  EXPECT_EQ(ScannedCycles(), (std::vector<int>{1, 5, 6, 7}));
}

TEST_F(SchedulerTest, AScanAskedForDuringACycleIsDoneByTheNextOne) {
  // During a cycle that scans (the first) and during one that does not (the second).
  for (int round = 0; round < 2; ++round) {
    g_block = true;
    ResetEvent(g_release);
    while (!Tick()) {
    }
    // What WM_MAINCTL_ofKD16 40 does.
    scheduler_->MarkCycleDue();
    g_dwLastOutboxTick = 0xFFFFFFFFu;
    Tick();  // decides while the cycle runs
    g_block = false;
    Release();
    WaitIdle();
    EXPECT_TRUE(Tick()) << "the next tick starts the cycle asked for";
  }
  // Cycles 2 and 4 are the ones asked for; cycle 3 was not due (cycle 2 had
  // just scanned) and left the decision made while it ran to cycle 4.
  EXPECT_EQ(ScannedCycles(), (std::vector<int>{1, 2, 4}));
}

TEST_F(SchedulerTest, ACycleLongerThanAMinuteIsFollowedByOneAtTheFirstTickAfterIt) {
  g_block = true;
  EXPECT_EQ(CycleTicks(11), std::vector<int>{11});
  EXPECT_TRUE(CycleTicks(130).empty());
  EXPECT_EQ(host_.engineChecks, 1) << "only two ticks after the start: the count is held at 60 while a cycle waits";
  EXPECT_TRUE(scheduler_->CycleDue());
  g_block = false;
  Release();
  WaitIdle();
  const std::vector<int> next = CycleTicks(1);
  EXPECT_EQ(next, std::vector<int>{ticks_});
  EXPECT_EQ(Seen(), 2u);
}

TEST_F(SchedulerTest, TicksDoNothingWhileGatedAndTheCountStandsStill) {
  struct Gate {
    const char* name;
    std::function<void(bool)> set;
  } gates[] = {
      {"settings wizard", [](bool on) { g_bInSettings = on; }},
      {"closing", [](bool on) { g_bClosing = on; }},
      {"ticks disabled", [this](bool on) { core_->m_bTickEnabled = !on; }},
      {"server function off", [this](bool on) { core_->m_bRunning = !on; }},
  };
  core_->m_nStartDelay = 0;
  for (const Gate& g : gates) {
    g.set(true);
    EXPECT_TRUE(CycleTicks(100).empty()) << g.name;
    EXPECT_EQ(scheduler_->SecondsToCycle(), 1) << g.name;
    g.set(false);
  }
  g_nSkipTicks = 5;
  const std::vector<int> at = CycleTicks(6);
  EXPECT_EQ(at, std::vector<int>{ticks_}) << "skipped ticks, then the count runs out";
}

TEST_F(SchedulerTest, TheFirstWorkingTickShowsTheStateAndTheEventLogOpensAtTheNextTick) {
  core_->m_bRunning = FALSE;
  g_bOpenEventLog = true;
  Tick();
  EXPECT_EQ(host_.eventLogs, 1);
  EXPECT_FALSE(g_bOpenEventLog);
  Tick();
  EXPECT_EQ(host_.eventLogs, 1);
  std::vector<ViewCall> calls = view_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "停止");
  EXPECT_EQ(calls[0].id, static_cast<int>(GuideColour::Gray));
  // The start delay still counts down while the function is off, so switching
  // it on resumes where the count stood: the cycle is due at once.
  for (int i = 0; i < 10; ++i) Tick();
  core_->m_bRunning = TRUE;
  EXPECT_TRUE(Tick());
}

}  // namespace
}  // namespace apptest
