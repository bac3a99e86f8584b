// Window handles as message targets, the per-thread message queue, registered
// messages, timers, finding windows (also in the user's other processes) and
// the show and front operations. Headless: no toolkit; the user-interface layer
// gives the show operations meaning through a presenter and pumps the queue
// from its event loop (message_loop.h).
//
// Mapping onto Linux:
// - An HWND names an entry of a process-wide table; values never repeat and
//   never equal a HANDLE (handle.h), so a stale or mixed-up handle is refused.
// - Each thread has its own queue (created on first use). Posts and sends from
//   other threads go into it under a lock and wake the owner (a condition
//   variable, plus the thread's wake hook for a GUI loop). When a thread ends,
//   its windows die and sends that wait for it return 0.
// - Registered message ids live in a small table file in the user's runtime
//   folder (win::RuntimeFolder()), changed under an flock, so every process of
//   the user on the same root gets the same id for a name.
// - Timers are deadlines on win::MonotonicMs(), so the test clock drives them.
// - A process that owns windows publishes them in the runtime folder: a list
//   file, a lock file it holds with flock while it lives (so stale entries of
//   dead processes are recognised and removed) and a Unix socket. FindWindowA
//   reads the lists of the other processes; an HWND found there stands for the
//   other process's window, and posts, sends and the show operations on it go
//   over that socket and are carried out on the owner thread. The listener
//   refuses peers of other users (SO_PEERCRED) and the folder is mode 0700.
//
// Text is CP932. Every failing call sets the last error (error.h).
#pragma once

#include "platform/win/types.h"

// The procedure of a message target. Runs only on the target's owner thread.
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Message ids.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// PeekMessageA flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// Shortest timer period; shorter ones are raised to it, as on the platform.
constexpr UINT USER_TIMER_MINIMUM = 10;

struct MSG {
  HWND hwnd;      // null for a thread message (WM_QUIT, PostMessageA to null)
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;     // GetTickCount() when the message was retrieved
};

// --- Targets ----------------------------------------------------------------

// Creates a message target owned by the calling thread: its procedure runs only
// there. className and title may be null (empty); proc may be null (messages are
// then answered with 0). userData is the caller's and is never touched here.
// No WM_CREATE is sent: the caller runs its own creation code. Null with
// ERROR_NOT_ENOUGH_MEMORY only when the process runs out of handles.
HWND CreateWindowTargetA(const char* className, const char* title, WNDPROC proc, void* userData);

// Window styles that matter to a target.
constexpr DWORD WS_CHILD = 0x40000000u;

// As CreateWindowTargetA, with a style. A WS_CHILD target (a control inside a
// window) is a message target like any other, but FindWindowA never finds it and
// it is not published to other processes: only top-level windows are.
HWND CreateWindowTargetExA(DWORD style, const char* className, const char* title, WNDPROC proc,
                           void* userData);

// The userData given at creation; null for a dead handle or another process's window.
void* GetWindowUserData(HWND hwnd);

// Owner thread only (else FALSE, ERROR_ACCESS_DENIED). No WM_DESTROY is sent.
// Pending posted messages and timers of the target are dropped, sends that wait
// for it return 0; the handle is dead for good and never reused. A procedure may
// destroy its own window while it handles a message. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a dead handle or another process's window.
BOOL DestroyWindow(HWND hwnd);

// TRUE while the target lives (for another process's window: while it lives there).
BOOL IsWindow(HWND hwnd);

// The title, as FindWindowA matches it. Any thread. Another process's window
// cannot be renamed from here (FALSE, ERROR_ACCESS_DENIED); its title reads as it
// was when it was found.
BOOL SetWindowTextA(HWND hwnd, const char* text);
// Copies at most size - 1 bytes (never half of a two-byte character) and a NUL;
// returns the bytes copied (0 for a dead handle).
int GetWindowTextA(HWND hwnd, char* buffer, int size);

// The platform's default handling: WM_CLOSE destroys the window (on its owner
// thread), everything else answers 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// --- Messages ---------------------------------------------------------------

