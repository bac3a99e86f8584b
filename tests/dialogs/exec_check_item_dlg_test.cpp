// The progress window: where the bar stands for each report, what a report
// pumps, and that the window goes with its object.
#include <dlfcn.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/exec_check_item_dlg.h"
#include "platform/ui/afx.h"
#include "platform/ui/testing.h"
#include "platform/win/codepage.h"
#include "tests/platform/ui/ui_fixture.h"

// After the program's own headers: Xlib's macros (Status, None, Bool) would clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr UINT kProbeMessage = WM_APP + 7;

// Counts what reaches it and says when it is deleted.
class Probe : public CExecCheckItemDlg {
 public:
  Probe(CWnd* parent, bool* deleted) : CExecCheckItemDlg(parent), deleted_(deleted) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kProbeMessage) ++probes;
    return CExecCheckItemDlg::WindowProc(message, wParam, lParam);
  }
  int probes = 0;

 protected:
  ~Probe() override {
    if (deleted_) *deleted_ = true;
  }

 private:
  bool* deleted_;
};

class Painted : public CStatic {
 public:
  int paints = 0;

 protected:
  void OnPaint() {
    ++paints;
    CPaintDC dc(this);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Painted, CStatic)
  ON_WM_PAINT()
END_MESSAGE_MAP()

class Owner : public CDialog {
 public:
  Owner() : CDialog(9001) {}
  Painted m_status;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1016, m_status); }
};

int BarPos(CWnd* dlg) { return static_cast<int>(dlg->GetDlgItem(1203)->SendMessage(PBM_GETPOS)); }

TEST(ProgressWindow, ItShowsDisabledWithItsBarAtZero) {
  bool deleted = false;
  auto* dlg = new Probe(nullptr, &deleted);  // deletes itself
  ASSERT_TRUE(dlg->CreateModeless());
  CString caption;
  dlg->GetWindowText(caption);
  EXPECT_EQ(caption, "処理中");
  EXPECT_FALSE(dlg->IsWindowVisible());  // until the first report
  dlg->SetProgress(0);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_FALSE(dlg->IsWindowEnabled());
  EXPECT_EQ(ui::WindowKind(dlg->GetDlgItem(1203)), "progress bar");
  EXPECT_EQ(BarPos(dlg), 0);
  HWND hwnd = dlg->m_hWnd;
  dlg->Close();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(ProgressWindow, EachReportPutsTheBarWithinItsPhasesSlice) {
  auto* dlg = new Probe(nullptr, nullptr);
  ASSERT_TRUE(dlg->CreateModeless());
  struct Case {
    int offset, scale, percent, pos;
  } cases[] = {
      {0, 100, 0, 0}, {0, 100, 55, 55}, {0, 40, 50, 20}, {40, 40, 99, 79},
      {40, 40, 0, 40}, {80, 20, 0, 80}, {80, 20, 100, 100},
  };
  for (const Case& c : cases) {
    dlg->m_nProgressOffset = c.offset;
    dlg->m_nProgressScale = c.scale;
    dlg->SetProgress(c.percent);
    EXPECT_EQ(BarPos(dlg), c.pos) << c.offset << "/" << c.scale << " " << c.percent;
  }
  ProgressToDialog(10, dlg);
  EXPECT_EQ(BarPos(dlg), 82);
  ProgressToDialog(10, nullptr);  // no dialog: nothing
  // Reports that need no repaint (the bar stands still, or moved just now)
  // still see to the window's queued messages.
  dlg->PostMessage(kProbeMessage);
  ProgressToDialog(10, dlg);
  EXPECT_EQ(dlg->probes, 1);
  dlg->PostMessage(kProbeMessage);
  ProgressToDialog(20, dlg);
  EXPECT_EQ(BarPos(dlg), 84);
  EXPECT_EQ(dlg->probes, 2);
  dlg->Close();
}

TEST(ProgressWindow, AReportPumpsTheWindowsOwnMessagesAlsoWithoutABar) {
  auto* dlg = new Probe(nullptr, nullptr);
  dlg->m_nTemplateId = 9005;  // a template without the bar
  ASSERT_TRUE(dlg->CreateModeless());
  ASSERT_EQ(dlg->GetDlgItem(1203), nullptr);
  dlg->PostMessage(kProbeMessage);
  dlg->SetProgress(50);
  EXPECT_EQ(dlg->probes, 1);
  dlg->Close();
}

TEST(ProgressWindow, WithAnOwnerTheOwnerIsRepaintedAndStaysUsable) {
  Owner owner;
  ASSERT_TRUE(owner.Create(9001));
  owner.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(&owner); }, 20000));
  auto* dlg = new Probe(&owner, nullptr);
  ASSERT_TRUE(dlg->CreateModeless());
  int before = owner.m_status.paints;
  owner.m_status.Invalidate();
  dlg->SetProgress(30);
  EXPECT_GT(owner.m_status.paints, before);
  EXPECT_TRUE(owner.IsWindowEnabled());
  dlg->Close();
  before = owner.m_status.paints;
  owner.m_status.Invalidate();
  DrainToPaint(&owner);  // the driver's last step
  EXPECT_GT(owner.m_status.paints, before);
  owner.DestroyWindow();
}

