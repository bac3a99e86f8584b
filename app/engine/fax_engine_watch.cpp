/*
 * Runs EnsureFaxEngine, logs a missing or unready engine once per cause per run, records the
 * fax-engine waiting cause, and updates the idle guide when its text changes.
 */
#include "app/engine/fax_engine_watch.h"

#include <string>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/event_once.h"
#include "app/engine/main_view.h"
#include "app/engine/waiting_notices.h"
#include "faxapi/kdw_env.h"
#include "faxserver/fax_engine.h"
#include "faxserver/job_files.h"
#include "foundation/record_files.h"
#include "foundation/settings.h"

int CheckFaxEngine(IMainView* view) {
  const int found = EnsureFaxEngine("");
  std::string waiting;
  if (!found) {
    char folder[261] = {};
    KdwEnvGetProgramFolder(folder, 260);
    std::string program = folder;
    if (!program.empty() && !EndsWithPathSeparator(folder)) program += '\\';
    program += kFaxEngineExeName;
    // Whether the engine's program file exists decides which of the two causes is reported and
    // logged.
    const bool missing = !FileExists(program.c_str());
    if (FirstTimeInRun(missing ? "engine\nmissing" : "engine\nnot ready"))
      WriteEventLog(EVENTLOG_WARNING,
                    missing ? "FAXエンジンが見つかりません。FILE[ %s ]" : "FAXエンジンを起動できません。FILE[ %s ]",
                    program.c_str());
    waiting = missing ? "FAXエンジンがありません" : "FAXエンジンが起動していません";
  }
  // The idle text is compared before and after SetWaiting, so the view is touched only on a
  // change; when the engine is found, the empty waiting text clears the cause.
  const std::string before = IdleGuideText();
  SetWaiting(WaitingCause::FaxEngine, waiting);
  CAppCore* core = GetAppCore();
  if (IdleGuideText() != before) {
    // The guide is written at once only when there is a view, no worker thread and a running core
    // with its tick enabled; otherwise OweIdleGuide leaves it for later.
    if (view && !g_hWorkerThread.load() && core && core->m_bRunning && core->m_bTickEnabled)
      view->SetGuideText(GuideColour::Blue, IdleGuideText());
    else
      OweIdleGuide();
  }
  return found;
}
