// Keyboard, mouse and focus events of wx windows as the platform's messages.
#include <wx/event.h>
#include <wx/kbdstate.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "platform/ui/gtk_native.h"
#include "platform/ui/ui_internal.h"
#include "platform/win/codepage.h"

namespace ui::detail {
namespace {

thread_local KeyStateScope* t_keys = nullptr;
thread_local wxWindow* t_focus = nullptr;

struct KeyMap {
  int wx;
  UINT vk;
};
const KeyMap kKeys[] = {
    {WXK_BACK, VK_BACK},       {WXK_TAB, VK_TAB},         {WXK_RETURN, VK_RETURN},   {WXK_NUMPAD_ENTER, VK_RETURN},
    {WXK_ESCAPE, VK_ESCAPE},   {WXK_SPACE, VK_SPACE},     {WXK_PAGEUP, VK_PRIOR},    {WXK_PAGEDOWN, VK_NEXT},
    {WXK_END, VK_END},         {WXK_HOME, VK_HOME},       {WXK_LEFT, VK_LEFT},       {WXK_UP, VK_UP},
    {WXK_RIGHT, VK_RIGHT},     {WXK_DOWN, VK_DOWN},       {WXK_INSERT, VK_INSERT},   {WXK_DELETE, VK_DELETE},
    {WXK_NUMPAD_PAGEUP, VK_PRIOR}, {WXK_NUMPAD_PAGEDOWN, VK_NEXT}, {WXK_NUMPAD_END, VK_END},
    {WXK_NUMPAD_HOME, VK_HOME}, {WXK_NUMPAD_LEFT, VK_LEFT}, {WXK_NUMPAD_UP, VK_UP},  {WXK_NUMPAD_RIGHT, VK_RIGHT},
    {WXK_NUMPAD_DOWN, VK_DOWN}, {WXK_NUMPAD_DELETE, VK_DELETE}, {WXK_SHIFT, VK_SHIFT}, {WXK_CONTROL, VK_CONTROL},
    {WXK_ALT, VK_MENU},        {WXK_F1, VK_F1},
};

LPARAM KeyLParam(bool up) { return static_cast<LPARAM>(1 | (up ? 0xC0000000u : 0u)); }

void OnKey(wxWindow* owner, wxKeyEvent& e, UINT message) {
  WindowLink* link = WindowLink::OfExact(owner);
  if (!link) {
    e.Skip();
    return;
  }
  KeyStateScope keys(e.ControlDown(), e.ShiftDown(), e.AltDown());
  WPARAM code = 0;
  if (message == WM_CHAR) {
    int ch = e.GetUnicodeKey();
    if (ch == WXK_NONE) ch = e.GetKeyCode();
    // Only what produces a character on the original: control codes and text.
    if (ch <= 0 || ch == WXK_DELETE || ch >= WXK_START) {
      e.Skip();
      return;
    }
    if (ch >= 0x80) {
      wxString s(static_cast<wxChar>(ch));
      CString cp = FromWx(s);
      ch = cp.IsEmpty() ? '?' : static_cast<unsigned char>(cp[0]);
    }
    code = static_cast<WPARAM>(ch);
    // With Alt (and without Ctrl, which AltGr brings along) it is an access
    // key of the dialog, which the toolkit's mnemonics carry out once the
    // control has let it pass: a control that refuses characters keeps it from
    // being one.
    if (e.AltDown() && !e.ControlDown()) message = WM_SYSCHAR;
  } else {
    code = VirtualKeyFromWx(e.GetKeyCode());
    if (!code) {
      e.Skip();
      return;
    }
  }
  LPARAM lp = KeyLParam(message == WM_KEYUP);
  if (link->kind == Kind::ListView) ListSyncStates(link);
  // Key-down messages met PreTranslateMessage in the top-level window's char hook.
  if (message != WM_KEYDOWN && PreTranslateKey(link, message, code, lp)) return;
  if (!WindowLink::OfExact(owner)) return;
  if (DeliverInput(link, message, code, lp)) e.Skip();
}

WPARAM MouseFlags(const wxMouseEvent& e) {
  WPARAM f = 0;
  if (e.LeftIsDown()) f |= 0x1;
  if (e.RightIsDown()) f |= 0x2;
  if (e.ShiftDown()) f |= 0x4;
  if (e.ControlDown()) f |= 0x8;
  return f;
}

void OnMouse(wxWindow* source, wxWindow* owner, wxMouseEvent& e, UINT message) {
  WindowLink* link = WindowLink::OfExact(owner);
  if (!link) {
    e.Skip();
    return;
  }
  KeyStateScope keys(e.ControlDown(), e.ShiftDown(), e.AltDown());
  wxPoint p = e.GetPosition();
  if (source != owner) p = owner->ScreenToClient(source->ClientToScreen(p));
  LPARAM lp = MAKELPARAM(static_cast<unsigned>(p.x) & 0xFFFF, static_cast<unsigned>(p.y) & 0xFFFF);
  if (link->kind == Kind::ListView) ListSyncStates(link);
  bool wantsDefault = DeliverInput(link, message, MouseFlags(e), lp);
  if (message == WM_RBUTTONDOWN && (Handles(link, WM_RBUTTONUP) || Handles(link, WM_CONTEXTMENU))) {
    // The window shows its own menu on the button's release: no native one on the press.
    wantsDefault = false;
  }
  if (wantsDefault) e.Skip();
}

}  // namespace

KeyStateScope::KeyStateScope(bool c, bool s, bool a) : outer(t_keys), ctrl(c), shift(s), alt(a) { t_keys = this; }
KeyStateScope::~KeyStateScope() { t_keys = outer; }

UINT VirtualKeyFromWx(int key) {
  if (key >= 'a' && key <= 'z') return static_cast<UINT>(key - 'a' + 'A');
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return static_cast<UINT>(key);
  if (key >= WXK_F1 && key <= WXK_F12) return VK_F1 + static_cast<UINT>(key - WXK_F1);
  for (const KeyMap& k : kKeys)
    if (k.wx == key) return k.vk;
  return 0;
}

int WxKeyFromVirtual(UINT vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<int>(vk);
  if (vk >= VK_F1 && vk < VK_F1 + 12) return WXK_F1 + static_cast<int>(vk - VK_F1);
  for (const KeyMap& k : kKeys)
    if (k.vk == vk) return k.wx;
  return WXK_NONE;
}

void BindInputEvents(wxWindow* source, wxWindow* owner) {
  source->Bind(wxEVT_KEY_DOWN, [owner](wxKeyEvent& e) { OnKey(owner, e, WM_KEYDOWN); });
  source->Bind(wxEVT_KEY_UP, [owner](wxKeyEvent& e) { OnKey(owner, e, WM_KEYUP); });
  source->Bind(wxEVT_CHAR, [owner](wxKeyEvent& e) { OnKey(owner, e, WM_CHAR); });
  source->Bind(wxEVT_LEFT_DOWN, [source, owner](wxMouseEvent& e) { OnMouse(source, owner, e, WM_LBUTTONDOWN); });
  source->Bind(wxEVT_LEFT_UP, [source, owner](wxMouseEvent& e) { OnMouse(source, owner, e, WM_LBUTTONUP); });
  source->Bind(wxEVT_LEFT_DCLICK, [source, owner](wxMouseEvent& e) { OnMouse(source, owner, e, WM_LBUTTONDBLCLK); });
  source->Bind(wxEVT_RIGHT_DOWN, [source, owner](wxMouseEvent& e) { OnMouse(source, owner, e, WM_RBUTTONDOWN); });
  source->Bind(wxEVT_RIGHT_UP, [source, owner](wxMouseEvent& e) { OnMouse(source, owner, e, WM_RBUTTONUP); });
  source->Bind(wxEVT_SET_FOCUS, [owner](wxFocusEvent& e) {
    e.Skip();
    NoteFocus(owner);
    if (WindowLink* link = WindowLink::OfExact(owner)) {
      WindowLink* old = WindowLink::Of(e.GetWindow());
      CallWindow(link, WM_SETFOCUS, reinterpret_cast<WPARAM>(old ? old->hwnd : nullptr), 0);
    }
  });
  source->Bind(wxEVT_KILL_FOCUS, [owner](wxFocusEvent& e) {
    e.Skip();
    if (WindowLink* link = WindowLink::OfExact(owner)) {
      WindowLink* next = WindowLink::Of(e.GetWindow());
      CallWindow(link, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next ? next->hwnd : nullptr), 0);
    }
  });
}

