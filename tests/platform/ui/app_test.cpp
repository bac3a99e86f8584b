// A small program of the framework, driven entirely by the test: the
// application object, its single-document template, a frame with menu,
// toolbar, status bar, accelerators and tray icon, a form view with lists, a
// modal dialog of every control kind and a message box.
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/win/codepage.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

// kCmdNowhere has no handler in the view, frame or app, so its menu item is shown disabled.
constexpr UINT kCmdOne = 9010;
constexpr UINT kCmdTwo = 9011;
constexpr UINT kCmdNowhere = 9012;
// The frame's tray callback message: OnCreate sets it as uCallbackMessage and the message map
// sends it to OnTray.
constexpr UINT WM_TRAY = WM_USER;

// A CP932 literal as the toolkit's text.
wxString Wx(const char* cp932) { return wxString::FromUTF8(win::Cp932ToUtf8(cp932)); }

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)
 public:
  // Counts live documents. TearDown expects 0, which shows each document is destroyed with its
  // frame.
  static int alive;
  TestDoc() { ++alive; }
  ~TestDoc() override { --alive; }
};
int TestDoc::alive = 0;
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CFormView {
  DECLARE_DYNCREATE(TestView)
 public:
  // The form's layout comes from template 9002.
  TestView() : CFormView(9002) {}
  CStatic m_guide;
  CListCtrl m_clients, m_actions;
  // Counters and the last size, read by the tests.
  int twos = 0, sizes = 0, updates = 0, headerClicks = 0;
  CSize lastSize;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1102, m_guide);
    DDX_Control(dx, 1103, m_clients);
    DDX_Control(dx, 1104, m_actions);
  }
  // After the base call has bound the controls, it adds one column and four rows to the action
  // list and a column to the client list. The test expects updates to be 1, so this runs once per
  // document.
  void OnInitialUpdate() override {
    CFormView::OnInitialUpdate();
    ++updates;
    m_actions.InsertColumn(0, "日付", LVCFMT_LEFT, 80);
    for (int i = 0; i < 4; ++i) m_actions.InsertItem(i, "2024/01/02");
    m_clients.InsertColumn(0, "端末", LVCFMT_LEFT, 80);
  }
  void OnTwo() { ++twos; }
  // The base handler runs first, then cx and cy are kept. The layout test compares lastSize.cx
  // with the view's client width.
  void OnSize(UINT type, int cx, int cy) {
    CFormView::OnSize(type, cx, cy);
    ++sizes;
    lastSize = CSize(cx, cy);
  }
  // Shared by both lists; the test clicks each header once and expects a total of 1.
  void OnHeader(NMHDR*, LRESULT* result) {
    ++headerClicks;
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestView, CFormView)
BEGIN_MESSAGE_MAP(TestView, CFormView)
  ON_COMMAND(kCmdTwo, &TestView::OnTwo)
  ON_WM_SIZE()
  ON_NOTIFY(LVN_COLUMNCLICK, 1103, &TestView::OnHeader)
  ON_NOTIFY(LVN_COLUMNCLICK, 1104, &TestView::OnHeader)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(TestFrame)
 public:
  CToolBar m_toolBar;
  CStatusBar m_statusBar;
  // Zeroed here and filled in OnCreate. OnDestroy reuses it for NIM_DELETE, and the tray test
  // copies and edits it.
  NOTIFYICONDATA m_nid{};
  BOOL trayAdded = FALSE;
  int ones = 0, frameTwos = 0;
  // Switches the tests flip. enableOne and checkTwo are read by the update handlers, and
  // hideOnClose turns WM_CLOSE into a hide.
  bool enableOne = true, checkTwo = true, hideOnClose = false;

 protected:
  // The class name must already be registered, which TestApp::InitApplication does before
  // InitInstance creates this frame.
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    cs.style = WS_OVERLAPPEDWINDOW;
    cs.cx = 620;
    cs.cy = 530;
    cs.lpszName = "UIテスト";
    cs.lpszClass = "KdwUiTestFrame";
    return CFrameWnd::PreCreateWindow(cs);
  }
  // Any failure returns -1, so the window creation fails. The toolbar comes from resource 9003,
  // and the status bar has one pane with indicator 9002.
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
        !m_toolBar.LoadToolBar(9003))
      return -1;
    static const UINT indicators[] = {9002};
    if (!m_statusBar.Create(this) || !m_statusBar.SetIndicators(indicators, 1)) return -1;
    // Icon id 1 is the only one OnTray answers. The tip is string 9020, cut to the size of szTip.
    m_nid.cbSize = sizeof m_nid;
    m_nid.hWnd = m_hWnd;
    m_nid.uID = 1;
    m_nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    m_nid.uCallbackMessage = WM_TRAY;
    m_nid.hIcon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(9200));
    LoadStringA(AfxGetResourceHandle(), 9020, m_nid.szTip, sizeof m_nid.szTip);
    // Kept so the tray test can check that adding the icon worked.
    trayAdded = Shell_NotifyIconA(NIM_ADD, &m_nid);
    return 0;
  }
  void OnDestroy() {
    // Removes the icon before the window goes, so HasTrayIcon is false once the main window is
    // closed.
    Shell_NotifyIconA(NIM_DELETE, &m_nid);
    CFrameWnd::OnDestroy();
  }
  void OnClose() {
    // Returning before the base OnClose keeps the frame and its document alive; only the window is
    // hidden.
    if (hideOnClose) {
      ShowWindow(SW_HIDE);
      return;
    }
    CFrameWnd::OnClose();
  }
  void OnOne() { ++ones; }
  void OnFrameTwo() { ++frameTwos; }
  // These run in every update pass, for menu items and toolbar buttons alike.
  void OnUpdateOne(CCmdUI* ui) { ui->Enable(enableOne); }
  void OnUpdateTwo(CCmdUI* ui) { ui->SetCheck(checkTwo ? 1 : 0); }
  LRESULT OnTray(WPARAM id, LPARAM mouse) {
    // id is the icon id and mouse the mouse message. It returns 1 only when it acted.
    if (id != 1) return 0;
    if (mouse == WM_RBUTTONUP) {
      CMenu menu;
      // Right-button release opens the first submenu of menu 9020 at the cursor, with this frame
      // as owner, so the chosen command is routed through the frame and the view. The window is
      // brought to the front just before the menu is tracked.
      if (!menu.LoadMenu(9020)) return 0;
      CMenu* popup = menu.GetSubMenu(0);
      popup->SetDefaultItem(0, TRUE);
      POINT p;
      GetCursorPos(&p);
      SetForegroundWindow();
      popup->TrackPopupMenu(TPM_LEFTBUTTON, p.x, p.y, this);
      return 1;
    }
    if (mouse == WM_LBUTTONDBLCLK) {
      // A double-click sends kCmdOne synchronously, like a menu choice.
      SendMessage(WM_COMMAND, kCmdOne);
      return 1;
    }
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_CLOSE()
  ON_COMMAND(kCmdOne, &TestFrame::OnOne)
  ON_COMMAND(kCmdTwo, &TestFrame::OnFrameTwo)
  ON_UPDATE_COMMAND_UI(kCmdOne, &TestFrame::OnUpdateOne)
  ON_UPDATE_COMMAND_UI(kCmdTwo, &TestFrame::OnUpdateTwo)
  ON_MESSAGE(WM_TRAY, &TestFrame::OnTray)
END_MESSAGE_MAP()

class TestApp : public CWinApp {
 public:
  // This name is the caption the message box test expects.
  TestApp() : CWinApp("UIテスト") {}
  // Registers the frame's window class, with double-click messages on, before the base
  // initialisation.
  BOOL InitApplication() override {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hIcon = LoadIcon(9200);
    wc.lpszClassName = "KdwUiTestFrame";
    AfxRegisterClass(&wc);
    return CWinApp::InitApplication();
  }
  BOOL InitInstance() override {
    // SetUp calls InitInstance on the one global theApp for every test. The flag keeps the
    // template from being added again each time.
    if (!templateAdded) {
      AddDocTemplate(new CSingleDocTemplate(9003, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView)));
      templateAdded = true;
    }
    // Parses the command line and lets the framework act on it; SetUp then expects a main window
    // made from the template.
    CCommandLineInfo info;
    ParseCommandLine(info);
    return ProcessShellCommand(info);
  }

 private:
  bool templateAdded = false;
};

