// The start-up load of a 10,000-line KDWCRV.IDX: the action records built with
// their progress reports and the settings read, against reading and splitting
// the same file with the foundation's functions alone (the floor). The reader's
// pauses (1 ms every 128 lines, so that the progress window can repaint) run on
// the test clock here, so the CPU times compare the work alone. After the
// benchmarks, loads on the real clock: their wall time against the sum of those
// pauses.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/app_core.h"
#include "foundation/record_files.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/win/file.h"
#include "platform/win/path.h"
#include "platform/win/time.h"

namespace {

constexpr int kLines = 10000;

// What the progress window computes for each report, without a window.
class Bar final : public IStartupProgress {
 public:
  void SetPhase(int offset, int scale) override {
    offset_ = offset;
    scale_ = scale;
  }
  void SetProgress(int percent) override { benchmark::DoNotOptimize(pos_ = offset_ + percent * scale_ / 100); }

 private:
  int offset_ = 0, scale_ = 100, pos_ = 0;
};

struct Root {
  std::string dir;
  std::string index;  // CP932 path
  Root() {
    char tmpl[] = "/tmp/kdwbench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    std::string error;
    if (!kdwstandin::LayOutFaxRoot(dir, "", &error)) std::abort();
    setenv("KDW_ROOT", dir.c_str(), 1);
    std::string text;
    const char* targets[] = {"0312345678", "20240102030405ABCDEF0123456789AB", "KDWTEL.CSV", "06-6123-4567"};
    for (int i = 0; i < kLines; ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "\"0\",\"2024%02d%02d%02d%02d\",\"%d\",\"%s\"\r\n", 1 + i % 12, 1 + i % 28,
                    i % 24, i % 60, i % 4, targets[i % 4]);
      text += line;
    }
    index = win::FromNativePath(dir + "/faxserver/data/KDWCRV.IDX");
    if (!win::WriteFileAtomically(index.c_str(), text.data(), text.size())) std::abort();
    CAppCore core;
    core.BuildPaths();
    core.SaveAccount("owner@example.jp", "group001", "secret01", TRUE);
  }
  ~Root() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Root& TheRoot() {
  static Root r;
  return r;
}

void BM_StartUpLoad(benchmark::State& state) {
  TheRoot();
  win::testclock::Enable(1700000000000LL, 1000);
  for (auto _ : state) {
    state.PauseTiming();
    auto core = std::make_unique<CAppCore>();
    core->BuildPaths();
    Bar bar;
    state.ResumeTiming();
    core->LoadAtStartup(&bar);
    if (core->ActionRecordCount() != kLines) state.SkipWithError("records missing");
    state.PauseTiming();
    core.reset();
    state.ResumeTiming();
  }
  win::testclock::Disable();
  state.SetLabel("records and settings, progress reported");
}
BENCHMARK(BM_StartUpLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadAndSplitFloor(benchmark::State& state) {
  const std::string& index = TheRoot().index;
  win::testclock::Enable(1700000000000LL, 1000);
  for (auto _ : state) {
    RecordFileReader reader{};
    int error = 0;
    if (!LoadActionIndex(&reader, index.c_str(), &error, nullptr) || reader.nCount != kLines)
      state.SkipWithError("load failed");
    FreeActionIndex(&reader, &error, nullptr);
  }
  win::testclock::Disable();
  state.SetLabel("LoadActionIndex + FreeActionIndex");
}
BENCHMARK(BM_ReadAndSplitFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the CPU time of each run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpu;
};

// Loads on the real clock: the median wall time against the pauses the reader
// makes (one per 128 lines).
void WallTimeWithRealPauses() {
  TheRoot();
  std::vector<double> walls;
  size_t records = 0;
  for (int run = 0; run < 7; ++run) {
    CAppCore core;
    core.BuildPaths();
    Bar bar;
    auto start = std::chrono::steady_clock::now();
    core.LoadAtStartup(&bar);
    walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    records = core.ActionRecordCount();
  }
  std::sort(walls.begin(), walls.end());
  const double pauses = (kLines + 127) / 128 * 1.0;
  std::printf("start-up load on the real clock: wall %.1f ms (median of 7), pauses %.0f ms, ratio %.3f (%zu records)\n",
              walls[walls.size() / 2], pauses, walls[walls.size() / 2] / pauses, records);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto load = reporter.cpu.find("BM_StartUpLoad"), floor = reporter.cpu.find("BM_ReadAndSplitFloor");
  if (load != reporter.cpu.end() && floor != reporter.cpu.end() && floor->second > 0)
    std::printf("start-up load / read and split: %.3f (CPU time, medians of 5, goal <= 1.2)\n",
                load->second / floor->second);
  WallTimeWithRealPauses();
  benchmark::Shutdown();
  return 0;
}
