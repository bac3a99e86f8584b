// KDWFAX32.EXE, the stand-in fax engine. Publishes its window and sets its ready
// event, then polls the send queue and the incoming folder until it is told to
// quit: "--quit" (or "/quit", "-quit") on the command line asks the running
// engine and waits for it to go; so do its registered message
// WM_FAX32CTL_ofKD16 with wParam 1 and WM_CLOSE.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "faxapi/kdw_drv.h"
#include "neighbours/faxserver/kdwfax/engine.h"
#include "platform/win/handle.h"
#include "platform/win/message_loop.h"
#include "platform/win/synch.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace {

constexpr const char* kWindowClass = "CLS_FAX32_ofKD16";
constexpr const char* kReadyEvent = "EVT_FAX32SYNC_ofKD16";
constexpr const char* kControlMessage = "WM_FAX32CTL_ofKD16";
constexpr WPARAM kControlQuit = 1;
constexpr UINT_PTR kPollTimer = 1;

kdwfax::Engine g_engine;
UINT g_controlMessage = 0;

LRESULT EngineProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER && wp == kPollTimer) {
    g_engine.Poll(win::MonotonicMs());
    SetTimer(hwnd, kPollTimer, static_cast<UINT>(g_engine.PollMs()), nullptr);
    return 0;
  }
  if (msg == WM_CLOSE || (g_controlMessage != 0 && msg == g_controlMessage && wp == kControlQuit)) {
    KillTimer(hwnd, kPollTimer);
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

constexpr const char* kUsage =
    "usage: KDWFAX32.EXE [--quit]\n"
    "\n"
    "The stand-in fax engine: \"sends\" the jobs of the fax driver's send queue and\n"
    "turns each TIFF file dropped into $KDW_ROOT/faxserver/incoming/ into a reception\n"
    "(the file's name without its extension is the sender), until it is told to quit.\n"
    "Without arguments it starts (the manager starts it when it is missing).\n"
    "\n"
    "  --quit   stop the running engine (also /quit and -quit)\n"
    "  --help   this text\n"
    "\n"
    "Settings, section [Engine] of $KDW_ROOT/faxserver/settings/KDWENV.INI, read at\n"
    "every poll: SendDelayMs (1000), PollMs (250), FailSuffix and FailCode (numbers\n"
    "ending in FailSuffix fail with FailCode), LineName (the reception's line),\n"
    "ReceiveMs (0; above 0 a reception takes that long, stamped at its start and\n"
    "listed at its end).\n"
    "Results: $KDW_ROOT/faxserver/result/; receptions: $KDW_ROOT/faxserver/receive/;\n"
    "what the engine did: $KDW_ROOT/faxserver/engine.log.\n"
    "DequeueWhileSending in [Engine] (0): 1 takes a job out of the queue when its\n"
    "send starts rather than when its result is written.\n";

// "/name", "-name" or "--name", the name in any case.
bool IsSwitch(const char* arg, const char* name) {
  if (arg[0] != '/' && arg[0] != '-') return false;
  const char* a = arg + (arg[0] == '-' && arg[1] == '-' ? 2 : 1);
  for (; *a && *name; ++a, ++name)
    if (std::tolower(static_cast<unsigned char>(*a)) != *name) return false;
  return *a == '\0' && *name == '\0';
}

int AskToQuit() {
  HWND engine = FindWindowA(kWindowClass, nullptr);
  if (!engine) {
    std::fprintf(stderr, "KDWFAX32: no engine is running\n");
    return 0;
  }
  if (!PostMessageA(engine, g_controlMessage, kControlQuit, 0)) return 1;
  for (int i = 0; i < 100; ++i) {
    if (!IsWindow(engine)) {
      std::fprintf(stderr, "KDWFAX32: the running engine has quit\n");
      return 0;
    }
    Sleep(50);
  }
  std::fprintf(stderr, "KDWFAX32: the running engine did not quit\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool quit = false;
  for (int i = 1; i < argc; ++i) {
    if (!*argv[i]) continue;  // the manager starts the engine with an empty argument
    if (IsSwitch(argv[i], "help") || IsSwitch(argv[i], "h") || std::strcmp(argv[i], "/?") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (IsSwitch(argv[i], "quit")) {
      quit = true;
      continue;
    }
    const bool option = argv[i][0] == '-' || argv[i][0] == '/';
    std::fprintf(stderr, "KDWFAX32: %s %s (see --help)\n", option ? "unknown option" : "unexpected argument", argv[i]);
    return 2;
  }
  g_controlMessage = RegisterWindowMessageA(kControlMessage);
  if (quit) return AskToQuit();

  if (FindWindowA(kWindowClass, nullptr)) {
    std::fprintf(stderr, "KDWFAX32: an engine is running already\n");
    return 0;
  }
  if (KdwDrvAttach() != 0) {
    std::fprintf(stderr, "KDWFAX32: cannot attach to the fax driver\n");
    return 1;
  }
  HWND window = CreateWindowTargetA(kWindowClass, "KDWFAX32", EngineProc, nullptr);
  if (!window) {
    KdwDrvDetach();
    return 1;
  }
  SetTimer(window, kPollTimer, static_cast<UINT>(g_engine.PollMs()), nullptr);
  // Kept open while the engine runs, so the event lives as long as the engine.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kReadyEvent);
  if (ready) SetEvent(ready);
  int code = win::RunMessageLoop();
  if (ready) CloseHandle(ready);
  KdwDrvDetach();
  return code;
}