// The one application object for the whole test program.
TestApp theApp;

// Starts the program for each test and ends it again, as the framework does.
class AppTest : public ::testing::Test {
 protected:
  // The order matters: the class is registered, then the template makes the frame, view and
  // document, and then SetUp waits until the frame is really shown on the display.
  void SetUp() override {
    ASSERT_TRUE(theApp.InitApplication());
    ASSERT_TRUE(theApp.InitInstance());
    frame = dynamic_cast<TestFrame*>(AfxGetMainWnd());
    ASSERT_NE(frame, nullptr);
    view = dynamic_cast<TestView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(frame); }, 20000));
  }
  // A test that left the frame open gets it closed for real, with hideOnClose cleared. After that,
  // no main window and no document may remain. Every pending WM_QUIT is then removed so the next
  // test's loop does not end at once, and the tray setting is put back to -1.
  void TearDown() override {
    if (AfxGetMainWnd()) {
      frame->hideOnClose = false;
      AfxGetMainWnd()->SendMessage(WM_CLOSE);
    }
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(TestDoc::alive, 0);
    EXPECT_EQ(theApp.ExitInstance(), 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    ui::SetTrayAvailableForTesting(-1);
  }
  void UpdateUi() {
    // Forces the toolkit's update pass so the CCmdUI handlers set menus and toolbar buttons right
    // away instead of at idle time.
    auto* f = static_cast<wxFrame*>(frame->GetWxWindow());
    f->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    if (wxMenuBar* bar = f->GetMenuBar()) bar->UpdateMenus();
  }
  void MenuCommand(UINT id) {
    // Builds the event a menu choice would send, using the toolkit id mapped from the command id,
    // so it goes through the normal routing and update checks.
    wxCommandEvent e(wxEVT_MENU, ui::testing::WxIdOfCommand(id));
    e.SetEventObject(frame->GetWxWindow());
    frame->GetWxWindow()->GetEventHandler()->ProcessEvent(e);
  }

  TestFrame* frame = nullptr;
  TestView* view = nullptr;
};

