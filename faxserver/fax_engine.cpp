/*
 * Finds the fax engine by its window class, starts it when absent, and waits for its ready event.
 * GetFaxEngineInfo is the one lookup for the message, the executable name and the window.
 * EnsureFaxEngine uses it both to test for the window and to get the name that StartProgram
 * resolves against the program folder.
 */
#include "faxserver/fax_engine.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "faxserver/job_files.h"
#include "faxapi/kdw_env.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/synch.h"
#include "platform/win/window.h"

namespace {

// Whether exe names a folder of its own (a separator that is not a trail byte).
bool HasFolder(const char* exe) {
  // Steps over a lead byte and its trail byte together, so a CP932 trail byte equal to '\\' never
  // counts as a separator.
  for (std::size_t i = 0; exe[i] != '\0'; ++i) {
    if (win::IsLeadByte(exe[i]) && exe[i + 1] != '\0') ++i;
    else if (exe[i] == '\\' || exe[i] == '/') return true;
  }
  return false;
}

}  // namespace

std::uintptr_t GetFaxEngineInfo(int kind) {
  switch (kind) {
    case FAXENGINE_INFO_MESSAGE: {
      // Registered once and cached. RegisterWindowMessageA gives the same number for the same
      // name, so a repeated registration stores the same value.
      static std::atomic<UINT> message{0};
      UINT m = message.load();
      if (m == 0) {
        m = RegisterWindowMessageA(kFaxEngineMessageName);
        message.store(m);
      }
      return m;
    }
    case FAXENGINE_INFO_EXE:
      return reinterpret_cast<std::uintptr_t>(kFaxEngineExeName);
    case FAXENGINE_INFO_WINDOW:
      return reinterpret_cast<std::uintptr_t>(FindWindowA(kFaxEngineWindowClass, nullptr));
    default:
      return 0;
  }
}

int StartProgram(const char* exe, const char* args) {
  if (!exe || !*exe) return 0;
  std::string path = exe;
  if (!HasFolder(exe)) {
    char folder[261] = {};
    KdwEnvGetProgramFolder(folder, 260);
    if (!folder[0]) return 0;
    path = folder;
    if (!EndsWithPathSeparator(folder)) path += '\\';
    path += exe;
  }
  // The command line's first token is exe as the caller wrote it, while the resolved path is what
  // CreateProcessA actually runs.
  std::string command = exe;
  if (args) command += std::string(" ") + args;
  // CreateProcessA takes a non-const command-line buffer, so a writable, NUL-terminated copy is
  // built.
  std::vector<char> commandLine(command.begin(), command.end());
  commandLine.push_back('\0');

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWMINIMIZED;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &si, &pi))
    return 0;
  // Neither handle is kept: the process runs on unwatched, and readiness is learned only from the
  // event.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 1;
}

int EnsureFaxEngine(const char* args) {
  if (GetFaxEngineInfo(FAXENGINE_INFO_WINDOW)) return 1;
  if (GetFaxEngineInfo(FAXENGINE_INFO_WINDOW)) return 1;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kFaxEngineReadyEvent);
  if (!ready) return 0;
  // The event is manual-reset and may already exist from an earlier start; clearing it keeps a
  // stale signal from ending the wait before this engine is ready.
  ResetEvent(ready);
  int started = StartProgram(reinterpret_cast<const char*>(GetFaxEngineInfo(FAXENGINE_INFO_EXE)), args);
  if (!started) {
    // Nothing was started, so nothing can set the event: no point in waiting.
    CloseHandle(ready);
    return 0;
  }
  DWORD w = WaitForSingleObject(ready, kFaxEngineStartWaitMs);
  CloseHandle(ready);
  return w == WAIT_OBJECT_0 ? started : 0;
}
