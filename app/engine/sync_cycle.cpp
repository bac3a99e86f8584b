/*
 * Runs one sync cycle on a worker thread under a shared mutex and keeps the outbox-scan
 * bookkeeping in two halves: a decision taken before the send requests and a stamp written at the
 * cycle's end.
 */
#include "app/engine/sync_cycle.h"

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/phone_book_sharing.h"
#include "app/engine/receptions.h"
#include "app/engine/send_requests.h"
#include "app/engine/send_results.h"
#include "app/engine/sync_request.h"
#include "platform/win/handle.h"
#include "platform/win/synch.h"
#include "platform/win/time.h"

std::atomic<HANDLE> g_hCycleMutex{nullptr};

const CycleRoutine kSyncCycle{&RunSyncCycle};

unsigned SyncWorkerProc(void* routine) {
  const auto* cycle = routine ? static_cast<const CycleRoutine*>(routine) : &kSyncCycle;
  HANDLE mutex = g_hCycleMutex.load();
  // If the wait fails, the cycle is skipped, but the thread handle is still cleared.
  if (WaitForSingleObject(mutex, INFINITE) != WAIT_FAILED) {
    cycle->run();
    ReleaseMutex(mutex);
  }
  HANDLE self = g_hWorkerThread.exchange(nullptr);
  if (self) CloseHandle(self);
  return 0;
}

int RunSyncCycle() {
  CAppCore* core = GetAppCore();
  // Stops before any work without a core, without a ready synchronizer, or with no verified
  // account.
  if (!core || !g_bComReady || !g_bAccountVerified) return 0;
  core->LoadSettings();
  if (!core->AutoLogin()) return 0;
  if (!SyncLogin()) return 0;
  SyncGetDeviceList();
  // Opening is tried only when some folder is closed; if it fails, the cycle ends with folders and
  // login left as they are.
  if (!SyncFoldersAllOpen() && !SyncOpenFolders()) return 0;
  // Only the first full cycle publishes standing receptions and syncs every folder.
  if (!g_bInitialSyncDone) {
    PublishStandingReceptions();
    SyncInbox();
    SyncOutbox();
    SyncContact();
  }
  ProcessReceptions();
  const OutboxScan scan = TakeOutboxDecision();
  const int changedRequests = scan.due ? ProcessSendRequests() : 0;
  const int wroteResults = ProcessSendResults();
  // The outbox is synced again only when send requests or results changed.
  if (changedRequests || wroteResults) SyncOutbox();
  ExportPhoneBook();
  SyncCloseFolders();
  g_bInitialSyncDone = true;
  SyncLogout();
  EndOutboxScan(scan);
  return 1;
}

OutboxScan TakeOutboxDecision() {
  // The tick stamps before it sets the flag, so this copy goes with its stamp.
  OutboxScan scan;
  scan.due = g_bOutboxDue.load();
  scan.decidedAt = g_dwLastOutboxTick.load();
  return scan;
}

void EndOutboxScan(const OutboxScan& scan) {
  if (!scan.due) return;
  g_bOutboxDue = false;
  DWORD expected = scan.decidedAt;
  // Stamps only if the stamp is still the one read at the decision, so a reset to 0xFFFFFFFF
  // during the cycle is kept.
  g_dwLastOutboxTick.compare_exchange_strong(expected, GetTickCount());
}
