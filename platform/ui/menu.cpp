/*
 * Keeps menus as MenuModel trees in static tables, with each model's address doubling as its
 * HMENU. Menus() owns the top-level models, while AllMenus() also indexes the sub-menus that
 * registered menus hold, so CMenu calls work on either. Menus are parsed from XRC resources or
 * built with AppendMenu; appending a pop-up moves its model out of Menus() and into the parent's
 * item. For display, a model is rebuilt as a wx menu whose command ids are mapped into a private
 * wx id range and mapped back when the user chooses one. TrackPopupMenu refreshes item states from
 * a frame, offers the menu to the modal hook, shows it only when the hook says so, and accepts a
 * command only if the model still allows it.
 */
#include "platform/ui/menu.h"

#include <wx/accel.h>
#include <wx/menu.h>

#include <map>

#include "platform/ui/frame.h"
#include "platform/ui/menu_internal.h"
#include "platform/ui/modal.h"
#include "platform/ui/shell.h"

namespace ui::detail {
namespace {

// Owning table of top-level menus, keyed by the same address that is handed out as the HMENU.
std::map<const void*, std::unique_ptr<MenuModel>>& Menus() {
  static std::map<const void*, std::unique_ptr<MenuModel>> menus;
  return menus;
}

// Sub-menus are owned by their parents; they are valid handles too.
std::map<const void*, MenuModel*>& AllMenus() {
  // Non-owning index; a handle is valid exactly while it has an entry here.
  static std::map<const void*, MenuModel*> all;
  return all;
}

// Reverse of WxCommandId's table, so a chosen wx id can be turned back into the command.
std::map<int, UINT>& CommandsByWxId() {
  static std::map<int, UINT> commands;
  return commands;
}

// Recurses so that pop-ups already inside a registered menu are valid handles too.
void Remember(MenuModel* m) {
  AllMenus()[m] = m;
  for (MenuItem& i : m->items)
    if (i.popup) Remember(i.popup.get());
}

// Must run while the models are still alive, since it walks their items; every sub-menu handle
// goes invalid with its parent.
void Forget(MenuModel* m) {
  AllMenus().erase(m);
  for (MenuItem& i : m->items)
    if (i.popup) Forget(i.popup.get());
}

// Reads only "object" children: separators, wxMenu pop-ups (parsed recursively) and wxMenuItem
// commands; anything else is skipped and reported when problems is non-null.
void ParseItems(const wxXmlNode* node, MenuModel& into, std::vector<std::string>* problems, const std::string& where) {
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
    if (c->GetType() != wxXML_ELEMENT_NODE || c->GetName() != "object") continue;
    wxString cls = c->GetAttribute("class");
    MenuItem item;
    if (cls == "separator") {
      item.flags = MF_SEPARATOR;
    } else if (cls == "wxMenu") {
      item.flags = MF_POPUP;
      item.text = FromWx(Unescape(Param(c, "label")));
      item.popup = std::make_unique<MenuModel>();
      ParseItems(c, *item.popup, problems, where);
    } else if (cls == "wxMenuItem") {
      long id = 0;
      // The XRC name must be a positive number: "ID_OPEN" or "0" drops the item.
      if (!c->GetAttribute("name").ToLong(&id) || id <= 0) {
        if (problems) problems->push_back(where + ": a menu item without a numeric id");
        continue;
      }
      item.id = static_cast<UINT>(id);
      item.text = FromWx(Unescape(Param(c, "label")));
      if (Param(c, "enabled") == "0") item.flags |= MF_GRAYED;
      if (Param(c, "checked") == "1") item.flags |= MF_CHECKED;
      // The index the item is about to take, since it is pushed after this; skipped items don't
      // count and a later default replaces an earlier one.
      if (Param(c, "default") == "1") into.defaultPos = static_cast<int>(into.items.size());
    } else {
      if (problems) problems->push_back(where + ": unknown menu object " + cls.ToStdString());
      continue;
    }
    into.items.push_back(std::move(item));
  }
}

// Shortcut text after a tab is the platform's; wx would take it for an accelerator.
wxString WxLabel(const CString& text) {
  CString t = text;
  // "Open\tCtrl+O" is shown as "Open  Ctrl+O".
  t.Replace("\t", "  ");
  return ToWx(t);
}

int FindPos(const MenuModel& m, UINT item, UINT flags) {
  // By position any item counts, pop-ups and separators included; by command only the first
  // matching plain item of this level is found, never one inside a sub-menu.
  if (flags & MF_BYPOSITION) return item < m.items.size() ? static_cast<int>(item) : -1;
  for (size_t i = 0; i < m.items.size(); ++i)
    if (!(m.items[i].flags & (MF_POPUP | MF_SEPARATOR)) && m.items[i].id == item) return static_cast<int>(i);
  return -1;
}

// Commands of the menu and its pop-ups that may be chosen.
bool Choosable(const MenuModel& m, UINT id) {
  // Searches pop-ups depth first; grayed or disabled items never count.
  for (const MenuItem& i : m.items) {
    if (i.popup && Choosable(*i.popup, id)) return true;
    if (!(i.flags & (MF_POPUP | MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) && i.id == id) return true;
  }
  return false;
}

// The frame's state query for each command, as WM_INITMENUPOPUP brings it up to date.
void UpdateStates(MenuModel& m, CFrameWnd* frame) {
  for (MenuItem& i : m.items) {
    if (i.popup) {
      UpdateStates(*i.popup, frame);
      continue;
    }
    if (i.flags & MF_SEPARATOR) continue;
    CCmdUI state;
    state.m_nID = i.id;
    bool enabled = true;
    // A handler of the update query decides enabling and, when m_nCheck is 0 or more, the check
    // mark; with no such handler the item is enabled only if the second OnCmdMsg call returns
    // non-zero.
    if (frame->OnCmdMsg(i.id, CN_UPDATE_COMMAND_UI, &state, nullptr)) {
      enabled = state.m_bEnabled != FALSE;
      if (state.m_nCheck >= 0) i.flags = state.m_nCheck ? (i.flags | MF_CHECKED) : (i.flags & ~MF_CHECKED);
    } else {
      enabled = frame->OnCmdMsg(i.id, CN_COMMAND, nullptr, reinterpret_cast<void*>(1)) != FALSE;
    }
    // Enabling clears both MF_GRAYED and MF_DISABLED; disabling sets MF_GRAYED only.
    i.flags = enabled ? (i.flags & ~(MF_GRAYED | MF_DISABLED)) : (i.flags | MF_GRAYED);
  }
}

}  // namespace

int WxCommandId(UINT command) {
  static std::map<UINT, int> ids;
  static int next = 6000;  // above the toolkit's own ids (4999 ... 5999)
  // Each command keeps its first id: 32771 then 32772 get 6000 and 6001, and 32771 again gets
  // 6000.
  auto it = ids.find(command);
  if (it != ids.end()) return it->second;
  int id = next++;
  ids[command] = id;
  CommandsByWxId()[id] = command;
  return id;
}

UINT CommandFromWxId(int wxId) {
  auto it = CommandsByWxId().find(wxId);
  // Ids never handed out pass through unchanged, so 5001 comes back as 5001.
  return it == CommandsByWxId().end() ? static_cast<UINT>(wxId) : it->second;
}

bool IsCommandWxId(int wxId) { return CommandsByWxId().count(wxId) != 0; }

MenuModel* MenuOf(HMENU menu) {
  auto it = AllMenus().find(menu);
  return it == AllMenus().end() ? nullptr : it->second;
}

HMENU RegisterMenu(std::unique_ptr<MenuModel> model) {
  MenuModel* m = model.get();
  Remember(m);
  Menus()[m] = std::move(model);
  return reinterpret_cast<HMENU>(m);
}

// Only top-level menus are found, so a menu already appended to a parent can't be taken again; its
// AllMenus entry stays and its handle keeps working.
std::unique_ptr<MenuModel> TakeMenu(HMENU menu) {
  auto it = Menus().find(menu);
  if (it == Menus().end()) return nullptr;
  std::unique_ptr<MenuModel> m = std::move(it->second);
  Menus().erase(it);
  return m;
}

// Returns FALSE for a sub-menu handle, since its parent owns it.
BOOL DestroyMenuHandle(HMENU menu) {
  std::unique_ptr<MenuModel> m = TakeMenu(menu);
  if (!m) return FALSE;
  Forget(m.get());
  return TRUE;
}

std::unique_ptr<MenuModel> LoadMenuModel(UINT id, std::vector<std::string>* problems) {
  bool bar = true;
  // A bar resource wins over a pop-up resource with the same id; bar records which was found.
  const wxXmlNode* node = FindResourceObject("wxMenuBar", id);
  if (!node) {
    node = FindResourceObject("wxMenu", id);
    bar = false;
  }
  if (!node) return nullptr;
  auto m = std::make_unique<MenuModel>();
  m->bar = bar;
  ParseItems(node, *m, problems, "menu " + std::to_string(id));
  return m;
}

CString CommandPrompt(UINT id, int line) {
  CString s;
  if (!s.LoadString(id)) return CString();
  int nl = s.Find('\n');
  if (line == 0) return nl < 0 ? s : s.Left(nl);
  return nl < 0 ? CString() : s.Mid(nl + 1);
}

wxMenu* BuildWxMenu(const MenuModel& model) {
  auto* menu = new wxMenu();  // owned by the bar or by the caller's scope
  for (const MenuItem& i : model.items) {
    if (i.flags & MF_SEPARATOR) {
      menu->AppendSeparator();
    } else if (i.popup) {
      menu->AppendSubMenu(BuildWxMenu(*i.popup), WxLabel(i.text));
    } else {
      // The status help is the first line of the command's string.
      wxMenuItem* item = menu->Append(WxCommandId(i.id), WxLabel(i.text), ToWx(CommandPrompt(i.id, 0)));
      if (i.flags & (MF_GRAYED | MF_DISABLED)) item->Enable(false);
    }
  }
  return menu;
}

wxMenuBar* BuildWxMenuBar(const MenuModel& model) {
  auto* bar = new wxMenuBar();  // the frame takes it
  // Only pop-up items become bar menus; top-level commands and separators are left out.
  for (const MenuItem& i : model.items)
    if (i.popup) bar->Append(BuildWxMenu(*i.popup), WxLabel(i.text));
  return bar;
}

bool LoadAccelerators(UINT id, std::vector<wxAcceleratorEntry>* entries, std::vector<std::string>* problems) {
  const wxXmlNode* node = FindResourceObject("kdwAcceleratorTable", id);
  if (!node) return false;
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
    if (c->GetType() != wxXML_ELEMENT_NODE || c->GetName() != "object") continue;
    long cmd = 0;
    wxString key = Param(c, "key");
    wxAcceleratorEntry e;
    // An entry needs class "accel", a numeric name and a key string that wxAcceleratorEntry can
    // parse; bad ones are reported and skipped.
    if (c->GetAttribute("class") != "accel" || !c->GetAttribute("name").ToLong(&cmd) || !e.FromString(key)) {
      if (problems) problems->push_back("accelerators " + std::to_string(id) + ": bad entry " + key.ToStdString(wxConvUTF8));
      continue;
    }
    entries->push_back(wxAcceleratorEntry(e.GetFlags(), e.GetKeyCode(), WxCommandId(static_cast<UINT>(cmd))));
  }
  // False only when the table is absent, even if every entry was bad.
  return true;
}

}  // namespace ui::detail

