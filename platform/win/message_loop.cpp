/*
 * Drives the calling thread's ThreadQueue, which holds pending sends, a deque of posted messages,
 * a quit flag with its code, and timers keyed by window and id. PumpPending serves sends,
 * dispatches only the posts queued at entry, then fires due timers. PeekMessageA hands posts, the
 * quit request and due timers to the caller instead of dispatching them. WaitForMessage sleeps on
 * the queue's condition variable until something is pending, and RunMessageLoop alternates pumping
 * and waiting until a quit arrives with no posts left.
 */
#include "platform/win/message_loop.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/win/time.h"
#include "platform/win/window_internal.h"

using namespace win::detail;

namespace {

// Larger than any real due time, so NextDue(q) <= now is false when there are no timers.
constexpr std::uint64_t kNoTimer = std::numeric_limits<std::uint64_t>::max();

// Earliest due time of q's timers; q->m held.
std::uint64_t NextDue(const ThreadQueue& q) {
  std::uint64_t next = kNoTimer;
  for (auto& [key, t] : q.timers) next = std::min(next, t.due);
  return next;
}

// A range of 0 to 0 lets every message id through.
bool InRange(UINT id, UINT min, UINT max) { return (min == 0 && max == 0) || (id >= min && id <= max); }

bool FilterAccepts(HWND filter, HWND hwnd) {
  if (filter == nullptr) return true;
  // A filter of -1 selects only thread messages, which have a null hwnd.
  if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return hwnd == nullptr;
  return hwnd == filter;
}

// Due keys are collected under the lock, and handlers are then called without it, so a handler may
// set or kill timers.
int FireDueTimers(const std::shared_ptr<ThreadQueue>& q) {
  std::uint64_t now = win::MonotonicMs();
  std::vector<std::pair<std::uintptr_t, UINT_PTR>> due;
  {
    std::lock_guard<std::mutex> g(q->m);
    for (auto& [key, t] : q->timers)
      if (t.due <= now) due.push_back(key);
  }
  int n = 0;
  for (auto& key : due) {
    {
      // A handler before this one may have killed or replaced the timer.
      std::lock_guard<std::mutex> g(q->m);
      auto it = q->timers.find(key);
      if (it == q->timers.end() || it->second.due > now) continue;
      // Counted from now: periods missed meanwhile are not made up.
      it->second.due = win::MonotonicMs() + it->second.period;
    }
    // The timer is already rescheduled at this point, so a timer whose window has gone keeps
    // coming due without being delivered.
    auto w = LookupWindow(reinterpret_cast<HWND>(key.first));
    if (!w) continue;
    CallProcedure(w, WM_TIMER, key.second, 0);
    ++n;
  }
  return n;
}

bool SomethingPending(const ThreadQueue& q, std::uint64_t now) {
  return !q.sends.empty() || !q.posts.empty() || q.quit || NextDue(q) <= now;
}

}  // namespace

BOOL PeekMessageA(MSG* msg, HWND filter, UINT min, UINT max, UINT flags) {
  auto q = CurrentQueue();
  ServeSends(q);
  if (!msg) return FALSE;
  bool remove = (flags & PM_REMOVE) != 0;
  std::lock_guard<std::mutex> g(q->m);
  for (auto it = q->posts.begin(); it != q->posts.end(); ++it) {
    if (FilterAccepts(filter, it->hwnd) && InRange(it->message, min, max)) {
      *msg = *it;
      // The message time is stamped when the message is retrieved, not when it was posted.
      msg->time = GetTickCount();
      if (remove) q->posts.erase(it);
      return TRUE;
    }
  }
  // Quit is reported only once no posts remain, so work posted before the quit still runs first.
  // Without PM_REMOVE the flag stays set.
  if (q->quit && q->posts.empty() && InRange(WM_QUIT, min, max) &&
      FilterAccepts(filter, nullptr)) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount()};
    if (remove) q->quit = false;
    return TRUE;
  }
  if (InRange(WM_TIMER, min, max)) {
    std::uint64_t now = win::MonotonicMs();
    for (auto& [key, t] : q->timers) {
      HWND h = reinterpret_cast<HWND>(key.first);
      if (t.due <= now && FilterAccepts(filter, h)) {
        *msg = MSG{h, WM_TIMER, key.second, 0, GetTickCount()};
        // Only a removing peek reschedules the timer. A non-removing peek returns the same timer
        // again.
        if (remove) t.due = now + t.period;
        return TRUE;
      }
    }
  }
  return FALSE;
}

