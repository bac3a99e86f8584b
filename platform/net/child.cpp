/*
 * Locates helper programs beside the loaded library and runs them as children under a wall-clock
 * limit. RunChild spawns the program with one end of a socket pair as both standard input and
 * standard output. It then polls the other end, interleaving writes of the input with reads of the
 * output until the child closes its end or the deadline passes. Finally it reaps the child,
 * killing it if it outlasts the deadline, and reports whether it started, timed out or exited and
 * with what code.
 */
#include "platform/net/child.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace net::detail {
namespace {

// Closes its descriptor on destruction, so every early return in RunChild releases both socket
// ends.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::string HelperPath(const std::string& name) {
  Dl_info info{};
  // dladdr on this function's own address names the shared object that contains it, so helpers are
  // found relative to this library rather than the current directory.
  if (dladdr(reinterpret_cast<void*>(&HelperPath), &info) == 0 || !info.dli_fname) return {};
  std::string self = info.dli_fname;
  size_t slash = self.rfind('/');
  if (slash == std::string::npos) return {};
  return self.substr(0, slash + 1) + name;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                     long wallMs, size_t maxOutput) {
  ChildResult result;
  int pair[2];
  // A socket rather than pipes: writes to a child that died take MSG_NOSIGNAL.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return result;
  Fd ours(pair[0]);
  Fd theirs(pair[1]);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // The child reads and writes through the same socket end; the parent's shutdown of its write
  // side is what the child sees as end of input.
  posix_spawn_file_actions_adddup2(&fa, theirs.get(), 0);
  posix_spawn_file_actions_adddup2(&fa, theirs.get(), 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Closes every inherited descriptor from 3 up in the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask and default dispositions for all signals keep the child from inheriting blocked
  // or ignored signals from this process.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent's copy of the child's end must be closed, or reads would never see end of file when
  // the child closes its end.
  theirs.Reset();
  if (rc != 0) return result;
  result.started = true;

  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(wallMs);
  size_t sent = 0;
  bool writing = true;
  // With no input, end of input is signalled at once and only reads are polled.
  if (input.empty()) {
    shutdown(ours.get(), SHUT_WR);
    writing = false;
  }
  char buffer[4096];
  for (;;) {
    long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd p{ours.get(), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    // Each wait is capped at one second and the time left is recomputed on every pass, so the
    // deadline is checked at least once a second.
    int r = poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
    if (r < 0 && errno != EINTR) break;
    // A timeout or an interrupted poll just loops to recompute the time left.
    if (r <= 0) continue;
    if (writing && (p.revents & POLLOUT)) {
      ssize_t n = send(ours.get(), input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) writing = false;  // the child stopped reading
      // End of input is signalled once all input is sent or the child stopped taking it.
      if (sent == input.size() || !writing) {
        shutdown(ours.get(), SHUT_WR);
        writing = false;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(ours.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) break;  // the child closed its end: it has ended or is ending
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        break;
      }
      size_t keep = static_cast<size_t>(n);
      // Output beyond maxOutput is read and discarded so the child never blocks on a full socket;
      // with maxOutput 10, 8 bytes held and 5 received, 2 are kept.
      if (result.output.size() + keep > maxOutput) keep = maxOutput - result.output.size();
      result.output.append(buffer, keep);
    }
  }
  if (result.timedOut) kill(pid, SIGKILL);
  int status = 0;
  // The child has closed its output; give it until the deadline to exit, then kill it.
  for (;;) {
    // After SIGKILL the wait blocks; otherwise it polls without blocking so the deadline can still
    // be enforced.
    pid_t w = waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
    if (w == pid) break;
    // On a wait error, exited stays false and exitCode stays -1.
    if (w < 0 && errno != EINTR) return result;
    if (w == 0) {
      if (Clock::now() >= deadline) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        continue;
      }
      usleep(2000);  // the child is past its output; its exit is a matter of moments
    }
  }
  // A child ended by a signal, including the kill here, leaves exited false.
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace net::detail
