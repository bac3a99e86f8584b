/*
 * Keeps one NOTIFYICONDATAA and drives the shell's tray icon through it. The constructor and
 * SetIcon(UINT) load the tip from the string resource of the icon's id. SetIcon(HICON) chooses
 * add, modify or delete from whether an icon is remembered. OnTrayNotification answers the
 * notification window's mouse messages with the menu of that same id.
 */
#include "app/tray_icon.h"

#include <cstring>

#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"
#include "platform/win/codepage.h"

namespace {

// The longest prefix of at most max bytes that does not split a two-byte character.
size_t CharBoundary(const char* text, size_t max) {
  size_t i = 0;
  while (text[i] != '\0') {
    // A lead byte just before the terminator counts as one byte, so the scan stops at the end. For
    // max 5 with "ab" followed by two two-byte characters: i goes 0, 1, 2, 4, then 4+2 > 5 stops
    // it at 4.
    size_t step = win::IsLeadByte(text[i]) && text[i + 1] != '\0' ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return i;
}

}  // namespace

CTrayIcon::CTrayIcon(UINT id) {
  m_nid.cbSize = sizeof m_nid;
  m_nid.uID = id;
  // The buffer is longer than szTip, so SetTip rather than LoadStringA decides where a long tip is
  // cut.
  char tip[sizeof m_nid.szTip + 2] = {};
  LoadStringA(AfxGetResourceHandle(), id, tip, sizeof tip);
  SetTip(tip);
}

CTrayIcon::~CTrayIcon() { SetIcon(0u); }

void CTrayIcon::SetTip(const char* tip) {
  size_t n = CharBoundary(tip, sizeof m_nid.szTip - 1);
  std::memcpy(m_nid.szTip, tip, n);
  m_nid.szTip[n] = '\0';
}

void CTrayIcon::SetNotificationWnd(CWnd* window, UINT message) {
  m_nid.hWnd = window ? window->m_hWnd : nullptr;
  m_nid.uCallbackMessage = message;
}

BOOL CTrayIcon::SetIcon(HICON icon, const char* tip) {
  DWORD operation = NIM_ADD;
  if (icon) {
    // Modify only when an icon is remembered; a failed call below forgets it, so the next call
    // adds.
    operation = m_nid.hIcon ? NIM_MODIFY : NIM_ADD;
    m_nid.hIcon = icon;
    m_nid.uFlags = NIF_ICON;
  } else {
    if (!m_nid.hIcon) return TRUE;
    operation = NIM_DELETE;
    m_nid.uFlags = 0;
  }
  if (tip) SetTip(tip);
  // Flags are rebuilt on every call, so the tip and callback go with each add, modify or delete.
  if (m_nid.szTip[0]) m_nid.uFlags |= NIF_TIP;
  if (m_nid.uCallbackMessage && m_nid.hWnd) m_nid.uFlags |= NIF_MESSAGE;
  BOOL ok = Shell_NotifyIconA(operation, &m_nid);
  if (operation == NIM_DELETE || !ok) m_nid.hIcon = nullptr;
  return ok;
}

BOOL CTrayIcon::SetIcon(UINT id) {
  if (id == 0) return SetIcon(static_cast<HICON>(nullptr), nullptr);
  // Removing first means the resource's icon is added, never modified.
  SetIcon(static_cast<HICON>(nullptr), nullptr);
  char tip[sizeof m_nid.szTip + 2] = {};
  LoadStringA(AfxGetResourceHandle(), id, tip, sizeof tip);
  SetTip(tip);
  HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
  if (!icon) return FALSE;
  return SetIcon(icon, nullptr);
}

LRESULT CTrayIcon::OnTrayNotification(WPARAM id, LPARAM mouse) {
  if (id != m_nid.uID) return 0;
  const UINT message = static_cast<UINT>(mouse);
  if (message != WM_RBUTTONUP && message != WM_LBUTTONDBLCLK) return 0;
  CMenu menu;
  if (!menu.LoadMenu(m_nid.uID)) return 0;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return 0;
  CWnd* target = CWnd::FromHandle(m_nid.hWnd);
  if (message == WM_RBUTTONUP) {
    popup->SetDefaultItem(0, TRUE);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Brings a shown window up so the menu closes on a click elsewhere; a
    // hidden one stays in the tray.
    if (target && target->IsWindowVisible()) target->SetForegroundWindow();
    if (target) popup->TrackPopupMenu(TPM_LEFTBUTTON, cursor.x, cursor.y, target);
  } else if (target) {
    // A double-click sends the first item's command as if it were chosen from the menu.
    target->SendMessage(WM_COMMAND, popup->GetMenuItemID(0), 0);
  }
  return 1;
}
