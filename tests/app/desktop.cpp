/*
 * Answers a test's questions about the X display by opening a fresh connection for each call,
 * querying the server and closing it again. TrayHost runs trayer as a child tied to the test and
 * pumps the toolkit until the tray appears or goes away. DockedIcons walks the whole window tree
 * from the root, and WaitForDockedIcons polls it until the count matches. ScreenPart reads
 * root-window pixels and turns them into RGB through the default visual's colour masks.
 */
#include "tests/app/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/ui/app.h"
#include "platform/ui/shell.h"
#include "tests/support/processes.h"

namespace apptest::desktop {
namespace {

// Resetting pid to -1 lets a later Start spawn trayer again, since Start returns early only while
// pid is positive.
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
  // Children of the root are never counted, even when they carry the property; only the property's
  // presence matters, so its first two items are read and then just freed.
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
  // Freed here so that the property is released also when the window was not viewable or its
  // coordinates could not be translated.
  if (data) XFree(data);
  Window r = None, p = None, *children = nullptr;
  unsigned int n = 0;
  // When XQueryTree fails, for example because the window has gone meanwhile, its whole subtree is
  // skipped.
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
  // -1 keeps a display that cannot be opened apart from a screen showing no windows.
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

wxImage ScreenPart(int x, int y, int width, int height) {
  wxImage image;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return image;
  XImage* shot = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (shot) {
    const Visual* v = DefaultVisual(d, DefaultScreen(d));
    auto channel = [](unsigned long pixel, unsigned long mask) {
      // A zero mask yields 0; without this check the shift loop below would never end.
      if (!mask) return static_cast<unsigned char>(0);
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      // Scales the channel to 0..255 from the bit field's own width: for mask 0xF800, shift is 11
      // and top is 31, so a field value of 16 gives 16*255/31 = 131.
      const unsigned long top = mask >> shift;
      return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / top);
    };
    // Left as an image that is not IsOk when XGetImage fails; otherwise filled row by row, three
    // bytes per pixel.
    image.Create(width, height, false);
    unsigned char* p = image.GetData();
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col, p += 3) {
        const unsigned long pixel = XGetPixel(shot, col, row);
        p[0] = channel(pixel, v->red_mask);
        p[1] = channel(pixel, v->green_mask);
        p[2] = channel(pixel, v->blue_mask);
      }
    XDestroyImage(shot);
  }
  XCloseDisplay(d);
  return image;
}

wxSize ScreenSize() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return wxSize();
  const wxSize size(DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
  XCloseDisplay(d);
  return size;
}

bool WaitForDockedIcons(size_t count) {
  // Each poll reopens the display and walks the full tree again.
  return ui::PumpUntil([count] { return DockedIcons().size() == count; }, 20000);
}

}  // namespace apptest::desktop
