/*
 * Keeps one process-wide table of windows, keyed by HWND value; each local window is owned by the
 * ThreadQueue of the thread that created it, made lazily per thread. A send is queued on the
 * owner's sends list, and the sender waits in WaitServing, running sends queued to itself
 * meanwhile. Posts and timers live in the owner's queue too. Windows of other processes are remote
 * entries reached through RemoteCall. When a thread ends, its QueueHolder shuts the queue down:
 * pending sends are answered with 0 and the thread's windows are marked dead and removed.
 */
#include "platform/win/window.h"

#include <algorithm>
#include <cstring>

#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "platform/win/window_internal.h"

namespace win::detail {
namespace {

// Guarded by m. Values only grow, so the ordered map iterates windows oldest first.
struct WindowTable {
  std::mutex m;
  // HWND values are 2 modulo 4 and HANDLE values multiples of 4, so the two
  // never meet; the counter never goes back, so a value is never reused.
  std::uintptr_t next = 0x10002;
  std::map<std::uintptr_t, std::shared_ptr<Window>> windows;  // oldest first
  // Maps a remote window's (token, id) to its local HWND value, so seeing the same remote window
  // again yields the same HWND.
  std::map<std::pair<std::string, std::uint64_t>, std::uintptr_t> remoteIndex;
};

WindowTable& Table() {
  // Never deleted, so QueueHolder destructors of threads that end late in the process can still
  // reach it.
  static WindowTable* table = new WindowTable;  // lives to the end of the process
  return *table;
}

// HWND value of the window last brought to front through ToFront, or 0; DestroyWindow clears it
// for its window.
std::atomic<std::uintptr_t> g_foreground{0};

void ShutDownQueue(const std::shared_ptr<ThreadQueue>& q);

// Held thread_local: its destructor runs at thread exit, so a thread's queue and windows end with
// the thread.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (q) ShutDownQueue(q);
  }
};
thread_local QueueHolder t_queue;

// Pending sends are swapped out under the queue lock and completed with 0 after it is released, so
// their senders wake. Every window owned by q is then marked dead and erased. WindowsChanged runs
// only if at least one of them was top-level.
void ShutDownQueue(const std::shared_ptr<ThreadQueue>& q) {
  std::deque<SentItem> orphans;
  {
    std::lock_guard<std::mutex> g(q->m);
    q->alive = false;
    orphans.swap(q->sends);
    q->posts.clear();
    q->timers.clear();
    q->wake = nullptr;
  }
  for (auto& item : orphans) Complete(item.completion, 0);
  bool any = false;
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> g(t.m);
    for (auto it = t.windows.begin(); it != t.windows.end();) {
      if (it->second->owner == q) {
        it->second->alive = false;
        any = any || !it->second->child;
        it = t.windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (any) WindowsChanged();
}

// Lowers ASCII letters only; bytes of 0x80 and above compare as they are.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// A null wanted value matches any value.
bool Matches(const std::string& value, const char* wanted) {
  return wanted == nullptr || SameTextNoCase(value, wanted);
}

// Remote entries count as invalid here, as do dead or unknown handles.
std::shared_ptr<Window> LocalWindowOrFail(HWND hwnd) {
  auto w = LookupWindow(hwnd);
  if (!w || w->remote) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w;
}

// Reads t_queue directly instead of CurrentQueue, so a thread that never made a queue owns
// nothing. A window without an owner also fails the test.
bool IsOwnerThread(const Window& w) { return w.owner && w.owner == t_queue.q; }

// Runs op on the window's owner thread (at once when that is the caller) or in
// its process; deadResult for a dead window.
LRESULT OnOwner(HWND hwnd, RemoteOp remoteOp, std::int32_t arg, const std::function<LRESULT(Window&)>& op,
                LRESULT deadResult) {
  // The op runs in one of three places: in the other process for a remote window, directly when
  // the caller owns the window, or on the owner thread through SendToQueue. The reference captures
  // hold because SendToQueue does not return before the item is run or dropped. ran separates an
  // op that returned 0 from a window that died first, or a dead queue. Both of those leave ran
  // false and give ERROR_INVALID_WINDOW_HANDLE with deadResult.
  auto w = LookupWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return deadResult;
  }
  if (w->remote) {
    LRESULT r = deadResult;
    DWORD err = 0;
    if (!RemoteCall(w, remoteOp, 0, 0, 0, arg, &r, &err)) {
      SetLastError(err);
      return deadResult;
    }
    return r;
  }
  if (IsOwnerThread(*w)) return op(*w);
  bool ran = false;
  LRESULT r = SendToQueue(w->owner, w->value, [w, &op, &ran]() -> LRESULT {
    if (!w->alive) return 0;
    ran = true;
    return op(*w);
  });
  if (!ran) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return deadResult;
  }
  return r;
}

}  // namespace

