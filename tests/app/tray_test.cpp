// The tray icon: docked in a real tray host (trayer on this test's display),
// its menu and the window opened by real clicks on it, its return when the
// tray restarts, the window staying reachable without a tray, and the icon
// object's own rules.
#include <wx/uiaction.h>
#include <wx/window.h>
#include <wx/utils.h>

#include <cstring>

#include "platform/ui/afx.h"
#include "platform/win/message_loop.h"
#include "tests/app/desktop.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {
namespace {

using Kind = ui::ModalEvent::Kind;

const std::vector<CString> kTrayMenu = {"開く(&O)", "-", "イベントログ(&I)", "Cirrova設定(&S)...", "-",
                                        "バージョン情報(&A)...", "-", "終了(&E)"};

class TrayTest : public MainWindowTest {
 protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    host_.Stop();
  }
  // A real click on the docked icon, as the user's.
  static void ClickIcon(bool right, bool twice = false) {
    std::vector<CRect> icons = desktop::DockedIcons();
    ASSERT_EQ(icons.size(), 1u);
    wxUIActionSimulator sim;
    const wxPoint centre((icons[0].left + icons[0].right) / 2, (icons[0].top + icons[0].bottom) / 2);
    sim.MouseMove(centre);
    // The click goes where the X server has the pointer.
    ASSERT_TRUE(ui::PumpUntil([&] { return wxGetMousePosition() == centre; }, 10000));
    if (twice) sim.MouseDblClick(wxMOUSE_BTN_LEFT);
    else sim.MouseClick(right ? wxMOUSE_BTN_RIGHT : wxMOUSE_BTN_LEFT);
  }
  desktop::TrayHost host_;
};

TEST_F(TrayTest, TheIconDocksInTheTrayAndComesBackWhenTheTrayRestarts) {
  ASSERT_TRUE(host_.Start());
  ASSERT_TRUE(Start());
  EXPECT_TRUE(desktop::WaitForDockedIcons(1));
  EXPECT_EQ(ui::testing::TrayTip(Frame()->m_hWnd, IDR_TRAY), "Keldora Cirrovaマネージャ");
  ASSERT_TRUE(host_.Stop());
  EXPECT_TRUE(desktop::WaitForDockedIcons(0));
  ASSERT_TRUE(host_.Start());
  EXPECT_TRUE(desktop::WaitForDockedIcons(1));
  EXPECT_TRUE(Frame()->m_trayIcon.IconShown());
}

TEST_F(TrayTest, RealClicksOnTheIconOpenItsMenuAndTheWindow) {
  ASSERT_TRUE(host_.Start());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(desktop::WaitForDockedIcons(1));
  CMainFrame* frame = Frame();
  ui::testing::CloseBox(frame);  // into the tray
  ASSERT_TRUE(ui::PumpUntil([&] { return !frame->IsWindowVisible(); }));

  // Right click: the tray menu, its first item the default, settings greyed during a cycle.
  UINT settingsState = 0, defaultItem = 0;
  int menus = 0;
  Answer([&](const ui::ModalEvent& e) {
    if (e.kind != Kind::PopupMenu) return IDOK;
    ++menus;
    settingsState = e.menu->GetMenuState(ID_CRV_SETTINGS, MF_BYCOMMAND);
    defaultItem = e.menu->GetDefaultItem(0, TRUE);
    return 0;
  });
  SetCycleRunning(true);
  ClickIcon(true);
  ASSERT_TRUE(ui::PumpUntil([&] { return menus == 1; }));
  SetCycleRunning(false);
  auto shown = Shown(Kind::PopupMenu);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].menuItems, kTrayMenu);
  EXPECT_EQ(shown[0].owner, frame->m_hWnd);
  EXPECT_TRUE(settingsState & MF_GRAYED);
  EXPECT_EQ(defaultItem, 0u);
  win::PumpPending();  // what the menu's end posted
  EXPECT_FALSE(frame->IsWindowVisible());  // a menu without a choice leaves it in the tray

  // "開く(&O)" from the menu shows the window.
  Answer([](const ui::ModalEvent& e) { return e.kind == Kind::PopupMenu ? static_cast<int>(ID_OPEN_WINDOW) : IDOK; });
  ClickIcon(true);
  EXPECT_TRUE(ui::PumpUntil([&] { return frame->IsWindowVisible(); }));

  // A double click shows it too (that single clicks do nothing is the icon's own test below).
  ui::testing::CloseBox(frame);
  ASSERT_TRUE(ui::PumpUntil([&] { return !frame->IsWindowVisible(); }));
  // A machine that stalls between the two clicks for longer than the
  // double-click time makes them two single clicks, which do nothing: then
  // the user double-clicks again.
  bool visible = false;
  for (int attempt = 0; attempt < 3 && !visible; ++attempt) {
    ClickIcon(false, true);
    visible = ui::PumpUntil([&] { return frame->IsWindowVisible(); }, 5000);
  }
  EXPECT_TRUE(visible);
  EXPECT_EQ(Shown(Kind::PopupMenu).size(), 2u);
}