TEST_F(AppTest, TheTemplateMakesTheFrameItsFormViewAndDocument) {
  EXPECT_EQ(FindWindowA("KdwUiTestFrame", nullptr), frame->m_hWnd);  // this process's own come first
  CString title;
  frame->GetWindowText(title);
  EXPECT_EQ(title, "UIテスト");
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_EQ(ui::WindowKind(frame), "frame");
  EXPECT_EQ(ui::WindowKind(view), "view");
  ASSERT_NE(frame->GetActiveDocument(), nullptr);
  POSITION pos = frame->GetActiveDocument()->GetFirstViewPosition();
  EXPECT_EQ(frame->GetActiveDocument()->GetNextView(pos), view);
  EXPECT_EQ(pos, nullptr);
  // One document means one initial update.
  EXPECT_EQ(view->updates, 1);
  EXPECT_EQ(view->m_actions.GetItemCount(), 4);
  EXPECT_EQ(ui::WindowKind(&view->m_clients), "list view");
  // The view fills the frame's client area and hears its size.
  EXPECT_GT(view->sizes, 0);
  CRect client;
  view->GetClientRect(&client);
  EXPECT_EQ(view->lastSize.cx, client.Width());
  EXPECT_GT(client.Height(), 300);
  // The form's controls sit where their dialog units in its font say.
  CRect du(7, 26, 7 + 286, 26 + 60);
  view->MapDialogRect(&du);
  CRect r;
  view->m_clients.GetWindowRect(&r);
  view->ScreenToClient(&r);
  EXPECT_EQ(r.left, du.left);
  EXPECT_EQ(r.top, du.top);
  // Header clicks: one list has them, the other (LVS_NOSORTHEADER) not.
  ui::testing::ClickListHeader(view->m_actions, 0);
  ui::testing::ClickListHeader(view->m_clients, 0);
  EXPECT_EQ(view->headerClicks, 1);
  // Multiple selection in the action list.
  for (int i = 0; i < view->m_actions.GetItemCount(); ++i)
    view->m_actions.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(view->m_actions.GetSelectedCount(), 4u);
}

