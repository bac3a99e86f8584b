// INTERIM in-process implementation of the agreed platform/win message
// interface, so the layer builds and runs until the real one lands.
#include "platform/ui/win_interim.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/time.h"

namespace {

// Keeps one record per handle. The owner thread, fixed at creation, decides whose queue gets
// posted and cross-thread sent messages and whose PumpPending fires the timers.
struct Target {
  std::string cls, title;
  WNDPROC proc;
  void* user;
  std::thread::id owner;
  win::WindowPresenter* presenter = nullptr;
  bool visible = false, enabled = true;
  // Due times are MonotonicMs values; firing a timer moves its due time to now plus its period.
  std::map<UINT_PTR, std::pair<UINT, std::uint64_t>> timers;  // id -> (period, due)
};

struct Item {
  MSG msg;
  // Non-null only for a send from another thread. The sender waits on its future until the owner
  // runs the message or DestroyWindow answers 0.
  std::shared_ptr<std::promise<LRESULT>> reply;  // set for a cross-thread send
};

struct Queue {
  std::deque<Item> items;
  // Runs after something is queued for this thread so that its loop can wake up and pump;
  // SetWakeHook sets it.
  std::function<void()> wake;
};

std::mutex g_mutex;
std::map<HWND, Target> g_targets;
std::map<std::thread::id, Queue> g_queues;
std::map<std::string, UINT> g_registered;
// Handles are counter values, not addresses: the first is 0x1010 and each next one is 16 higher.
std::uintptr_t g_next = 0x1000;

Target* Find(HWND h) {
  auto it = g_targets.find(h);
  return it == g_targets.end() ? nullptr : &it->second;
}

// The hook is copied under the lock and called after the lock is released, so it may call back
// into these functions.
void Wake(std::thread::id owner) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    wake = g_queues[owner].wake;
  }
  if (wake) wake();
}

// The procedure runs with the lock released because std::mutex is not recursive and a procedure
// may send, post or create windows itself. An unknown handle gives 0.
LRESULT Call(HWND h, UINT m, WPARAM w, LPARAM l) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> l2(g_mutex);
    Target* t = Find(h);
    if (!t) return 0;
    proc = t->proc;
  }
  return proc(h, m, w, l);
}

}  // namespace

HWND CreateWindowTargetA(const char* className, const char* title, WNDPROC proc, void* userData) {
  std::lock_guard<std::mutex> l(g_mutex);
  HWND h = reinterpret_cast<HWND>(g_next += 16);
  Target t;
  t.cls = className ? className : "";
  t.title = title ? title : "";
  t.proc = proc;
  t.user = userData;
  t.owner = std::this_thread::get_id();
  g_targets[h] = std::move(t);
  return h;
}

void* GetWindowUserData(HWND h) {
  std::lock_guard<std::mutex> l(g_mutex);
  Target* t = Find(h);
  return t ? t->user : nullptr;
}

BOOL DestroyWindow(HWND h) {
  std::lock_guard<std::mutex> l(g_mutex);
  // Removes the record together with its timers, then drops the handle's queued messages from
  // every thread's queue. Pending sends are answered with 0 so that their senders return.
  if (!g_targets.erase(h)) return FALSE;
  for (auto& [id, q] : g_queues) {
    for (auto it = q.items.begin(); it != q.items.end();) {
      if (it->msg.hwnd == h) {
        if (it->reply) it->reply->set_value(0);
        it = q.items.erase(it);
      } else {
        ++it;
      }
    }
  }
  return TRUE;
}

BOOL IsWindow(HWND h) {
  std::lock_guard<std::mutex> l(g_mutex);
  return Find(h) != nullptr;
}

BOOL SetWindowTextA(HWND h, const char* text) {
  std::lock_guard<std::mutex> l(g_mutex);
  Target* t = Find(h);
  if (!t) return FALSE;
  t->title = text ? text : "";
  return TRUE;
}

