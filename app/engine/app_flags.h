// The program-wide flags of the application core. Each has one owning part of
// the program (named below); any thread may read them. GUI-free.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class IMainView;

// The main window's message target (its HWND): set when the main window is
// created, null before and after. Workers post their requests and counts to it.
extern std::atomic<HWND> g_hMainWnd;
// The form view a running sync cycle writes to; captured by the scheduler just
// before it starts a worker. Null: the cycle's view updates go nowhere.
extern std::atomic<IMainView*> g_pView;

// Main window: the program is really closing (the scheduler's tick does nothing).
extern std::atomic<bool> g_bClosing;
// Settings wizard: it is open.
extern std::atomic<bool> g_bInSettings;
// Scheduler: the running cycle's worker thread; null while no cycle runs. The
// program-wide busy flag.
extern std::atomic<HANDLE> g_hWorkerThread;
// Scheduler: the coming or running cycle scans the Outbox.
extern std::atomic<bool> g_bOutboxDue;
// Scheduler: tick count of the last Outbox decision; 0xFFFFFFFF means due now.
extern std::atomic<DWORD> g_dwLastOutboxTick;
// Scheduler: ticks to skip.
extern std::atomic<int> g_nSkipTicks;
// Scheduler: a cycle has passed its closing step in this run.
extern std::atomic<bool> g_bInitialSyncDone;
// Scheduler: open the event log viewer at the next tick.
extern std::atomic<bool> g_bOpenEventLog;

// Bridge: the synchronizer is created, advised and has its work folder.
extern std::atomic<bool> g_bComReady;
// Bridge: a login with the stored account succeeded in this run (or the wizard
// verified the account). Only then do cycles run.
extern std::atomic<bool> g_bAccountVerified;
// Bridge: some sync folder may be open (closing and the wizard close them).
extern std::atomic<bool> g_bSyncFoldersOpen;
// Bridge: each sync folder's own state, by SyncFolderId (index 0 unused).
extern std::atomic<bool> g_bSyncFolderOpen[4];

// True when all three sync folders are open; a cycle opens them while not.
bool SyncFoldersAllOpen();