void NoteFocus(wxWindow* win) { t_focus = win; }

wxWindow* FocusWindow() {
  if (wxWindow* w = wxWindow::FindFocus()) {
    if (WindowLink::Of(w)) t_focus = WindowLink::Of(w)->win;
    return w;
  }
  // Only a window still alive counts.
  return t_focus && WindowLink::OfExact(t_focus) ? t_focus : nullptr;
}

namespace {

// Virtual key of a key value of the desktop (what a key is without a widget
// to turn it into a toolkit event); 0 for keys the dialog manager never takes.
UINT VirtualKeyFromKeyval(unsigned keyval) {
  if (keyval >= 'a' && keyval <= 'z') return keyval - 'a' + 'A';
  if ((keyval >= 'A' && keyval <= 'Z') || (keyval >= '0' && keyval <= '9') || keyval == ' ') return keyval;
  if (keyval >= 0xFFBE && keyval <= 0xFFC9) return VK_F1 + (keyval - 0xFFBE);  // F1 ... F12
  switch (keyval) {
    case 0xFF1B: return VK_ESCAPE;
    case 0xFF0D:
    case 0xFF8D: return VK_RETURN;
    default: return 0;
  }
}

// The desktop drops the focus of a window when the control that had it is
// disabled; its keys then reach no widget of the toolkit's and no handler of
// ours. As on the platform, they are the top-level window's own: the dialog
// manager's keys (PreTranslateMessage of the window) still work. Anything it
// leaves goes on to the toolkit (mnemonics, Tab into the controls).
int OnTopLevelEvent(void* widget, void* event, void* top) {
  if (native::EventType(event) != native::kKeyPress || native::WindowFocus(widget)) return 0;
  unsigned keyval = 0, state = 0;
  if (!native::EventKey(event, &keyval, &state)) return 0;
  const UINT vk = VirtualKeyFromKeyval(keyval);
  WindowLink* link = WindowLink::OfExact(static_cast<wxWindow*>(top));
  if (!vk || !link) return 0;
  KeyStateScope keys((state & native::kControlMask) != 0, (state & native::kShiftMask) != 0,
                     (state & native::kAltMask) != 0);
  return PreTranslateKey(link, WM_KEYDOWN, vk, KeyLParam(false)) ? 1 : 0;
}

}  // namespace