// Each thread gets its queue on first use, which records that thread's id.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = GetCurrentThreadId();
    t_queue.q = q;
  }
  return t_queue.q;
}

// Windows marked dead count as absent even while still in the table.
std::shared_ptr<Window> LookupWindow(HWND hwnd) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.m);
  auto it = t.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == t.windows.end() || !it->second->alive) return nullptr;
  return it->second;
}

// A known remote window keeps its HWND and only has its title refreshed. If the index points at a
// value no longer in the table, a new value is made and the index entry is overwritten.
HWND AddRemoteWindow(const RemoteRef& ref, const std::string& className, const std::string& title) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.m);
  auto key = std::make_pair(ref.token, ref.id);
  if (auto it = t.remoteIndex.find(key); it != t.remoteIndex.end()) {
    auto w = t.windows.find(it->second);
    if (w != t.windows.end()) {
      w->second->title = title;
      return reinterpret_cast<HWND>(it->second);
    }
  }
  auto w = std::make_shared<Window>();
  w->value = t.next;
  t.next += 4;
  w->className = className;
  w->title = title;
  w->remote = std::make_unique<RemoteRef>(ref);
  t.windows.emplace(w->value, w);
  t.remoteIndex[key] = w->value;
  return reinterpret_cast<HWND>(w->value);
}

void DropRemoteWindow(const std::shared_ptr<Window>& w) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.m);
  w->alive = false;
  t.windows.erase(w->value);
  if (w->remote) t.remoteIndex.erase(std::make_pair(w->remote->token, w->remote->id));
}

// Returns a snapshot, oldest first, of live top-level local windows, copied under the table lock.
std::vector<WindowInfo> LocalWindows() {
  std::vector<WindowInfo> out;
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.m);
  for (auto& [value, w] : t.windows)
    if (!w->remote && w->alive && !w->child) out.push_back({value, w->className, w->title});
  return out;
}

// done is set under the waiter's queue lock, the same lock WaitServing holds while it tests done,
// so the notify cannot fall between its test and its wait.
void Complete(const std::shared_ptr<Completion>& c, LRESULT result) {
  std::lock_guard<std::mutex> g(c->waiter->m);
  c->done = true;
  c->result = result;
  c->waiter->cv.notify_all();
}

// Items are popped one at a time and run with no lock held, so a call may send or post to this
// same queue. Returns how many were served.
int ServeSends(const std::shared_ptr<ThreadQueue>& q) {
  int n = 0;
  for (;;) {
    SentItem item;
    {
      std::lock_guard<std::mutex> g(q->m);
      if (q->sends.empty()) return n;
      item = std::move(q->sends.front());
      q->sends.pop_front();
    }
    LRESULT r = item.call();
    Complete(item.completion, r);
    ++n;
  }
}

// While waiting, the thread runs sends queued to itself. For example, A sends to B, and B's
// procedure sends back to A: A runs B's request inside this loop, B finishes, and A's completion
// arrives. Complete notifies this queue's cv because the completion's waiter is the sender's
// queue.
LRESULT WaitServing(const std::shared_ptr<Completion>& c) {
  auto me = CurrentQueue();
  std::unique_lock<std::mutex> lk(me->m);
  while (!c->done) {
    if (!me->sends.empty()) {
      SentItem item = std::move(me->sends.front());
      me->sends.pop_front();
      lk.unlock();
      LRESULT r = item.call();
      Complete(item.completion, r);
      lk.lock();
      continue;
    }
    me->cv.wait(lk);
  }
  return c->result;
}

// The hook is copied under the lock and called after releasing it, so the hook may itself take the
// lock.
void WakeOwner(const std::shared_ptr<ThreadQueue>& q) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(q->m);
    hook = q->wake;
    q->cv.notify_all();
  }
  if (hook) hook();
}

