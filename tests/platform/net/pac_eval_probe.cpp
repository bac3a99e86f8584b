// The tests' copy of kdw-pac-eval (built with KDW_PAC_EVAL_PROBE) answers
// "probe:NAME:FOLDER" with one line "=NAME OUTCOME": the call NAME tried from
// inside the evaluation, after the filter is in place, on files in FOLDER.
// OUTCOME is "ok" or the errno's name. The calls use the system-call numbers
// themselves where the C library would pick another one.
#include <fcntl.h>
#include <linux/sched.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// A new process must not outlive the probe: it ends at once.
long Forked(long rc) {
  // In the child (result 0) the new process exits with status 0 at once, so only the probe's own
  // process goes on to print. In the parent the child is reaped. A negative result skips waitpid,
  // so the refused call's errno is what Probe reports.
  if (rc == 0) _exit(0);
  if (rc > 0) waitpid(static_cast<pid_t>(rc), nullptr, 0);
  return rc;
}

// vfork's child borrows the caller's stack: it ends inside the same few
// instructions, touching no memory.
long RawVfork() {
  // rc is tied to rax both ways: the "0" input loads the vfork number into rax, and the kernel's
  // return comes back in the same register. rcx and r11 are listed because syscall overwrites
  // them, and rdi because the child sets it for exit.
  long rc;
  asm volatile(
      "syscall\n\t"
      "test %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "mov $60, %%eax\n\t"  // exit(0)
      "xor %%edi, %%edi\n\t"
      "syscall\n\t"
      "1:"
      : "=a"(rc)
      : "0"(static_cast<long>(SYS_vfork))
      : "rcx", "r11", "rdi", "memory");
  // The raw kernel returns -errno in the range -4095..-1. This turns it into the C library's -1
  // plus errno, so Probe's check treats it like syscall(). For example, rc = -1 sets errno to 1
  // and returns -1.
  if (rc < 0 && rc > -4096) {
    errno = static_cast<int>(-rc);
    return -1;
  }
  return rc;
}

// Closes any descriptor a probe opened so none leak. It returns the original result, so a
// successful open still counts as "ok" and a failure keeps its errno.
long CloseAfter(long fd) {
  if (fd >= 0) close(static_cast<int>(fd));
  return fd;
}

}  // namespace

