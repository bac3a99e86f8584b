/*
 * Implements the test fixtures: scoped temporary folders and environment variables, the fixed-time
 * test clock, running a child program through pipes, and whole-file reads and writes. EnvScope
 * saves the prior value and calls tzset on set and restore, so TestClockScope's TZ override is in
 * force when the start time is converted, and it is undone only after the clock is disabled.
 */
#include "tests/support/test_support.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/win/time.h"

extern char** environ;

namespace kdwtest {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kdwtest-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, which is why the string's own buffer is passed.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

EnvScope::EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* v = std::getenv(name)) old_ = v;
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
  // tzset makes libc's local-time conversions pick up a changed TZ.
  tzset();
}

EnvScope::~EnvScope() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
  tzset();
}

TestClockScope::TestClockScope(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                               DWORD startTick)
    : tz_("TZ", std::string("Asia/Tokyo")) {
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  // tz_ is built before this body runs, so the local time is read as Tokyo time.
  win::testclock::Enable(win::LocalToEpochMs(st), startTick);
}

TestClockScope::~TestClockScope() { win::testclock::Disable(); }

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  ProgramRun r;
  std::vector<std::string> all = argv;
  std::vector<char*> args;
  for (std::string& a : all) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2], in[2];
  // A size below 2 means argv was empty, leaving only the null terminator; rc stays -1.
  if (args.size() < 2 || pipe(out) != 0) return r;
  if (pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Standard output and error share one pipe, so out holds both, interleaved.
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // The parent must drop its copy of out[1], or read below would never see end of file.
  close(out[1]);
  // The input is small: it fits in the pipe before the program reads it.
  if (spawned == 0 && !input.empty() && write(in[1], input.data(), input.size()) < 0) r.out = "(input not written)";
  // Closing the write end gives the child end of file on its standard input.
  close(in[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // rc stays -1 when spawning failed or the child was ended by a signal.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.rc = WEXITSTATUS(status);
  return r;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WaitForSettledStamp(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  auto later = [](const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  };
  timespec now{};
  // The file's ctime and mtime must both be strictly earlier than now.
  while (clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !(later(now, st.st_ctim) && later(now, st.st_mtim)))
    std::this_thread::yield();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace kdwtest
