// The notification-area (tray) icon. Shell_NotifyIconA adds, modifies and
// deletes icons by (window, id); mouse events on an icon are posted to its
// window as uCallbackMessage with wParam = the id and lParam = the mouse message
// (WM_RBUTTONUP, WM_LBUTTONDBLCLK ...). Where the desktop has no tray
// (wxTaskBarIcon::IsAvailable), the icons wait unseen (they show once a tray
// runs, and come back by themselves when the tray restarts), and a window that
// has one is not hidden (ShowWindow with SW_HIDE minimises it instead) so the
// program stays reachable. User-interface thread only.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/win/types.h"

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  char szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  char szInfo[256];
  UINT uTimeout;
  char szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
};
using NOTIFYICONDATA = NOTIFYICONDATAA;

// TRUE on success; FALSE for a delete or modify of an icon that is not there,
// an add of one that is, or an add without an icon.
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

namespace ui {
// Whether icons are really shown (the desktop has a tray); tests may force it.
bool TrayAvailable();
void SetTrayAvailableForTesting(int available);  // 1, 0, or -1 for the desktop's answer
// Whether the window has a tray icon at present.
bool HasTrayIcon(HWND hwnd);
}  // namespace ui
