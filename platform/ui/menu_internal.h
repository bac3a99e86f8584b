// Menus as the layer keeps them, and their wx forms.
#pragma once

#include <wx/menu.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {

struct MenuModel;

struct MenuItem {
  UINT id = 0;
  CString text;
  UINT flags = 0;  // MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_CHECKED
  std::unique_ptr<MenuModel> popup;
};

struct MenuModel {
  std::vector<MenuItem> items;
  int defaultPos = -1;
  bool bar = false;
  std::unique_ptr<CMenu> wrapper;  // what GetSubMenu hands out for this (sub-)menu
};

MenuModel* MenuOf(HMENU menu);
HMENU RegisterMenu(std::unique_ptr<MenuModel> model);
// Takes a menu out of the table (it then belongs to a parent menu); returns it.
std::unique_ptr<MenuModel> TakeMenu(HMENU menu);
BOOL DestroyMenuHandle(HMENU menu);

// The menu resource of that id (a wxMenuBar or wxMenu); null when absent.
std::unique_ptr<MenuModel> LoadMenuModel(UINT id, std::vector<std::string>* problems);

// The wx menu of a model (labels, help from the command's string), and the bar.
wxMenu* BuildWxMenu(const MenuModel& model);
wxMenuBar* BuildWxMenuBar(const MenuModel& model);

// The prompt of a command id: the first and second line of its string.
CString CommandPrompt(UINT id, int line);

// The accelerator table of that id: wx entries; problems go to the list.
bool LoadAccelerators(UINT id, std::vector<wxAcceleratorEntry>* entries, std::vector<std::string>* problems);

}  // namespace ui::detail
