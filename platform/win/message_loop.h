// Driving a thread's message queue (window.h): the pump interface a program's
// loop calls (the user-interface layer from its event loop), the headless loop
// for console programs and tests, and the test pump that moves the test clock.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/types.h"

namespace win {

// Dispatches, on the calling thread, what is pending for it: sends from other
// threads and processes, the posted messages that were queued when the call
// began (a message a handler posts meanwhile waits for the next call, so a
// handler that keeps re-posting cannot hold the loop), and the timers due then
// (as WM_TIMER). Returns how many it dispatched. Re-entrant: a handler may run a
// nested loop that pumps again. WM_QUIT is not dispatched (see QuitRequested).
int PumpPending();

// Called from any thread whenever something is queued for the calling thread's
// queue (a post, a send, a timer set or changed, a quit request), so that a GUI
// loop wakes and calls PumpPending(). It must be cheap and thread-safe and must
// not call back into the queue of the thread that triggers it. One hook per
// thread; null removes it (a poster that took the old hook just before may
// still call it once).
void SetWakeHook(std::function<void()> hook);

// Milliseconds until the calling thread's next timer is due on the clock in
// use; 0 when one is due, -1 when there is none.
std::int64_t MsUntilNextTimer();

// True once PostQuitMessage has been called on this thread and no posted message
// is left; *exitCode (may be null) receives its code. The request stays until
// RunMessageLoop or PeekMessageA with PM_REMOVE takes it.
bool QuitRequested(int* exitCode);

// Headless loops (console programs, tests). WaitForMessage waits, up to
// timeoutMs on the clock in use (INFINITE: no limit; with the test clock on it
// ends once someone moves the clock past the limit), until something is pending
// for the calling thread: true then, false on the time-out.
bool WaitForMessage(DWORD timeoutMs);
// Pumps and waits until WM_QUIT; returns its exit code.
int RunMessageLoop();

}  // namespace win

namespace win::testpump {
// With the test clock on: pumps what is pending, then advances the clock in
// steps, to each due timer of the calling thread in turn and finally to ms past
// the start, pumping after each step until nothing is left. Without the test
// clock it pumps and waits on the real clock for ms.
void Run(DWORD ms);
}  // namespace win::testpump