TEST_F(AppTest, CommandsAreRoutedAndFollowTheirUpdateHandlers) {
  MenuCommand(kCmdOne);
  EXPECT_EQ(frame->ones, 1);
  // The view and the frame both handle kCmdTwo; the view is asked first, so OnFrameTwo is never
  // reached.
  MenuCommand(kCmdTwo);  // the view is asked first
  EXPECT_EQ(view->twos, 1);
  EXPECT_EQ(frame->frameTwos, 0);
  frame->enableOne = false;
  MenuCommand(kCmdOne);  // a disabled command is dropped
  EXPECT_EQ(frame->ones, 1);
  frame->enableOne = true;

  auto* f = static_cast<wxFrame*>(frame->GetWxWindow());
  UpdateUi();
  wxMenuBar* bar = f->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetMenuCount(), 2u);
  EXPECT_TRUE(bar->IsEnabled(ui::testing::WxIdOfCommand(kCmdOne)));
  // Nothing handles it, so it is greyed.
  EXPECT_FALSE(bar->IsEnabled(ui::testing::WxIdOfCommand(kCmdNowhere)));  // nothing handles it: greyed
  EXPECT_EQ(bar->GetHelpString(ui::testing::WxIdOfCommand(kCmdOne)), Wx("コマンド一の説明"));
  EXPECT_EQ(frame->m_toolBar.GetCount(), 2);
  EXPECT_EQ(frame->m_toolBar.GetItemID(1), kCmdTwo);
  EXPECT_TRUE(frame->m_toolBar.IsButtonChecked(kCmdTwo));
  frame->checkTwo = false;
  frame->enableOne = false;
  UpdateUi();
  EXPECT_FALSE(frame->m_toolBar.IsButtonChecked(kCmdTwo));
  EXPECT_FALSE(frame->m_toolBar.IsButtonEnabled(kCmdOne));
  EXPECT_FALSE(bar->IsEnabled(ui::testing::WxIdOfCommand(kCmdOne)));
  auto* tb = static_cast<wxToolBar*>(frame->m_toolBar.GetWxWindow());
  EXPECT_EQ(tb->GetToolShortHelp(ui::testing::WxIdOfCommand(kCmdTwo)), Wx("コマンド二"));
  EXPECT_TRUE(f->GetAcceleratorTable()->IsOk());
}

TEST_F(AppTest, TheStatusBarPaneTakesTextFromAnyThread) {
  EXPECT_EQ(frame->m_statusBar.GetCount(), 1);
  EXPECT_EQ(frame->m_statusBar.GetPaneText(0), "状態：xxxxx 件");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    frame->m_statusBar.SetPaneText(0, "動作記録件数    12 件");
    done = true;
  });
  // The worker may wait for the user-interface thread, so this thread keeps pumping messages until
  // the worker reports done.
  EXPECT_TRUE(ui::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(frame->m_statusBar.GetPaneText(0), "動作記録件数    12 件");
}

