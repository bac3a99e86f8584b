/*
 * Drives windows for tests by building wx events and handing them straight to the event handlers
 * of the right windows, not through the display server. Keys go first to the top-level window's
 * char hook, then as key down, character and key up; list clicks go to the list's inner window,
 * where its rows are. Screenshots draw the GTK widget into a cairo image, using toolkit and X
 * functions looked up at run time with dlsym, and fall back to a copy of the screen. RealBoxWatch
 * and ModalScript each install a hook for their life and put the previous one back when destroyed,
 * so nested ones must be destroyed in reverse order of creation.
 */
#include "platform/ui/testing.h"

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_internal.h"
#include "platform/win/path.h"

// Last: its macros (None, Bool, Status) would change the names above. Only its
// types are used; its functions come from the toolkit already loaded.
#include <X11/Xlib.h>

namespace ui::detail {
bool TrayMouse(HWND hwnd, UINT id, UINT mouse);  // tray.cpp
CString TrayTip(HWND hwnd, UINT id);
}  // namespace ui::detail

namespace ui::testing {
namespace {

// Five rounds of yielding, idle processing and a 10 ms sleep, so at least about 50 ms pass;
// without a running app only the sleeps happen.
void Settle() {
  // Let the desktop map, lay out and paint what changed.
  for (int i = 0; i < 5; ++i) {
    if (wxTheApp) {
      wxTheApp->Yield(true);
      wxTheApp->ProcessIdle();
    }
    wxMilliSleep(10);
  }
}

// Builds one key event and processes it on the target's own handler, so nothing above that
// handler's normal propagation sees it.
void SendKey(wxWindow* target, wxEventType type, int key, int unicode, bool ctrl, bool shift) {
  wxKeyEvent e(type);
  e.m_keyCode = key;
  e.m_uniChar = unicode;
  // Both the control and the raw control flag are set, so handlers that test either one see Ctrl
  // held.
  e.SetControlDown(ctrl);
  e.SetRawControlDown(ctrl);
  e.SetShiftDown(shift);
  e.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(e);
}

void Mouse(wxWindow* target, wxEventType type, wxPoint p) {
  wxMouseEvent e(type);
  e.SetPosition(p);
  e.m_x = p.x;
  e.m_y = p.y;
  // A button counts as down only on its own down event; up and double-click events report no
  // button held.
  e.m_leftDown = type == wxEVT_LEFT_DOWN;
  e.m_rightDown = type == wxEVT_RIGHT_DOWN;
  e.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(e);
}

}  // namespace

namespace {

// Renders a widget with its children into an image through GTK itself, so
// what other windows of the display lie on top does not matter. The functions
// come from the toolkit already loaded (no GTK headers here).
bool RenderWidget(wxWindow* w, wxImage* out) {
  using SurfaceCreate = void* (*)(int, int, int);
  using ContextCreate = void* (*)(void*);
  using WidgetDraw = void (*)(void*, void*);
  using WidgetSize = int (*)(void*);
  using SurfaceFlush = void (*)(void*);
  using SurfaceData = unsigned char* (*)(void*);
  using SurfaceStride = int (*)(void*);
  using Destroy = void (*)(void*);
  // RTLD_DEFAULT searches the libraries already loaded into the process, so every lookup fails,
  // and the function returns false, when GTK or cairo is not loaded.
  auto find = [](const char* name) { return dlsym(RTLD_DEFAULT, name); };
  auto surfaceCreate = reinterpret_cast<SurfaceCreate>(find("cairo_image_surface_create"));
  auto contextCreate = reinterpret_cast<ContextCreate>(find("cairo_create"));
  auto draw = reinterpret_cast<WidgetDraw>(find("gtk_widget_draw"));
  auto width = reinterpret_cast<WidgetSize>(find("gtk_widget_get_allocated_width"));
  auto height = reinterpret_cast<WidgetSize>(find("gtk_widget_get_allocated_height"));
  auto flush = reinterpret_cast<SurfaceFlush>(find("cairo_surface_flush"));
  auto data = reinterpret_cast<SurfaceData>(find("cairo_image_surface_get_data"));
  auto stride = reinterpret_cast<SurfaceStride>(find("cairo_image_surface_get_stride"));
  auto contextDestroy = reinterpret_cast<Destroy>(find("cairo_destroy"));
  auto surfaceDestroy = reinterpret_cast<Destroy>(find("cairo_surface_destroy"));
  if (!surfaceCreate || !contextCreate || !draw || !width || !height || !flush || !data || !stride || !contextDestroy ||
      !surfaceDestroy)
    return false;
  void* widget = w->GetHandle();
  if (!widget) return false;
  // The widget's allocated size, so an unallocated or zero-sized widget returns false before any
  // surface is made.
  int cx = width(widget), cy = height(widget);
  if (cx <= 0 || cy <= 0) return false;
  void* surface = surfaceCreate(0 /* CAIRO_FORMAT_ARGB32 */, cx, cy);
  void* cr = contextCreate(surface);
  draw(widget, cr);
  flush(surface);
  const unsigned char* px = data(surface);
  int rowBytes = stride(surface);
  wxImage img(cx, cy);
  for (int y = 0; y < cy; ++y) {
    for (int x = 0; x < cx; ++x) {
      // Premultiplied ARGB in native (little-endian) order, over white.
      const unsigned char* p = px + y * rowBytes + x * 4;
      // Premultiplied colour over white is c + (255 - a): a pixel with alpha 128 and red 100
      // becomes 227, an opaque one keeps its colour, and a fully clear one becomes 255.
      unsigned a = p[3];
      auto over = [a](unsigned c) { return static_cast<unsigned char>(c + (255 - a)); };
      img.SetRGB(x, y, over(p[2]), over(p[1]), over(p[0]));
    }
  }
  // The context is destroyed before the surface it draws on.
  contextDestroy(cr);
  surfaceDestroy(surface);
  *out = img;
  return true;
}

bool SavePicture(wxWindow* w, const std::string& pngPath);

}  // namespace

bool IsMappedOnDisplay(CWnd* window) {
  using WidgetWindow = void* (*)(void*);
  using WindowDisplay = void* (*)(void*);
  using DisplayXDisplay = void* (*)(void*);
  using WindowXid = unsigned long (*)(void*);
  using GetAttributes = int (*)(void*, unsigned long, XWindowAttributes*);
  auto find = [](const char* name) { return dlsym(RTLD_DEFAULT, name); };
  auto widgetWindow = reinterpret_cast<WidgetWindow>(find("gtk_widget_get_window"));
  auto windowDisplay = reinterpret_cast<WindowDisplay>(find("gdk_window_get_display"));
  auto xdisplay = reinterpret_cast<DisplayXDisplay>(find("gdk_x11_display_get_xdisplay"));
  auto xid = reinterpret_cast<WindowXid>(find("gdk_x11_window_get_xid"));
  auto attributes = reinterpret_cast<GetAttributes>(find("XGetWindowAttributes"));
  wxWindow* w = window ? window->GetWxWindow() : nullptr;
  if (!w || !w->GetHandle() || !widgetWindow || !windowDisplay || !xdisplay || !xid || !attributes) return false;
  void* gdkWindow = widgetWindow(w->GetHandle());
  if (!gdkWindow) return false;
  XWindowAttributes a{};
  // The GDK window's X display and X id; XGetWindowAttributes returns zero when it fails, which is
  // reported as not mapped.
  if (!attributes(xdisplay(windowDisplay(gdkWindow)), xid(gdkWindow), &a)) return false;
  // IsViewable means the window and all of its ancestors are mapped, unlike IsUnviewable.
  return a.map_state == IsViewable;
}

MapWatch::MapWatch(CWnd* topLevel) {
  using Connect = unsigned long (*)(void*, const char*, void*, void*, void*, int);
  auto connect = reinterpret_cast<Connect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
  wxWindow* w = topLevel ? topLevel->GetWxWindow() : nullptr;
  // When the signal function or the widget is missing, handler_ stays 0 and the destructor
  // disconnects nothing.
  if (!connect || !w || !w->GetHandle()) return;
  widget_ = w->GetHandle();
  // After the toolkit's own handler (G_CONNECT_AFTER): counted once it is done.
  handler_ = connect(widget_, "map-event", reinterpret_cast<void*>(&MapWatch::OnMap), this, nullptr, 1);
}

MapWatch::~MapWatch() {
  using Disconnect = void (*)(void*, unsigned long);
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(RTLD_DEFAULT, "g_signal_handler_disconnect"));
  if (handler_ && disconnect) disconnect(widget_, handler_);
}

