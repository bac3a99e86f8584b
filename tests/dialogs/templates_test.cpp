// The templates every dialog binds, the row bitmap of the client list, and a
// picture of each dialog (kept in KDW_UI_SHOTS when it names a folder).
#include <wx/colour.h>
#include <wx/image.h>

#include "dialogs/change_group_dlg.h"
#include "dialogs/device_list_ctrl.h"
#include "dialogs/entry_dlg.h"
#include "dialogs/license_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/progress_dlgs.h"
#include "dialogs/regist_group_dlg.h"
#include "dialogs/unexpected_dlg.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

using TemplateTest = DialogTest;

TEST_F(TemplateTest, EveryDialogFindsTheControlsItBindsWithTheirKinds) {
  for (const std::string& p : ui::CheckAllResources()) ADD_FAILURE() << p;
  CLoginDlg login;
  CLOGInOutDlg loginOut;
  CDEVICESDlg devices;
  CLEAVEGROUPDlg leave;
  CUnexpectedDlg unexpected;
  CChangeGroupDlg change;
  CRegistGroupDlg regist;
  CCRVENTDlg entry;
  CCRVLICDlg terms;
  CDialog* all[] = {&login, &loginOut, &devices, &leave, &unexpected, &change, &regist, &entry, &terms};
  for (CDialog* d : all) {
    SCOPED_TRACE(d->GetTemplateId());
    for (const std::string& p : ui::VerifyBindings(*d)) ADD_FAILURE() << p;
  }
}

TEST_F(TemplateTest, TheRowBitmapIsEightBitAndOtherBitmapsTakeTheImageListsOwnLoading) {
  EXPECT_EQ(GetBitmapBitCount(MAKEINTRESOURCEA(150)), 8);
  EXPECT_EQ(GetBitmapBitCount(MAKEINTRESOURCEA(9101)), 24);
  EXPECT_EQ(GetBitmapBitCount(MAKEINTRESOURCEA(4242)), 0);
  CLoginDlg host;
  Run(Lend(host), [&] {
    HandlePosted();
    struct Case {
      UINT bitmap;
      int images;
    } cases[] = {{150, 2}, {9101, 100}, {4242, 0}};  // 2 x 16; 100 x 16 at 24 bits; missing
    for (const Case& c : cases) {
      CImageList images;
      host.m_listClients.SetImageList1x16(c.bitmap, images);
      EXPECT_EQ(images.GetImageCount(), c.images) << c.bitmap;
      EXPECT_EQ(host.m_listClients.GetImageList(LVSIL_SMALL), images.GetSafeHandle());
      host.m_listClients.SetImageList(&host.m_imageList, LVSIL_SMALL);
    }
  });
}

wxColour Pixel(const std::string& png, int x, int y) {
  wxImage img;
  EXPECT_TRUE(img.LoadFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG));
  if (!img.IsOk()) return wxColour();
  if (x < 0) x += img.GetWidth();
  if (y < 0) y += img.GetHeight();
  return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

TEST_F(TemplateTest, EachDialogAsItShows) {
  kdwtest::TempDir dir;
  AddDevice("太郎のiPhone");
  AddDevice("花子のタブレット");
  ASSERT_NO_FATAL_FAILURE(SetFaxSetting("CRV", "FirstLogin", "1"));
  CLoginDlg login;
  Run(Lend(login), [&] {
    // Its opening (log in, list, log out) is over once the list shows the two clients.
    Until([&] { return Dialogs().size() == 4 && login.m_listClients.GetItemCount() == 2 && !login.RequestPending(); });
    HandlePosted();
    Shot(&login, "login");
  });

  Behave("[Mode]\nDefault=delay\nDelayMs=1000\n");
  auto progress = [&](CSyncProgressDlg& dlg, const char* name, const std::function<bool()>& done) {
    Run(Lend(dlg), [&] {
      Shot(&dlg, name);
      // The request's delay runs from its start: the clock moves once it waits.
      ASSERT_TRUE(Until([&] { return Sink()->CurrentToken() != 0; }));
      ASSERT_TRUE(AdvanceUntil([&] { return done() && !dlg.WorkerRunning(); }, 200, 20));
      HandlePosted();
    });
  };
  CLOGInOutDlg loginOut;
  loginOut.SetMode(CLOGInOutDlg::kLogin);
  loginOut.m_strReason = "クライアント一覧";
  loginOut.m_strGroupID = "group001";
  loginOut.m_strPassword = "secret01";
  progress(loginOut, "progress_login", [&] { return LoggedIn(); });
  CDEVICESDlg devices;
  devices.SetMode(CDEVICESDlg::kList);
  devices.m_strReason = "クライアント一覧";
  progress(devices, "progress_devices", [&] { return Sink()->Devices().size() == 2; });
  CLEAVEGROUPDlg leave;
  leave.SetMode(CLEAVEGROUPDlg::kLeave);
  leave.m_strReason = "ログイングループの解除";
  progress(leave, "progress_leave_group", [&] { return !LoggedIn(); });
  Behave("");

  CUnexpectedDlg unexpected;
  Run(Lend(unexpected), [&] {
    Shot(&unexpected, "unexpected");
    std::string png = dir / "unexpected.png";
    // Taken again until the panel is drawn (bounded).
    ASSERT_TRUE(ui::PumpUntil(
        [&] { return ui::testing::SaveScreenshot(&unexpected, png) && Pixel(png, 4, 4) == wxColour(255, 255, 255); },
        20000));
    EXPECT_EQ(Pixel(png, 4, 4), wxColour(255, 255, 255));     // the white panel
    EXPECT_EQ(Pixel(png, 4, -4), wxColour(240, 240, 240));    // the face below it
  });
  CChangeGroupDlg change;
  Run(Lend(change), [&] {
    Shot(&change, "change_group");
    // The current group ID, read-only, is drawn on the face; the mail address's edit on white.
    std::string readOnly = dir / "readonly.png", editable = dir / "editable.png";
    ASSERT_TRUE(ui::testing::SaveScreenshot(change.GetDlgItem(1025), readOnly));
    ASSERT_TRUE(ui::testing::SaveScreenshot(change.GetDlgItem(1026), editable));
    EXPECT_EQ(Pixel(readOnly, -6, 6), wxColour(240, 240, 240));
    EXPECT_EQ(Pixel(editable, -6, 6), wxColour(255, 255, 255));
  });
  CRegistGroupDlg regist;
  Run(Lend(regist), [&] {
    Shot(&regist, "regist_group");
    std::string png = dir / "regist.png";
    ASSERT_TRUE(ui::PumpUntil(
        [&] { return ui::testing::SaveScreenshot(&regist, png) && Pixel(png, 4, 4) == wxColour(255, 255, 255); }, 20000));
    EXPECT_EQ(Pixel(png, 4, 4), wxColour(255, 255, 255));  // the banner behind the heading
  });
  CCRVENTDlg entry;
  Run(entry, [&] {
    Shot(&entry, "entry");
  });
  CCRVLICDlg terms;
  Run(terms, [&] {
    Shot(&terms, "terms");
  });
}

}  // namespace
}  // namespace dlgtest
