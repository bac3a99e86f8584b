// One notification-area icon with its tip, and the tray menu of the same
// resource id: right-button-up opens the menu's first pop-up at the cursor,
// a left double-click runs its first command. The main window holds one
// (id 142) and owns its life; the icon goes when the object does.
//
// The tip is at most 127 bytes, cut at a character boundary. A failed shell
// call leaves no icon remembered, so the next SetIcon with an icon adds it
// afresh. (When the tray host restarts, the desktop docks the icon again.)
// User-interface thread only.
#pragma once

#include "platform/ui/menu.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/shell.h"

class CWnd;

class CTrayIcon : public CCmdTarget {
 public:
  // The tip from string resource id; no icon yet.
  explicit CTrayIcon(UINT id);
  // Removes the icon.
  ~CTrayIcon() override;
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // The window that hears the icon's mouse (as message) and gets the menu's commands.
  void SetNotificationWnd(CWnd* window, UINT message);
  // With an icon: adds it (or changes the one shown); a non-null tip replaces
  // the tip. Without: removes the icon shown (TRUE at once when there is none).
  // The shell's result.
  BOOL SetIcon(HICON icon, const char* tip);
  // Id 0 removes the icon; otherwise the icon and tip of resource id, added afresh.
  BOOL SetIcon(UINT id);
  // wParam the icon's id, lParam the mouse message: 1 when the menu was shown
  // or its first command sent, else 0.
  virtual LRESULT OnTrayNotification(WPARAM id, LPARAM mouse);

  bool IconShown() const { return m_nid.hIcon != nullptr; }
  const char* Tip() const { return m_nid.szTip; }
  UINT Id() const { return m_nid.uID; }

 private:
  void SetTip(const char* tip);

  NOTIFYICONDATAA m_nid{};
};