TEST_F(TrayTest, WithoutATrayTheWindowStaysReachableAndTheIconDocksOnceATrayStarts) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  ASSERT_FALSE(ui::TrayAvailable());
  ui::testing::CloseBox(frame);
  win::PumpPending();
  EXPECT_TRUE(frame->IsWindowVisible());  // minimised (where a window manager can), not hidden
  EXPECT_TRUE(frame->m_trayIcon.IconShown());
  ASSERT_TRUE(host_.Start());
  EXPECT_TRUE(desktop::WaitForDockedIcons(1));
}

TEST_F(TrayTest, TheIconAnswersOnlyItsOwnRightClickAndDoubleClick) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  CTrayIcon& icon = frame->m_trayIcon;
  Answer([](const ui::ModalEvent&) { return 0; });
  for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MOUSEMOVE})
    EXPECT_EQ(icon.OnTrayNotification(IDR_TRAY, mouse), 0) << mouse;
  EXPECT_EQ(icon.OnTrayNotification(IDR_TRAY + 1, WM_RBUTTONUP), 0);
  EXPECT_TRUE(script_->shown().empty());
  EXPECT_EQ(icon.OnTrayNotification(IDR_TRAY, WM_RBUTTONUP), 1);
  EXPECT_EQ(Shown(Kind::PopupMenu).size(), 1u);
  ui::testing::CloseBox(frame);  // no tray here: minimised
  win::PumpPending();
  EXPECT_EQ(icon.OnTrayNotification(IDR_TRAY, WM_LBUTTONDBLCLK), 1);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_FALSE(frame->IsIconic());
}

TEST_F(TrayTest, RemovingNoIconAndAddingAfterAFailureAndTheTipsLength) {
  ASSERT_TRUE(Start());
  CTrayIcon icon(IDR_TRAY + 1);  // beside the main window's own
  icon.SetNotificationWnd(Frame(), WM_TRAY_NOTIFY);
  EXPECT_TRUE(icon.SetIcon(0u));  // nothing shown: nothing to ask the shell
  // An add the shell refuses (no such icon) leaves no icon remembered; the next add works.
  EXPECT_FALSE(icon.SetIcon(reinterpret_cast<HICON>(0x1234), nullptr));
  EXPECT_FALSE(icon.IconShown());
  HICON real = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_TRAY));
  ASSERT_NE(real, nullptr);
  EXPECT_TRUE(icon.SetIcon(real, nullptr));
  EXPECT_TRUE(icon.IconShown());
  EXPECT_TRUE(icon.SetIcon(real, "新しいヒント"));  // modifies the shown one
  EXPECT_EQ(ui::testing::TrayTip(Frame()->m_hWnd, IDR_TRAY + 1), "新しいヒント");
  // The tip keeps at most 127 bytes, never half a character.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "あ";
  struct Case {
    std::string tip;
    size_t kept;
  } cases[] = {{wide, 126}, {"a" + wide, 127}, {std::string(200, 'x'), 127}, {"短い", 4}};
  for (const Case& c : cases) {
    icon.SetIcon(real, c.tip.c_str());
    EXPECT_EQ(std::strlen(icon.Tip()), c.kept) << c.tip.size();
    EXPECT_EQ(c.tip.compare(0, c.kept, icon.Tip()), 0);
  }
  EXPECT_TRUE(icon.SetIcon(0u));
  EXPECT_FALSE(icon.IconShown());
}

}  // namespace
}  // namespace apptest