using ui::detail::MenuItem;
using ui::detail::MenuModel;

CMenu::~CMenu() {
  if (m_owned) DestroyMenu();
}

BOOL CMenu::LoadMenu(UINT id) {
  // Each create/load refuses an object that already holds a menu.
  if (m_hMenu) return FALSE;
  std::unique_ptr<MenuModel> m = ui::detail::LoadMenuModel(id, nullptr);
  if (!m) return FALSE;
  m_hMenu = ui::detail::RegisterMenu(std::move(m));
  m_owned = true;
  return TRUE;
}

BOOL CMenu::CreateMenu() {
  if (m_hMenu) return FALSE;
  auto m = std::make_unique<MenuModel>();
  m->bar = true;
  m_hMenu = ui::detail::RegisterMenu(std::move(m));
  m_owned = true;
  return TRUE;
}

BOOL CMenu::CreatePopupMenu() {
  if (m_hMenu) return FALSE;
  m_hMenu = ui::detail::RegisterMenu(std::make_unique<MenuModel>());
  m_owned = true;
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  // A handle this object doesn't own is only dropped, giving FALSE.
  BOOL r = m_owned ? ui::detail::DestroyMenuHandle(m_hMenu) : FALSE;
  m_hMenu = nullptr;
  m_owned = false;
  return r;
}