// What the display shows of a part of the screen, read from the server over
// a connection of its own: what any client, and the user, sees there.
// Waits until the server has carried out what the program sent it (no event
// of the program is handled).
void ProgramsDrawingDone() {
  using Default = void* (*)();
  using Sync = void (*)(void*);
  static const auto display = reinterpret_cast<Default>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  static const auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
  if (display && sync) sync(display());
}

wxImage ScreenPart(const CRect& r) {
  wxImage image;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return image;
  XImage* shot = XGetImage(d, DefaultRootWindow(d), r.left, r.top, static_cast<unsigned>(r.Width()),
                           static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
  if (shot) {
    const Visual* v = DefaultVisual(d, DefaultScreen(d));
    auto channel = [](unsigned long pixel, unsigned long mask) {
      if (!mask) return static_cast<unsigned char>(0);
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / (mask >> shift));
    };
    image.Create(r.Width(), r.Height(), false);
    unsigned char* p = image.GetData();
    for (int y = 0; y < r.Height(); ++y)
      for (int x = 0; x < r.Width(); ++x, p += 3) {
        const unsigned long pixel = XGetPixel(shot, x, y);
        p[0] = channel(pixel, v->red_mask);
        p[1] = channel(pixel, v->green_mask);
        p[2] = channel(pixel, v->blue_mask);
      }
    XDestroyImage(shot);
  }
  XCloseDisplay(d);
  return image;
}

bool Is(const wxImage& img, int x, int y, COLORREF c) {
  return img.GetRed(x, y) == GetRValue(c) && img.GetGreen(x, y) == GetGValue(c) && img.GetBlue(x, y) == GetBValue(c);
}

TEST(ProgressWindow, TheBarIsDrawnAtItsTemplatePlaceAndShowsItsFillAtEachReport) {
  auto* dlg = new Probe(nullptr, nullptr);
  ASSERT_TRUE(dlg->CreateModeless());
  dlg->SetWindowText("イベントログ 読み込み中");
  dlg->SetProgress(0);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(dlg); }, 20000));
  uitest::Pump(200);
  CRect bar(7, 7, 7 + 173, 7 + 14);  // the template's place, in dialog units
  dlg->MapDialogRect(&bar);
  dlg->ClientToScreen(&bar);
  CRect window;
  dlg->GetWindowRect(&window);
  const COLORREF edge = GetSysColor(COLOR_BTNSHADOW), fill = GetSysColor(COLOR_HIGHLIGHT);
  for (int percent : {0, 20, 60, 100}) {
    // Reports come no faster than a display shows frames; nothing is pumped
    // between the report and the read: the report itself put the bar on the screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    dlg->SetProgress(percent);
    ProgramsDrawingDone();
    const wxImage img = ScreenPart(window);
    // The bar's edge: where the template puts it, its whole size inside the window.
    int left = -1, top = -1, right = -1, bottom = -1;
    for (int y = 0; y < img.GetHeight(); ++y)
      for (int x = 0; x < img.GetWidth(); ++x)
        if (Is(img, x, y, edge)) {
          if (left < 0 || x < left) left = x;
          if (top < 0 || y < top) top = y;
          right = std::max(right, x + 1);
          bottom = std::max(bottom, y + 1);
        }
    CRect drawn(left, top, right, bottom);
    drawn.OffsetRect(window.left, window.top);
    EXPECT_TRUE(drawn == bar) << percent << " %: " << drawn.left << "," << drawn.top << " " << drawn.Width()
                              << "x" << drawn.Height() << " for " << bar.left << "," << bar.top << " "
                              << bar.Width() << "x" << bar.Height();
    // Its fill along the middle row: the share of the inside the report says.
    int filled = 0;
    const int row = (bar.top + bar.bottom) / 2 - window.top;
    for (int x = 0; x < img.GetWidth(); ++x)
      if (Is(img, x, row, fill)) ++filled;
    EXPECT_NEAR(filled, (bar.Width() - 2) * percent / 100, 1) << percent << " %";
  }
  dlg->Close();
}

