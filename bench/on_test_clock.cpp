// Linked into the benchmark's copy of the manager: the whole program runs on
// the test clock from its first instruction, with no real pause in a Sleep, so
// its specified pauses take no time and what is left is its own work.
#include "platform/win/time.h"

namespace {

struct OnTestClock {
  OnTestClock() {
    const std::int64_t now = win::EpochMs();
    const DWORD tick = GetTickCount();
    win::testclock::SetRealPause(0);
    win::testclock::Enable(now, tick);
  }
};

// Before every other static object of the program.
OnTestClock onTestClock __attribute__((init_priority(101)));

}  // namespace