BOOL CMenu::Attach(HMENU menu) {
  // Only registered handles are accepted, and the object then owns the menu; for a sub-menu handle
  // the later destroy fails because its parent owns it.
  if (m_hMenu || !ui::detail::MenuOf(menu)) return FALSE;
  m_hMenu = menu;
  m_owned = true;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  m_hMenu = nullptr;
  m_owned = false;
  return h;
}

// The wrapper lives in the model and is made once; it is never owning, so it dies with the model
// without destroying it.
CMenu* CMenu::FromHandle(HMENU menu) {
  MenuModel* m = ui::detail::MenuOf(menu);
  if (!m) return nullptr;
  if (!m->wrapper) {
    m->wrapper = std::make_unique<CMenu>();
    m->wrapper->m_hMenu = menu;
  }
  return m->wrapper.get();
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, const char* text) {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  if (!m) return FALSE;
  MenuItem item;
  // MF_BYPOSITION and other bits are dropped; only these states are stored.
  item.flags = flags & (MF_SEPARATOR | MF_POPUP | MF_GRAYED | MF_DISABLED | MF_CHECKED);
  item.text = text ? text : "";
  if (flags & MF_POPUP) {
    HMENU sub = reinterpret_cast<HMENU>(idOrPopup);
    // Moves ownership of the sub-menu here; a handle that is unknown or already in a parent fails
    // and nothing is appended.
    item.popup = ui::detail::TakeMenu(sub);
    if (!item.popup) return FALSE;
  } else {
    item.id = static_cast<UINT>(idOrPopup);
  }
  m->items.push_back(std::move(item));
  return TRUE;
}

