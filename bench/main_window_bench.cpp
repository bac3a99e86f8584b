// The manager's start to its shown main window against a fair floor: a small
// wxWidgets program (floor_frame.cpp) that shows what the window shows, with
// none of the manager's work behind it. Every program starts as a process on an
// Xvfb of this benchmark's own with the tray host trayer; the three starts of a
// round follow each other (floor, manager, manager on the test clock) and the
// figures are the minima over the rounds:
//   wall time  from the start to a viewable window of the manager's caption
//   CPU time   the process's, all threads, at that moment
//   peak       VmHWM when the window showed, and two seconds later (the
//              start-up login has run by then)
// The manager on the test clock is the same program with its clock replaced
// from its first instruction: its specified pauses (the record reader's 1 ms
// every 128 lines) take no time there, so its figures are its own work.
// Then the idle CPU of the manager from after its first cycle (which runs at
// the eleventh second) to before its second, beside the floor's.
//
// The manager's root holds 10,000 action records and an account group with 20
// devices that logs in at start-up. Run by hand (about a minute and a half):
// build/bench/bench_main_window [rounds [idle seconds [records]]]
// For a profiler: build/bench/bench_main_window --lay-out DIR [records] lays the
// same root out in DIR and ends; start the manager with KDW_ROOT=DIR.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/app_core.h"
#include "app/engine/app_messages.h"
#include "neighbours/cloud/store.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/com/creation.h"
#include "platform/win/window.h"
#include "syncapi/synchronizer.h"
#include "tests/support/built_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_main_window: %s\n", what.c_str());
  std::exit(1);
}

pid_t Spawn(const std::string& program, std::vector<std::string> args, bool quiet = true) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Reap(pid_t pid, int sig) {
  if (pid <= 0) return;
  if (sig) kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
}

