// The manager's main window against a minimal wxWidgets program that shows one
// frame of the same caption and size, each started as a program on an Xvfb of
// this benchmark's own with the tray host trayer: the time from the start to
// the shown main window and the peak memory (the median of several starts,
// alternating), then the CPU both use over a minute of idle ticks.
//
// The manager's root holds 10,000 action records and an account group with 20
// devices that logs in at start-up. Run by hand (it takes a little over a
// minute): build/bench/bench_main_window [runs [idle seconds [records]]]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/app_core.h"
#include "app/engine/app_messages.h"
#include "app/synchronizer.h"
#include "neighbours/cloud/store.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/com/creation.h"
#include "platform/win/window.h"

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

double CpuSeconds(pid_t pid) {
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
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Start {
  double ms = 0;
  long peakKb = 0;
};

// Starts the program and times it to its shown window; peak memory once it has settled.
Start TimeStart(Display* d, const std::string& program, pid_t* pidOut) {
  auto t0 = Clock::now();
  pid_t pid = Spawn(program, {});
  if (pid <= 0) Die("cannot start " + program);
  while (!Shown(d, pid)) {
    if (Clock::now() - t0 > std::chrono::seconds(60)) Die(program + " shows no window");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Start s;
  s.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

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
  if (com::RegisterInprocServer(CLSID_DPSynchronizer, KDW_CLOUD_COMPONENT, "DPSynchronizer Class") != S_OK)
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  const int records = argc > 3 ? std::max(0, std::atoi(argv[3])) : 10000;
  char tmpl[] = "/tmp/kdwbench-window-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp");
  const std::string dir = tmpl;
  LayOutRoot(dir, records);
  RegisterAppMessages();

  pid_t xvfb = StartXvfb();
  pid_t tray = Spawn("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
  Display* d = XOpenDisplay(nullptr);
  if (!d || tray <= 0) Die("no display or no trayer");
  const Atom traySelection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  for (auto t0 = Clock::now(); XGetSelectionOwner(d, traySelection) == None; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (Clock::now() - t0 > std::chrono::seconds(20)) Die("trayer does not own the tray");

  std::vector<double> managerMs, minimalMs, managerKb, minimalKb;
  for (int i = 0; i < runs; ++i) {
    pid_t pid = -1;
    Start m = TimeStart(d, KDW_MINIMAL_PROGRAM, &pid);
    Reap(pid, SIGTERM);
    minimalMs.push_back(m.ms);
    minimalKb.push_back(static_cast<double>(m.peakKb));
    Start k = TimeStart(d, KDW_CRV_PROGRAM, &pid);
    EndManager(pid);
    managerMs.push_back(k.ms);
    managerKb.push_back(static_cast<double>(k.peakKb));
  }

  // Idle: both at once, after their start has settled.
  pid_t manager = -1, minimal = -1;
  TimeStart(d, KDW_CRV_PROGRAM, &manager);
  TimeStart(d, KDW_MINIMAL_PROGRAM, &minimal);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double cpu0 = CpuSeconds(manager), min0 = CpuSeconds(minimal);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double managerIdle = 100.0 * (CpuSeconds(manager) - cpu0) / idleSeconds;
  const double minimalIdle = 100.0 * (CpuSeconds(minimal) - min0) / idleSeconds;
  EndManager(manager);
  Reap(minimal, SIGTERM);

  XCloseDisplay(d);
  Reap(tray, SIGTERM);
  Reap(xvfb, SIGTERM);
  std::filesystem::remove_all(dir);

  const double ms = Median(managerMs), floorMs = Median(minimalMs);
  const double kb = Median(managerKb), floorKb = Median(minimalKb);
  std::printf("main window (%d records, 20 devices in the group), median of %d starts:\n", records, runs);
  std::printf("  time to the shown window  manager %8.1f ms   minimal frame %8.1f ms   ratio %.2f (goal <= 1.30)\n", ms,
              floorMs, ms / floorMs);
  std::printf("  peak memory (VmHWM)       manager %8.1f MB   minimal frame %8.1f MB   ratio %.2f (goal <= 1.30)\n",
              kb / 1024, floorKb / 1024, kb / floorKb);
  std::printf("  idle CPU over %d s         manager %8.3f %%    minimal frame %8.3f %%    (goal < 0.5 %% of a core)\n",
              idleSeconds, managerIdle, minimalIdle);
  return 0;
}