int MapWatch::OnMap(void*, void*, void* self) {
  // The object is the user data given to the connection, so it must outlive the connection; the
  // destructor ends the connection first.
  ++static_cast<MapWatch*>(self)->count_;
  return 0;  // the others see it too
}

bool SaveScreenshot(CWnd* window, const std::string& pngPath) {
  return SavePicture(window ? window->GetWxWindow() : nullptr, pngPath);
}

namespace {

bool SavePicture(wxWindow* w, const std::string& pngPath) {
  if (!w || !w->IsShownOnScreen()) return false;
  // Refresh and Update force a repaint before the capture, and Settle lets pending layout and
  // drawing finish.
  w->Refresh();
  w->Update();
  Settle();
  wxImage img;
  if (!RenderWidget(w, &img)) {
    // Without the toolkit's drawing, what the screen shows there.
    wxRect r = w->GetScreenRect();
    if (r.IsEmpty()) return false;
    wxBitmap shot(r.width, r.height, 24);
    {
      wxScreenDC screen;
      wxMemoryDC mem(shot);
      // Copies the screen area, so unlike RenderWidget any window lying on top shows in the
      // picture.
      mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    img = shot.ConvertToImage();
  }
  return img.SaveFile(wxString::FromUTF8(pngPath), wxBITMAP_TYPE_PNG);
}

}  // namespace

// --- Message boxes shown for real ----------------------------------------------

namespace {
wxDialog* BoxOf(void* p) { return static_cast<wxDialog*>(p); }
}  // namespace

void RealBox::Press(size_t index) const {
  // Indices past the last button are ignored.
  if (index >= buttonWindows_.size()) return;
  auto* b = static_cast<wxButton*>(buttonWindows_[index]);
  wxCommandEvent click(wxEVT_BUTTON, b->GetId());
  click.SetEventObject(b);
  // ProcessWindowEvent lets the click propagate from the button to the dialog, as a real one
  // would.
  b->ProcessWindowEvent(click);
}

void RealBox::Escape() const {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_ESCAPE;
  key.SetEventObject(BoxOf(dialog_));
  BoxOf(dialog_)->ProcessWindowEvent(key);
}

// Close(false) can be vetoed by the dialog's close handling.
void RealBox::CloseBox() const { BoxOf(dialog_)->Close(false); }

void RealBox::Type(char letter) const {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  // The cast through unsigned char keeps letters above 127 from becoming negative key codes.
  key.m_keyCode = static_cast<unsigned char>(letter);
  key.m_uniChar = static_cast<unsigned char>(letter);
  key.SetEventObject(BoxOf(dialog_));
  BoxOf(dialog_)->ProcessWindowEvent(key);
}

// The box is open as long as its modal loop runs; ending that loop makes it false.
bool RealBox::IsOpen() const { return BoxOf(dialog_)->IsModal(); }

bool RealBox::SaveScreenshot(const std::string& pngPath) const { return SavePicture(BoxOf(dialog_), pngPath); }

struct RealBoxWatch::Saved {
  detail::RealMessageBoxWatcher previous;
};

RealBoxWatch::RealBoxWatch(std::function<void(RealBox&)> look) : look_(std::move(look)), saved_(std::make_unique<Saved>()) {
  // The lambda captures this, so the watch must stay alive as long as it is installed; the
  // destructor puts the previous watcher back.
  saved_->previous = detail::SetRealMessageBoxWatcher([this](const detail::RealMessageBox& real) {
    ++seen_;
    RealBox box;
    box.dialog_ = real.dialog;
    box.caption = detail::FromWx(real.dialog->GetTitle());
    for (wxWindow* child : real.dialog->GetChildren())
      if (auto* text = dynamic_cast<wxStaticText*>(child)) box.text = detail::FromWx(text->GetLabel());
    for (wxButton* b : real.buttons) {
      box.buttons.push_back(detail::FromWx(b->GetLabel()));
      box.buttonWindows_.push_back(b);
    }
    box.defaultButton = real.defaultButton;
    box.icon = real.icon;
    // Lets the box finish painting before look sees it, so a screenshot taken in look shows it
    // complete.
    Settle();
    if (look_) look_(box);
    // A box that look left open is ended with its last button, so the modal loop returns instead
    // of waiting for a user.
    if (box.IsOpen() && !box.buttonWindows_.empty()) box.Press(box.buttonWindows_.size() - 1);
  });
}

RealBoxWatch::~RealBoxWatch() { detail::SetRealMessageBoxWatcher(std::move(saved_->previous)); }

void PressKey(CWnd* window, UINT vk, bool ctrl, bool shift) {
  wxWindow* w = window ? window->GetWxWindow() : nullptr;
  if (!w) return;
  wxWindow* top = wxGetTopLevelParent(w);
  // Typed into a control, or into what has the focus of a top-level window.
  wxWindow* focus = w;
  // Only when the given window is the top-level one does the thread's focus window, if it lies in
  // that same top-level window, receive the key.
  if (w == top) {
    wxWindow* f = detail::FocusWindow();
    if (f && wxGetTopLevelParent(f) == top) focus = f;
  }
  if (auto* list = dynamic_cast<wxListCtrl*>(focus)) {
    if (wxWindow* inner = detail::ListInnerWindow(list)) focus = inner;
  }
  int key = detail::WxKeyFromVirtual(vk);
  // Letters are lowercase unless Shift is held ('A' gives 'a', 97, or 'A', 65, with Shift); digits
  // give themselves; other keys give their wx key code.
  int uni = (vk >= 'A' && vk <= 'Z') ? static_cast<int>(shift ? vk : vk - 'A' + 'a') : key;
  if (vk >= '0' && vk <= '9') uni = static_cast<int>(vk);
  // The char hook of the top-level window comes first; when it takes the key nothing else sees it.
  wxKeyEvent hook(wxEVT_CHAR_HOOK);
  hook.m_keyCode = key;
  hook.m_uniChar = uni;
  hook.SetControlDown(ctrl);
  hook.SetRawControlDown(ctrl);
  hook.SetShiftDown(shift);
  hook.SetEventObject(focus);
  bool skipped = true;
  {
    // A char hook that is skipped goes on to key down.
    hook.Skip(false);
    top->GetEventHandler()->ProcessEvent(hook);
    skipped = hook.GetSkipped();
  }
  if (!skipped) return;
  SendKey(focus, wxEVT_KEY_DOWN, key, uni, ctrl, shift);
  // As the toolkit does, every key also comes as a character event (navigation
  // keys with their key code and no character).
  bool text = vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB || (vk >= 'A' && vk <= 'Z') ||
              (vk >= '0' && vk <= '9') || vk == VK_SPACE;
  // Ctrl with a letter gives its control character: Ctrl+C gives 'C' - 'A' + 1 = 3.
  int ch = ctrl && vk >= 'A' && vk <= 'Z' ? static_cast<int>(vk - 'A' + 1) : uni;
  // Text keys carry that character as both key code and character; other keys carry their key code
  // and WXK_NONE.
  SendKey(focus, wxEVT_CHAR, text ? ch : key, text ? ch : WXK_NONE, ctrl, shift);
  SendKey(focus, wxEVT_KEY_UP, key, uni, ctrl, shift);
}

void Focus(CWnd* control) {
  if (control) control->SetFocus();
  // Settling lets the focus events of the change be handled before the test goes on.
  Settle();
}

void Click(CWnd* button) {
  if (button) button->SendMessage(BM_CLICK);
}

void CloseBox(CWnd* topLevel) {
  wxWindow* w = topLevel ? topLevel->GetWxWindow() : nullptr;
  if (w) w->Close(false);
}

bool ClickLink(CWnd* link, int n) { return link && detail::ClickLink(link->GetWxWindow(), n); }

bool ClickUpDown(CWnd* upDown, int direction) { return upDown && detail::ClickUpDown(upDown->GetWxWindow(), direction); }

namespace {
void ListMouse(CListCtrl& list, int row, bool right, bool twice) {
  // The generic list lays its rows out when idle and ignores clicks until then.
  if (wxTheApp) wxTheApp->ProcessIdle();
  auto* w = dynamic_cast<wxListCtrl*>(list.GetWxWindow());
  wxWindow* inner = w ? detail::ListInnerWindow(w) : nullptr;
  if (!inner) return;
  wxPoint p;
  if (row >= 0) {
    RECT r{};
    if (!list.GetItemRect(row, &r, LVIR_BOUNDS)) return;
    // The row rectangle is in the list's client coordinates; going through screen coordinates
    // turns its centre into the inner window's.
    p = inner->ScreenToClient(w->ClientToScreen(wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
  } else {
    // Row -1 clicks in the middle, 2 pixels above the inner window's bottom edge, where no row
    // lies unless the rows fill it.
    p = wxPoint(inner->GetClientSize().x / 2, inner->GetClientSize().y - 2);
  }
  Mouse(inner, right ? wxEVT_RIGHT_DOWN : wxEVT_LEFT_DOWN, p);
  Mouse(inner, right ? wxEVT_RIGHT_UP : wxEVT_LEFT_UP, p);
  // The double click follows a full down and up pair, in the order the toolkit delivers them; it
  // is always a left double click.
  if (twice) Mouse(inner, wxEVT_LEFT_DCLICK, p);
}
}  // namespace

void ClickListRow(CListCtrl& list, int row, bool right) { ListMouse(list, row, right, false); }
void DoubleClickListRow(CListCtrl& list, int row) { ListMouse(list, row, false, true); }

void ClickListHeader(CListCtrl& list, int column) {
  auto* w = dynamic_cast<wxListCtrl*>(list.GetWxWindow());
  if (!w) return;
  // Sends the column-click event itself rather than mouse events over the header.
  wxListEvent e(wxEVT_LIST_COL_CLICK, w->GetId());
  e.m_col = column;
  e.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(e);
}

CString ShownListText(CListCtrl& list, int row, int column) {
  auto* w = dynamic_cast<wxListCtrl*>(list.GetWxWindow());
  if (!w) return CString();
  wxListItem item;
  item.SetId(row);
  item.SetColumn(column);
  item.SetMask(wxLIST_MASK_TEXT);
  // When GetItem fails, the item's text stays empty and an empty string is returned.
  w->GetItem(item);
  return detail::FromWx(item.GetText());
}

int WxIdOfCommand(UINT command) { return detail::WxCommandId(command); }

bool TrayMouse(HWND window, UINT id, UINT mouseMessage) { return detail::TrayMouse(window, id, mouseMessage); }
CString TrayTip(HWND window, UINT id) { return detail::TrayTip(window, id); }

ModalScript::ModalScript(std::function<int(const ModalEvent&)> answer) {
  previous_ = SetModalHook([this, answer](const ModalEvent& e) {
    // The event is recorded before answer runs, so an event answer causes by opening further modal
    // things comes before theirs in shown_.
    Shown s;
    s.kind = e.kind;
    s.text = e.text;
    s.caption = e.caption;
    s.style = e.style;
    s.templateId = e.templateId;
    s.owner = e.owner;
    if (e.menu) {
      for (int i = 0; i < e.menu->GetMenuItemCount(); ++i) {
        CString label;
        e.menu->GetMenuString(static_cast<UINT>(i), label, MF_BYPOSITION);
        // An item whose id is 0 is recorded as "-", the separator mark.
        s.menuItems.push_back(e.menu->GetMenuItemID(i) == 0 ? CString("-") : label);
      }
    }
    shown_.push_back(s);
    return answer(e);
  });
}

ModalScript::~ModalScript() { SetModalHook(std::move(previous_)); }

}  // namespace ui::testing
