// Cost of the sync cycle, in the CPU time of the whole process (the cycle's
// worker, the thread that runs its requests and the synchronizer stand-in's own
// thread), with the waits on the test clock:
//   - a cycle that delivers one received fine A4 page, against converting that
//     page alone (goal: within 1.3x on the manager's threads), and with 10 and
//     100 pages (linear), the history holding the last 100 receptions; beside
//     it the flushes to the disk the manager makes per delivered fax, counted
//     through the file layer (goal: at most 4);
//   - a cycle with nothing to do but scan the Outbox, with 1,000 history
//     entries, 10,000 action records and 100, 500 or 1,000 requests (goal:
//     under 20 ms with 500; linear in the requests).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/main_window_host.h"
#include "app/engine/sync_bridge.h"
#include "app/engine/sync_cycle.h"
#include "faxapi/kdw_drv.h"
#include "faxserver/page_images.h"
#include "neighbours/cloud/store.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/com/creation.h"
#include "platform/win/file.h"
#include "platform/win/message_loop.h"
#include "platform/win/path.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "syncapi/synchronizer.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"
#include "tests/support/built_file.h"

namespace {

namespace fs = std::filesystem;

// The flushes the file layer makes, by what they flush.
std::atomic<long> g_flushes{0};
std::mutex g_flushLock;
std::map<std::string, long> g_flushedKinds;
void CountFlush(const char* nativePath) {
  ++g_flushes;
  std::string p = nativePath;
  std::string kind = p.find("/CRVTMP/") != std::string::npos        ? "item"
                     : p.find("ReceivedFaxes.tsv") != std::string::npos ? "journal"
                     : p.ends_with("/data/CRV")                         ? "journal"
                     : p.find("CRV.INI") != std::string::npos           ? "CRV.INI"
                     : p.find("/INIFILE") != std::string::npos           ? "CRV.INI"
                                                                         : p;
  std::lock_guard<std::mutex> g(g_flushLock);
  ++g_flushedKinds[kind];
}

class Host final : public IMainWindowHost {
 public:
  IMainView* View() override { return nullptr; }
  void ShowRecordCount(const char*) override {}
  void OpenSettings() override {}
  void MarkCycleDue() override {}
  void CloseForGood() override {}
  int MessageBox(const char*, const char*, UINT) override { return 1; }
};

CSyncBridge* g_bridge = nullptr;
LRESULT TargetProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (g_bridge && g_bridge->WindowProc(message, wParam, lParam, &result)) return result;
  return 0;
}

// A laid-out root with an account, the synchronizer created on a target of
// this thread, and the fax files the benchmarks deliver.
struct World {
  std::string dir;
  std::unique_ptr<CAppCore> core;
  Host host;
  std::unique_ptr<CSyncBridge> bridge;
  HWND target = nullptr;
  std::map<int, std::string> faxes;  // pages -> fine fax file (on disk)
  int receptions = 0;
  int requests = 0;

