// The read-only edit on an editable edit of a test dialog: nothing the user
// types, pastes or cuts reaches its text, real keys included; its own Ctrl+A
// and Ctrl+C, its context menu and its focus rule.
#include <wx/uiaction.h>

#include "controls/edit_ex.h"
#include "platform/ui/afx.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {
namespace {

using Kind = ui::ModalEvent::Kind;

// Dialog 9001 of the framework's test resources: 1002 an editable edit (the
// read-only one here), 1005 an ordinary edit.
class EditDlg : public CDialog {
 public:
  EditDlg() : CDialog(9001) {}
  CEditEx m_text;
  CEdit m_plain;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1002, m_text);
    DDX_Control(dx, 1005, m_plain);
  }
};

class EditExTest : public ::testing::Test {
 protected:
  // Runs the dialog with body driving it, then ends it.
  void Run(const std::function<void(EditDlg&)>& body) {
    EditDlg dlg;
    ui::testing::ModalScript script([&](const ui::ModalEvent& e) {
      if (e.kind == Kind::PopupMenu) {
        menus.push_back({e.menu->GetMenuState(ID_EDIT_COPY, MF_BYCOMMAND),
                         e.menu->GetMenuState(ID_EDITEX_SELECT_ALL, MF_BYCOMMAND)});
        return 0;
      }
      if (e.kind != Kind::Dialog) return IDOK;
      body(dlg);
      return IDCANCEL;
    });
    dlg.DoModal();
  }
  static CString Text(CWnd& w) {
    CString t;
    w.GetWindowText(t);
    return t;
  }
  std::vector<std::pair<UINT, UINT>> menus;  // states of "コピー" and "すべて選択"
};

TEST_F(EditExTest, NoKeyPasteOrCutChangesTheText) {
  Run([](EditDlg& d) {
    d.m_text.SetWindowText("読むだけの文");
    ui::testing::Focus(&d.m_text);
    for (UINT vk : {UINT('X'), VK_BACK, VK_DELETE, VK_SPACE, VK_RETURN}) ui::testing::PressKey(&d.m_text, vk);
    for (UINT vk : {UINT('V'), UINT('X'), UINT('Z')}) ui::testing::PressKey(&d.m_text, vk, true);
    d.m_text.Paste();
    d.m_text.Cut();
    d.m_text.SetReadOnly(FALSE);  // nothing makes it writable again
    // Real keys through the X server, as the user types them (the input
    // method sits on this road too); the ordinary edit beside it shows that
    // they arrive and puts text on the clipboard for a real Ctrl+V.
    wxUIActionSimulator sim;
    ui::testing::Focus(&d.m_plain);
    sim.Text("ab");
    const bool realKeysArrive = ui::PumpUntil([&] { return Text(d.m_plain) == "ab"; }, 10000);

    d.m_plain.SetSel(0, -1);
    d.m_plain.Copy();
    ui::testing::Focus(&d.m_text);
    const int end = Text(d.m_text).GetLength();
    d.m_text.SetSel(end, end);
    sim.Text("cd");
    sim.Char(WXK_BACK);
    sim.Char('v', wxMOD_CONTROL);
    d.m_text.SetSel(0, 0);
    sim.Char(WXK_DELETE);
    sim.Char('x', wxMOD_CONTROL);
    // The middle button pastes the selection without any key.
    d.m_plain.SetSel(0, -1);
    CRect r;
    d.m_text.GetWindowRect(&r);
    sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    sim.MouseClick(wxMOUSE_BTN_MIDDLE);
    // The same paste into the ordinary edit comes after all of the above:
    // once it shows there, the read-only edit has had every key and paste.
    d.m_plain.GetWindowRect(&r);
    sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    sim.MouseClick(wxMOUSE_BTN_MIDDLE);
    const bool pastedBeside = ui::PumpUntil([&] { return Text(d.m_plain).GetLength() > 2; }, 10000);
    EXPECT_EQ(Text(d.m_text), "読むだけの文");
    EXPECT_TRUE(realKeysArrive) << "the X server's keys did not reach the ordinary edit";
    EXPECT_TRUE(pastedBeside) << "the middle button's paste did not reach the ordinary edit";
  });
}

TEST_F(EditExTest, CtrlASelectsAllCtrlCCopiesAndFocusSelectsNothing) {
  Run([](EditDlg& d) {
    d.m_text.SetWindowText("一行の文");
    ui::testing::Focus(&d.m_plain);
    ui::testing::Focus(&d.m_text);
    int a = -1, b = -1;
    d.m_text.GetSel(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    ui::testing::PressKey(&d.m_text, 'A', true);
    d.m_text.GetSel(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, CString("一行の文").GetLength());
    ui::testing::PressKey(&d.m_text, 'C', true);
    d.m_plain.SetWindowText("");
    d.m_plain.Paste();
    EXPECT_EQ(Text(d.m_plain), "一行の文");
    EXPECT_EQ(Text(d.m_text), "一行の文");
  });
}

TEST_F(EditExTest, TheContextMenuGreysWhatCannotBeDone) {
  Run([](EditDlg& d) {
    d.m_text.SetWindowText("");
    d.m_text.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(5, 5));  // empty: both greyed
    d.m_text.SetWindowText("文");
    d.m_text.SetSel(0, 0);
    d.m_text.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(5, 5));  // no selection: copy greyed
    d.m_text.SetSel(0, -1);
    d.m_text.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(5, 5));  // both offered
  });
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_TRUE(menus[0].first & MF_GRAYED);
  EXPECT_TRUE(menus[0].second & MF_GRAYED);
  EXPECT_TRUE(menus[1].first & MF_GRAYED);
  EXPECT_FALSE(menus[1].second & MF_GRAYED);
  EXPECT_FALSE(menus[2].first & MF_GRAYED);
  EXPECT_FALSE(menus[2].second & MF_GRAYED);
}

}  // namespace
}  // namespace apptest