pid_t StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) Die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) Die("cannot start Xvfb");
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) Die("Xvfb gave no display");
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// A viewable top-level window of the process with the manager's caption.
bool Shown(Display* d, pid_t pid) {
  static const Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
  static const Atom wmName = XInternAtom(d, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Window root = DefaultRootWindow(d), r, p, *children = nullptr;
  unsigned int n = 0;
  bool found = false;
  if (!XQueryTree(d, root, &r, &p, &children, &n)) return false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool ours = XGetWindowProperty(d, children[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                   &data) == Success &&
                data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    data = nullptr;
    if (ours && XGetWindowProperty(d, children[i], wmName, 0, 64, False, utf8, &type, &format, &items, &after, &data) ==
                    Success &&
        data)
      found = std::string(reinterpret_cast<char*>(data), items) == reinterpret_cast<const char*>(u8"Keldora Cirrovaマネージャ");
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The process's CPU time in ms, to the clock tick.
double CpuTicksMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's CPU time in ms, every thread's, to the nanosecond.
double CpuMs(pid_t pid) {
  clockid_t clock;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return CpuTicksMs(pid);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Start {
  double wallMs = 0;
  double cpuMs = 0;
  long shownKb = 0;  // VmHWM when the window showed
  long peakKb = 0;   // VmHWM two seconds later
};

// Starts the program and times it to its shown window; the peak once the start
// has settled. The process is left running.
Start TimeStart(Display* d, const std::string& program, pid_t* pidOut) {
  const auto t0 = Clock::now();
  pid_t pid = Spawn(program, {});
  if (pid <= 0) Die("cannot start " + program);
  while (!Shown(d, pid)) {
    if (Clock::now() - t0 > std::chrono::seconds(60)) Die(program + " shows no window");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  Start s;
  s.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  s.cpuMs = CpuMs(pid);
  s.shownKb = StatusKb(pid, "VmHWM:");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  s.peakKb = StatusKb(pid, "VmHWM:");
  *pidOut = pid;
  return s;
}

void EndManager(pid_t pid) {
  HWND w = FindWindowA(kCrvWindowClass, nullptr);
  if (!w || !PostMessageA(w, WM_CRVNOTI_ofKD16, CRVNOTI_EXIT, 0)) kill(pid, SIGTERM);
  Reap(pid, 0);
}

struct Minima {
  Start best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<long>::max(),
             std::numeric_limits<long>::max()};
  void Add(const Start& s) {
    best.wallMs = std::min(best.wallMs, s.wallMs);
    best.cpuMs = std::min(best.cpuMs, s.cpuMs);
    best.shownKb = std::min(best.shownKb, s.shownKb);
    best.peakKb = std::min(best.peakKb, s.peakKb);
  }
};

void LayOutRoot(const std::string& dir, int records) {
  std::string error;
  if (!kdwstandin::LayOutFaxRoot(dir, "", &error)) Die(error);
  setenv("KDW_ROOT", dir.c_str(), 1);
  std::string text;
  const char* targets[] = {"0312345678", "20240102030405ABCDEF0123456789AB", "KDWTEL.CSV", "06-6123-4567"};
  for (int i = 0; i < records; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "\"0\",\"2024%02d%02d%02d%02d\",\"%d\",\"%s\"\r\n", 1 + i % 12, 1 + i % 28, i % 24,
                  i % 60, i % 4, targets[i % 4]);
    text += line;
  }
  std::ofstream(dir + "/faxserver/data/KDWCRV.IDX", std::ios::binary) << text;
  if (com::RegisterInprocServer(CLSID_DPSynchronizer, kdwtest::BuiltFile(KDW_CLOUD_COMPONENT), "DPSynchronizer Class") != S_OK)
    Die("cannot register the synchronizer");
  if (cloud::CreateGroup("benchgroup1", "benchpass1", "bench@example.jp") != S_OK) Die("cannot make the group");
  for (int i = 0; i < 20; ++i) {
    cloud::Device device;
    std::string name = reinterpret_cast<const char*>(u8"端末 ") + std::to_string(i + 1);
    if (cloud::AddDevice("benchgroup1", name, &device) != S_OK) Die("cannot add a device");
  }
  CAppCore core;
  core.CreateFolders();
  core.BuildPaths();
  if (!core.SaveAccount("bench@example.jp", "benchgroup1", "benchpass1", TRUE)) Die("cannot store the account");
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--lay-out") == 0) {
    LayOutRoot(argv[2], argc > 3 ? std::max(0, std::atoi(argv[3])) : 10000);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int idleSeconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 50) : 45;
  const int records = argc > 3 ? std::max(0, std::atoi(argv[3])) : 10000;
  char tmpl[] = "/tmp/kdwbench-window-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp");
  const std::string dir = tmpl;
  LayOutRoot(dir, records);
  RegisterAppMessages();
  const std::string loadBefore = Load();

  pid_t xvfb = StartXvfb();
  pid_t tray = Spawn("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
  Display* d = XOpenDisplay(nullptr);
  if (!d || tray <= 0) Die("no display or no trayer");
  const Atom traySelection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  for (auto t0 = Clock::now(); XGetSelectionOwner(d, traySelection) == None; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (Clock::now() - t0 > std::chrono::seconds(20)) Die("trayer does not own the tray");

  // The first program on a new display also probes its GL (some 50 MB and as
  // many ms more): one start of the floor first, not counted.
  {
    pid_t pid = -1;
    TimeStart(d, kdwtest::BuiltFile(KDW_FLOOR_PROGRAM), &pid);
    Reap(pid, SIGTERM);
  }
  Minima floor, manager, testClock;
  for (int i = 0; i < rounds; ++i) {
    pid_t pid = -1;
    floor.Add(TimeStart(d, kdwtest::BuiltFile(KDW_FLOOR_PROGRAM), &pid));
    Reap(pid, SIGTERM);
    manager.Add(TimeStart(d, kdwtest::BuiltFile(KDW_CRV_PROGRAM), &pid));
    EndManager(pid);
    testClock.Add(TimeStart(d, kdwtest::BuiltFile(KDW_CRV_TEST_CLOCK_PROGRAM), &pid));
    EndManager(pid);
  }

  // Idle: both at once, from after the manager's first cycle (at its eleventh
  // tick) to before its second (at its seventy-first).
  pid_t idleManager = -1, idleFloor = -1;
  const auto shown = Clock::now();
  TimeStart(d, kdwtest::BuiltFile(KDW_CRV_PROGRAM), &idleManager);
  TimeStart(d, kdwtest::BuiltFile(KDW_FLOOR_PROGRAM), &idleFloor);
  std::this_thread::sleep_until(shown + std::chrono::seconds(18));
  const double cpu0 = CpuMs(idleManager), floor0 = CpuMs(idleFloor);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double managerIdle = 0.1 * (CpuMs(idleManager) - cpu0) / idleSeconds;
  const double floorIdle = 0.1 * (CpuMs(idleFloor) - floor0) / idleSeconds;
  EndManager(idleManager);
  Reap(idleFloor, SIGTERM);

  XCloseDisplay(d);
  Reap(tray, SIGTERM);
  Reap(xvfb, SIGTERM);
  std::filesystem::remove_all(dir);

  const Start& f = floor.best;
  const Start& m = manager.best;
  const Start& t = testClock.best;
  std::printf("main window (%d records, 20 devices in the group) against the floor, minima of %d rounds\n", records,
              rounds);
  std::printf("  load average before %s, after %s\n", loadBefore.c_str(), Load().c_str());
  std::printf("                                      floor     manager   ratio\n");
  std::printf("  wall time to the shown window   %8.1f ms %8.1f ms   %5.2f\n", f.wallMs, m.wallMs, Ratio(m.wallMs, f.wallMs));
  std::printf("    pauses on the test clock                %8.1f ms   %5.2f  (goal <= 1.15)\n", t.wallMs,
              Ratio(t.wallMs, f.wallMs));
  std::printf("  CPU time to the shown window    %8.1f ms %8.1f ms   %5.2f\n", f.cpuMs, m.cpuMs, Ratio(m.cpuMs, f.cpuMs));
  std::printf("    pauses on the test clock                %8.1f ms   %5.2f  (goal <= 1.15)\n", t.cpuMs,
              Ratio(t.cpuMs, f.cpuMs));
  std::printf("  peak memory (VmHWM), shown      %8.1f MB %8.1f MB   %5.2f  (goal <= 1.15)\n", f.shownKb / 1024.0,
              m.shownKb / 1024.0, Ratio(static_cast<double>(m.shownKb), static_cast<double>(f.shownKb)));
  std::printf("    two seconds later             %8.1f MB %8.1f MB   %5.2f  (goal <= 1.15)\n", f.peakKb / 1024.0,
              m.peakKb / 1024.0, Ratio(static_cast<double>(m.peakKb), static_cast<double>(f.peakKb)));
  std::printf("  idle CPU after the first cycle  %8.3f %%  %8.3f %%           (goal < 0.3 %% of a core; %d s)\n", floorIdle,
              managerIdle, idleSeconds);
  return 0;
}