// Returns false for an argument that does not start with "probe:", leaving it to the caller.
// Otherwise it prints exactly one result line and returns true.
bool Probe(const char* arg) {
  std::string a = arg;
  if (a.rfind("probe:", 0) != 0) return false;
  // The second colon is searched for after the 6-character prefix. "probe:open-read:/tmp/x" gives
  // name "open-read" and folder "/tmp/x". Without a second colon the whole rest is the name and
  // the folder is "/nonexistent".
  size_t colon = a.find(':', 6);
  std::string name = a.substr(6, colon == std::string::npos ? std::string::npos : colon - 6);
  std::string dir = colon == std::string::npos ? "/nonexistent" : a.substr(colon + 1);
  const std::string kept = dir + "/kept";  // made by the test, with content
  const std::string fresh = dir + "/fresh";
  // These are the arguments and the empty environment for both exec probes.
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  char* const envp[] = {nullptr};

  // Each lambda returns the call's raw result: non-negative on success, negative with errno set on
  // failure. The [&] captures refer to locals that outlive the single call made below.
  const std::map<std::string, std::function<long()>> calls = {
      {"execve", [&] { return syscall(SYS_execve, "/bin/true", argv, envp); }},
      {"execveat", [&] { return syscall(SYS_execveat, AT_FDCWD, "/bin/true", argv, envp, 0); }},
      {"fork", [] { return Forked(syscall(SYS_fork)); }},
      {"vfork", [] { return Forked(RawVfork()); }},
      {"clone", [] { return Forked(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }},
      {"clone3",
       [] {
         // Zeroed, the arguments ask for no flags, stack or thread-id pointers. Only exit_signal
         // is set, to SIGCHLD, so the child behaves like a forked one that waitpid in Forked can
         // reap. The size tells the kernel which layout is passed.
         clone_args ca{};
         ca.exit_signal = SIGCHLD;
         return Forked(syscall(SYS_clone3, &ca, sizeof ca));
       }},
      {"thread",
       [] {
         pthread_t t;
         // pthread_create reports failure through its return value, not errno. The value is moved
         // into errno so the common outcome check below can name it.
         int rc = pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
         if (rc != 0) {
           errno = rc;
           return -1L;
         }
         pthread_join(t, nullptr);
         return 0L;
       }},
      {"open-write", [&] { return CloseAfter(syscall(SYS_open, fresh.c_str(), O_WRONLY | O_CREAT, 0600)); }},
      {"open-append", [&] { return CloseAfter(syscall(SYS_open, kept.c_str(), O_WRONLY | O_APPEND)); }},
      {"openat-rdwr", [&] { return CloseAfter(syscall(SYS_openat, AT_FDCWD, kept.c_str(), O_RDWR)); }},
      {"openat-trunc", [&] { return CloseAfter(syscall(SYS_openat, AT_FDCWD, kept.c_str(), O_RDONLY | O_TRUNC)); }},
      {"openat-create", [&] { return CloseAfter(syscall(SYS_openat, AT_FDCWD, fresh.c_str(), O_RDONLY | O_CREAT, 0600)); }},
      {"open-read", [&] { return CloseAfter(syscall(SYS_openat, AT_FDCWD, kept.c_str(), O_RDONLY)); }},
      {"creat", [&] { return CloseAfter(syscall(SYS_creat, fresh.c_str(), 0600)); }},
      {"truncate", [&] { return syscall(SYS_truncate, kept.c_str(), 0); }},
      {"rename", [&] { return syscall(SYS_rename, kept.c_str(), fresh.c_str()); }},
      {"unlink", [&] { return syscall(SYS_unlink, kept.c_str()); }},
      {"mkdir", [&] { return syscall(SYS_mkdir, fresh.c_str(), 0700); }},
      {"symlink", [&] { return syscall(SYS_symlink, kept.c_str(), fresh.c_str()); }},
      {"link", [&] { return syscall(SYS_link, kept.c_str(), fresh.c_str()); }},
      {"chmod", [&] { return syscall(SYS_chmod, kept.c_str(), 0777); }},
      {"socket-tcp", [] { return CloseAfter(socket(AF_INET, SOCK_STREAM, 0)); }},
      {"socket-tcp6", [] { return CloseAfter(socket(AF_INET6, SOCK_STREAM, 0)); }},
      {"socket-unix", [] { return CloseAfter(socket(AF_UNIX, SOCK_STREAM, 0)); }},
      {"socket-netlink", [] { return CloseAfter(socket(AF_NETLINK, SOCK_RAW, 0)); }},
      {"socket-packet", [] { return CloseAfter(socket(AF_PACKET, SOCK_RAW, 0)); }},
      {"socketpair",
       [] {
         int sv[2];
         // Both ends are closed only when the pair was made; on failure rc is -1 with errno from
         // socketpair.
         long rc = socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
         if (rc == 0) close(sv[0]), close(sv[1]);
         return rc;
       }},
      {"socket-udp", [] { return CloseAfter(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }},
      {"bind",
       [] {
         // If the socket itself fails, socket's errno becomes the outcome.
         int s = socket(AF_INET, SOCK_DGRAM, 0);
         if (s < 0) return -1L;
         sockaddr_in any{};
         any.sin_family = AF_INET;
         long rc = bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any);
         // errno is saved around close so a close cannot replace bind's error.
         int e = errno;
         close(s);
         errno = e;
         return rc;
       }},
      {"kill-parent", [] { return static_cast<long>(kill(getppid(), 0)); }},
      {"kill-self", [] { return static_cast<long>(kill(getpid(), 0)); }},
      {"ptrace", [] { return ptrace(PTRACE_PEEKDATA, getppid(), nullptr, nullptr); }},
      {"setrlimit",
       [] {
         rlimit r{RLIM_INFINITY, RLIM_INFINITY};
         return static_cast<long>(setrlimit(RLIMIT_CPU, &r));
       }},
      {"ioctl", [] { return static_cast<long>(ioctl(0, FIOCLEX)); }},
      {"ioctl-fionread",
       [] {
         int n = 0;
         return static_cast<long>(ioctl(0, FIONREAD, &n));
       }},
      {"unshare", [] { return static_cast<long>(unshare(CLONE_NEWUSER)); }},
  };
  // A name missing from the table still gets a line, with outcome "unknown".
  std::string outcome = "unknown";
  if (auto it = calls.find(name); it != calls.end()) {
    // errno is cleared first so the ptrace rule below can tell a negative word from an error.
    errno = 0;
    long rc = it->second();
    // If strerrorname_np has no name for the number (a null result), the number itself is printed.
    if (rc >= 0 || (name == "ptrace" && errno == 0)) outcome = "ok";
    else outcome = strerrorname_np(errno) ? strerrorname_np(errno) : std::to_string(errno);
  }
  // The line has the form "=NAME OUTCOME", e.g. "=unlink EPERM".
  std::printf("=%s %s\n", name.c_str(), outcome.c_str());
  std::fflush(stdout);  // before a program that did start replaces this one
  return true;
}