// A window manager's view of the display, from a connection of its own: it
// takes the program's requests to map its windows, notes the caption each
// window has at that moment, and maps it.
class WindowManagerView {
 public:
  WindowManagerView() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureRedirectMask);
    XSync(d_, False);
  }
  ~WindowManagerView() {
    if (d_) XCloseDisplay(d_);
  }
  WindowManagerView(const WindowManagerView&) = delete;
  WindowManagerView& operator=(const WindowManagerView&) = delete;
  bool ok() const { return d_ != nullptr; }

  // Handles what the server holds for it now.
  void Serve() {
    XSync(d_, False);
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == MapRequest) {
        captionsAtMap.push_back(Caption(e.xmaprequest.window));
        hintsAtMap.push_back(MotifHints(e.xmaprequest.window));
        XMapWindow(d_, e.xmaprequest.window);
      } else if (e.type == ConfigureRequest) {
        XWindowChanges c{};
        c.x = e.xconfigurerequest.x;
        c.y = e.xconfigurerequest.y;
        c.width = e.xconfigurerequest.width;
        c.height = e.xconfigurerequest.height;
        c.border_width = e.xconfigurerequest.border_width;
        c.sibling = e.xconfigurerequest.above;
        c.stack_mode = e.xconfigurerequest.detail;
        XConfigureWindow(d_, e.xconfigurerequest.window, static_cast<unsigned>(e.xconfigurerequest.value_mask), &c);
      }
      XSync(d_, False);
    }
  }

  std::vector<std::string> captionsAtMap;
  // The Motif hints (flags, functions, decorations) a window asks for; empty: none.
  std::vector<std::vector<long>> hintsAtMap;

 private:
  std::vector<long> MotifHints(::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> hints;
    const Atom atom = XInternAtom(d_, "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(d_, w, atom, 0, 5, False, atom, &type, &format, &n, &after, &data) == Success && data &&
        format == 32 && n >= 3) {
      const long* v = reinterpret_cast<const long*>(data);
      hints.assign(v, v + 3);
    }
    if (data) XFree(data);
    return hints;
  }
  std::string Caption(::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string caption;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(d_, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data) {
      caption.assign(reinterpret_cast<const char*>(data), n);
    }
    if (data) XFree(data);
    return caption;
  }
  Display* d_;
};

TEST(ProgressWindow, ItReachesTheDisplayWithTheDriversCaptionAndAsksForNoSystemMenu) {
  WindowManagerView wm;
  ASSERT_TRUE(wm.ok());
  auto* dlg = new Probe(nullptr, nullptr);
  ASSERT_TRUE(dlg->CreateModeless());
  wm.Serve();  // nothing asked for yet
  EXPECT_TRUE(wm.captionsAtMap.empty());
  dlg->SetWindowText("イベントログ 読み込み中");
  dlg->SetProgress(0);  // the first report: the window's first frame
  ASSERT_TRUE(ui::PumpUntil(
      [&] {
        wm.Serve();
        return !wm.captionsAtMap.empty() && ui::testing::IsMappedOnDisplay(dlg);
      },
      20000));
  EXPECT_EQ(wm.captionsAtMap.front(), win::Cp932ToUtf8("イベントログ 読み込み中"));
  // No system menu: of the window manager it asks for moving only (no
  // minimise, maximise or close), and a border with a title bar.
  ASSERT_EQ(wm.hintsAtMap.front().size(), 3u);
  constexpr long kFunctions = 1, kDecorations = 2, kMove = 4, kBorder = 2, kTitle = 8;
  EXPECT_EQ(wm.hintsAtMap.front()[0] & (kFunctions | kDecorations), kFunctions | kDecorations);
  EXPECT_EQ(wm.hintsAtMap.front()[1], kMove);
  EXPECT_EQ(wm.hintsAtMap.front()[2], kBorder | kTitle);
  dlg->Close();
}

// An owner whose button counts the user's clicks.
class ClickOwner : public CDialog {
 public:
  ClickOwner() : CDialog(9001) {}
  int clicks = 0;
  Painted m_status;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1016, m_status); }
  void OnNext() { ++clicks; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ClickOwner, CDialog)
  ON_BN_CLICKED(1021, &ClickOwner::OnNext)
END_MESSAGE_MAP()

// The desktop's events that wait for the program, looked at without taking them.
bool DesktopEventsWait() {
  using Pending = int (*)();
  static const auto pending = reinterpret_cast<Pending>(dlsym(RTLD_DEFAULT, "gdk_events_pending"));
  return pending && pending() != 0;
}

TEST(ProgressWindow, TheDriversLastStepDropsARealClickThatWaitedAndLeavesTheWindowAsItWas) {
  ClickOwner owner;
  ASSERT_TRUE(owner.Create(9001));
  owner.ShowWindow(SW_SHOW);
  // On the screen before the pointer goes there: a click on nothing is lost.
  ASSERT_TRUE(ui::PumpUntil([&] { return owner.m_status.paints > 0; }));
  CRect r;
  owner.GetDlgItem(1021)->GetWindowRect(&r);
  wxUIActionSimulator sim;
  sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // A real click reaches the button: the road the dropped one would take.
  sim.MouseClick();
  ASSERT_TRUE(ui::PumpUntil([&] { return owner.clicks == 1; }));
  // One that waits while the program is busy goes with the drain...
  sim.MouseClick();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!DesktopEventsWait() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  DrainToPaint(&owner);
  EXPECT_TRUE(owner.IsWindowEnabled());
  // ...and the next one counts as the second.
  sim.MouseClick();
  ASSERT_TRUE(ui::PumpUntil([&] { return owner.clicks >= 2; }));
  ui::PumpUntil([] { return !DesktopEventsWait(); }, 1000);
  EXPECT_EQ(owner.clicks, 2);
  owner.DestroyWindow();
}

}  // namespace
