// Notification-area icons over wxTaskBarIcon.
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/taskbar.h>

#include <chrono>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ui/shell.h"
#include "platform/ui/ui_internal.h"

namespace ui::detail {
namespace {

struct TrayEntry;

// GTK's status icon reports a left click as one event ("activate") and the
// context-menu gesture as another ("popup-menu"), with no button-up or double
// click of its own: each becomes the platform's sequence of mouse messages,
// and two clicks within the desktop's double-click time a double click.
class TrayIconWx : public wxTaskBarIcon {
 public:
  // A left press goes through LeftClick; a right press posts a button-down and button-up at once.
  explicit TrayIconWx(TrayEntry* e) : entry(e) {
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { LeftClick(); });
    Bind(wxEVT_TASKBAR_RIGHT_DOWN, [this](wxTaskBarIconEvent&) {
      Post(WM_RBUTTONDOWN);
      Post(WM_RBUTTONUP);
    });
  }
  void LeftClick() {
    const auto now = std::chrono::steady_clock::now();
    // On the first click lastClick holds its default value, but clickPending is false, so no
    // double click can result.
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastClick).count();
    int doubleMs = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    if (doubleMs <= 0) doubleMs = 500;
    Post(WM_LBUTTONDOWN);
    Post(WM_LBUTTONUP);
    // With a double-click time of 500 ms, a click at 0 ms sets clickPending, and one at 300 ms
    // posts down, up, double click and up and clears it, so a third click begins a new pair.
    if (clickPending && ms >= 0 && ms <= doubleMs) {
      Post(WM_LBUTTONDBLCLK);
      Post(WM_LBUTTONUP);
      clickPending = false;
    } else {
      clickPending = true;
      lastClick = now;
    }
  }
  void Post(UINT mouse);
  TrayEntry* entry;
  bool clickPending = false;
  std::chrono::steady_clock::time_point lastClick;
};

struct TrayEntry {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callback = 0;
  HICON icon = nullptr;
  CString tip;
  std::unique_ptr<TrayIconWx> shown;
};

std::vector<std::unique_ptr<TrayEntry>>& Entries() {
  static std::vector<std::unique_ptr<TrayEntry>> entries;
  return entries;
}

// -1 leaves availability to the toolkit; 0 or a nonzero value forces it off or on.
int g_forced = -1;

TrayEntry* Find(HWND hwnd, UINT id) {
  for (auto& e : Entries())
    if (e->hwnd == hwnd && e->id == id) return e.get();
  return nullptr;
}

void TrayIconWx::Post(UINT mouse) {
  // wParam carries the icon's id and lParam the mouse message; nothing is posted without a
  // callback message and a window.
  if (entry->callback && entry->hwnd) ::PostMessageA(entry->hwnd, entry->callback, entry->id, static_cast<LPARAM>(mouse));
}

bool Show(TrayEntry& e) {
  // Made also while no tray runs: the desktop docks it as soon as a tray
  // appears, and again whenever the tray restarts.
  const wxBitmap* b = IconOf(e.icon);
  if (!b) return false;
  // The wx icon object is made once per entry and reused by later modifications.
  if (!e.shown) e.shown = std::make_unique<TrayIconWx>(&e);
  wxIcon icon;
  icon.CopyFromBitmap(*b);
  return e.shown->SetIcon(icon, ToWx(e.tip));
}

void Apply(TrayEntry& e, const NOTIFYICONDATAA& d) {
  if (d.uFlags & NIF_MESSAGE) e.callback = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) e.icon = d.hIcon;
  // strnlen bounds the tip by the array, so a tip filling szTip without a terminator is still read
  // within it.
  if (d.uFlags & NIF_TIP) e.tip = CString(d.szTip, static_cast<int>(strnlen(d.szTip, sizeof d.szTip)));
}

}  // namespace

void ShutdownTray() { Entries().clear(); }

// Uses the first entry of the owner that has an icon shown; the temporary binding catches the
// chosen item's id, which stays 0 when nothing is picked, or when no such entry exists.
int TrayPopup(HWND owner, wxMenu& menu) {
  for (auto& e : Entries()) {
    if (e->hwnd != owner || !e->shown) continue;
    int chosen = 0;
    auto pick = [&chosen](wxCommandEvent& ev) { chosen = ev.GetId(); };
    e->shown->Bind(wxEVT_MENU, pick);
    e->shown->PopupMenu(&menu);
    e->shown->Unbind(wxEVT_MENU, pick);
    return chosen;
  }
  return 0;
}

// For tests: the mouse on an icon, as the desktop reports it.
bool TrayMouse(HWND hwnd, UINT id, UINT mouse) {
  TrayEntry* e = Find(hwnd, id);
  if (!e) return false;
  if (e->callback) ::PostMessageA(hwnd, e->callback, id, static_cast<LPARAM>(mouse));
  return true;
}

CString TrayTip(HWND hwnd, UINT id) {
  TrayEntry* e = Find(hwnd, id);
  return e ? e->tip : CString();
}

}  // namespace ui::detail

bool ui::TrayAvailable() {
  // A forced value set for tests overrides what the toolkit reports.
  if (ui::detail::g_forced >= 0) return ui::detail::g_forced != 0;
  return wxTaskBarIcon::IsAvailable();
}

void ui::SetTrayAvailableForTesting(int available) { ui::detail::g_forced = available; }

bool ui::HasTrayIcon(HWND hwnd) {
  for (auto& e : ui::detail::Entries())
    if (e->hwnd == hwnd) return true;
  return false;
}

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
  using namespace ui::detail;
  // Only the user-interface thread may change icons; any other thread gets FALSE.
  if (!data || !IsUiThread()) return FALSE;
  TrayEntry* e = Find(data->hWnd, data->uID);
  switch (message) {
    case NIM_ADD: {
      // An add fails for an id already in use, without NIF_ICON, or with an icon handle the layer
      // does not know.
      if (e || !(data->uFlags & NIF_ICON) || !IconOf(data->hIcon)) return FALSE;
      auto entry = std::make_unique<TrayEntry>();
      entry->hwnd = data->hWnd;
      entry->id = data->uID;
      Apply(*entry, *data);
      // The entry is kept only once its icon is shown; on failure it is destroyed here.
      if (!Show(*entry)) return FALSE;
      Entries().push_back(std::move(entry));
      return TRUE;
    }
    case NIM_MODIFY:
      if (!e) return FALSE;
      Apply(*e, *data);
      return Show(*e) ? TRUE : FALSE;
    case NIM_DELETE: {
      if (!e) return FALSE;
      // The icon leaves the tray before its entry, which owns the wx icon, is destroyed.
      if (e->shown) e->shown->RemoveIcon();
      auto& entries = Entries();
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->get() == e) {
          entries.erase(it);
          break;
        }
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}