TEST_F(AppTest, TheTrayIconMenuAndDoubleClickReachTheFrame) {
  EXPECT_TRUE(frame->trayAdded);
  EXPECT_TRUE(ui::HasTrayIcon(frame->m_hWnd));
  EXPECT_EQ(ui::testing::TrayTip(frame->m_hWnd, 1), "トレイのヒント");
  // Right-click: the menu of resource 9020, answered with its second command.
  ui::testing::ModalScript script([](const ui::ModalEvent& e) {
    // The popup menu is answered with kCmdTwo, and anything else with 0.
    return e.kind == ui::ModalEvent::Kind::PopupMenu ? static_cast<int>(kCmdTwo) : 0;
  });
  ASSERT_TRUE(ui::testing::TrayMouse(frame->m_hWnd, 1, WM_RBUTTONUP));
  EXPECT_TRUE(ui::PumpUntil([&] { return view->twos == 1; }));
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(script.shown()[0].kind, ui::ModalEvent::Kind::PopupMenu);
  std::vector<CString> items = {"開く(&O)", "-", "終了(&E)"};
  EXPECT_EQ(script.shown()[0].menuItems, items);
  EXPECT_EQ(script.shown()[0].owner, frame->m_hWnd);
  // Double-click: the first command.
  ASSERT_TRUE(ui::testing::TrayMouse(frame->m_hWnd, 1, WM_LBUTTONDBLCLK));
  EXPECT_TRUE(ui::PumpUntil([&] { return frame->ones == 1; }));
  // Another icon id, or a modify of a missing one, is nothing of ours.
  EXPECT_FALSE(ui::testing::TrayMouse(frame->m_hWnd, 2, WM_RBUTTONUP));
  // Id 2 was never added, so modify and delete fail; adding id 1 again fails because it exists.
  NOTIFYICONDATA other = frame->m_nid;
  other.uID = 2;
  EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &other));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &other));
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &frame->m_nid));  // already there
  std::strcpy(frame->m_nid.szTip, "新しいヒント");
  // With only NIF_TIP set, just the tip changes.
  frame->m_nid.uFlags = NIF_TIP;
  EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &frame->m_nid));
  EXPECT_EQ(ui::testing::TrayTip(frame->m_hWnd, 1), "新しいヒント");
}

TEST_F(AppTest, ShowAndFrontOperationsFromAnotherThreadReachTheWindow) {
  ui::SetTrayAvailableForTesting(1);  // hiding really hides (into a tray)
  HWND hwnd = frame->m_hWnd;
  std::atomic<bool> done{false};
  BOOL wasVisible = FALSE, visibleAfter = TRUE, enabledAfter = TRUE;
  std::thread worker([&] {
    // ShowWindow returns the earlier visibility, so TRUE means the frame was showing.
    wasVisible = ::ShowWindow(hwnd, SW_HIDE);
    visibleAfter = ::IsWindowVisible(hwnd);
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    ::SetForegroundWindow(hwnd);
    ::EnableWindow(hwnd, FALSE);
    enabledAfter = ::IsWindowEnabled(hwnd);
    ::EnableWindow(hwnd, TRUE);
    done = true;
  });
  EXPECT_TRUE(ui::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(wasVisible);
  EXPECT_FALSE(visibleAfter);
  EXPECT_FALSE(enabledAfter);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_TRUE(frame->IsWindowEnabled());
  EXPECT_EQ(GetForegroundWindow(), hwnd);
}

TEST_F(AppTest, AFrameHiddenBeforeItsMapIsHandledStaysHiddenAndShowsWhenAskedAgain) {
  ui::SetTrayAvailableForTesting(1);  // hiding really hides (into a tray)
  frame->ShowWindow(SW_HIDE);
  // Counts the desktop's map answers from this point on, so the pump below waits for the one to
  // the next show.
  ui::testing::MapWatch maps(frame);
  // Shown and hidden again before the desktop's answer to the show is handled.
  frame->ShowWindow(SW_SHOWNORMAL);
  frame->ShowWindow(SW_HIDE);
  ASSERT_TRUE(ui::PumpUntil([&] { return maps.count() > 0; }, 20000));
  EXPECT_FALSE(frame->IsWindowVisible());
  EXPECT_FALSE(::IsWindowVisible(frame->m_hWnd));
  EXPECT_FALSE(ui::testing::IsMappedOnDisplay(frame));
  frame->ShowWindow(SW_SHOWNORMAL);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(frame); }, 20000));
}

