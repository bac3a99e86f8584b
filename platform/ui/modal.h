// The one hook through which every message box, every modal dialog and every
// pop-up menu goes, so that tests can read what the user would see and answer
// it without a person. Without a hook the real thing is shown.
// User-interface thread only.
#pragma once

#include <functional>

#include "platform/ui/cstring.h"
#include "platform/ui/winuser.h"

class CDialog;
class CMenu;

namespace ui {

struct ModalEvent {
  enum class Kind { MessageBox, Dialog, PopupMenu };
  Kind kind = Kind::MessageBox;
  HWND owner = nullptr;  // the owner window, may be null
  // A message box: its text, caption and MB_ style (after the application's
  // box has added its caption and icon).
  CString text;
  CString caption;
  UINT style = 0;
  // A modal dialog, running its modal loop (after OnInitDialog, shown).
  CDialog* dialog = nullptr;
  UINT templateId = 0;
  // A pop-up menu, with its items' states brought up to date, and where it opens.
  CMenu* menu = nullptr;
  int x = 0;
  int y = 0;
};

// What a hook returns to let the real box, dialog or menu be shown.
constexpr int kModalShow = -0x7FFF;

// The answer: a message box's button id (IDOK ...); for a dialog a non-zero end
// code ends it at once, 0 lets it run (the hook may already have driven it);
// for a menu the chosen command id, 0 for none. Or kModalShow.
using ModalHook = std::function<int(const ModalEvent&)>;

// Sets the hook (an empty one removes it) and returns the one it replaces.
ModalHook SetModalHook(ModalHook hook);

}  // namespace ui
