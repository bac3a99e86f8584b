/*
 * Starts native programs for CreateProcessA, WinExec and ShellExecuteA. A command line is split
 * into arguments by quote, escape and lead-byte rules, and the program and its arguments are
 * converted from CP932 to on-disk UTF-8. SpawnNative checks the program and starts it with
 * posix_spawn in a new session, with the standard streams on /dev/null. A detached thread per
 * child waits for it, records its exit code under SyncLock, then calls SyncChanged so waiters on
 * the process handle wake. The requested show command reaches the child through an environment
 * variable that GetStartupInfoA reads back.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "platform/win/path.h"
#include "platform/win/synch.h"
#include "platform/win/thread.h"
#include "platform/win/waitable.h"
#include "platform/win/window.h"

extern char** environ;

using namespace win::detail;

namespace {

// This variable is stripped from the environment a child inherits and set again only when a show
// command is given.
constexpr char kShowVariable[] = "KDW_SHOW_COMMAND";

// Reap writes the exit state and GetExitCodeProcess reads it, both under SyncLock. A wait on the
// handle is satisfied once finished is set.
class ProcessObject : public Waitable {
 public:
  pid_t pid = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD TryWait() override { return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
};

struct Argument {
  std::string text;
  // Set when any part of the argument was inside quotes. ProgramAndArguments never joins such an
  // argument into a program path.
  bool quoted = false;
};

// For example, the line `"a b" c\"d` splits into "a b" (quoted) and c"d. An empty pair of quotes
// still yields an empty quoted argument.
std::vector<Argument> Split(const char* commandLine) {
  std::vector<Argument> out;
  if (!commandLine) return out;
  std::string s(commandLine);
  size_t i = 0, n = s.size();
  for (;;) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= n) return out;
    Argument a;
    bool inQuotes = false;
    while (i < n) {
      char c = s[i];
      // A two-byte character is copied whole, so a trail byte 0x5C is not taken for a backslash.
      if (win::IsLeadByte(c) && i + 1 < n) {
        a.text += s.substr(i, 2);
        i += 2;
      } else if (c == '\\' && i + 1 < n && s[i + 1] == '"') {
        a.text += '"';
        i += 2;
      } else if (c == '"') {
        inQuotes = !inQuotes;
        a.quoted = true;
        ++i;
      } else if ((c == ' ' || c == '\t') && !inQuotes) {
        break;
      } else {
        a.text += c;
        ++i;
      }
    }
    out.push_back(std::move(a));
  }
}

bool IsRegularFile(const std::string& nativePath) {
  struct stat st;
  return stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program and its argument vector from a split command line. An unquoted
// program path with blanks in it takes as many following arguments as it needs
// to name an existing file, fewest first.
std::vector<std::string> ProgramAndArguments(const std::vector<Argument>& args) {
  std::vector<std::string> argv;
  size_t used = 1;
  std::string program = args[0].text;
  // For example, with the words C:\Program, Files\app.exe and -x, the first word is not a file.
  // "C:\Program Files\app.exe" is a file, so it becomes the program, used becomes 2, and argv is
  // that path plus -x. If no join names a file, the first word stays the program.
  if (!args[0].quoted && !IsRegularFile(win::ToNativePath(program))) {
    std::string candidate = program;
    // Joining stops at the first quoted argument.
    for (size_t k = 1; k < args.size() && !args[k].quoted; ++k) {
      candidate += " " + args[k].text;
      if (IsRegularFile(win::ToNativePath(candidate))) {
        program = candidate;
        used = k + 1;
        break;
      }
    }
  }
  argv.push_back(program);
  for (size_t k = used; k < args.size(); ++k) argv.push_back(args[k].text);
  return argv;
}

// Arguments that begin with "/" are paths; the rest is text.
std::vector<std::string> NativeArguments(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  // Only arguments starting with "/" get path conversion, with separators and decomposed twins.
  // The others change encoding only, so "C:\x" stays text.
  for (auto& a : argv) out.push_back(!a.empty() && a[0] == '/' ? win::ToNativePath(a) : win::Cp932ToUtf8(a));
  return out;
}

bool FolderExists(const std::string& nativePath) {
  struct stat st;
  return stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& nativePath) {
  size_t slash = nativePath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : nativePath.substr(0, slash);
}

// Why a path that should exist does not, as the platform tells it.
DWORD MissingError(const std::string& nativePath) {
  // If the parent folder exists, only the file is missing; otherwise a folder on the way is
  // missing.
  return FolderExists(ParentOf(nativePath)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD SpawnError(int err) {
  switch (err) {
    case ENOEXEC: return ERROR_BAD_FORMAT;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case E2BIG: return ERROR_INVALID_PARAMETER;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return win::ErrorFromErrno(err);
  }
}

// Runs on its own thread and blocks until the child ends. A death by signal becomes 128 plus the
// signal number, for example 15 gives 143. If waitpid fails, the code stays 0.
void Reap(const std::shared_ptr<ProcessObject>& p) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(p->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  DWORD code = 0;
  if (r == p->pid) {
    if (WIFEXITED(status)) code = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) code = 128 + static_cast<DWORD>(WTERMSIG(status));
  }
  {
    // finished and exitCode change together under the same lock the readers take.
    std::lock_guard<std::mutex> g(SyncLock());
    p->exitCode = code;
    p->finished = true;
  }
  // Called after the lock is released, to wake any waiter on the process handle.
  SyncChanged();
}

// Starts a native program detached. showCommand < 0: none asked for.
bool SpawnNative(const std::string& program, const std::vector<std::string>& argv, const std::string* cwd,
                 int showCommand, std::shared_ptr<ProcessObject>* started) {
  // Never a search: a program without a full path is not found.
  if (program.empty() || program[0] != '/') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  struct stat st;
  // A missing program is reported by whether its folder exists. Other stat failures go through
  // SpawnError.
  if (stat(program.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? MissingError(program) : SpawnError(errno));
    return false;
  }
  // A directory or a file the caller cannot execute gives ERROR_ACCESS_DENIED.
  if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (cwd && !FolderExists(*cwd)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }

  std::vector<char*> args;
  // posix_spawn takes char* arrays. The strings in argv and envStrings outlive the call.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The show command is for this child only, never for its own children.
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kShowVariable, sizeof kShowVariable - 1) != 0 || (*e)[sizeof kShowVariable - 1] != '=')
      envStrings.emplace_back(*e);
  // With no show command the child gets no variable, even if this process had one.
  if (showCommand >= 0) envStrings.push_back(std::string(kShowVariable) + "=" + std::to_string(showCommand));
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // Detached: no console, nothing of ours inherited.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Every descriptor from 3 up is closed in the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (cwd) posix_spawn_file_actions_addchdir_np(&fa, cwd->c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // SIGKILL and SIGSTOP cannot be caught, so they are left out of the default set. Every other
  // signal is reset to default, and the empty mask leaves none blocked.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // SETSID starts the child in a new session, with no controlling terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int err = posix_spawn(&pid, program.c_str(), &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    SetLastError(SpawnError(err));
    return false;
  }
  // The process object exists only for a child that actually started.
  auto p = std::make_shared<ProcessObject>();
  p->pid = pid;
  try {
    std::thread(Reap, p).detach();
  } catch (...) {
    // Without a reaper the child is still running; it just cannot be waited for.
  }
  // With started null the caller gets nothing to wait on, while the reaper thread still holds p.
  if (started) *started = p;
  return true;
}

// When applicationName is given it is the program as written, and the whole split command line,
// including its first word, becomes argv. With an empty command line argv is just the program.
bool StartFromCommandLine(const char* applicationName, const char* commandLine, const char* currentDirectory,
                          int showCommand, PROCESS_INFORMATION* pi) {
  std::vector<Argument> split = Split(commandLine);
  std::vector<std::string> argv;
  std::string program;
  if (applicationName) {
    program = applicationName;
    for (auto& a : split) argv.push_back(a.text);
    if (argv.empty()) argv.push_back(program);
  } else {
    if (split.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    argv = ProgramAndArguments(split);
    program = argv[0];
  }
  std::string cwd;
  if (currentDirectory) cwd = win::ToNativePath(currentDirectory);
  std::shared_ptr<ProcessObject> p;
  if (!SpawnNative(win::ToNativePath(program), NativeArguments(argv), currentDirectory ? &cwd : nullptr,
                   showCommand, &p))
    return false;
  if (pi) {
    // Both handles name the same object, so hThread waits and reports like hProcess and the thread
    // id is the pid. Each handle is closed separately.
    pi->hProcess = win::RegisterHandle(p);
    pi->hThread = win::RegisterHandle(p);
    pi->dwProcessId = static_cast<DWORD>(p->pid);
    pi->dwThreadId = static_cast<DWORD>(p->pid);
  }
  return true;
}

bool IsAddress(const char* s) {
  // A scheme of two letters or more, so that "C:\..." stays a path.
  size_t i = 0;
  if (!((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  while (s[i] && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  return i >= 2 && s[i] == ':';
}

// Searches PATH for an executable xdg-open. An unset PATH uses a fixed list, and empty or relative
// entries are skipped.
std::string FindOpener() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Only absolute folders: the current folder is never searched.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/xdg-open";
      if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The strings are equal only if both end at the same place.
  return *a == *b;
}

// The numeric result is returned disguised as an HINSTANCE.
HINSTANCE ShellResult(int code) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code)); }

}  // namespace

namespace win {
std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> out;
  for (auto& a : Split(commandLine)) out.push_back(a.text);
  return out;
}
}  // namespace win

BOOL CreateProcessA(const char* applicationName, char* commandLine, void*, void*, BOOL, DWORD, void* environment,
                    const char* currentDirectory, STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInfo) {
  if (environment != nullptr || (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int show = -1;
  // The show command is taken only when STARTF_USESHOWWINDOW is set; otherwise -1 means none.
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESHOWWINDOW)) show = startupInfo->wShowWindow;
  return StartFromCommandLine(applicationName, commandLine, currentDirectory, show, processInfo) ? TRUE : FALSE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  auto p = win::LookupHandleAs<ProcessObject>(process);
  if (!p || !exitCode) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Same lock Reap writes under, so finished and exitCode are read as a pair.
  std::lock_guard<std::mutex> g(SyncLock());
  *exitCode = p->finished ? p->exitCode : STILL_ACTIVE;
  return TRUE;
}

void GetStartupInfoA(STARTUPINFOA* si) {
  if (!si) return;
  std::memset(si, 0, sizeof *si);
  si->cb = sizeof *si;
  if (const char* v = std::getenv(kShowVariable); v && *v) {
    char* end = nullptr;
    long cmd = std::strtol(v, &end, 10);
    // Only a whole decimal number from 0 to 11 is accepted; anything else leaves dwFlags 0.
    if (*end == '\0' && cmd >= 0 && cmd <= 11) {
      si->dwFlags = STARTF_USESHOWWINDOW;
      si->wShowWindow = static_cast<WORD>(cmd);
    }
  }
}

UINT WinExec(const char* commandLine, UINT showCommand) {
  // Returns 33 on success. Failure codes below 32 are returned as they are, out of memory gives 0,
  // and anything else gives ERROR_ACCESS_DENIED.
  if (StartFromCommandLine(nullptr, commandLine, nullptr, static_cast<int>(showCommand), nullptr)) return 33;
  DWORD e = GetLastError();
  if (e == ERROR_NOT_ENOUGH_MEMORY) return 0;
  return e < 32 ? e : ERROR_ACCESS_DENIED;
}

HINSTANCE ShellExecuteA(HWND, const char* operation, const char* file, const char* parameters, const char*,
                        int) {
  // Only the open verb, or no verb, without parameters is served; anything else gives
  // SE_ERR_NOASSOC.
  if ((operation && *operation && !SameNoCase(operation, "open")) || (parameters && *parameters))
    return ShellResult(SE_ERR_NOASSOC);
  if (!file || !*file) return ShellResult(SE_ERR_FNF);
  std::string target;
  // An address changes encoding only and is not checked on disk.
  if (IsAddress(file)) {
    target = win::Cp932ToUtf8(file);
  } else {
    target = win::ToNativePath(file);
    // Absolute, so that a document name can never pass for an option.
    if (target[0] != '/') {
      char cwd[4096];
      if (!getcwd(cwd, sizeof cwd)) return ShellResult(SE_ERR_OOM);
      target = std::string(cwd) + "/" + target;
    }
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
      return ShellResult(MissingError(target) == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_PNF);
  }
  std::string opener = FindOpener();
  if (opener.empty()) return ShellResult(SE_ERR_NOASSOC);
  // The opener gets no show command, and its streams go to /dev/null like every spawned child.
  if (!SpawnNative(opener, {opener, target}, nullptr, -1, nullptr)) {
    DWORD e = GetLastError();
    if (e == ERROR_NOT_ENOUGH_MEMORY) return ShellResult(SE_ERR_OOM);
    if (e == ERROR_ACCESS_DENIED) return ShellResult(SE_ERR_ACCESSDENIED);
    return ShellResult(SE_ERR_NOASSOC);
  }
  // A result above 32 means success.
  return ShellResult(42);
}
