// One sync cycle and the worker thread that runs it. The scheduler
// (scheduler.h) starts SyncWorkerProc when a cycle falls due; the worker holds
// the cycle mutex for the whole cycle and clears g_hWorkerThread (the busy flag)
// as its last act. Every synchronizer operation goes through the request bridge
// (sync_request.h); the roads are receptions.h, send_requests.h, send_results.h
// and phone_book_sharing.h. GUI-free.
#pragma once

#include <atomic>

#include "platform/win/types.h"

// The unnamed mutex the worker holds for a whole cycle; made by the scheduler.
extern std::atomic<HANDLE> g_hCycleMutex;

// What a worker runs; tests give the scheduler one of their own.
struct CycleRoutine {
  int (*run)();
};
extern const CycleRoutine kSyncCycle;  // RunSyncCycle

// The worker thread's procedure: routine is a CycleRoutine (null: RunSyncCycle).
// Waits for the cycle mutex, runs the routine, releases the mutex, closes the
// thread's own handle and clears g_hWorkerThread. Returns 0.
unsigned SyncWorkerProc(void* routine);

// One cycle, on the worker thread: 1 when it ran to its end, 0 when it stopped
// early (no synchronizer or account, automatic login off, a failed login or
// folder opening -- then neither the folders are closed nor is it logged out).
//
// The Outbox: the cycle takes its own copy of g_bOutboxDue when it comes to the
// send requests and, only when it scanned, clears the flag and stamps
// g_dwLastOutboxTick at its end -- unless a scan was asked for meanwhile (the
// stamp reset to 0xFFFFFFFF), which is then kept for the next cycle.
int RunSyncCycle();

// The two halves of that rule, for a cycle of its own.
struct OutboxScan {
  bool due = false;
  DWORD decidedAt = 0;  // the stamp that went with the decision
};
OutboxScan TakeOutboxDecision();
void EndOutboxScan(const OutboxScan& scan);
