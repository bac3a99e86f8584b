#include "platform/net/confine.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace net::detail {
namespace {

// What the script engine, the allocator, stdio and the resolver call while a
// script runs (the sanitizer runtimes of the test builds included). Anything
// else is refused with EPERM, so that a call nobody expected fails instead of
// acting.
constexpr const char* kAllowed[] = {
    // descriptors already open, and files opened for reading (see below)
    "read", "readv", "pread64", "preadv", "write", "writev", "close", "lseek", "fcntl",
    "fstat", "stat", "lstat", "newfstatat", "statx", "access", "faccessat", "faccessat2",
    "readlink", "readlinkat", "getcwd", "getdents64",
    // memory
    "brk", "mmap", "munmap", "mremap", "mprotect", "madvise", "mincore",
    // threads of this process, signals, time
    "futex", "set_robust_list", "rseq", "arch_prctl", "sched_yield", "sched_getaffinity",
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall",
    "nanosleep", "clock_nanosleep", "clock_gettime", "clock_getres", "gettimeofday", "time",
    "times", "getrusage", "getrlimit", "sysinfo", "uname", "getrandom",
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "getgroups",
    "getresuid", "getresgid", "exit", "exit_group",
    // the resolver's datagrams (the sockets themselves: see below)
    "connect", "sendto", "sendmsg", "sendmmsg", "recvfrom", "recvmsg", "recvmmsg",
    "getsockname", "getpeername", "setsockopt", "getsockopt", "poll", "ppoll", "select", "pselect6",
};

struct FilterDeleter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};

}  // namespace

bool ConfineToScriptEvaluation() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  std::unique_ptr<void, FilterDeleter> ctx(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!ctx) return false;
  scmp_filter_ctx f = ctx.get();
  // Every thread, not only this one (the thread sanitizer has one of its own).
  if (seccomp_attr_set(f, SCMP_FLTATR_CTL_TSYNC, 1) != 0) return false;

  for (const char* name : kAllowed) {
    int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR) continue;  // not a call of this architecture
    if (seccomp_rule_add(f, SCMP_ACT_ALLOW, nr, 0) != 0) return false;
  }
  const scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;  // O_TMPFILE needs a write mode too
  const pid_t self = getpid();
  bool ok =
      // Files for reading only.
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)) == 0 &&
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)) == 0 &&
      // Threads, never processes; clone3's flags cannot be read here, and on
      // ENOSYS the C library falls back to clone.
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                       SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0 &&
      seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
      // Name look-ups: UDP to the name server. No TCP, no local sockets (nscd is
      // then skipped), no netlink (only IPv6 address sorting would ask it).
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(socket), 2, SCMP_A0(SCMP_CMP_EQ, AF_INET),
                       SCMP_A1(SCMP_CMP_MASKED_EQ, 0xf, SOCK_DGRAM)) == 0 &&
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(socket), 2, SCMP_A0(SCMP_CMP_EQ, AF_INET6),
                       SCMP_A1(SCMP_CMP_MASKED_EQ, 0xf, SOCK_DGRAM)) == 0 &&
      // Signals only to itself (abort), limits only read.
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))) == 0 &&
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))) == 0 &&
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0)) == 0 &&
      // The resolver sizes an answer with FIONREAD; no other ioctl (a terminal's
      // TIOCSTI among them).
      seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, FIONREAD)) == 0;
  if (!ok) return false;
  return seccomp_load(f) == 0;
}

}  // namespace net::detail