namespace win {

int PumpPending() {
  auto q = CurrentQueue();
  int n = ServeSends(q);
  // The number of posts is fixed at entry. For example, if 3 posts are queued and a handler posts
  // 2 more, this call dispatches 3 and the other 2 wait for the next call.
  size_t budget;
  {
    std::lock_guard<std::mutex> g(q->m);
    budget = q->posts.size();
  }
  for (size_t i = 0; i < budget; ++i) {
    MSG m;
    {
      std::lock_guard<std::mutex> g(q->m);
      if (q->posts.empty()) break;
      m = q->posts.front();
      q->posts.pop_front();
    }
    // Thread messages have no procedure to go to; they are only seen by PeekMessageA.
    if (m.hwnd != nullptr) {
      // A window marked remote is not called here, although its message has already been taken off
      // the queue.
      if (auto w = LookupWindow(m.hwnd); w && !w->remote) {
        CallProcedure(w, m.message, m.wParam, m.lParam);
        ++n;
      }
    }
    // Sends that arrive while a handler runs are served between posts, not only at the start.
    n += ServeSends(q);
  }
  n += FireDueTimers(q);
  return n;
}

void SetWakeHook(std::function<void()> hook) {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> g(q->m);
  q->wake = std::move(hook);
}

std::int64_t MsUntilNextTimer() {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> g(q->m);
  std::uint64_t next = NextDue(*q);
  if (next == kNoTimer) return -1;
  std::uint64_t now = MonotonicMs();
  // For example, a timer due at 1500 with now at 1200 gives 300. An overdue timer gives 0.
  return next <= now ? 0 : static_cast<std::int64_t>(next - now);
}

bool QuitRequested(int* exitCode) {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> g(q->m);
  if (!q->quit || !q->posts.empty()) return false;
  if (exitCode) *exitCode = q->quitCode;
  return true;
}

bool WaitForMessage(DWORD timeoutMs) {
  auto q = CurrentQueue();
  const std::uint64_t start = MonotonicMs();
  std::unique_lock<std::mutex> lk(q->m);
  for (;;) {
    std::uint64_t now = MonotonicMs();
    if (SomethingPending(*q, now)) return true;
    if (timeoutMs != INFINITE && now - start >= timeoutMs) return false;
    std::chrono::milliseconds slice(2);
    // With the test clock on, the wait uses 2 ms slices and re-checks after each, so a clock moved
    // forward is noticed within one slice.
    if (!testclock::IsEnabled()) {
      // On the real clock the wait can be exact: posts and timer changes notify.
      std::uint64_t until = NextDue(*q);
      if (timeoutMs != INFINITE) until = std::min<std::uint64_t>(until, start + timeoutMs);
      // The wait is capped at one hour. For example, with a timer due in 50 ms and 20 ms of
      // timeout left, it sleeps 20 ms. A spurious wake-up simply loops and re-checks.
      std::uint64_t span = until == kNoTimer ? 3600000 : until - now;
      slice = std::chrono::milliseconds(std::min<std::uint64_t>(span, 3600000));
    }
    q->cv.wait_for(lk, slice);
  }
}

int RunMessageLoop() {
  for (;;) {
    PumpPending();
    auto q = detail::CurrentQueue();
    {
      std::lock_guard<std::mutex> g(q->m);
      // The quit flag is cleared as it is returned, so a later loop on this thread does not end at
      // once.
      if (q->quit && q->posts.empty()) {
        q->quit = false;
        return q->quitCode;
      }
    }
    WaitForMessage(INFINITE);
  }
}

}  // namespace win

namespace win::testpump {

namespace {
// Pumps until a pass dispatches nothing, up to 1000 passes.
void PumpUntilIdle() {
  // A handler that re-posts forever would otherwise keep the test here.
  for (int round = 0; round < 1000 && PumpPending() > 0; ++round) {
  }
}
}  // namespace

void Run(DWORD ms) {
  if (!testclock::IsEnabled()) {
    const std::uint64_t start = MonotonicMs();
    for (;;) {
      PumpUntilIdle();
      std::uint64_t now = MonotonicMs();
      if (now - start >= ms) return;
      // Waits only for the time left. For example, with ms 100 and 30 ms elapsed, it waits 70.
      WaitForMessage(static_cast<DWORD>(start + ms - now));
    }
  }
  const std::uint64_t end = MonotonicMs() + ms;
  PumpUntilIdle();
  for (;;) {
    std::uint64_t now = MonotonicMs();
    std::int64_t next = MsUntilNextTimer();
    // The clock jumps to each timer that falls due before end. For example, with now 0, end 100
    // and a 40 ms periodic timer, it advances 40 and fires, advances 40 and fires again (next due
    // 120), then advances the last 20.
    if (next >= 0 && now + static_cast<std::uint64_t>(next) <= end) {
      // A next of 0 means a timer is already due, so it is pumped without moving the clock.
      if (next > 0) testclock::Advance(static_cast<DWORD>(next));
      PumpUntilIdle();
      continue;
    }
    if (now < end) testclock::Advance(static_cast<DWORD>(end - now));
    PumpUntilIdle();
    return;
  }
}

}  // namespace win::testpump
