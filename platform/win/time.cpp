/*
 * Reads real time from clock_gettime, or the test clock kept in atomics while it is on. It
 * converts between epoch milliseconds and SYSTEMTIME fields and moves the test clock on Sleep.
 * Enable, Disable and Advance each bump a generation counter so timed waits can tell that the test
 * clock changed.
 */
#include "platform/win/time.h"

#include <ctime>

#include <atomic>
#include <chrono>
#include <thread>

namespace win {
namespace {

// Enable stores the clock values before setting this flag with release order, so a reader that
// sees it true with acquire order also sees those values.
std::atomic<bool> g_testOn{false};
std::atomic<std::int64_t> g_testEpochMs{0};
std::atomic<std::uint64_t> g_testMonoMs{0};
std::atomic<std::uint64_t> g_generation{0};
std::atomic<unsigned> g_realPauseUs{200};

void Fill(const std::tm& tm, int ms, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(tm.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st->wDay = static_cast<WORD>(tm.tm_mday);
  st->wHour = static_cast<WORD>(tm.tm_hour);
  st->wMinute = static_cast<WORD>(tm.tm_min);
  st->wSecond = static_cast<WORD>(tm.tm_sec);
  st->wMilliseconds = static_cast<WORD>(ms);
}

// Rounds toward negative infinity. For example, -1500/1000 gives -1 with remainder -500; the signs
// differ, so the result is -2.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// In real time the value is seconds*1000 plus nanoseconds/1000000, truncated.
std::uint64_t MonotonicMs() {
  if (g_testOn.load(std::memory_order_acquire)) return g_testMonoMs.load();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

std::int64_t EpochMs() {
  if (g_testOn.load(std::memory_order_acquire)) return g_testEpochMs.load();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// With floor division the millisecond part is always 0..999: for -1500 the seconds are -2 and the
// milliseconds -1500 - (-2000) = 500.
void EpochMsToLocal(std::int64_t epochMs, SYSTEMTIME* st) {
  std::time_t secs = static_cast<std::time_t>(FloorDiv(epochMs, 1000));
  std::tm tm{};
  localtime_r(&secs, &tm);
  Fill(tm, static_cast<int>(epochMs - FloorDiv(epochMs, 1000) * 1000), st);
}

void EpochMsToUtc(std::int64_t epochMs, SYSTEMTIME* st) {
  std::time_t secs = static_cast<std::time_t>(FloorDiv(epochMs, 1000));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  Fill(tm, static_cast<int>(epochMs - FloorDiv(epochMs, 1000) * 1000), st);
}

// mktime normalises days past the month's end. For example, 2023-02-31 becomes March 3, so tm_mday
// no longer equals wDay and the function returns -1. tm_isdst = -1 lets mktime decide whether
// daylight time applies. wYear is not range-checked here.
std::int64_t LocalToEpochMs(const SYSTEMTIME& st) {
  if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 || st.wHour > 23 ||
      st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
    return -1;
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_isdst = -1;
  std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != st.wDay) return -1;
  return static_cast<std::int64_t>(t) * 1000 + st.wMilliseconds;
}

namespace testclock {

// The values are stored before the release store of the flag; see g_testOn.
void Enable(std::int64_t epochMs, DWORD startTick) {
  g_testEpochMs.store(epochMs);
  g_testMonoMs.store(startTick);
  g_testOn.store(true, std::memory_order_release);
  g_generation.fetch_add(1);
}

void Disable() {
  g_testOn.store(false, std::memory_order_release);
  g_generation.fetch_add(1);
}

bool IsEnabled() { return g_testOn.load(std::memory_order_acquire); }

void Advance(DWORD ms) {
  g_testEpochMs.fetch_add(ms);
  g_testMonoMs.fetch_add(ms);
  g_generation.fetch_add(1);
}

std::uint64_t Generation() { return g_generation.load(); }

void SetRealPause(unsigned microseconds) { g_realPauseUs.store(microseconds); }

}  // namespace testclock
}  // namespace win

void GetLocalTime(SYSTEMTIME* st) { win::EpochMsToLocal(win::EpochMs(), st); }
void GetSystemTime(SYSTEMTIME* st) { win::EpochMsToUtc(win::EpochMs(), st); }
// Only the low 32 bits are returned, so a monotonic value of 4294967296 + 5 gives 5.
DWORD GetTickCount() { return static_cast<DWORD>(win::MonotonicMs() & 0xFFFFFFFFu); }

// On the test clock the clock advances by ms first. Sleep(0), or a pause set to 0, only yields. In
// real time the thread sleeps for ms.
void Sleep(DWORD ms) {
  if (win::testclock::IsEnabled()) {
    win::testclock::Advance(ms);
    // A short real pause keeps polling loops on the test clock from spinning.
    const unsigned pause = win::g_realPauseUs.load();
    if (ms != 0 && pause != 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
    else std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
