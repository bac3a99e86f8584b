#include "tests/app/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/shell.h"

extern char** environ;

namespace apptest::desktop {
namespace {

pid_t g_xvfb = -1;

pid_t Spawn(const char* program, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  args.insert(args.begin(), program);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void End(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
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

bool StartPrivateDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Xvfb writes the display it took to the descriptor it is given.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int spawned = posix_spawnp(&g_xvfb, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    g_xvfb = -1;
    return false;
  }
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    End(g_xvfb);
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

void StopPrivateDisplay() { End(g_xvfb); }

TrayHost::~TrayHost() { End(pid_); }

bool TrayHost::Start() {
  if (pid_ > 0) return true;
  pid_ = Spawn("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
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

bool WaitForDockedIcons(size_t count) {
  return ui::PumpUntil([count] { return DockedIcons().size() == count; }, 20000);
}

}  // namespace apptest::desktop
