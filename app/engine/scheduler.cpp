/*
 * Each main-window tick counts m_nSecondsToCycle down; at zero, or when marked due, it stamps the
 * Outbox rule's result into g_bOutboxDue and starts a suspended worker running m_pCycle.
 * g_hWorkerThread doubles as the busy flag: m_bCycleDue stays set while a worker runs, so the
 * cycle starts at the first tick after it ends. Skip ticks and the start delay are used up before
 * any counting.
 */
#include "app/engine/scheduler.h"

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/main_view.h"
#include "app/engine/sync_cycle.h"
#include "app/engine/waiting_notices.h"
#include "platform/win/handle.h"
#include "platform/win/synch.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace {
// A stamp that was never set: OutboxDue takes it as due at once.
constexpr DWORD kNoStamp = 0xFFFFFFFFu;
// 58: two ticks after the countdown restarts at 60, the fax engine is checked.
constexpr int kEngineCheckAt = kCycleTicks - 2;
constexpr int kMaxOutboxMinutes = 60;
}  // namespace

CScheduler::CScheduler(ISchedulerHost* host, const CycleRoutine* cycle)
    : m_pHost(host), m_pCycle(cycle ? cycle : &kSyncCycle) {
  if (!g_hCycleMutex.load()) g_hCycleMutex = CreateMutexA(nullptr, FALSE, nullptr);
}

CScheduler::~CScheduler() {
  // A worker still running keeps its mutex; the program is ending then anyway.
  if (!CycleRunning())
    if (HANDLE m = g_hCycleMutex.exchange(nullptr)) CloseHandle(m);
}

bool CScheduler::CycleRunning() { return g_hWorkerThread.load() != nullptr; }

bool CScheduler::OutboxDue(DWORD now, DWORD last, int intervalMinutes) {
  // For example, 90 counts as 3 minutes.
  if (intervalMinutes < 0 || intervalMinutes > kMaxOutboxMinutes) intervalMinutes = kDefaultOutboxMinutes;
  const DWORD span = static_cast<DWORD>(intervalMinutes) * 60000u;
  // With last 600000 and 3 minutes (span 180000), the rule is due below 420000 or from 780000 on;
  // 0 minutes gives span 0, so every tick is due.
  return last == kNoStamp || now < last - span || now >= last + span;
}

void CScheduler::OnTimer(UINT_PTR) {
  if (g_bInSettings || g_bClosing) return;
  CAppCore* core = GetAppCore();
  if (!core || !core->m_bTickEnabled) return;
  if (!m_bFirstTickDone) {
    if (IMainView* view = m_pHost->View()) {
      if (core->m_bRunning) view->SetGuideText(GuideColour::Blue, IdleGuideText());
      else view->SetGuideText(GuideColour::Gray, "停止");
    }
    TakeOwedIdleGuide();  // the text just shown is the current one
    m_bFirstTickDone = true;
  } else if (core->m_bRunning && !CycleRunning() && TakeOwedIdleGuide()) {
    if (IMainView* view = m_pHost->View()) view->SetGuideText(GuideColour::Blue, IdleGuideText());
  }
  if (g_bOpenEventLog.exchange(false)) m_pHost->OpenEventLog();
  if (g_nSkipTicks > 0) {
    --g_nSkipTicks;
    return;
  }
  if (core->m_nStartDelay > 0) {
    --core->m_nStartDelay;
    return;
  }
  core->m_nStartDelay = 0;
  if (!core->m_bRunning) return;
  // m_nSecondsToCycle starts at 1, so the first working tick after the delay makes a cycle due.
  if (--m_nSecondsToCycle <= 0) m_bCycleDue = true;
  else if (m_nSecondsToCycle == kEngineCheckAt) m_pHost->EnsureFaxEngine();
  if (!m_bCycleDue) return;
  m_nSecondsToCycle = kCycleTicks;
  // While the flag stands, the stamp does not move.
  if (!g_bOutboxDue) {
    const DWORD now = GetTickCount();
    if (OutboxDue(now, g_dwLastOutboxTick, core->GetInterval(nullptr))) {
      // Stamp first: a cycle that sees the flag then sees its stamp too.
      g_dwLastOutboxTick = now;
      g_bOutboxDue = true;
    }
  }
  if (m_bCycleStarting) return;
  m_bCycleStarting = true;
  // Countdown is reset even when a worker still runs; m_bCycleDue stays true then.
  if (!CycleRunning()) StartWorker();
  m_bCycleStarting = false;
}

void CScheduler::StartWorker() {
  g_pView = m_pHost->View();
  unsigned id = 0;
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, &SyncWorkerProc, const_cast<CycleRoutine*>(m_pCycle),
                                               CREATE_SUSPENDED, &id);
  m_bCycleDue = false;
  // m_bCycleDue is cleared even when no thread was made.
  if (!thread) return;  // this cycle is lost; the next falls due 60 ticks later
  // Stored before the worker runs, so that it finds its own handle to close.
  g_hWorkerThread = reinterpret_cast<HANDLE>(thread);
  ResumeThread(reinterpret_cast<HANDLE>(thread));
}
