#include "tests/app/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/ui/app.h"
#include "platform/ui/shell.h"
#include "tests/support/processes.h"

namespace apptest::desktop {
namespace {

void End(pid_t& pid) {
  kdwtest::StopChild(pid);
  pid = -1;
}

// Every window below w, with its parent.
void Walk(Display* d, Window w, Window parent, Atom xembed, Window root, std::vector<CRect>* out) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (parent != root && parent != None &&
      XGetWindowProperty(d, w, xembed, 0, 2, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
          Success &&
      type != None) {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = None;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
        XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
      out->push_back(CRect(x, y, x + a.width, y + a.height));
  }
  if (data) XFree(data);
  Window r = None, p = None, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &r, &p, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) Walk(d, children[i], w, xembed, root, out);
  if (children) XFree(children);
}

}  // namespace

bool StartPrivateDisplay() { return kdwtest::StartPrivateDisplay(); }
void StopPrivateDisplay() { kdwtest::StopPrivateDisplay(); }

TrayHost::~TrayHost() { End(pid_); }

bool TrayHost::Start() {
  if (pid_ > 0) return true;
  pid_ = kdwtest::SpawnTied("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                          "--transparent", "false", "--SetDockType", "true"});
  return pid_ > 0 && ui::PumpUntil([] { return ui::TrayAvailable(); }, 20000);
}

bool TrayHost::Stop() {
  End(pid_);
  return ui::PumpUntil([] { return !ui::TrayAvailable(); }, 20000);
}

std::vector<CRect> DockedIcons() {
  std::vector<CRect> icons;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return icons;
  Window root = DefaultRootWindow(d);
  Atom xembed = XInternAtom(d, "_XEMBED_INFO", False);
  Window r = None, p = None, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &r, &p, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) Walk(d, children[i], root, xembed, root, &icons);
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return icons;
}

int ShownTopLevelWindows() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return -1;
  int shown = 0;
  Window r = None, p = None, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &r, &p, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) ++shown;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return shown;
}

bool WaitForDockedIcons(size_t count) {
  return ui::PumpUntil([count] { return DockedIcons().size() == count; }, 20000);
}

}  // namespace apptest::desktop