// Returns 0 at once when the target queue is dead. target lets DestroyWindow find and drop this
// item.
LRESULT SendToQueue(const std::shared_ptr<ThreadQueue>& q, std::uintptr_t target, std::function<LRESULT()> call) {
  auto c = std::make_shared<Completion>();
  c->waiter = CurrentQueue();
  {
    std::lock_guard<std::mutex> g(q->m);
    if (!q->alive) return 0;
    q->sends.push_back({std::move(call), c, target});
  }
  WakeOwner(q);
  return WaitServing(c);
}

bool PushPost(const std::shared_ptr<ThreadQueue>& q, const MSG& msg, const std::shared_ptr<Window>& target) {
  {
    std::lock_guard<std::mutex> g(q->m);
    // Checked under the queue lock: DestroyWindow clears the flag before it purges.
    if (!q->alive || (target && !target->alive)) return false;
    q->posts.push_back(msg);
  }
  WakeOwner(q);
  return true;
}

// Gives 0 for a dead window or one without a procedure.
LRESULT CallProcedure(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!w->alive || !w->proc) return 0;
  return w->proc(reinterpret_cast<HWND>(w->value), message, wParam, lParam);
}

// Letters compare without case. For example, "ABC" and "abc" match, while a two-byte character
// must match byte for byte.
bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (IsLeadByte(static_cast<char>(ca))) {
      // A two-byte character matches only itself, trail byte included.
      if (ca != cb || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (Lower(ca) != Lower(cb)) return false;
  }
  return true;
}

}  // namespace win::detail

using namespace win::detail;

HWND CreateWindowTargetA(const char* className, const char* title, WNDPROC proc, void* userData) {
  return CreateWindowTargetExA(0, className, title, proc, userData);
}

// The owner is the calling thread's queue. ERROR_NOT_ENOUGH_MEMORY is set when the value counter
// nears its limit. Only top-level windows trigger WindowsChanged.
HWND CreateWindowTargetExA(DWORD style, const char* className, const char* title, WNDPROC proc,
                           void* userData) {
  auto w = std::make_shared<Window>();
  w->child = (style & WS_CHILD) != 0;
  w->owner = CurrentQueue();
  w->proc = proc;
  w->userData = userData;
  w->className = className ? className : "";
  w->title = title ? title : "";
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> g(t.m);
    if (t.next > UINTPTR_MAX - 8) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    w->value = t.next;
    t.next += 4;
    t.windows.emplace(w->value, w);
  }
  if (!w->child) WindowsChanged();
  return reinterpret_cast<HWND>(w->value);
}

// Gives null for remote, dead or unknown windows.
void* GetWindowUserData(HWND hwnd) {
  auto w = LookupWindow(hwnd);
  return (w && !w->remote) ? w->userData : nullptr;
}

// Only the owner thread may destroy a window; other threads get ERROR_ACCESS_DENIED. alive is
// cleared before the purge, and PushPost and SetTimer test it under the queue lock, so nothing new
// arrives after the purge. Sends aimed at the window are answered with 0 after the queue lock is
// released, and its posts and timers are dropped.
BOOL DestroyWindow(HWND hwnd) {
  auto w = LocalWindowOrFail(hwnd);
  if (!w) return FALSE;
  if (!IsOwnerThread(*w)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  w->alive = false;
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> g(t.m);
    t.windows.erase(w->value);
  }
  std::deque<SentItem> unanswered;
  {
    std::lock_guard<std::mutex> g(w->owner->m);
    auto& sends = w->owner->sends;
    for (auto it = sends.begin(); it != sends.end();) {
      if (it->target == w->value) {
        unanswered.push_back(std::move(*it));
        it = sends.erase(it);
      } else {
        ++it;
      }
    }
    auto& posts = w->owner->posts;
    posts.erase(std::remove_if(posts.begin(), posts.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                posts.end());
    auto& timers = w->owner->timers;
    for (auto it = timers.begin(); it != timers.end();)
      it = it->first.first == w->value ? timers.erase(it) : std::next(it);
  }
  for (auto& item : unanswered) Complete(item.completion, 0);
  w->presenter = nullptr;
  if (g_foreground == w->value) g_foreground = 0;
  if (!w->child) WindowsChanged();
  return TRUE;
}

// A remote window is asked in its own process; a failed call counts as FALSE.
BOOL IsWindow(HWND hwnd) {
  auto w = LookupWindow(hwnd);
  if (!w) return FALSE;
  if (!w->remote) return TRUE;
  LRESULT r = 0;
  DWORD err = 0;
  return RemoteCall(w, RemoteOp::kIsWindow, 0, 0, 0, 0, &r, &err) && r != 0;
}

// Titles of remote windows cannot be set. The title is written under the table lock, the same lock
// GetWindowTextA, FindWindowA and LocalWindows hold when they read it.
BOOL SetWindowTextA(HWND hwnd, const char* text) {
  auto w = LookupWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->remote) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(Table().m);
    w->title = text ? text : "";
  }
  if (!w->child) WindowsChanged();
  return TRUE;
}

