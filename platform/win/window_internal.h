// Internal to platform/win: the window table and the per-thread queues shared by
// window.cpp, message_loop.cpp and window_share.cpp. Not for use outside the layer.
//
// Locking: a queue's lock, the window table's lock and the publication's lock are
// never held while another queue's lock is taken, and no procedure, hook or
// presenter is ever called with any of them held.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/window.h"

namespace win::detail {

struct ThreadQueue;

// A caller waiting for a call it handed to another thread (or process).
struct Completion {
  std::shared_ptr<ThreadQueue> waiter;  // woken when done
  bool done = false;                    // guarded by waiter->m
  LRESULT result = 0;
};

// A call that must run on a queue's owner thread (a sent message, a show operation).
struct SentItem {
  std::function<LRESULT()> call;
  std::shared_ptr<Completion> completion;
  std::uintptr_t target = 0;  // the window it is for, so that its end can answer it
};

struct Timer {
  UINT period;
  std::uint64_t due;  // on MonotonicMs()
};

struct ThreadQueue {
  std::mutex m;
  std::condition_variable cv;
  DWORD threadId = 0;
  bool alive = true;
  std::deque<MSG> posts;
  std::deque<SentItem> sends;
  std::map<std::pair<std::uintptr_t, UINT_PTR>, Timer> timers;
  bool quit = false;
  int quitCode = 0;
  std::function<void()> wake;
};

// Where another process's window is reached.
struct RemoteRef {
  std::string socketPath;
  std::string token;      // the owner process's publication token
  std::uint64_t id = 0;   // the window's HWND value in its own process
};

struct Window {
  std::uintptr_t value = 0;
  std::shared_ptr<ThreadQueue> owner;  // null for another process's window
  WNDPROC proc = nullptr;
  void* userData = nullptr;
  std::atomic<bool> alive{true};
  bool child = false;     // a control: never found, never published
  std::string className;  // guarded by the table lock
  std::string title;      // guarded by the table lock
  // Owner thread only.
  WindowPresenter* presenter = nullptr;
  bool visible = false;
  bool iconic = false;
  bool enabled = true;
  std::unique_ptr<RemoteRef> remote;
};

// The calling thread's queue, made on first use; it dies with the thread.
std::shared_ptr<ThreadQueue> CurrentQueue();

// The live window (local or remote) of a handle, else null.
std::shared_ptr<Window> LookupWindow(HWND hwnd);

// Registers another process's window (or returns the HWND it already has here).
HWND AddRemoteWindow(const RemoteRef& ref, const std::string& className, const std::string& title);
// Forgets another process's window found dead.
void DropRemoteWindow(const std::shared_ptr<Window>& w);

// This process's own live windows, oldest first.
struct WindowInfo {
  std::uintptr_t value;
  std::string className;
  std::string title;
};
std::vector<WindowInfo> LocalWindows();

// Hands call to q's owner thread and waits (handling the caller's own incoming
// sends meanwhile). 0 when the queue has died.
LRESULT SendToQueue(const std::shared_ptr<ThreadQueue>& q, std::uintptr_t target, std::function<LRESULT()> call);
// Waits for c while handling the calling thread's incoming sends.
LRESULT WaitServing(const std::shared_ptr<Completion>& c);
void Complete(const std::shared_ptr<Completion>& c, LRESULT result);
// Runs the sends waiting for q (the calling thread's queue); returns how many.
int ServeSends(const std::shared_ptr<ThreadQueue>& q);

// Calls the window's procedure (owner thread).
LRESULT CallProcedure(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam);

// Queues an item for q and wakes its owner; false when q has died.
bool PushPost(const std::shared_ptr<ThreadQueue>& q, const MSG& msg, const std::shared_ptr<Window>& target);
void WakeOwner(const std::shared_ptr<ThreadQueue>& q);

// ASCII-case-insensitive comparison that keeps two-byte CP932 characters intact.
bool SameTextNoCase(const std::string& a, const std::string& b);

// --- window_share.cpp ---
// Re-publishes this process's windows after a change (creation, title, end).
void WindowsChanged();
// The first window of the user's other processes that matches; null if none.
HWND FindRemoteWindow(const char* className, const char* title);

// Operations carried to another process's window.
enum class RemoteOp : std::uint32_t {
  kPost = 1,
  kSend,
  kShow,
  kSetForeground,
  kBringToTop,
  kIsVisible,
  kIsIconic,
  kEnable,
  kIsEnabled,
  kIsWindow,
};
// Runs op on the remote window; false with *error set when it could not (the
// window or its process is gone: ERROR_INVALID_WINDOW_HANDLE).
bool RemoteCall(const std::shared_ptr<Window>& w, RemoteOp op, UINT message, WPARAM wParam, LPARAM lParam,
                std::int32_t arg, LRESULT* result, DWORD* error);

}  // namespace win::detail
