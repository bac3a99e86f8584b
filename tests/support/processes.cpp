#include "tests/support/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace kdwtest {
namespace {

using Clock = std::chrono::steady_clock;

pid_t g_xvfb = -1;

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// A local connection to the X server of display number n is taken.
bool DisplayAnswers(const std::string& number) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = "/tmp/.X11-unix/X" + number;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool WaitForChild(pid_t pid, int ms, int* status) {
  if (pid <= 0) return true;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      if (status) *status = st;
      return true;
    }
    if (r < 0 && errno != EINTR) return true;  // not ours (or reaped already)
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int StopChild(pid_t pid, int graceMs, int signal) {
  if (pid <= 0) return -1;
  int status = 0;
  kill(pid, signal);
  if (WaitForChild(pid, graceMs, &status)) return status;
  // It took the request and did not go: it goes now.
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::vector<pid_t> ProcessesRunning(const std::string& exePath) {
  std::vector<pid_t> pids;
  char wanted[PATH_MAX];
  if (!realpath(exePath.c_str(), wanted)) return pids;
  DIR* d = opendir("/proc");
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    char* stop = nullptr;
    long pid = std::strtol(e->d_name, &stop, 10);
    if (pid <= 0 || *stop) continue;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strcmp(target, wanted) == 0) pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return pids;
}

int KillProgramsRunning(const std::string& exePath, int graceMs) {
  std::vector<pid_t> pids = ProcessesRunning(exePath);
  for (pid_t pid : pids) kill(pid, SIGKILL);
  const auto end = Clock::now() + std::chrono::milliseconds(graceMs);
  for (pid_t pid : pids) {
    // A child of ours is reaped; any other is looked at until it is gone.
    while (Alive(pid) && Clock::now() < end) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return static_cast<int>(pids.size());
}

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string full = dir + "/" + program;
    if (!dir.empty() && access(full.c_str(), X_OK) == 0) return full;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return {};
}

pid_t SpawnTied(const char* program, std::vector<std::string> args, int keepFd) {
  // Found before forking: the child only execs.
  const std::string full = FindOnPath(program);
  if (full.empty()) return -1;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after a fork of a threaded process.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(1);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);  // made close-on-exec for every other program
  execv(full.c_str(), argv.data());
  _exit(127);
}

bool StartPrivateDisplay(std::string* why) {
  StopPrivateDisplay();
  // A number of our own from a wide range, so that the servers of tests that
  // start at once seldom meet on one (Xvfb ends when its number is taken, and
  // another is tried).
  std::mt19937 pick(static_cast<unsigned>(getpid()) * 2654435761u ^
                    static_cast<unsigned>(Clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> numbers(1000, 59999);
  std::string tried;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string wanted = std::to_string(numbers(pick));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Fail(why, "pipe");
    // Xvfb writes the number to the descriptor once it listens; it ends at
    // once when the number is taken. Without -noreset an X server starts
    // afresh whenever its last client goes, and turns away whoever connects
    // meanwhile.
    g_xvfb = SpawnTied("Xvfb", {":" + wanted, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset"},
                       fds[1]);
    close(fds[1]);
    if (g_xvfb <= 0) {
      close(fds[0]);
      g_xvfb = -1;
      return Fail(why, "Xvfb cannot be started (is it installed?)");
    }
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      pollfd p{fds[0], POLLIN, 0};
      int ready = left > 0 ? poll(&p, 1, left) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c = 0;
      ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number == wanted && DisplayAnswers(number)) {
      setenv("DISPLAY", (":" + number).c_str(), 1);
      return true;
    }
    StopPrivateDisplay();
    tried += " :" + wanted;
  }
  return Fail(why, "no Xvfb took a display (tried" + tried + ")");
}

void StopPrivateDisplay() {
  if (g_xvfb > 0) StopChild(g_xvfb);
  g_xvfb = -1;
}

}  // namespace kdwtest