// Copies at most size-1 bytes. For example, "ab" followed by a two-byte character with size 4
// gives limit 3; after 2 bytes the next step of 2 would reach 4, so it copies "ab" and returns 2.
// A lead byte in the last position counts as a single byte.
int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  auto w = LookupWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::string title;
  {
    std::lock_guard<std::mutex> g(Table().m);
    title = w->title;
  }
  size_t limit = std::min(title.size(), static_cast<size_t>(size - 1));
  size_t n = 0;
  while (n < limit) {
    size_t step = (win::IsLeadByte(title[n]) && n + 1 < title.size()) ? 2 : 1;
    if (n + step > limit) break;  // a two-byte character is never cut in half
    n += step;
  }
  std::memcpy(buffer, title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Only WM_CLOSE has an effect; it destroys the window.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

// A null hwnd posts a thread message to the caller's own queue, and PushPost's result is ignored.
// Remote windows accept only messages from WM_USER up.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) {
    PushPost(CurrentQueue(), MSG{nullptr, message, wParam, lParam, 0}, nullptr);
    return TRUE;
  }
  auto w = LookupWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->remote) {
    if (message < WM_USER) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    LRESULT r = 0;
    DWORD err = 0;
    if (!RemoteCall(w, RemoteOp::kPost, message, wParam, lParam, 0, &r, &err)) {
      SetLastError(err);
      return FALSE;
    }
    return TRUE;
  }
  if (!PushPost(w->owner, MSG{hwnd, message, wParam, lParam, 0}, w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// The owner thread calls the procedure directly, and other local threads go through SendToQueue. A
// window that dies before the send is served returns 0, the same as a procedure that answered 0.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = LookupWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->remote) {
    if (message < WM_USER) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    LRESULT r = 0;
    DWORD err = 0;
    if (!RemoteCall(w, RemoteOp::kSend, message, wParam, lParam, 0, &r, &err)) {
      SetLastError(err);
      return 0;
    }
    return r;
  }
  if (IsOwnerThread(*w)) return CallProcedure(w, message, wParam, lParam);
  return SendToQueue(w->owner, w->value,
                     [w, message, wParam, lParam] { return CallProcedure(w, message, wParam, lParam); });
}

// Does nothing and returns FALSE.
BOOL TranslateMessage(const MSG*) { return FALSE; }

// Only the owner thread dispatches; thread messages (null hwnd) and remote windows give 0.
LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  auto w = LookupWindow(msg->hwnd);
  if (!w || w->remote || !IsOwnerThread(*w)) return 0;
  return CallProcedure(w, msg->message, msg->wParam, msg->lParam);
}

// Marks the caller's own queue and wakes it.
void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  {
    std::lock_guard<std::mutex> g(q->m);
    q->quit = true;
    q->quitCode = exitCode;
  }
  WakeOwner(q);
}

// An id of 0 or a callback is rejected. The period is raised to at least USER_TIMER_MINIMUM, and a
// timer with the same window and id replaces the earlier one. The first expiry is now plus the
// period, on the clock in use. alive is checked under the owner lock for the same reason as in
// PushPost.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, void* timerProc) {
  if (id == 0 || timerProc != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto w = LocalWindowOrFail(hwnd);
  if (!w) return 0;
  UINT period = std::max(ms, USER_TIMER_MINIMUM);
  {
    std::lock_guard<std::mutex> g(w->owner->m);
    if (!w->alive || !w->owner->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    w->owner->timers[{w->value, id}] = Timer{period, win::MonotonicMs() + period};
  }
  WakeOwner(w->owner);
  return id;
}

// FALSE both for an unknown window and for a timer that does not exist.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto w = LocalWindowOrFail(hwnd);
  if (!w) return FALSE;
  bool erased;
  {
    std::lock_guard<std::mutex> g(w->owner->m);
    erased = w->owner->timers.erase({w->value, id}) > 0;
  }
  if (!erased) return FALSE;
  WakeOwner(w->owner);
  return TRUE;
}

