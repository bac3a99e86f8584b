// Shared by the message and named-object tests: a private root and runtime
// folder per test, and the helper program as a second process.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/time.h"
#include "tests/support/built_file.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace kdwtest {

// KDW_ROOT and XDG_RUNTIME_DIR in a fresh folder, so that named objects, window
// lists and registered messages of one test never meet another's.
class IsolatedRuntime : public ::testing::Test {
 protected:
  IsolatedRuntime()
      : made_(mkdir((dir_ / "run").c_str(), 0700) == 0),
        root_("KDW_ROOT", dir_ / "root"),
        xdg_("XDG_RUNTIME_DIR", dir_ / "run") {}
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  bool made_;
  EnvScope root_;
  EnvScope xdg_;
};

// Starts the helper with the given arguments (the environment is ours).
inline pid_t StartHelper(const std::vector<std::string>& args) {
  std::vector<std::string> all{kdwtest::BuiltFile(KDW_MESSAGES_HELPER)};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kdwtest::BuiltFile(KDW_MESSAGES_HELPER), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The helper's exit code; -1 when it had to be killed after timeoutMs.
inline int WaitHelper(pid_t pid, int timeoutMs = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A thread that moves the test clock on by stepMs every 2 ms of real time, for
// as long as the object lives: for waits that must end at their limit.
class ClockMover {
 public:
  explicit ClockMover(DWORD stepMs)
      : thread_([this, stepMs] {
          while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            win::testclock::Advance(stepMs);
          }
        }) {}
  ~ClockMover() {
    done_ = true;
    thread_.join();
  }
  ClockMover(const ClockMover&) = delete;
  ClockMover& operator=(const ClockMover&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Waits (real time) until the file exists; its content then.
inline std::string AwaitFile(const std::string& path, int timeoutMs = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ReadFileBytes(path);
}

}  // namespace kdwtest