  World() {
    char tmpl[] = "/tmp/kdwbench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    setenv("KDW_ROOT", dir.c_str(), 1);
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    std::string error;
    if (!kdwstandin::LayOutFaxRoot(dir, "", &error)) std::abort();
    SYSTEMTIME start{2024, 1, 2, 2, 23, 59, 0, 0};
    win::testclock::Enable(win::LocalToEpochMs(start), 10000000);
    if (com::RegisterInprocServer(CLSID_DPSynchronizer, kdwtest::BuiltFile(KDW_CLOUD_COMPONENT), "DPSynchronizer Class") != S_OK)
      std::abort();
    if (cloud::CreateGroup("group001", "secret01", "owner@example.jp") != S_OK) std::abort();
    for (int pages : {1, 10, 100}) {
      faxes[pages] = dir + "/fine" + std::to_string(pages) + ".tif";
      if (!kdwfix::WriteFaxTiff(faxes[pages], std::vector<kdwfix::FaxPage>(pages, kdwfix::A4Page(true)),
                                kdwfix::Coding::kG4))
        std::abort();
    }
    core = std::make_unique<CAppCore>();
    core->CreateFolders();
    core->BuildPaths();
    core->SaveAccount("owner@example.jp", "group001", "secret01", TRUE);
    core->LoadSettings();
    core->SetLastDate(CompactDate{2024, 1, 2, 2, 3, 0, 0});
    bridge = std::make_unique<CSyncBridge>(&host);
    g_bridge = bridge.get();
    target = CreateWindowTargetA("KdwCycleBench", nullptr, &TargetProc, nullptr);
    bridge->SetOwner(target);
    if (bridge->CreateSynchronizer() != 0) std::abort();
    g_bAccountVerified = true;
    if (!Cycle()) std::abort();  // the first sync of every folder and the phone book
  }
  ~World() {
    bridge->ReleaseSynchronizer();
    bridge->SetOwner(nullptr);
    g_bridge = nullptr;
    DestroyWindow(target);
    win::testclock::Disable();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string Native(const std::string& rel) const { return dir + "/" + rel; }

  // The calling thread's time in the kernel, as the scheduler accounts it.
  static double ThreadSystemMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
  }
  static double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }

  // One cycle on a worker while this thread runs its requests. *managerMs (may
  // be null) receives the CPU time of the manager's two threads: the worker
  // (with the fax server's libraries it calls) and this one (the bridge, with
  // the synchronizer's synchronous methods) -- not the synchronizer's own thread.
  // *systemMs (may be null): the part of it in the kernel.
  bool Cycle(double* managerMs = nullptr, double* systemMs = nullptr) {
    std::atomic<bool> done{false};
    int result = 0;
    double workerMs = 0, workerSystemMs = 0;
    const double uiStart = ThreadCpuMs(), uiSystemStart = ThreadSystemMs();
    std::thread worker([&] {
      const double start = ThreadCpuMs(), systemStart = ThreadSystemMs();
      result = RunSyncCycle();
      workerMs = ThreadCpuMs() - start;
      workerSystemMs = ThreadSystemMs() - systemStart;
      done = true;
      PostMessageA(target, WM_NULL, 0, 0);  // wakes the loop below
    });
    // Waiting for messages, not spinning: only the cycle's own work is measured.
    while (!done) {
      win::PumpPending();
      if (!done) win::WaitForMessage(INFINITE);
    }
    worker.join();
    if (managerMs) *managerMs = workerMs + (ThreadCpuMs() - uiStart);
    if (systemMs) *systemMs = workerSystemMs + (ThreadSystemMs() - uiSystemStart);
    return result == 1;
  }

  void AddHistory(FaxJobRecord r) {
    KdwDrvOpenHistory(0);
    KdwDrvBeginHistoryUpdate();
    KdwDrvAddHistoryEntry(KDWDRV_ADD_AT_END, &r);
    KdwDrvEndHistoryUpdate();
    KdwDrvCloseHistory(0);
  }
  FaxJobRecord Reception(const std::string& image, const CompactDate& time) {
    FaxJobRecord r = FaxJobRecord::ForRead();
    r.SetLineName("ローカルモデム");
    r.SetFlags(FaxJobRecord::kFlagReception);
    r.SetDocumentPath(win::FromNativePath(image).c_str());
    r.SetSenderName("bench");
    r.SetTime(time);
    r.SetJobId(("B" + std::to_string(++receptions)).c_str());
    return r;
  }
  // The history at a fax server's capacity: the oldest entries dropped while
  // it holds more than max, so that every delivering cycle reads as much of it
  // (and its journal holds as much) however long the benchmark runs.
  void TrimHistory(int max) {
    KdwDrvOpenHistory(0);
    KdwDrvBeginHistoryUpdate();
    KdwDrvSetHistoryOption(1);
    while (KdwDrvGetHistoryCount() > max && KdwDrvDeleteHistoryEntry(0) == 0) {
    }
    KdwDrvSetHistoryOption(0);
    KdwDrvEndHistoryUpdate();
    KdwDrvCloseHistory(0);
  }
  // A new reception after LastDate (each a second later than the one before).
  void NewReception(int pages) {
    const int n = ++receptions;
    AddHistory(Reception(faxes[pages], CompactDate{2024, 1, 2, 2, static_cast<BYTE>(4 + n / 3600),
                                                   static_cast<BYTE>((n / 60) % 60), static_cast<BYTE>(n % 60)}));
  }
  // The delivered items out of the way, so every iteration finds the same Inbox.
  void ClearInbox() {
    for (const std::string& rel : {std::string("faxserver/data/CRV/Share/Inbox"), std::string("cloud/groups/group001/Inbox")}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(Native(rel), ec)) fs::remove_all(e.path(), ec);
    }
  }
  // Requests that are done (status 2), up to n in the Outbox, synced once.
  void FillOutbox(int n) {
    for (; requests < n; ++requests) {
      const std::string folder = Native("faxserver/data/CRV/Share/Outbox/req" + std::to_string(requests));
      fs::create_directories(folder);
      std::string line = "0312345678\tname\t1\t\"a.tif\"\t2\t0\t2024/01/02 03:04:05\r\n";
      win::WriteFileAtomically(win::FromNativePath(folder + "/Contents.tsv").c_str(), line.data(), line.size());
      fs::copy_file(faxes[1], folder + "/a.tif", fs::copy_options::overwrite_existing);
    }
    g_bOutboxDue = true;
    Cycle();
  }
  // Old entries of the history (before LastDate) and 10,000 action records.
  void FillHistoryAndRecords() {
    if (core->ActionRecordCount() >= 10000) return;
    for (int i = 0; i < 1000; ++i) AddHistory(Reception(faxes[1], CompactDate{2023, 12, 31, 0, 1, 2, 3}));
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "\"0\",\"202401020304\",\"2\",\"0123456789ABCDEF0123456789ABCDEF\"\r\n";
    win::WriteFileAtomically(core->m_szActionIndexPath, text.data(), text.size());
    core = std::make_unique<CAppCore>();
    core->CreateFolders();
    core->BuildPaths();
    core->LoadAtStartup(nullptr);
    core->LoadLastDate();
    core->SetLastDate(CompactDate{2024, 1, 2, 2, 23, 0, 0});
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_ConvertFinePage(benchmark::State& state) {
  World& w = TheWorld();
  const std::string pattern = w.dir + "/Image%03d.jpg";
  const double systemStart = World::ThreadSystemMs();
  for (auto _ : state) {
    int err = 0;
    if (!ConvertTiffToJpegPages(w.faxes[1].c_str(), pattern.c_str(), 200, &err)) state.SkipWithError("conversion failed");
  }
  state.counters["kernel_ms"] =
      benchmark::Counter(World::ThreadSystemMs() - systemStart, benchmark::Counter::kAvgIterations);
  state.SetLabel("ConvertTiffToJpegPages, one fine A4 page");
}
BENCHMARK(BM_ConvertFinePage)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The receptions the history holds while faxes are delivered.
constexpr int kHistoryEntries = 100;

void BM_CycleDelivering(benchmark::State& state) {
  World& w = TheWorld();
  const int pages = static_cast<int>(state.range(0));
  double manager = 0, system = 0;
  long flushes = 0, faxes = 0;
  {
    std::lock_guard<std::mutex> g(g_flushLock);
    g_flushedKinds.clear();
  }
  for (auto _ : state) {
    state.PauseTiming();
    w.ClearInbox();
    w.TrimHistory(kHistoryEntries - 1);
    w.NewReception(pages);
    state.ResumeTiming();
    double ms = 0, systemMs = 0;
    const long before = g_flushes;
    if (!w.Cycle(&ms, &systemMs)) state.SkipWithError("cycle failed");
    flushes += g_flushes - before;
    ++faxes;
    manager += ms;
    system += systemMs;
  }
  state.counters["manager_ms"] = benchmark::Counter(manager, benchmark::Counter::kAvgIterations);
  state.counters["kernel_ms"] = benchmark::Counter(system, benchmark::Counter::kAvgIterations);
  state.counters["fsyncs_per_fax"] = faxes ? static_cast<double>(flushes) / static_cast<double>(faxes) : 0;
  std::string kinds;
  {
    std::lock_guard<std::mutex> g(g_flushLock);
    for (const auto& [kind, n] : g_flushedKinds)
      kinds += " " + kind + " " + std::to_string(static_cast<double>(n) / static_cast<double>(faxes ? faxes : 1)).substr(0, 4);
  }
  state.SetLabel("a cycle delivering one fax of " + std::to_string(pages) + " fine page(s); fsyncs a fax:" + kinds);
}
BENCHMARK(BM_CycleDelivering)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CycleDelivering)->Arg(10)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CycleDelivering)->Arg(100)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_IdleCycle(benchmark::State& state) {
  World& w = TheWorld();
  w.ClearInbox();
  w.FillHistoryAndRecords();
  w.FillOutbox(static_cast<int>(state.range(0)));
  double manager = 0;
  for (auto _ : state) {
    g_bOutboxDue = true;
    double ms = 0;
    if (!w.Cycle(&ms)) state.SkipWithError("cycle failed");
    manager += ms;
  }
  state.counters["manager_ms"] = benchmark::Counter(manager, benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(state.range(0)) + " requests, 1000 history entries, 10000 records");
}
BENCHMARK(BM_IdleCycle)->Arg(100)->Arg(500)->Arg(1000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps each run's CPU time (the median where there are repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        ms[name] = r.GetAdjustedCPUTime();
        auto m = r.counters.find("manager_ms");
        if (m != r.counters.end()) manager[name] = m->second;
        auto f = r.counters.find("fsyncs_per_fax");
        if (f != r.counters.end()) fsyncs[name] = f->second;
        auto k = r.counters.find("kernel_ms");
        if (k != r.counters.end()) kernel[name] = k->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Get(const std::string& n) const {
    auto it = ms.find(n);
    return it == ms.end() ? 0 : it->second;
  }
  double Manager(const std::string& n) const {
    auto it = manager.find(n);
    return it == manager.end() ? 0 : it->second;
  }
  double Fsyncs(const std::string& n) const {
    auto it = fsyncs.find(n);
    return it == fsyncs.end() ? 0 : it->second;
  }
  double Kernel(const std::string& n) const {
    auto it = kernel.find(n);
    return it == kernel.end() ? 0 : it->second;
  }
  std::map<std::string, double> ms, manager, fsyncs, kernel;
};

}  // namespace