int GetWindowTextA(HWND h, char* buffer, int size) {
  std::lock_guard<std::mutex> l(g_mutex);
  Target* t = Find(h);
  if (!t || !buffer || size <= 0) return 0;
  // Copies at most size-1 characters plus a terminator: "Hello" into a buffer of size 4 gives
  // "Hel" and returns 3.
  size_t n = std::min(t->title.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, t->title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

BOOL PostMessageA(HWND h, UINT m, WPARAM w, LPARAM lp) {
  std::thread::id owner;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    Target* t = Find(h);
    if (!t) return FALSE;
    owner = t->owner;
    // Posted messages go to the back, behind any sends.
    g_queues[owner].items.push_back(Item{MSG{h, m, w, lp, GetTickCount()}, nullptr});
  }
  Wake(owner);
  return TRUE;
}

LRESULT SendMessageA(HWND h, UINT m, WPARAM w, LPARAM lp) {
  std::thread::id owner;
  std::shared_ptr<std::promise<LRESULT>> reply;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    Target* t = Find(h);
    if (!t) return 0;
    owner = t->owner;
    // A send on the owner thread calls the procedure directly, without queuing.
    if (owner != std::this_thread::get_id()) {
      reply = std::make_shared<std::promise<LRESULT>>();
      // Goes to the front so that cross-thread sends run before posted messages.
      g_queues[owner].items.push_front(Item{MSG{h, m, w, lp, GetTickCount()}, reply});
    }
  }
  if (!reply) return Call(h, m, w, lp);
  auto f = reply->get_future();
  Wake(owner);
  // Blocks until the owner thread pumps this item or the target is destroyed.
  return f.get();
}

UINT RegisterWindowMessageA(const char* name) {
  std::lock_guard<std::mutex> l(g_mutex);
  auto it = g_registered.find(name);
  if (it != g_registered.end()) return it->second;
  // The first new name gets 0xC000 and the next 0xC001; a repeated name returns the id it already
  // has.
  UINT id = 0xC000 + static_cast<UINT>(g_registered.size());
  g_registered[name] = id;
  return id;
}

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT ms, void*) {
  std::thread::id owner;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    Target* t = Find(h);
    if (!t) return 0;
    // Reusing an id replaces the period and restarts the count. The owner is woken so that it can
    // recompute how long to wait.
    t->timers[id] = {ms, win::MonotonicMs() + ms};
    owner = t->owner;
  }
  Wake(owner);
  return id;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
  std::lock_guard<std::mutex> l(g_mutex);
  Target* t = Find(h);
  return t && t->timers.erase(id) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageA(const MSG* m) { return m ? Call(m->hwnd, m->message, m->wParam, m->lParam) : 0; }
namespace {
// Quit state is per thread: PostQuitMessage affects only the thread that calls it.
thread_local bool t_quit = false;
thread_local int t_quitCode = 0;
HWND g_foreground = nullptr;
}  // namespace
void PostQuitMessage(int code) {
  t_quit = true;
  t_quitCode = code;
  Wake(std::this_thread::get_id());
}
BOOL PeekMessageA(MSG* msg, HWND, UINT min, UINT max, UINT flags) {
  // Only the quit request is kept here.
  bool any = min == 0 && max == 0;
  // Only the quit request is ever reported, and min = max = 0 accepts any message. The reported
  // message carries the exit code in wParam; PM_REMOVE clears the request and PM_NOREMOVE keeps
  // it.
  if (!t_quit || !(any || (min <= WM_QUIT && WM_QUIT <= max))) return FALSE;
  if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(t_quitCode), 0, 0};
  if (flags & PM_REMOVE) t_quit = false;
  return TRUE;
}

LRESULT DefWindowProcA(HWND h, UINT m, WPARAM, LPARAM) {
  // WM_CLOSE destroys the target; every message returns 0.
  if (m == WM_CLOSE) DestroyWindow(h);
  return 0;
}
HWND GetForegroundWindow() { return g_foreground; }

HWND FindWindowA(const char* className, const char* title) {
  std::lock_guard<std::mutex> l(g_mutex);
  // A null className or title matches anything. Map order is handle order, which is creation order
  // because handles only grow.
  for (auto& [h, t] : g_targets)
    if ((!className || t.cls == className) && (!title || t.title == title)) return h;
  return nullptr;
}

