// The second process of the message and named-object tests. Each mode does one
// thing the test checks from the other side; results go to files the test names.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/message_loop.h"
#include "platform/win/synch.h"
#include "platform/win/window.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::rename(tmp.c_str(), path.c_str());
}

void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << "\n";
}

bool WaitForFile(const std::string& path, int ms) {
  for (int i = 0; i < ms; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(1000);
  }
  return false;
}

std::string g_log;
UINT g_registered = 0;

LRESULT LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_registered || message == WM_APP + 5) {
    AppendLine(g_log, std::to_string(message == g_registered ? 0 : 5) + " " + std::to_string(wParam) + " " +
                          std::to_string(lParam));
    return 7;
  }
  if (message == WM_APP + 1) {
    DestroyWindow(hwnd);
    PostQuitMessage(3);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  // Never outlive a test that ends early.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string mode = argv[1];

  // register OUT NAME...: the ids of the names, one per line.
  if (mode == "register" && argc >= 4) {
    std::string text;
    for (int i = 3; i < argc; ++i) text += std::to_string(RegisterWindowMessageA(argv[i])) + "\n";
    WriteFile(argv[2], text);
    return 0;
  }

  // mutex GO OUT NAME: at the signal, create the mutex; the winner stays until killed.
  if (mode == "mutex" && argc == 5) {
    if (!WaitForFile(argv[2], 20000)) return 2;
    HANDLE h = CreateMutexA(nullptr, FALSE, argv[4]);
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!h) return 3;
    WriteFile(argv[3], existed ? "existed" : "won");
    if (existed) return 0;
    for (;;) pause();
  }

  // setevent NAME DELAY: open the existing event and set it after DELAY ms.
  if (mode == "setevent" && argc == 4) {
    HANDLE h = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[2]);
    if (!h) return 2;
    usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000);
    return SetEvent(h) ? 0 : 3;
  }

  // window CLASS TITLE MSGNAME LOG: a target that logs the registered message
  // and WM_APP+5, answers them with 7 and ends at WM_APP+1 (exit code 3).
  if (mode == "window" && argc == 6) {
    g_registered = RegisterWindowMessageA(argv[4]);
    g_log = argv[5];
    HWND h = CreateWindowTargetA(argv[2], argv[3], LoggingProc, nullptr);
    if (!h) return 2;
    return win::RunMessageLoop();
  }

  // post CLASS MSGNAME W L: find a window of that class and post the registered message.
  if (mode == "post" && argc == 6) {
    HWND h = nullptr;
    for (int i = 0; i < 5000 && !h; ++i) {
      h = FindWindowA(argv[2], nullptr);
      if (!h) usleep(1000);
    }
    if (!h) return 2;
    UINT msg = RegisterWindowMessageA(argv[3]);
    return PostMessageA(h, msg, std::strtoull(argv[4], nullptr, 10), std::strtoll(argv[5], nullptr, 10)) ? 0 : 3;
  }

  // args OUT FD ARG...: what the started program got: its arguments, the show
  // command, whether descriptor FD came along and whether it leads a session.
  if (mode == "args" && argc >= 4) {
    std::string text;
    for (int i = 4; i < argc; ++i) text += std::string("arg:") + argv[i] + "\n";
    const char* show = std::getenv("KDW_SHOW_COMMAND");
    text += std::string("show:") + (show ? show : "none") + "\n";
    text += std::string("fd:") + (fcntl(std::atoi(argv[3]), F_GETFD) == -1 ? "closed" : "open") + "\n";
    text += std::string("session:") + (getsid(0) == getpid() ? "own" : "inherited") + "\n";
    WriteFile(argv[2], text);
    return 0;
  }

  return 64;
}
