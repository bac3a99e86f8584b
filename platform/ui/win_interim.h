// INTERIM stand-in for platform/win/window.h and message_loop.h, with exactly the
// names of the agreed interface; removed when those headers land.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/types.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
constexpr UINT PM_NOYIELD = 2;

// PostMessageA and SendMessageA fill time with GetTickCount at queue time. The WM_QUIT that
// PeekMessageA returns has a null hwnd, the exit code in wParam and time 0.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};

// The new handle belongs to the calling thread, whose PumpPending runs its queued messages and
// timers. GetWindowUserData returns userData.
HWND CreateWindowTargetA(const char* className, const char* title, WNDPROC proc, void* userData);
void* GetWindowUserData(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL SetWindowTextA(HWND hwnd, const char* text);
int GetWindowTextA(HWND hwnd, char* buffer, int size);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
UINT RegisterWindowMessageA(const char* name);
// The last argument is ignored: WM_TIMER reaches the window procedure with the timer id in wParam.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, void* unusedTimerProc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
BOOL PeekMessageA(MSG* msg, HWND filter, UINT min, UINT max, UINT flags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int code);
HWND FindWindowA(const char* className, const char* title);

namespace win {
// Gives a target its on-screen state. With a presenter set, ShowWindow, IsWindowVisible, IsIconic,
// EnableWindow and IsWindowEnabled defer to it; without one, the target's own flags are used.
class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;
  virtual void Show(int showCommand) = 0;
  virtual bool IsVisible() const = 0;
  virtual bool IsIconic() const = 0;
  virtual void BringToFront() = 0;
  virtual void Enable(bool enable) = 0;
  virtual bool IsEnabled() const = 0;
};
void SetWindowPresenter(HWND hwnd, WindowPresenter* presenter);

// Run on the owner thread: queued messages, cross-thread sends and timers run only here.
int PumpPending();
// Any thread may call the hook after queuing work for the thread that set it.
void SetWakeHook(std::function<void()> hook);
std::int64_t MsUntilNextTimer();
// Reports the request without clearing it; PeekMessageA with PM_REMOVE clears it.
bool QuitRequested(int* exitCode);
}  // namespace win

BOOL ShowWindow(HWND hwnd, int showCommand);
BOOL SetForegroundWindow(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
HWND GetForegroundWindow();
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL UpdateWindow(HWND hwnd);
