// The event log viewer with a full log (10,000 events) against loading the file
// alone, in this process on an Xvfb of the benchmark's own:
//   load      LoadEventLog of the file, no window
//   open      a new viewer: its window, the progress window, the load, the rows,
//             until the list has been drawn
//   refresh   the open viewer reads the log again and refills its list, drawn
//   scroll    the list drawn at each of ten places from the top to the bottom
// Each is the median of several runs; the ratios to the load alone are printed.
// Run by hand: build/bench/bench_event_log [events [runs]]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/event_log_dlg.h"
#include "foundation/record_files.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/ui/app.h"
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Millis(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

  std::vector<double> load, open, refresh, scroll;
  int rows = 0;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches up and is not counted
    const double l = Millis([&] {
      RecordFileReader reader{};
      int readError = 0;
      if (!LoadEventLog(&reader, logPath, &readError, nullptr)) Die("the log did not load");
      FreeEventLog(&reader, &readError);
    });

    CEventLogDlg* viewer = nullptr;
    const double o = Millis([&] {
      auto made = std::make_unique<CEventLogDlg>(nullptr, std::function<void()>{});
      if (made->CreateAndInit() != 1) Die("the viewer did not open");
      viewer = made.release();
      ui::RepaintNow(viewer);
    });
    rows = viewer->m_list.GetItemCount();
    const double r = Millis([&] {
      viewer->Refresh();
      ui::RepaintNow(viewer);
    });
    const double s = Millis([&] {
      for (int step = 1; step <= 10; ++step) {
        viewer->m_list.EnsureVisible(std::max(0, rows * step / 10 - 1), FALSE);
        ui::RepaintNow(&viewer->m_list);
      }
    });
    viewer->DestroyWindow();
    ui::PumpUntil([] { return false; }, 20);
    if (run == 0) continue;
    load.push_back(l);
    open.push_back(o);
    refresh.push_back(r);
    scroll.push_back(s);
  }
  if (rows != events) Die("the viewer showed " + std::to_string(rows) + " rows");

  const double base = Median(load);
  std::printf("event log of %d events, median of %d runs\n", events, runs);
  std::printf("  load alone           %8.2f ms\n", base);
  std::printf("  open viewer          %8.2f ms   ratio %.2f\n", Median(open), Median(open) / base);
  std::printf("  refresh open viewer  %8.2f ms   ratio %.2f\n", Median(refresh), Median(refresh) / base);
  std::printf("  scroll, 10 places    %8.2f ms   (%.2f ms a place)\n", Median(scroll), Median(scroll) / 10);

  ui::ShutdownToolkit();
  apptest::desktop::StopPrivateDisplay();
  std::filesystem::remove_all(root);
  return 0;
}
