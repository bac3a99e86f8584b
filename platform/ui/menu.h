// Menus: loaded from a menu resource (an XRC wxMenuBar or wxMenu by id) or
// built; the menu bar of a frame, pop-up menus tracked at a point. A tracked
// menu goes through the modal hook (modal.h); the chosen command is posted to
// the owner window as WM_COMMAND (or returned with TPM_RETURNCMD).
// User-interface thread only.
#pragma once

#include <memory>

#include "platform/ui/cstring.h"
#include "platform/ui/winuser.h"

using HMENU = struct HMENU__*;
class CWnd;

constexpr UINT MF_STRING = 0x0;
constexpr UINT MF_ENABLED = 0x0;
constexpr UINT MF_GRAYED = 0x1;
constexpr UINT MF_DISABLED = 0x2;
constexpr UINT MF_UNCHECKED = 0x0;
constexpr UINT MF_CHECKED = 0x8;
constexpr UINT MF_POPUP = 0x10;
constexpr UINT MF_BYCOMMAND = 0x0;
constexpr UINT MF_BYPOSITION = 0x400;
constexpr UINT MF_SEPARATOR = 0x800;
constexpr UINT MF_DEFAULT = 0x1000;

constexpr UINT TPM_LEFTBUTTON = 0x0;
constexpr UINT TPM_RIGHTBUTTON = 0x2;
constexpr UINT TPM_LEFTALIGN = 0x0;
constexpr UINT TPM_CENTERALIGN = 0x4;
constexpr UINT TPM_RIGHTALIGN = 0x8;
constexpr UINT TPM_TOPALIGN = 0x0;
constexpr UINT TPM_VCENTERALIGN = 0x10;
constexpr UINT TPM_BOTTOMALIGN = 0x20;
constexpr UINT TPM_NONOTIFY = 0x80;
constexpr UINT TPM_RETURNCMD = 0x100;

class CMenu {
 public:
  CMenu() = default;
  // Destroys the menu it owns (not one it only wraps).
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  BOOL LoadMenu(UINT id);
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();
  BOOL Attach(HMENU menu);
  HMENU Detach();
  static CMenu* FromHandle(HMENU menu);
  HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; }

  // text may be null for a separator; with MF_POPUP the id is the sub-menu's HMENU,
  // which then belongs to this menu.
  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
  // The pop-up at a position, as a wrapper this menu keeps; null when there is none.
  CMenu* GetSubMenu(int pos) const;
  int GetMenuItemCount() const;
  // The command id at a position; 0 for a separator, -1 for a pop-up or none.
  UINT GetMenuItemID(int pos) const;
  // MF_ flags of an item; 0xFFFFFFFF when there is none.
  UINT GetMenuState(UINT item, UINT flags) const;
  int GetMenuString(UINT item, CString& text, UINT flags) const;
  // The previous state (MF_GRAYED / MF_CHECKED), or 0xFFFFFFFF when there is none.
  UINT EnableMenuItem(UINT item, UINT enable);
  UINT CheckMenuItem(UINT item, UINT check);
  BOOL SetDefaultItem(UINT item, BOOL byPos = FALSE);
  // The default item's id or position; 0xFFFFFFFF when none.
  UINT GetDefaultItem(UINT flags, BOOL byPos = FALSE) const;

  // Tracks the menu at (x, y) on the screen for the owner window; FALSE when
  // nothing was chosen (with TPM_RETURNCMD: the command, 0 for none).
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

  HMENU m_hMenu = nullptr;

 private:
  bool m_owned = false;
};

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
