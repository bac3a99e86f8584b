/*
 * Defines the program-wide atomic flags declared in the header. Each starts null, false or zero,
 * except the Outbox tick, whose all-ones start makes the first Outbox decision due at once.
 */
#include "app/engine/app_flags.h"

std::atomic<HWND> g_hMainWnd{nullptr};
std::atomic<IMainView*> g_pView{nullptr};
std::atomic<bool> g_bClosing{false};
std::atomic<bool> g_bInSettings{false};
std::atomic<HANDLE> g_hWorkerThread{nullptr};
std::atomic<bool> g_bOutboxDue{false};
std::atomic<DWORD> g_dwLastOutboxTick{0xFFFFFFFFu};
std::atomic<int> g_nSkipTicks{0};
std::atomic<bool> g_bInitialSyncDone{false};
std::atomic<bool> g_bOpenEventLog{false};
std::atomic<bool> g_bComReady{false};
std::atomic<bool> g_bAccountVerified{false};
std::atomic<bool> g_bSyncFoldersOpen{false};
std::atomic<bool> g_bSyncFolderOpen[4] = {};

// Reads entries 1 to 3 as three separate loads and never consults entry 0.
bool SyncFoldersAllOpen() { return g_bSyncFolderOpen[1] && g_bSyncFolderOpen[2] && g_bSyncFolderOpen[3]; }