namespace win {

void SetWindowPresenter(HWND h, WindowPresenter* p) {
  std::lock_guard<std::mutex> l(g_mutex);
  if (Target* t = Find(h)) t->presenter = p;
}

// Takes this thread's queue one item at a time and releases the lock during each call, so items
// queued meanwhile run in the same pass. Due timers run afterwards. Returns the count of messages
// plus timer calls.
int PumpPending() {
  int n = 0;
  auto me = std::this_thread::get_id();
  for (;;) {
    Item item;
    {
      std::lock_guard<std::mutex> l(g_mutex);
      auto& q = g_queues[me].items;
      if (q.empty()) break;
      item = q.front();
      q.pop_front();
    }
    LRESULT r = Call(item.msg.hwnd, item.msg.message, item.msg.wParam, item.msg.lParam);
    if (item.reply) item.reply->set_value(r);
    ++n;
  }
  std::vector<std::pair<HWND, UINT_PTR>> due;
  {
    std::lock_guard<std::mutex> l(g_mutex);
    std::uint64_t now = MonotonicMs();
    for (auto& [h, t] : g_targets) {
      if (t.owner != me) continue;
      for (auto& [id, pd] : t.timers) {
        if (pd.second <= now) {
          due.emplace_back(h, id);
          // The next due time counts from now, not from the old due time, so a late pump gives one
          // WM_TIMER per timer rather than a burst.
          pd.second = now + pd.first;
        }
      }
    }
  }
  for (auto& [h, id] : due) {
    Call(h, WM_TIMER, id, 0);
    ++n;
  }
  return n;
}

void SetWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_queues[std::this_thread::get_id()].wake = std::move(hook);
}

bool QuitRequested(int* exitCode) {
  if (!t_quit) return false;
  if (exitCode) *exitCode = t_quitCode;
  return true;
}

// Returns -1 when this thread has no timers, 0 when one is overdue, and otherwise the shortest
// wait: a timer due at 1500 with now at 1200 gives 300.
std::int64_t MsUntilNextTimer() {
  std::lock_guard<std::mutex> l(g_mutex);
  auto me = std::this_thread::get_id();
  std::int64_t best = -1;
  std::uint64_t now = MonotonicMs();
  for (auto& [h, t] : g_targets) {
    if (t.owner != me) continue;
    for (auto& [id, pd] : t.timers) {
      std::int64_t d = pd.second <= now ? 0 : static_cast<std::int64_t>(pd.second - now);
      if (best < 0 || d < best) best = d;
    }
  }
  return best;
}

}  // namespace win

namespace {
// Looks up the target and its presenter under a single lock.
win::WindowPresenter* PresenterOf(HWND h, Target** target) {
  std::lock_guard<std::mutex> l(g_mutex);
  Target* t = Find(h);
  *target = t;
  return t ? t->presenter : nullptr;
}
}  // namespace

BOOL ShowWindow(HWND h, int cmd) {
  Target* t;
  win::WindowPresenter* p = PresenterOf(h, &t);
  if (!t) return FALSE;
  if (p) {
    bool was = p->IsVisible();
    p->Show(cmd);
    return was;
  }
  bool was = t->visible;
  // Without a presenter, any command except SW_HIDE counts as visible; the return is the
  // visibility from before the call.
  t->visible = cmd != SW_HIDE;
  return was;
}

BOOL SetForegroundWindow(HWND h) {
  Target* t;
  if (win::WindowPresenter* p = PresenterOf(h, &t)) p->BringToFront();
  if (t) g_foreground = h;
  return t != nullptr;
}

BOOL BringWindowToTop(HWND h) { return SetForegroundWindow(h); }

BOOL IsWindowVisible(HWND h) {
  Target* t;
  win::WindowPresenter* p = PresenterOf(h, &t);
  return p ? p->IsVisible() : (t && t->visible);
}

BOOL IsIconic(HWND h) {
  Target* t;
  win::WindowPresenter* p = PresenterOf(h, &t);
  // Without a presenter, a target is never iconic.
  return p ? p->IsIconic() : FALSE;
}

BOOL EnableWindow(HWND h, BOOL enable) {
  Target* t;
  win::WindowPresenter* p = PresenterOf(h, &t);
  if (!t) return FALSE;
  // Returns nonzero when the window was disabled before the call.
  bool wasDisabled = p ? !p->IsEnabled() : !t->enabled;
  if (p) p->Enable(enable != FALSE);
  else t->enabled = enable != FALSE;
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND h) {
  Target* t;
  win::WindowPresenter* p = PresenterOf(h, &t);
  return p ? p->IsEnabled() : (t && t->enabled);
}

// Only checks that the handle exists.
BOOL UpdateWindow(HWND h) { return IsWindow(h); }