// Local top-level windows are searched first and the oldest match wins; only then are remote
// windows searched. A null argument matches anything.
HWND FindWindowA(const char* className, const char* title) {
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> g(t.m);
    for (auto& [value, w] : t.windows)
      if (!w->remote && w->alive && !w->child && Matches(w->className, className) && Matches(w->title, title))
        return reinterpret_cast<HWND>(value);
  }
  if (HWND h = FindRemoteWindow(className, title)) return h;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

namespace win {
// Ignored unless called on the owner thread of a live local window.
void SetWindowPresenter(HWND hwnd, WindowPresenter* presenter) {
  auto w = LookupWindow(hwnd);
  if (w && !w->remote && IsOwnerThread(*w)) w->presenter = presenter;
}
}  // namespace win

// Returns the earlier visibility. With a presenter the presenter holds the state. Without one, for
// example, SW_SHOWMINIMIZED sets visible and iconic, SW_SHOW leaves iconic unchanged, and other
// commands clear it.
BOOL ShowWindow(HWND hwnd, int showCommand) {
  return static_cast<BOOL>(OnOwner(
      hwnd, RemoteOp::kShow, showCommand,
      [showCommand](Window& w) -> LRESULT {
        if (w.presenter) {
          bool before = w.presenter->IsVisible();
          w.presenter->Show(showCommand);
          return before;
        }
        bool before = w.visible;
        switch (showCommand) {
          case SW_HIDE: w.visible = false; break;
          case SW_SHOWMINIMIZED:
          case SW_MINIMIZE:
          case SW_SHOWMINNOACTIVE: w.visible = true; w.iconic = true; break;
          case SW_SHOW:
          case SW_SHOWNA: w.visible = true; break;
          default: w.visible = true; w.iconic = false; break;  // normal, maximised, restored
        }
        return before;
      },
      FALSE));
}

namespace {
// Always succeeds; the foreground value is recorded even without a presenter.
LRESULT ToFront(Window& w) {
  if (w.presenter) w.presenter->BringToFront();
  g_foreground = w.value;
  return TRUE;
}
}  // namespace

BOOL SetForegroundWindow(HWND hwnd) {
  return static_cast<BOOL>(OnOwner(hwnd, RemoteOp::kSetForeground, 0, ToFront, FALSE));
}

BOOL BringWindowToTop(HWND hwnd) {
  return static_cast<BOOL>(OnOwner(hwnd, RemoteOp::kBringToTop, 0, ToFront, FALSE));
}

HWND GetForegroundWindow() { return reinterpret_cast<HWND>(g_foreground.load()); }

BOOL IsWindowVisible(HWND hwnd) {
  return static_cast<BOOL>(OnOwner(
      hwnd, RemoteOp::kIsVisible, 0,
      [](Window& w) -> LRESULT { return w.presenter ? w.presenter->IsVisible() : w.visible; }, FALSE));
}

BOOL IsIconic(HWND hwnd) {
  return static_cast<BOOL>(OnOwner(
      hwnd, RemoteOp::kIsIconic, 0,
      [](Window& w) -> LRESULT { return w.presenter ? w.presenter->IsIconic() : w.iconic; },
      FALSE));
}

// Returns TRUE when the window was disabled before the call.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  return static_cast<BOOL>(OnOwner(
      hwnd, RemoteOp::kEnable, enable ? 1 : 0,
      [enable](Window& w) -> LRESULT {
        bool wasDisabled = w.presenter ? !w.presenter->IsEnabled() : !w.enabled;
        if (w.presenter)
          w.presenter->Enable(enable != FALSE);
        else
          w.enabled = enable != FALSE;
        return wasDisabled;
      },
      FALSE));
}

BOOL IsWindowEnabled(HWND hwnd) {
  return static_cast<BOOL>(OnOwner(
      hwnd, RemoteOp::kIsEnabled, 0,
      [](Window& w) -> LRESULT { return w.presenter ? w.presenter->IsEnabled() : w.enabled; }, FALSE));
}

// Only reports whether the window exists.
BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }
