// The event log viewer from the main window: the menu and tray command opens
// it, gives the same viewer a fresh look while it is open, forgets it when it
// closes, and closes it when the window hides into the tray.
#include "app/engine/app_flags.h"
#include "dialogs/event_log_dlg.h"
#include "platform/ui/afx.h"
#include "platform/ui/shell.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

#include <dlfcn.h>
#include <wx/window.h>

#include <cstdio>
#include <string>

// After the program's own headers: Xlib's macros (Status, None, Bool) would clash.
#include <X11/Xlib.h>

namespace apptest {
namespace {

using Kind = ui::ModalEvent::Kind;

// The X window of a top-level window.
::Window XidOf(CWnd* top) {
  using WidgetWindow = void* (*)(void*);
  using Xid = unsigned long (*)(void*);
  static const auto window = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto xid = reinterpret_cast<Xid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  wxWindow* w = top ? top->GetWxWindow() : nullptr;
  void* gdk = w && window ? window(w->GetHandle()) : nullptr;
  return gdk && xid ? xid(gdk) : 0;
}

// A click on the window's close box as the window manager passes it on: its
// message to the window, sent from a connection of its own and in the
// server's hands before this returns, waiting for the program to read it.
void RealCloseBox(CWnd* top) {
  const ::Window target = XidOf(top);
  ASSERT_NE(target, 0u);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, target, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
}

// A log whose load reports its progress many times.
void WriteLongLog(int entries) {
  std::string text;
  for (int i = 0; i < entries; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "\"3\",\"20261216%06d999\",\"entry %d\"\r\n", 100000 + i % 100000, i);
    text += line;
  }
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/data/KDWCRV.LOG"), text));
}

TEST_F(MainWindowTest, TheEventLogCommandOpensTheViewerAndRefreshesItWhileOpen) {
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/data/KDWCRV.LOG"),
                                      "\"3\",\"20261216101530999\",\"first\"\r\n"));
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  EXPECT_TRUE(MenuEnabled(ID_EVENT_LOG));
  MenuCommand(ID_EVENT_LOG);
  CEventLogDlg* viewer = frame->m_pEventLogDlg;
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->IsWindowVisible());
  EXPECT_EQ(viewer->m_pFrame, frame);
  EXPECT_EQ(viewer->m_list.GetItemCount(), 1);

  // The tray menu's item is the same command: it refreshes the open viewer.
  ASSERT_EQ(WriteEventLog(EVENTLOG_ERROR, "%s", "second"), 1);
  Answer([](const ui::ModalEvent& e) { return e.kind == Kind::PopupMenu ? static_cast<int>(ID_EVENT_LOG) : IDOK; });
  frame->m_trayIcon.OnTrayNotification(IDR_TRAY, WM_RBUTTONUP);
  // The chosen command comes as a posted message.
  EXPECT_TRUE(ui::PumpUntil([&] { return viewer->m_list.GetItemCount() == 2; }));
  ASSERT_EQ(frame->m_pEventLogDlg, viewer);
  ASSERT_EQ(viewer->m_list.GetItemCount(), 2);
  EXPECT_EQ(viewer->m_list.GetItemText(0, 3), "second");
  EXPECT_EQ(viewer->m_list.GetNextItem(-1, LVNI_SELECTED), 0);

  ui::testing::CloseBox(viewer);
  EXPECT_TRUE(ui::PumpUntil([&] { return frame->m_pEventLogDlg == nullptr; }));

  // Hiding the main window into the tray takes an open viewer with it.
  ui::SetTrayAvailableForTesting(1);
  MenuCommand(ID_EVENT_LOG);
  ASSERT_NE(frame->m_pEventLogDlg, nullptr);
  HWND shown = frame->m_pEventLogDlg->m_hWnd;
  ui::testing::CloseBox(frame);
  EXPECT_TRUE(ui::PumpUntil([&] { return !frame->IsWindowVisible(); }));
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_EQ(frame->m_pEventLogDlg, nullptr);
  ui::SetTrayAvailableForTesting(-1);
}

