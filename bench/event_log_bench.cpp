// The event log viewer with a full log (10,000 events) against loading the file
// alone, in this process on an Xvfb of the benchmark's own:
//   load      LoadEventLog of the file, no window
//   open      a new viewer: its window, the progress window, the load, the rows,
//             until the list has been drawn
//   refresh   the open viewer reads the log again and refills its list, drawn
//   scroll    the list drawn at each of ten places from the top to the bottom
// Each is timed twice in every run: with the loader's specified pauses (1 ms
// every 128 lines) on the test clock, so that they cost no time, in CPU time
// (this process, every thread) and wall time; and on the real clock, in wall
// time. Runs interleave the cases; the figures are the minima of the runs, the
// ratios against the load alone.
// Run by hand: build/bench/bench_event_log [events [runs]]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/event_log_dlg.h"
#include "foundation/record_files.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/ui/app.h"
#include "platform/win/time.h"
#include "tests/app/desktop.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_event_log: %s\n", what.c_str());
  std::exit(1);
}

// Texts of the length and kind the system writes.
const char* const kMessages[] = {
    "[ 同期 Inbox ] 失敗しました。HRESULT[ 80004005 ]",
    "[ ファイル保存 ] 失敗しました。HRESULT[ 80070005 ]。FILE[ 20261216101530_0001.jpg ]",
    "同期フォルダにFAX送信依頼がありません。FILE[ 20261216_0001 ]。FAX[ 0312345678 ]",
    "送信結果フォルダの取得に失敗しました。パソコンを再起動してみてください。再現する場合はサポートセンターにご連絡ください。",
};

std::string MakeLog(int events) {
  std::string text;
  for (int i = 0; i < events; ++i) {
    char line[512];
    std::snprintf(line, sizeof line, "\"%d\",\"202612%02d%02d%02d%02d%03d\",\"%s\"\r\n", 1 + i % 5, 1 + i / 2000,
                  (i / 3600) % 24, (i / 60) % 60, i % 60, i % 1000, kMessages[i % 4]);
    text += line;
  }
  return text;
}

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Cost {
  double cpuMs = std::numeric_limits<double>::max();   // test clock
  double wallMs = std::numeric_limits<double>::max();  // test clock
  double realMs = std::numeric_limits<double>::max();  // real clock, wall
};

// Times fn on the test clock (CPU and wall) and on the real clock (wall), and
// keeps the least of each; between the two, undo (untimed) undoes the first.
void Time(Cost* cost, const std::function<void()>& fn, const std::function<void()>& undo = {}) {
  win::testclock::Enable(win::EpochMs(), GetTickCount());
  const double cpu0 = ProcessCpuMs();
  auto t0 = Clock::now();
  fn();
  cost->wallMs = std::min(cost->wallMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  cost->cpuMs = std::min(cost->cpuMs, ProcessCpuMs() - cpu0);
  win::testclock::Disable();
  if (undo) undo();
  t0 = Clock::now();
  fn();
  cost->realMs = std::min(cost->realMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : kRecordFileMaxLines;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kdw_event_log_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  setenv("KDW_ROOT", root.c_str(), 1);
  std::string error;
  if (!kdwstandin::LayOutFaxRoot(root.string(), "", &error)) Die("root: " + error);
  char logPath[261] = {};
  if (GetEventLogPath(logPath, sizeof logPath) <= 0) Die("no event log path");
  {
    const std::string log = MakeLog(events);
    FILE* f = std::fopen((root / "faxserver/data/KDWCRV.LOG").c_str(), "wb");
    if (!f || std::fwrite(log.data(), 1, log.size(), f) != log.size()) Die("cannot write the log");
    std::fclose(f);
  }
  if (!apptest::desktop::StartPrivateDisplay()) Die("cannot start Xvfb");
  if (!ui::InitializeToolkit(argc, argv)) Die("no display");
  win::testclock::SetRealPause(0);
  const std::string loadBefore = Load();

  Cost load, open, refresh, scroll;
  int rows = 0;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches up and is not counted
    Cost l, o, r, s;
    Time(&l, [&] {
      RecordFileReader reader{};
      int readError = 0;
      if (!LoadEventLog(&reader, logPath, &readError, nullptr)) Die("the log did not load");
      FreeEventLog(&reader, &readError);
    });
    CEventLogDlg* viewer = nullptr;
    Time(
        &o,
        [&] {
          auto made = std::make_unique<CEventLogDlg>(nullptr, std::function<void()>{});
          if (made->CreateAndInit() != 1) Die("the viewer did not open");
          viewer = made.release();
          ui::RepaintNow(viewer);
        },
        [&] {
          viewer->DestroyWindow();
          ui::PumpUntil([] { return false; }, 20);
        });
    rows = viewer->m_list.GetItemCount();
    Time(&r, [&] {
      viewer->Refresh();
      ui::RepaintNow(viewer);
    });
    Time(&s, [&] {
      for (int step = 1; step <= 10; ++step) {
        viewer->m_list.EnsureVisible(std::max(0, rows * step / 10 - 1), FALSE);
        ui::RepaintNow(&viewer->m_list);
      }
      viewer->m_list.EnsureVisible(0, FALSE);
    });
    viewer->DestroyWindow();
    ui::PumpUntil([] { return false; }, 20);
    if (run == 0) continue;
    for (auto [all, one] : {std::pair{&load, &l}, {&open, &o}, {&refresh, &r}, {&scroll, &s}}) {
      all->cpuMs = std::min(all->cpuMs, one->cpuMs);
      all->wallMs = std::min(all->wallMs, one->wallMs);
      all->realMs = std::min(all->realMs, one->realMs);
    }
  }
  if (rows != events) Die("the viewer showed " + std::to_string(rows) + " rows");

  std::printf("event log of %d events, minima of %d runs; load average before %s, after %s\n", events, runs,
              loadBefore.c_str(), Load().c_str());
  std::printf("                       pauses on the test clock               real clock\n");
  std::printf("                        CPU ms  ratio    wall ms  ratio        wall ms  ratio\n");
  auto row = [&](const char* name, const Cost& c) {
    std::printf("  %-18s %8.2f  %5.2f   %8.2f  %5.2f       %8.2f  %5.2f\n", name, c.cpuMs, c.cpuMs / load.cpuMs, c.wallMs,
                c.wallMs / load.wallMs, c.realMs, c.realMs / load.realMs);
  };
  row("load alone", load);
  row("open viewer", open);
  row("refresh open viewer", refresh);
  std::printf("  %-18s %8.2f          %8.2f                %8.2f   (ten places)\n", "scroll", scroll.cpuMs, scroll.wallMs,
              scroll.realMs);
  std::printf("  goal: open viewer within 2x of the load alone in CPU time\n");

  ui::ShutdownToolkit();
  apptest::desktop::StopPrivateDisplay();
  std::filesystem::remove_all(root);
  return 0;
}