CMenu* CMenu::GetSubMenu(int pos) const {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size()) || !m->items[static_cast<size_t>(pos)].popup) return nullptr;
  return FromHandle(reinterpret_cast<HMENU>(m->items[static_cast<size_t>(pos)].popup.get()));
}

int CMenu::GetMenuItemCount() const {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int pos) const {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  const MenuItem& i = m->items[static_cast<size_t>(pos)];
  if (i.popup) return static_cast<UINT>(-1);
  // Pop-ups give -1 before this, separators 0.
  return (i.flags & MF_SEPARATOR) ? 0 : i.id;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  int pos = m ? ui::detail::FindPos(*m, item, flags) : -1;
  if (pos < 0) return 0xFFFFFFFFu;
  return m->items[static_cast<size_t>(pos)].flags;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  int pos = m ? ui::detail::FindPos(*m, item, flags) : -1;
  // An unknown item gives empty text and length 0.
  text = pos < 0 ? CString() : m->items[static_cast<size_t>(pos)].text;
  return text.GetLength();
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  // The enable flags also choose by-position or by-command lookup through MF_BYPOSITION.
  int pos = m ? ui::detail::FindPos(*m, item, enable) : -1;
  if (pos < 0) return 0xFFFFFFFFu;
  MenuItem& i = m->items[static_cast<size_t>(pos)];
  UINT old = i.flags & (MF_GRAYED | MF_DISABLED);
  // Old MF_GRAYED|MF_CHECKED with MF_ENABLED leaves MF_CHECKED and returns MF_GRAYED.
  i.flags = (i.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  int pos = m ? ui::detail::FindPos(*m, item, check) : -1;
  if (pos < 0) return 0xFFFFFFFFu;
  MenuItem& i = m->items[static_cast<size_t>(pos)];
  UINT old = i.flags & MF_CHECKED;
  i.flags = (i.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL CMenu::SetDefaultItem(UINT item, BOOL byPos) {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  int pos = m ? ui::detail::FindPos(*m, item, byPos ? MF_BYPOSITION : MF_BYCOMMAND) : -1;
  // Item -1 clears the default, since FindPos then yields -1.
  if (!m || (pos < 0 && item != static_cast<UINT>(-1))) return FALSE;
  m->defaultPos = pos;
  return TRUE;
}

UINT CMenu::GetDefaultItem(UINT, BOOL byPos) const {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  if (!m || m->defaultPos < 0) return 0xFFFFFFFFu;
  return byPos ? static_cast<UINT>(m->defaultPos) : m->items[static_cast<size_t>(m->defaultPos)].id;
}

namespace ui::detail {
// A pop-up from the tray icon of a hidden window (tray.cpp); 0 when none.
int TrayPopup(HWND owner, wxMenu& menu);
}  // namespace ui::detail

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
  MenuModel* m = ui::detail::MenuOf(m_hMenu);
  // Fails off the user-interface thread or without a live owner window.
  if (!m || !owner || !owner->m_hWnd || !ui::detail::IsUiThread()) return FALSE;
  // States are refreshed only when the owner is a frame.
  if (auto* frame = dynamic_cast<CFrameWnd*>(owner)) ui::detail::UpdateStates(*m, frame);
  ui::ModalEvent e;
  e.kind = ui::ModalEvent::Kind::PopupMenu;
  e.owner = owner->m_hWnd;
  e.menu = this;
  e.x = x;
  e.y = y;
  HWND ownerHwnd = owner->m_hWnd;
  int chosen = ui::detail::CallModalHook(e);
  if (chosen == ui::kModalShow) {
    // Owns the built wx menu until the call returns.
    std::unique_ptr<wxMenu> menu(ui::detail::BuildWxMenu(*m));
    wxWindow* w = owner->GetWxWindow();
    chosen = 0;
    // An owner not shown on screen gets the tray pop-up instead.
    if (w && w->IsShownOnScreen()) {
      int id = w->GetPopupMenuSelectionFromUser(*menu, w->ScreenToClient(wxPoint(x, y)));
      chosen = id == wxID_NONE ? 0 : static_cast<int>(ui::detail::CommandFromWxId(id));
    } else {
      int id = ui::detail::TrayPopup(ownerHwnd, *menu);
      chosen = id ? static_cast<int>(ui::detail::CommandFromWxId(id)) : 0;
    }
  }
  // Only what the user could have chosen counts.
  if (chosen <= 0 || !ui::detail::Choosable(*m, static_cast<UINT>(chosen))) return FALSE;
  // With TPM_RETURNCMD the command id itself is the result.
  if (flags & TPM_RETURNCMD) return chosen;
  ::PostMessageA(ownerHwnd, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(chosen), 0), 0);
  return TRUE;
}

// Fails when either handle is unknown.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT* rect) {
  CMenu* m = CMenu::FromHandle(menu);
  CWnd* w = CWnd::FromHandle(owner);
  return m && w ? m->TrackPopupMenu(flags, x, y, w, rect) : FALSE;
}
