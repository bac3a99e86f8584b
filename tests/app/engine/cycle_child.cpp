// One sync cycle in a process of its own, for the crash tests: the application
// core on KDW_ROOT, the request bridge on a headless target of this thread, the
// synchronizer created and the account taken as verified, then RunSyncCycle on
// a worker while this thread runs the requests. The test clock drives time.
//
//   kdw-cycle-child [--scan] [--die-at POINT N] [--start YYYYMMDDhhmmss] [--no-cycle]
//     --scan      the Outbox is due in this cycle
//     --die-at    the process kills itself (SIGKILL) at the Nth pass of a point
//     --start     the clock's start (default 2024-01-02 23:59:00)
//     --no-cycle  the run ends after its start, before any cycle, as a manager
//                 closed at once
// Exit code: 0 when the cycle ran to its end, 3 when it stopped early, 2 on a
// set-up failure.
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/cycle_points.h"
#include "app/engine/main_window_host.h"
#include "app/engine/sync_bridge.h"
#include "app/engine/sync_cycle.h"
#include "platform/win/message_loop.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace {

std::string g_point;
int g_pass = 0;
std::atomic<int> g_seen{0};

void DieAt(const char* name) {
  if (g_point == name && ++g_seen == g_pass) raise(SIGKILL);
}

class Host final : public IMainWindowHost {
 public:
  IMainView* View() override { return nullptr; }
  void ShowRecordCount(const char*) override {}
  void OpenSettings() override {}
  void MarkCycleDue() override {}
  void CloseForGood() override {}
  int MessageBox(const char* text, const char*, UINT) override {
    std::fprintf(stderr, "kdw-cycle-child: %s\n", text);
    return 1;
  }
};

CSyncBridge* g_bridge = nullptr;

LRESULT TargetProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (g_bridge && g_bridge->WindowProc(message, wParam, lParam, &result)) return result;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool scan = false;
  bool cycle = true;
  SYSTEMTIME start{2024, 1, 2, 2, 23, 59, 0, 0};  // after every reception the tests plant
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scan") == 0) {
      scan = true;
    } else if (std::strcmp(argv[i], "--no-cycle") == 0) {
      cycle = false;
    } else if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc && std::strlen(argv[i + 1]) == 14) {
      const std::string t = argv[++i];
      auto num = [&](size_t at, size_t n) { return static_cast<WORD>(std::atoi(t.substr(at, n).c_str())); };
      start = SYSTEMTIME{num(0, 4), num(4, 2), 0, num(6, 2), num(8, 2), num(10, 2), num(12, 2), 0};
    } else if (std::strcmp(argv[i], "--die-at") == 0 && i + 2 < argc) {
      g_point = argv[i + 1];
      g_pass = std::atoi(argv[i + 2]);
      i += 2;
    }
  }
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  win::testclock::Enable(win::LocalToEpochMs(start), 10000000);
  if (!g_point.empty()) SetCyclePointHook(&DieAt);

  CAppCore core;
  core.CreateFolders();
  core.BuildPaths();
  core.EmptyScratchFolder();
  core.LoadAtStartup(nullptr);  // the action records and the settings, as the manager's start
  core.LoadLastDate();
  if (!cycle) return 0;
  Host host;
  CSyncBridge bridge(&host);
  g_bridge = &bridge;
  HWND target = CreateWindowTargetA("KdwCycleChild", nullptr, &TargetProc, nullptr);
  if (!target) return 2;
  bridge.SetOwner(target);
  if (bridge.CreateSynchronizer() != 0) return 2;
  g_bAccountVerified = true;
  g_bOutboxDue = scan;

  std::atomic<bool> done{false};
  int result = 0;
  std::thread worker([&] {
    result = RunSyncCycle();
    done = true;
  });
  while (!done) {
    win::PumpPending();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  worker.join();
  bridge.ReleaseSynchronizer();
  bridge.SetOwner(nullptr);
  g_bridge = nullptr;
  DestroyWindow(target);
  return result == 1 ? 0 : 3;
}
