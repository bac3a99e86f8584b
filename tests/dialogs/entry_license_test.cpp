// The entry chooser's three outcomes and the terms of use it shows.
#include <wx/uiaction.h>

#include "dialogs/entry_dlg.h"
#include "dialogs/license_dlg.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

using EntryTest = DialogTest;

// Tells when it was closed without a choice.
class Chooser : public CCRVENTDlg {
 public:
  // Records the cancel before the base class ends the dialog, so the drive's wait can tell a
  // cancel from a choice.
  void OnCancel() override {
    cancelled = true;
    CCRVENTDlg::OnCancel();
  }
  bool cancelled = false;
};

TEST_F(EntryTest, TheChooserEndsWithTheChoiceMade) {
  struct Case {
    int how;  // a button id, or 0: Esc, -1: the close box
    INT_PTR code;
    int choice;
  } cases[] = {{1021, IDOK, 0}, {1022, IDOK, 1}, {0, IDCANCEL, -1}, {-1, IDCANCEL, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Chooser dlg;
    INT_PTR code = Run(dlg, [&] {
      if (c.how > 0) ui::testing::Click(dlg.GetDlgItem(c.how));
      else if (c.how == 0) ui::testing::PressKey(&dlg, VK_ESCAPE);
      else ui::testing::CloseBox(&dlg);
      // Waits until either a choice is set or the cancel ran, whichever way the dialog ended.
      Until([&] { return dlg.m_nChoice != -1 || dlg.cancelled; });
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(dlg.m_nChoice, c.choice);
    EXPECT_EQ(Dialogs().back().caption, "Cirrova専用サーバー「Cirrovaサービス」に登録");
  }
}

TEST_F(EntryTest, TheTermsAreReadAnewEachTimeAndCannotBeTypedInto) {
  std::string path = apptest::Native("faxserver/program/CRVLicense.txt");
  std::string original = kdwtest::ReadFileBytes(path);
  ASSERT_NE(original.find("利用規約"), std::string::npos);  // kdw-faxroot's own terms, CP932
  std::vector<CString> shown;
  // Key presses into the terms edit 151 must leave its text just as it was read from the file.
  onDialog[151] = [&](CDialog* terms) {
    CWnd* edit = terms->GetDlgItem(151);
    ui::testing::Focus(edit);
    ui::testing::PressKey(edit, 'A');
    ui::testing::PressKey(edit, VK_BACK);
    CString text;
    edit->GetWindowText(text);
    // Line ends are normalised so the text can be compared with the file's contents.
    text.Replace("\r\n", "\n");
    shown.push_back(text);
  };
  CCRVENTDlg dlg;
  INT_PTR code = Run(dlg, [&] {
    // Three link clicks, with the file rewritten between them, so each showing must read the file
    // again; the last time the file is empty.
    ASSERT_TRUE(ui::testing::ClickLink(dlg.GetDlgItem(1013)));
    ASSERT_TRUE(kdwtest::WriteFileBytes(path, "第2版\r\n"));
    ASSERT_TRUE(ui::testing::ClickLink(dlg.GetDlgItem(1013)));
    ASSERT_TRUE(kdwtest::WriteFileBytes(path, ""));
    ASSERT_TRUE(ui::testing::ClickLink(dlg.GetDlgItem(1013)));
  });
  EXPECT_EQ(code, kStillOpen);  // the chooser stays open
  // The chooser shows first, then the terms dialog three times, once for each click.
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{147, 151, 151, 151}));
  EXPECT_EQ(Dialogs()[1].caption, "利用規約");
  ASSERT_EQ(shown.size(), 3u);
  CString expected = original.c_str();
  expected.Replace("\r\n", "\n");
  EXPECT_EQ(shown[0], expected);
  EXPECT_EQ(shown[1], "第2版\n");
  EXPECT_EQ(shown[2], "");
  // TermsPath ends in the file's name, 15 characters including the backslash.
  EXPECT_EQ(CCRVLICDlg::TermsPath().Right(15), "\\CRVLicense.txt");
}

TEST_F(EntryTest, ARealAltCClosesTheTermsWhileTheirTextHasTheFocus) {
  CCRVLICDlg dlg;
  bool textFocused = false;
  // Bounded at 10 seconds; a loop that has not ended by then fails the test.
  INT_PTR code = RunInItsLoop(
      dlg,
      [&] {
        ASSERT_TRUE(Until([&] { return ui::testing::IsMappedOnDisplay(&dlg); }));
        // The text has the focus from the start; the key goes through the X server.
        textFocused = Until([&] { return CWnd::GetFocus() == dlg.GetDlgItem(151); });
        // Alt+C, sent while the edit has the focus, must end the dialog with IDCANCEL, as checked
        // below.
        wxUIActionSimulator().Char('c', wxMOD_ALT);
      },
      10000);
  EXPECT_TRUE(textFocused);
  EXPECT_EQ(code, IDCANCEL);
}

}  // namespace
}  // namespace dlgtest