// Queues a message for the target's owner thread; any thread. FIFO per target
// (and per thread). FALSE with ERROR_INVALID_WINDOW_HANDLE for a dead handle.
// hwnd null posts a thread message to the calling thread's own queue.
// To another process's window only messages from WM_USER up cross (application
// and registered messages; the parameters travel as plain integers); others
// fail with ERROR_ACCESS_DENIED.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the target's procedure and returns its result. On the owner thread the
// procedure is called at once (re-entrantly). From another thread (or another
// process, with the same message rule as PostMessageA) the call waits until the
// owner thread has handled it; while waiting, the caller handles sends that
// arrive for its own queue, so two threads sending to each other do not
// deadlock. Posted messages and timers of the waiting thread wait. 0 for a dead
// handle, or when the owner ends or destroys the target before handling it.
// Another process that does not answer within 30 s gives 0 (ERROR_TIMEOUT).
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Retrieves a message of the calling thread. First handles the sends waiting for
// it (as the platform does), then looks for a posted message for filter (null:
// any; (HWND)-1: thread messages only; else that target) whose id lies in
// min..max (both 0: any id); then WM_QUIT after PostQuitMessage, once no posted
// message is left; then a due timer as WM_TIMER. PM_REMOVE takes it out of the
// queue (a timer then counts its next period from now). FALSE when nothing matches.
BOOL PeekMessageA(MSG* msg, HWND filter, UINT min, UINT max, UINT flags);

// No keyboard messages exist here, so nothing is ever translated: FALSE.
BOOL TranslateMessage(const MSG* msg);

// Calls the procedure of msg->hwnd with the message (owner thread only) and
// returns its result; 0 for a thread message, a dead target or a foreign thread's.
LRESULT DispatchMessageA(const MSG* msg);

// Asks the calling thread's loop to end with exitCode (WM_QUIT, see PeekMessageA
// and win::RunMessageLoop).
void PostQuitMessage(int exitCode);

// The same name (compared without regard to ASCII case) gives the same id, in
// 0xC000..0xFFFF, in every process of the user on the same root. 0 for a null or
// empty name (ERROR_INVALID_PARAMETER) or a full table (ERROR_NOT_ENOUGH_MEMORY).
// When the runtime folder cannot be used the ids are kept for this process only.
UINT RegisterWindowMessageA(const char* name);

// --- Timers -----------------------------------------------------------------

// Starts or replaces (same target and id) a timer; any thread. WM_TIMER with
// wParam id (lParam 0) reaches the procedure on the owner thread each time the
// period has passed on the clock in use (the test clock drives it); at most one
// is pending per id, missed periods are not made up. Periods below
// USER_TIMER_MINIMUM are raised to it. timerProc must be null (no callbacks here).
// Returns id; 0 for a dead handle or another process's window
// (ERROR_INVALID_WINDOW_HANDLE), for id 0 or a timer procedure
// (ERROR_INVALID_PARAMETER).
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, void* timerProc);
// Stops the timer; any thread. FALSE when there is no such timer.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- Finding windows --------------------------------------------------------

// A window whose class and title match (either may be null: anything matches;
// compared without regard to ASCII case). Hidden windows count. This process's
// own windows come first (oldest first), then those of the user's other
// processes on the same root. Null (ERROR_FILE_NOT_FOUND) when none matches.
// Finding the same window of another process again gives the same HWND.
HWND FindWindowA(const char* className, const char* title);

// --- Show and front operations ------------------------------------------------
// On another thread's or another process's window they are carried out on the
// owner thread while the caller waits (as SendMessageA; 30 s limit across
// processes). Without a presenter a target keeps headless state: hidden until
// shown, enabled, not iconic.

namespace win {
// What the user-interface layer attaches to a target to give the show and front
// operations a real window. Called on the owner thread only.
class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;
  virtual void Show(int showCommand) = 0;
  virtual bool IsVisible() const = 0;
  virtual bool IsIconic() const = 0;
  virtual void BringToFront() = 0;
  virtual void Enable(bool enable) = 0;
  virtual bool IsEnabled() const = 0;
};
// Owner thread only (calls from other threads are ignored); null removes it. The
// presenter is the caller's and must outlive its attachment; DestroyWindow
// detaches it.
void SetWindowPresenter(HWND hwnd, WindowPresenter* presenter);
}  // namespace win

// Returns whether the window was visible before. FALSE for a dead handle.
BOOL ShowWindow(HWND hwnd, int showCommand);
// Bring to the front (the presenter's BringToFront); TRUE when done.
BOOL SetForegroundWindow(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
// The last window of this process brought to the front by the two calls above
// (also when asked from another process); null before any.
HWND GetForegroundWindow();
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
// Returns whether the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Nothing to repaint headless: TRUE for a live window.
BOOL UpdateWindow(HWND hwnd);