TEST_F(AppTest, WithoutATrayTheWindowStaysReachable) {
  frame->hideOnClose = true;
  ui::SetTrayAvailableForTesting(0);
  // With no tray, hiding would leave the window unreachable, so it must stay visible.
  frame->SendMessage(WM_CLOSE);  // would hide into the tray
  EXPECT_TRUE(frame->IsWindowVisible());
  ui::SetTrayAvailableForTesting(1);
  frame->SendMessage(WM_CLOSE);
  EXPECT_FALSE(frame->IsWindowVisible());
  frame->ShowWindow(SW_SHOWNORMAL);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_FALSE(frame->IsIconic());
}

class EveryKindDlg : public CDialog {
 public:
  explicit EveryKindDlg(CWnd* parent) : CDialog(9001, parent) {}
  CListCtrl m_list;
  CButton m_check;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1018, m_list);
    DDX_Control(dx, 1009, m_check);
  }
};

TEST_F(AppTest, AModalDialogAndMessageBoxesOverTheFrame) {
  kdwtest::TempDir dir;
  std::string dialogShot = dir / "dialog.png", frameShot = dir / "frame.png";
  EveryKindDlg dlg(frame);
  EXPECT_TRUE(frame->IsWindowEnabled());
  ui::testing::ModalScript script([&](const ui::ModalEvent& e) {
    // Yes/no boxes are answered No, others OK. While the dialog is up, the handler checks that the
    // owner is disabled, takes a screenshot, ticks the check box, raises a nested message box and
    // clicks OK, which ends DoModal.
    if (e.kind == ui::ModalEvent::Kind::MessageBox) return e.style & MB_YESNO ? IDNO : IDOK;
    if (e.kind == ui::ModalEvent::Kind::Dialog) {
      EXPECT_FALSE(frame->IsWindowEnabled()) << "the owner is disabled under a modal dialog";
      EXPECT_TRUE(ui::testing::SaveScreenshot(e.dialog, dialogShot));
      ui::testing::Click(&static_cast<EveryKindDlg*>(e.dialog)->m_check);
      EXPECT_EQ(AfxMessageBox("続けますか？", MB_YESNO), IDNO);
      ui::testing::Click(e.dialog->GetDlgItem(IDOK));
    }
    return 0;
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(frame->IsWindowEnabled());
  // Two events: the dialog first, then the message box raised inside it.
  ASSERT_EQ(script.shown().size(), 2u);
  EXPECT_EQ(script.shown()[0].templateId, 9001u);
  EXPECT_EQ(script.shown()[0].owner, frame->m_hWnd);
  EXPECT_EQ(script.shown()[1].caption, "UIテスト");
  EXPECT_EQ(script.shown()[1].style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(script.shown()[1].owner, frame->m_hWnd);
  EXPECT_GT(kdwtest::ReadFileBytes(dialogShot).size(), 100u);
  EXPECT_TRUE(ui::testing::SaveScreenshot(frame, frameShot));
  std::string png = kdwtest::ReadFileBytes(frameShot);
  ASSERT_GT(png.size(), 8u);
  // Bytes 1 to 3 of a PNG file's signature spell "PNG".
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(AppTest, RunHandlesTheQueueUntilTheMainWindowIsDestroyed) {
  // A worker asks the frame to close; the application's loop carries it out and ends.
  HWND hwnd = frame->m_hWnd;
  // Both messages are posted before Run starts or while it runs. Run handles the command, then the
  // close, which destroys the main window and ends the loop with 0.
  std::thread worker([hwnd] { ::PostMessageA(hwnd, WM_COMMAND, kCmdOne, 0); ::PostMessageA(hwnd, WM_CLOSE, 0, 0); });
  EXPECT_EQ(theApp.Run(), 0);
  worker.join();
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(AppTest, ClosingTheMainWindowEndsTheProgram) {
  HWND hwnd = frame->m_hWnd;
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_NE(FindWindowA("KdwUiTestFrame", nullptr), hwnd);  // (other test processes may have theirs)
  EXPECT_FALSE(ui::HasTrayIcon(hwnd));
  int code = -1;
  // Closing the main window posted a quit request with exit code 0.
  EXPECT_TRUE(win::QuitRequested(&code));
  EXPECT_EQ(code, 0);
}

}  // namespace
