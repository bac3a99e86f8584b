// The event log viewer from the main window: the menu and tray command opens
// it, gives the same viewer a fresh look while it is open, forgets it when it
// closes, and closes it when the window hides into the tray.
#include "app/engine/app_flags.h"
#include "dialogs/event_log_dlg.h"
#include "platform/ui/afx.h"
#include "platform/ui/shell.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {
namespace {

using Kind = ui::ModalEvent::Kind;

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
