// Wall-clock time, the 32-bit tick count and Sleep. Every one of them can be
// driven by a test clock, so that retries and timers run in milliseconds.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

void GetLocalTime(SYSTEMTIME* st);   // local time, with milliseconds
void GetSystemTime(SYSTEMTIME* st);  // UTC, with milliseconds
DWORD GetTickCount();                // milliseconds, wraps after 49.7 days
void Sleep(DWORD ms);

namespace win {

// Milliseconds since an arbitrary start on the clock in use; 64-bit, never wraps.
// GetTickCount() is its low 32 bits.
std::uint64_t MonotonicMs();

// Milliseconds since 1970-01-01 UTC on the clock in use.
std::int64_t EpochMs();

// Local time of an epoch instant, by the process's time zone (TZ).
void EpochMsToLocal(std::int64_t epochMs, SYSTEMTIME* st);
void EpochMsToUtc(std::int64_t epochMs, SYSTEMTIME* st);
// The epoch instant of a local time; -1 when the fields are not a valid time.
std::int64_t LocalToEpochMs(const SYSTEMTIME& st);

// The test clock replaces real time for every thread of the process while it is on.
// Sleep(ms) on it moves the clock forward by ms at once (yielding briefly so that
// other threads progress); Advance() moves it from the outside.
namespace testclock {
void Enable(std::int64_t epochMs, DWORD startTick);
void Disable();
bool IsEnabled();
void Advance(DWORD ms);
// The real pause of each Sleep on the test clock, 200 microseconds unless set;
// 0 only yields. A benchmark that times a program's own work without its
// pauses sets 0.
void SetRealPause(unsigned microseconds);
// Increases by one at each change of the test clock; lets timed waits notice it.
std::uint64_t Generation();
}  // namespace testclock

}  // namespace win
