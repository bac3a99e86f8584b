/*
 * Runs the test binary a second time as a child process and talks to it over pipes. Child spawns
 * /proc/self/exe with "--child" and a command, with one pipe feeding the child's stdin and another
 * carrying its stdout back. In the child, RunChildCommand runs that command and prints one status
 * line. For "open" it then holds the handle until its stdin reaches end-of-file. Finish closes
 * both pipe ends, which ends that wait, and then reaps the child; the destructor calls Finish.
 */
#include "tests/platform/win/files_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/profile.h"
#include "tests/support/processes.h"

extern char** environ;

namespace kdwtest {

int RunChildCommand(const std::vector<std::string>& a) {
  if (a.size() == 5 && a[0] == "open") {
    // The numbers are parsed with strtoul base 0, so "0x80000000", decimal and leading-zero octal
    // are all accepted.
    HANDLE h = CreateFileA(a[1].c_str(), static_cast<DWORD>(std::strtoul(a[2].c_str(), nullptr, 0)),
                           static_cast<DWORD>(std::strtoul(a[3].c_str(), nullptr, 0)), nullptr,
                           static_cast<DWORD>(std::strtoul(a[4].c_str(), nullptr, 0)), 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) std::printf("err %u\n", GetLastError());
    else std::printf("ok\n");
    std::fflush(stdout);
    char c;
    // This blocks until the parent closes its end, so the handle stays open while the parent tests
    // sharing against it.
    while (read(0, &c, 1) > 0) {
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return 0;
  }
  if (a.size() == 5 && a[0] == "profile") {
    int count = std::atoi(a[4].c_str());
    for (int i = 0; i < count; ++i) {
      // With prefix "k" and count 3, this writes k0=0, k1=1 and k2=2.
      std::string key = a[3] + std::to_string(i), value = std::to_string(i);
      // Exit code 2 means a failed write, and 1 means an unknown command or the wrong argument
      // count.
      if (!WritePrivateProfileStringA(a[2].c_str(), key.c_str(), value.c_str(), a[1].c_str())) return 2;
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
  }
  return 1;
}

Child::Child(const std::vector<std::string>& args) {
  int toChild[2], fromChild[2];
  // O_CLOEXEC stops the parent's ends from reaching the child; the dup2 copies on 0 and 1 lose the
  // flag and survive exec.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
  std::vector<std::string> all = {"/proc/self/exe", "--child"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Without these closes, the child would never see end-of-file on its stdin, and ReadLine would
  // never see it after the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (rc != 0) throw std::runtime_error("posix_spawn");
}

Child::~Child() { Finish(); }

std::string Child::ReadLine() {
  std::string line;
  char c;
  while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int Child::Finish() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
  if (pid_ < 0) return -1;
  // Its work ends with its input; one that does not end is killed (bounded).
  int status = 0;
  bool ended = WaitForChild(pid_, 60000, &status);
  if (!ended) StopChild(pid_, 0, SIGKILL);
  pid_ = -1;
  // A child killed or ended by a signal yields -1.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kdwtest
