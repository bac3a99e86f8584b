#include "tests/app/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/shell.h"

namespace apptest::desktop {
namespace {

pid_t g_xvfb = -1;

// The program's full path from PATH (found before forking: the child only execs).
std::string Which(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string full = dir + "/" + program;
    if (!dir.empty() && access(full.c_str(), X_OK) == 0) return full;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return {};
}

// Starts a helper program that ends with this process, even when a test crashes:
// output to /dev/null, keepFd (if any) left open for it.
pid_t SpawnTied(const char* program, std::vector<std::string> args, int keepFd = -1) {
  const std::string full = Which(program);
  if (full.empty()) return -1;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after a fork of a threaded process.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(1);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  execv(full.c_str(), argv.data());
  _exit(127);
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
  g_xvfb = SpawnTied("Xvfb", {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                     fds[1]);
  close(fds[1]);
  if (g_xvfb <= 0) {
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
  pid_ = SpawnTied("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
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
