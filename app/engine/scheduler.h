// The main window's one-second scheduler: the tick logic that CMainFrame::OnTimer
// hands every WM_TIMER to. After a start delay it makes a sync cycle fall due
// every 60 working ticks, never while one runs (a cycle due meanwhile starts at
// the first tick after the running one ended); it decides at each due tick
// whether that cycle scans the Outbox, looks for the fax engine two ticks after
// a start and opens the event log viewer when asked to. GUI-free.
//
// The Outbox is due when the stamp g_dwLastOutboxTick is 0xFFFFFFFF, or the tick
// count now lies below stamp - interval or at or past stamp + interval, in
// unsigned 32-bit arithmetic that wraps; the interval (minutes) is clamped where
// it is used: 0 keeps "due every cycle", a value outside 0..60 counts as 3.
//
// User-interface thread only (the main window's).
#pragma once

#include <atomic>

#include "platform/win/types.h"

class IMainView;
struct CycleRoutine;

// What a tick needs of the main window.
class ISchedulerHost {
 public:
  // The form view the coming cycle writes to; null while there is none.
  virtual IMainView* View() = 0;
  // CMainFrame::OnEventLog.
  virtual void OpenEventLog() = 0;
  // Makes sure the fax engine runs (EnsureFaxEngine with empty arguments; may
  // block this thread up to 10 s).
  virtual void EnsureFaxEngine() = 0;

 protected:
  ~ISchedulerHost() = default;
};

constexpr int kCycleTicks = 60;
constexpr int kDefaultOutboxMinutes = 3;

class CScheduler {
 public:
  // cycle: what a worker runs (null: the sync cycle). Makes the cycle mutex.
  explicit CScheduler(ISchedulerHost* host, const CycleRoutine* cycle = nullptr);
  // Closes the cycle mutex unless a worker still holds it.
  ~CScheduler();
  CScheduler(const CScheduler&) = delete;
  CScheduler& operator=(const CScheduler&) = delete;

  // One WM_TIMER of the main window, whatever its id (the bridge has acted on
  // the watchdog's already).
  void OnTimer(UINT_PTR id);
  // MAINCTL_SYNC_NOW: a cycle falls due at the next tick that may start one.
  void MarkCycleDue() { m_bCycleDue = true; }

  // Whether a cycle's worker runs (the program-wide busy flag).
  static bool CycleRunning();
  // The Outbox rule of a due tick, as stated above.
  static bool OutboxDue(DWORD now, DWORD last, int intervalMinutes);

  int SecondsToCycle() const { return m_nSecondsToCycle; }
  bool CycleDue() const { return m_bCycleDue; }
  bool FirstTickDone() const { return m_bFirstTickDone; }

 private:
  void StartWorker();

  ISchedulerHost* m_pHost;
  const CycleRoutine* m_pCycle;
  int m_nSecondsToCycle = 1;
  std::atomic<bool> m_bCycleDue{false};
  bool m_bFirstTickDone = false;
  bool m_bCycleStarting = false;
};
