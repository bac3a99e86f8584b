// KDWFAX32.EXE, the stand-in fax engine. Publishes its window and sets its ready
// event, then polls the send queue and the incoming folder until it is told to
// quit: "/quit" on the command line (asks the running engine and waits for it to
// go), or its registered message WM_FAX32CTL_ofKD16 with wParam 1, or WM_CLOSE.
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

bool IsSwitch(const char* arg, const char* name) {
  if (arg[0] != '/' && arg[0] != '-') return false;
  const char* a = arg + 1;
  for (; *a && *name; ++a, ++name)
    if (std::tolower(static_cast<unsigned char>(*a)) != *name) return false;
  return *a == '\0' && *name == '\0';
}

int AskToQuit() {
  HWND engine = FindWindowA(kWindowClass, nullptr);
  if (!engine) return 0;
  if (!PostMessageA(engine, g_controlMessage, kControlQuit, 0)) return 1;
  for (int i = 0; i < 100; ++i) {
    if (!IsWindow(engine)) return 0;
    Sleep(50);
  }
  std::fprintf(stderr, "KDWFAX32: the running engine did not quit\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  g_controlMessage = RegisterWindowMessageA(kControlMessage);
  for (int i = 1; i < argc; ++i)
    if (IsSwitch(argv[i], "quit")) return AskToQuit();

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