void BindTopLevelKeys(wxWindow* top) {
  // Before the toolkit's own key handling, which would find no focus to give them to.
  native::Connect(top->GetHandle(), "event", reinterpret_cast<void*>(&OnTopLevelEvent), top, false);
  top->Bind(wxEVT_CHAR_HOOK, [top](wxKeyEvent& e) {
    UINT vk = VirtualKeyFromWx(e.GetKeyCode());
    // The key is for the window it was typed into: the event's object.
    auto* target = dynamic_cast<wxWindow*>(e.GetEventObject());
    if (!target || wxGetTopLevelParent(target) != top) target = FocusWindow();
    WindowLink* link = WindowLink::Of(target);
    if (!link || wxGetTopLevelParent(link->win) != top) link = WindowLink::OfExact(top);
    if (!vk || !link) {
      e.Skip();
      return;
    }
    KeyStateScope keys(e.ControlDown(), e.ShiftDown(), e.AltDown());
    if (!PreTranslateKey(link, WM_KEYDOWN, vk, KeyLParam(false))) e.Skip();
  });
}

}  // namespace ui::detail

SHORT GetKeyState(int vk) {
  using ui::detail::t_keys;
  bool down = false;
  if (t_keys) {
    switch (vk) {
      case VK_CONTROL:
      case VK_LCONTROL:
      case VK_RCONTROL: down = t_keys->ctrl; break;
      case VK_SHIFT:
      case VK_LSHIFT:
      case VK_RSHIFT: down = t_keys->shift; break;
      case VK_MENU: down = t_keys->alt; break;
      default: break;
    }
    if (vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL || vk == VK_SHIFT || vk == VK_LSHIFT ||
        vk == VK_RSHIFT || vk == VK_MENU)
      return static_cast<SHORT>(down ? 0x8000 : 0);
  }
  // Outside input handling only the modifiers can be asked of the desktop.
  switch (vk) {
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL: return static_cast<SHORT>(wxGetKeyState(WXK_CONTROL) ? 0x8000 : 0);
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT: return static_cast<SHORT>(wxGetKeyState(WXK_SHIFT) ? 0x8000 : 0);
    case VK_MENU: return static_cast<SHORT>(wxGetKeyState(WXK_ALT) ? 0x8000 : 0);
    default: return 0;
  }
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  wxPoint p = wxGetMousePosition();
  pt->x = p.x;
  pt->y = p.y;
  return TRUE;
}