int main(int argc, char** argv) {
  win::SetFlushObserver(&CountFlush);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter r;
  benchmark::RunSpecifiedBenchmarks(&r);
  const double convert = r.Get("BM_ConvertFinePage/"), one = r.Get("BM_CycleDelivering/1"),
               ten = r.Get("BM_CycleDelivering/10"), hundred = r.Get("BM_CycleDelivering/100"),
               idle500 = r.Get("BM_IdleCycle/500");
  const double mOne = r.Manager("BM_CycleDelivering/1"), mTen = r.Manager("BM_CycleDelivering/10"),
               mHundred = r.Manager("BM_CycleDelivering/100"), m100 = r.Manager("BM_IdleCycle/100"),
               m500 = r.Manager("BM_IdleCycle/500"), m1000 = r.Manager("BM_IdleCycle/1000");
  if (convert > 0 && one > 0) {
    std::printf("cycle delivering 1 fine page / converting it alone: %.3f process CPU, %.3f the manager's threads "
                "(goal <= 1.3); %.2f fsyncs by the manager per delivered fax (goal <= 4)\n",
                one / convert, mOne / convert, r.Fsyncs("BM_CycleDelivering/1"));
    std::printf("the manager's threads: %.2f ms a cycle, %.2f ms of it in the kernel; converting alone: %.2f ms, "
                "%.2f ms in the kernel\n",
                mOne, r.Kernel("BM_CycleDelivering/1"), convert, r.Kernel("BM_ConvertFinePage/"));
    std::printf("cycle with 10 pages / 1 page: %.2f, 100 pages / 1 page: %.2f process CPU; %.2f, %.2f the "
                "manager's threads (linear: 10, 100)\n",
                ten / one, hundred / one, mTen / mOne, mHundred / mOne);
  }
  if (idle500 > 0) {
    std::printf("idle cycle, 500 requests: %.2f ms process CPU, %.2f ms the manager's threads (goal < 20)\n", idle500,
                m500);
    std::printf("idle cycle per request (manager's threads): %.4f ms from 100 to 500, %.4f ms from 500 to 1000; "
                "1000 / 100: %.2f\n",
                (m500 - m100) / 400, (m1000 - m500) / 500, m1000 / m100);
  }
  benchmark::Shutdown();
  return 0;
}