TEST_F(MainWindowTest, TheMainWindowClosedWhileTheViewerReloadsClosesOnceTheReloadReturned) {
  WriteLongLog(20);
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  ui::SetTrayAvailableForTesting(1);  // the close hides the window into the tray, the viewer with it
  MenuCommand(ID_EVENT_LOG);
  CEventLogDlg* viewer = frame->m_pEventLogDlg;
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(viewer); }, 20000));
  const HWND shown = viewer->m_hWnd;
  WriteLongLog(20000);
  // The close box is clicked while the program is busy: its load reads it.
  RealCloseBox(frame);
  MenuCommand(ID_EVENT_LOG);  // the reload, with its progress window
  // The load touched only its progress window and the viewer: the main
  // window's close waited, and the command returned with its viewer whole.
  ASSERT_EQ(frame->m_pEventLogDlg, viewer);
  EXPECT_TRUE(IsWindow(shown));
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_EQ(viewer->m_list.GetItemCount(), 20000);
  // Back in the loop, the close is handled.
  EXPECT_TRUE(ui::PumpUntil([&] { return !frame->IsWindowVisible(); }, 20000));
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_EQ(frame->m_pEventLogDlg, nullptr);
  ui::SetTrayAvailableForTesting(-1);
}

TEST_F(MainWindowTest, TheViewersCloseBoxClickedDuringItsLoadIsDropped) {
  WriteLongLog(20);
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  MenuCommand(ID_EVENT_LOG);
  CEventLogDlg* viewer = frame->m_pEventLogDlg;
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(viewer); }, 20000));
  WriteLongLog(20000);
  RealCloseBox(viewer);
  MenuCommand(ID_EVENT_LOG);
  // Neither in the load nor after it: the click waited for the viewer during
  // its load and went with the load's last step.
  ui::PumpUntil([] { return false; }, 1500);
  ASSERT_EQ(frame->m_pEventLogDlg, viewer);
  EXPECT_TRUE(viewer->IsWindowVisible());
  EXPECT_EQ(viewer->m_list.GetItemCount(), 20000);
  // A close box clicked afterwards closes it.
  RealCloseBox(viewer);
  EXPECT_TRUE(ui::PumpUntil([&] { return frame->m_pEventLogDlg == nullptr; }, 20000));
}

// A window of its own that counts its close box.
class OtherWindow : public CDialog {
 public:
  OtherWindow() : CDialog(9005) {}
  int closes = 0;

 protected:
  void OnCancel() override { ++closes; }
};

TEST_F(MainWindowTest, TheStartUpLoadLeavesOtherWindowsInputWaitingAndDropsTheMainWindows) {
  WriteLongLog(20);
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  OtherWindow other;
  ASSERT_TRUE(other.Create(9005));
  other.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(&other); }, 20000));
  ui::SetTrayAvailableForTesting(1);
  // Both close boxes clicked while the program is busy, then the load runs.
  RealCloseBox(&other);
  RealCloseBox(frame);
  ASSERT_EQ(app_->LoadAtStartup(), 1);
  // The load and its last step touched neither: the other window's close
  // waits for the loop, the main window's went with the last step.
  EXPECT_EQ(other.closes, 0);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_TRUE(ui::PumpUntil([&] { return other.closes == 1; }, 20000));
  ui::PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(frame->IsWindowVisible());
  other.DestroyWindow();
  ui::SetTrayAvailableForTesting(-1);
}

TEST_F(MainWindowTest, AnEventLogAskedForOpensAtTheNextTick) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  Ticks(1);
  ASSERT_EQ(frame->m_pEventLogDlg, nullptr);
  g_bOpenEventLog = true;
  Ticks(1);
  ASSERT_NE(frame->m_pEventLogDlg, nullptr);
  EXPECT_TRUE(frame->m_pEventLogDlg->IsWindowVisible());
  EXPECT_FALSE(g_bOpenEventLog);
}

}  // namespace
}  // namespace apptest
