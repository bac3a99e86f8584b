#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Template 9001, every control bound to a member, four values exchanged.
class AllDlg : public CDialog {
 public:
  AllDlg() : CDialog(9001) {}

  CString m_name, m_password;
  int m_count = 0;
  int m_save = 0;

  CEdit m_edName, m_pw, m_ro, m_number, m_multi;
  CStatic m_right, m_centre, m_info, m_warn, m_white, m_onWhite, m_frame;
  CSpinButtonCtrl m_spin;
  CButton m_check, m_group, m_ok, m_cancel, m_hidden;
  CLinkCtrl m_link;
  CProgressCtrl m_progress;
  CListCtrl m_list;

  std::function<void(AllDlg&)> onInit;
  std::vector<std::pair<UINT, int>> colourAsks;  // (kind, control id)
  COLORREF linkColour = 0;
  int linkClicks = 0, lastLink = -1, deltas = 0, hiddenClicks = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1002, m_edName);
    DDX_Control(dx, 1003, m_right);
    DDX_Control(dx, 1004, m_centre);
    DDX_Control(dx, 1005, m_pw);
    DDX_Control(dx, 1006, m_ro);
    DDX_Control(dx, 1007, m_number);
    DDX_Control(dx, 1008, m_spin);
    DDX_Control(dx, 1009, m_check);
    DDX_Control(dx, 1010, m_link);
    DDX_Control(dx, 1011, m_group);
    DDX_Control(dx, 1012, m_info);
    DDX_Control(dx, 1013, m_warn);
    DDX_Control(dx, 1014, m_white);
    DDX_Control(dx, 1015, m_onWhite);
    DDX_Control(dx, 1016, m_frame);
    DDX_Control(dx, 1017, m_progress);
    DDX_Control(dx, 1018, m_list);
    DDX_Control(dx, 1019, m_multi);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel);
    DDX_Control(dx, 1020, m_hidden);
    DDX_Text(dx, 1002, m_name);
    DDX_Text(dx, 1005, m_password);
    DDX_Text(dx, 1007, m_count);
    DDX_Check(dx, 1009, m_save);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_spin.SetRange32(1, 60);
    if (onInit) onInit(*this);
    return TRUE;
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
    HBRUSH brush = CDialog::OnCtlColor(dc, wnd, kind);
    int id = wnd ? wnd->GetDlgCtrlID() : 0;
    colourAsks.emplace_back(kind, id);
    if (id == 1015) {
      // Text on the white banner: transparent, on the white brush.
      dc->SetBkMode(TRANSPARENT);
      dc->SetTextColor(RGB(200, 0, 0));
      return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    }
    if (id == 1010 && linkColour) dc->SetTextColor(linkColour);
    return brush;
  }
  void OnLink(NMHDR* h, LRESULT* result) {
    ++linkClicks;
    lastLink = reinterpret_cast<NMLINK*>(h)->item.iLink;
    *result = 0;
  }
  void OnHidden() { ++hiddenClicks; }
  void OnDelta(NMHDR*, LRESULT* result) {
    ++deltas;
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AllDlg, CDialog)
  ON_WM_CTLCOLOR()
  ON_NOTIFY(NM_CLICK, 1010, &AllDlg::OnLink)
  ON_NOTIFY(UDN_DELTAPOS, 1008, &AllDlg::OnDelta)
  ON_BN_CLICKED(1020, &AllDlg::OnHidden)
END_MESSAGE_MAP()

// Runs the dialog modally with the test's body as the modal hook's action;
// message boxes are answered OK.
INT_PTR RunWith(AllDlg& dlg, const std::function<void(AllDlg&)>& body, ui::testing::ModalScript** scriptOut = nullptr) {
  ui::testing::ModalScript script([&](const ui::ModalEvent& e) {
    if (e.kind == ui::ModalEvent::Kind::MessageBox) return IDOK;
    if (e.dialog == &dlg) body(dlg);
    return 0;
  });
  if (scriptOut) *scriptOut = &script;
  return dlg.DoModal();
}

TEST(DataExchange, RoundTripsTextNumbersAndChecks) {
  AllDlg dlg;
  dlg.m_name = "ソ表\\";  // trail bytes 0x5C, then a real backslash
  dlg.m_password = "秘密";
  dlg.m_count = 12;
  dlg.m_save = 1;
  INT_PTR code = RunWith(dlg, [](AllDlg& d) {
    CString text;
    d.GetDlgItemText(1002, text);
    EXPECT_EQ(text, "ソ表\\");
    d.GetDlgItemText(1005, text);
    EXPECT_EQ(text, "秘密");
    d.GetDlgItemText(1007, text);
    EXPECT_EQ(text, "12");
    EXPECT_EQ(d.IsDlgButtonChecked(1009), 1u);
    d.SetDlgItemText(1002, "新しい名前");
    d.SetDlgItemText(1007, "34");
    ui::testing::Click(&d.m_check);
    ui::testing::Focus(&d.m_edName);
    ui::testing::PressKey(&d, VK_RETURN);  // the default button: OnOK, UpdateData(TRUE)
  });
  EXPECT_EQ(code, IDOK);
  EXPECT_EQ(dlg.m_name, "新しい名前");
  EXPECT_EQ(dlg.m_password, "秘密");
  EXPECT_EQ(dlg.m_count, 34);
  EXPECT_EQ(dlg.m_save, 0);
}

TEST(DataExchange, ANumberThatDoesNotParseIsRefusedWithAMessage) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{" 7 ", true, 7}, {"-15", true, -15}, {"3x", false, 0}, {"", false, 0},
               {"-", false, 0},  {"99999999999", false, 0}};
  AllDlg dlg;
  ui::testing::ModalScript* script = nullptr;
  RunWith(
      dlg,
      [&](AllDlg& d) {
        for (const Case& c : cases) {
          SCOPED_TRACE(c.text);
          d.m_count = -1;
          d.SetDlgItemText(1007, c.text);
          size_t boxes = script->shown().size();
          EXPECT_EQ(d.UpdateData(TRUE), c.ok ? TRUE : FALSE);
          if (c.ok) {
            EXPECT_EQ(d.m_count, c.value);
          }
          EXPECT_EQ(script->shown().size(), boxes + (c.ok ? 0 : 1));
          if (!c.ok) {
            EXPECT_EQ(script->shown().back().text, "整数を入力してください。");
            EXPECT_EQ(CWnd::GetFocus(), &d.m_number);  // the user is put back on it
          }
        }
        d.EndDialog(IDCANCEL);
      },
      &script);
}

// Base units as the platform computes them, from the IPA font itself.
wxSize BaseUnitsOf(const wxFont& font) {
  wxBitmap bmp(4, 4);
  wxMemoryDC dc(bmp);
  dc.SetFont(font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
  return wxSize((w / 26 + 1) / 2, dc.GetCharHeight());
}

int MulDiv(int v, int mul, int div) { return (v * mul + div / 2) / div; }

TEST(Template, ControlsSitAtTheirDialogUnitsInTheMappedFont) {
  AllDlg dlg;
  ASSERT_TRUE(dlg.Create(9001));  // no WS_VISIBLE: stays hidden
  EXPECT_FALSE(dlg.IsWindowVisible());
  wxFont font = dlg.m_edName.GetWxWindow()->GetFont();
  EXPECT_EQ(font.GetFaceName(), "IPAPGothic");
  EXPECT_DOUBLE_EQ(font.GetFractionalPointSize(), 9.0);
  wxSize base = BaseUnitsOf(font);
  EXPECT_GE(base.x, 5);
  EXPECT_LE(base.x, 8);
  CRect unit(0, 0, 4, 8);
  dlg.MapDialogRect(&unit);
  EXPECT_EQ(unit, CRect(0, 0, base.x, base.y));

  struct Place {
    int id;
    int x, y, w, h;
    const char* kind;
  } places[] = {
      {1002, 50, 6, 100, 14, "edit"},       {1003, 160, 8, 60, 8, "static"},      {1005, 50, 24, 100, 14, "edit"},
      {1009, 100, 43, 80, 10, "check box"}, {1010, 190, 42, 100, 12, "link"},     {1011, 7, 60, 286, 46, "group box"},
      {1012, 14, 72, 21, 20, "static"},     {1017, 7, 118, 286, 10, "progress bar"}, {1018, 7, 134, 180, 80, "list view"},
      {1019, 193, 134, 100, 80, "edit"},    {IDOK, 133, 240, 50, 14, "push button"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.id);
    CWnd* w = uitest::Item(&dlg, p.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ui::WindowKind(w), p.kind);
    wxRect r = w->GetWxWindow()->GetRect();
    EXPECT_EQ(r.x, MulDiv(p.x, base.x, 4));
    EXPECT_EQ(r.y, MulDiv(p.y, base.y, 8));
    EXPECT_EQ(r.width, MulDiv(p.w, base.x, 4));
    EXPECT_EQ(r.height, MulDiv(p.h, base.y, 8));
  }
  // The up-down control moved inside its buddy's right edge; the buddy gave up the room.
  wxRect buddy = dlg.m_number.GetWxWindow()->GetRect(), spin = dlg.m_spin.GetWxWindow()->GetRect();
  EXPECT_EQ(buddy.width + spin.width, MulDiv(35, base.x, 4));
  EXPECT_EQ(spin.x, buddy.x + buddy.width);
  EXPECT_EQ(spin.height, buddy.height);
  EXPECT_EQ(dlg.m_spin.GetBuddy(), &dlg.m_number);
  EXPECT_FALSE(dlg.m_hidden.IsWindowVisible());
  EXPECT_EQ(dlg.GetDefID(), MAKELPARAM(IDOK, 0x534B));
  EXPECT_EQ(dlg.m_ok.GetButtonStyle(), BS_DEFPUSHBUTTON);
  EXPECT_EQ(dlg.m_cancel.GetButtonStyle(), BS_PUSHBUTTON);
  dlg.DestroyWindow();
  EXPECT_EQ(dlg.m_edName.m_hWnd, nullptr);
}

TEST(Fonts, WindowsFacesMapToTheIpaFontsAtTheirSizes) {
  CDialog dlg(9005);
  ASSERT_TRUE(dlg.Create(9005));
  CWnd* text = uitest::Item(&dlg, 1201);
  EXPECT_EQ(text->GetWxWindow()->GetFont().GetFaceName(), "IPAPGothic");  // MS Shell Dlg
  EXPECT_DOUBLE_EQ(text->GetWxWindow()->GetFont().GetFractionalPointSize(), 8.25);  // 8 points: 11 pixels
  struct Case {
    const char* face;
    int height;
    const char* mapped;
    int pixels;
  } cases[] = {{"MS UI Gothic", 12, "IPAPGothic", 12}, {"ＭＳ Ｐゴシック", -12, "IPAPGothic", 12},
               {"ＭＳ ゴシック", -16, "IPAGothic", 16}, {"Tahoma", -10, "IPAPGothic", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    CFont font;
    ASSERT_TRUE(font.CreateFont(c.height, 0, 0, 0, FW_NORMAL, FALSE, TRUE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, DEFAULT_PITCH, c.face));
    text->SetFont(&font);
    wxFont wx = text->GetWxWindow()->GetFont();
    EXPECT_EQ(wx.GetFaceName(), c.mapped);
    EXPECT_DOUBLE_EQ(wx.GetFractionalPointSize(), c.pixels * 0.75);  // pixels at 96 dpi
    EXPECT_TRUE(wx.GetUnderlined());
    EXPECT_EQ(text->GetFont(), &font);
  }
  // A window's device context starts with the system font: 8 pixels a character, as on the original.
  CClientDC dc(&dlg);
  TEXTMETRIC tm{};
  ASSERT_TRUE(dc.GetTextMetrics(&tm));
  EXPECT_EQ(tm.tmAveCharWidth, 8);
  EXPECT_GE(tm.tmHeight, 16);
  dlg.DestroyWindow();
}

class BadDlg : public CDialog {
 public:
  BadDlg() : CDialog(9001) {}
  CEdit m_notAnEdit;
  CString m_text;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1009, m_notAnEdit);  // a check box
    DDX_Text(dx, 4444, m_text);          // no such control
  }
};

TEST(Template, EveryResourceLoadsAndEveryBindingFitsItsControl) {
  for (const std::string& p : ui::CheckAllResources()) ADD_FAILURE() << p;
  EXPECT_FALSE(ui::DialogTemplateIds().empty());
  EXPECT_FALSE(ui::FormTemplateIds().empty());
  AllDlg good;
  EXPECT_TRUE(ui::VerifyBindings(good).empty());
  EXPECT_EQ(good.m_edName.m_hWnd, nullptr);  // nothing stays bound
  BadDlg bad;
  std::vector<std::string> problems = ui::VerifyBindings(bad);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("1009"), std::string::npos);
  EXPECT_NE(problems[1].find("4444"), std::string::npos);
}

// A pixel of the screenshot of dlg at (dx, dy) of one of its controls.
wxColour PixelAt(const wxImage& img, CWnd* dlg, CWnd* control, int dx, int dy) {
  wxPoint screen = control->GetWxWindow()->ClientToScreen(wxPoint(dx, dy));
  wxPoint rel = screen - dlg->GetWxWindow()->ClientToScreen(wxPoint(0, 0));
  return wxColour(img.GetRed(rel.x, rel.y), img.GetGreen(rel.x, rel.y), img.GetBlue(rel.x, rel.y));
}

TEST(Statics, TheParentColoursThemAndAScreenshotShowsIt) {
  AllDlg dlg;
  ASSERT_TRUE(dlg.Create(9001));
  dlg.ShowWindow(SW_SHOW);
  dlg.UpdateWindow();
  auto asked = [&](int id) {
    for (auto& [kind, who] : dlg.colourAsks)
      if (who == id && kind == CTLCOLOR_STATIC) return true;
    return false;
  };
  // They ask as they are painted, once the dialog is on the screen.
  ui::PumpUntil([&] { return asked(1015) && asked(1003) && asked(1010) && asked(1011); }, 20000);
  EXPECT_TRUE(asked(1015));
  EXPECT_TRUE(asked(1003));
  EXPECT_TRUE(asked(1010));  // the link asks like a static
  EXPECT_TRUE(asked(1011));  // and the group box

  kdwtest::TempDir dir;
  std::string png = dir / "all.png";
  // KDW_UI_SHOTS names a folder to keep the picture in, to look at it.
  if (const char* keep = std::getenv("KDW_UI_SHOTS")) ui::testing::SaveScreenshot(&dlg, std::string(keep) + "/all_controls.png");
  ASSERT_TRUE(ui::testing::SaveScreenshot(&dlg, png));
  wxImage img;
  ASSERT_TRUE(img.LoadFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(img.GetWidth(), dlg.GetWxWindow()->GetClientSize().x);
  // The banner text's control is filled with the white brush it was given,
  // a plain static with the dialog's face colour.
  EXPECT_EQ(PixelAt(img, &dlg, &dlg.m_onWhite, 1, 1), wxColour(255, 255, 255));
  EXPECT_EQ(PixelAt(img, &dlg, &dlg.m_white, 1, 1), wxColour(255, 255, 255));
  EXPECT_EQ(PixelAt(img, &dlg, &dlg.m_right, 1, 1), wxColour(240, 240, 240));
  bool red = false;
  wxSize s = dlg.m_onWhite.GetWxWindow()->GetSize();
  for (int y = 0; y < s.y && !red; ++y)
    for (int x = 0; x < s.x && !red; ++x) {
      wxColour c = PixelAt(img, &dlg, &dlg.m_onWhite, x, y);
      red = c.Red() > 150 && c.Green() < 100 && c.Blue() < 100;
    }
  EXPECT_TRUE(red) << "the text in the colour OnCtlColor set";
  dlg.DestroyWindow();
}

// A static that paints itself, as a status line does.
class PaintedStatic : public CStatic {
 public:
  int paints = 0;
  COLORREF colour = RGB(0, 0, 255);

 protected:
  void OnPaint() {
    ++paints;
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, colour);
    dc.Draw3dRect(r.left, r.top, r.Width(), r.Height(), GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkColor(colour);
    dc.DrawText(CString("稼動"), &r, DT_CENTER | DT_TOP);
  }
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PaintedStatic, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST(Statics, ASubclassPaintsItselfAndRepaintsWhenAWorkerAsks) {
  class Dlg : public CDialog {
   public:
    Dlg() : CDialog(9001) {}
    PaintedStatic m_status;

   protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1016, m_status); }
  } dlg;
  ASSERT_TRUE(dlg.Create(9001));
  dlg.ShowWindow(SW_SHOW);
  // Painted once it is on the screen.
  EXPECT_TRUE(ui::PumpUntil(
      [&] {
        ui::RepaintNow(&dlg);
        return dlg.m_status.paints > 0;
      },
      20000));
  int before = dlg.m_status.paints;
  EXPECT_GT(before, 0);
  kdwtest::TempDir dir;
  ASSERT_TRUE(ui::testing::SaveScreenshot(&dlg.m_status, dir / "status.png"));
  wxImage img;
  ASSERT_TRUE(img.LoadFile(wxString::FromUTF8(dir / "status.png"), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(wxColour(img.GetRed(img.GetWidth() - 3, img.GetHeight() - 3), img.GetGreen(img.GetWidth() - 3, img.GetHeight() - 3),
                     img.GetBlue(img.GetWidth() - 3, img.GetHeight() - 3)),
            wxColour(0, 0, 255));
  // From a worker, Invalidate does not wait; the user-interface thread repaints.
  int painted = dlg.m_status.paints;
  std::thread([&] {
    dlg.m_status.colour = RGB(0, 160, 0);
    dlg.m_status.Invalidate();
  }).join();
  EXPECT_TRUE(ui::PumpUntil([&] { return dlg.m_status.paints > painted; }));
  ui::DropPendingInput(&dlg);
  EXPECT_TRUE(dlg.IsWindowEnabled());
  dlg.DestroyWindow();
}

// Pixels of a control in its screenshot that match.
int CountPixels(CWnd* control, const std::function<bool(const wxColour&)>& match) {
  kdwtest::TempDir dir;
  if (!ui::testing::SaveScreenshot(control, dir / "c.png")) return -1;
  wxImage img;
  if (!img.LoadFile(wxString::FromUTF8(dir / "c.png"), wxBITMAP_TYPE_PNG)) return -1;
  int n = 0;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (match(wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)))) ++n;
  return n;
}

TEST(Controls, ALinkIsReachedByTheKeyboardAndDrawnGreyWhenDisabled) {
  AllDlg dlg;
  dlg.linkColour = RGB(0, 0, 255);  // the parent colours it, as the login dialog does
  ASSERT_TRUE(dlg.Create(9001));
  dlg.ShowWindow(SW_SHOW);
  auto blue = [](const wxColour& c) { return c.Blue() > 150 && c.Blue() > c.Red() + 60; };
  EXPECT_TRUE(ui::PumpUntil([&] { return CountPixels(&dlg.m_link, blue) > 0; }, 10000));

  // Tab stops at it (the toolkit's navigation asks this), and with the
  // focus, as the desktop reports it, it shows a frame.
  wxWindow* link = dlg.m_link.GetWxWindow();
  EXPECT_TRUE(link->AcceptsFocusFromKeyboard());
  auto drawn = [](const wxColour& c) { return c.Red() < 200; };  // anything but the face colour
  int unfocused = CountPixels(&dlg.m_link, drawn);
  wxFocusEvent in(wxEVT_SET_FOCUS, link->GetId());
  in.SetEventObject(link);
  link->ProcessWindowEvent(in);
  int focused = CountPixels(&dlg.m_link, drawn);
  EXPECT_GT(focused, unfocused) << "the focus frame";
  wxFocusEvent out(wxEVT_KILL_FOCUS, link->GetId());
  out.SetEventObject(link);
  link->ProcessWindowEvent(out);
  EXPECT_EQ(CountPixels(&dlg.m_link, drawn), unfocused);
  // Enter and Space typed into it follow it; Enter does not press the default button.
  ui::testing::PressKey(&dlg.m_link, VK_RETURN);
  EXPECT_EQ(dlg.linkClicks, 1);
  ui::testing::PressKey(&dlg.m_link, VK_SPACE);
  EXPECT_EQ(dlg.linkClicks, 2);
  EXPECT_EQ(dlg.lastLink, 0);
  EXPECT_TRUE(dlg.IsWindowVisible());

  // Disabled: grey whatever the parent asks, and passed over by Tab.
  dlg.m_link.EnableWindow(FALSE);
  EXPECT_TRUE(ui::PumpUntil([&] { return CountPixels(&dlg.m_link, blue) == 0; }, 10000));
  EXPECT_GT(CountPixels(&dlg.m_link, [](const wxColour& c) { return c.Red() < 160 && c.Red() == c.Blue(); }), 0);
  EXPECT_FALSE(link->AcceptsFocusFromKeyboard());
  ui::testing::PressKey(&dlg.m_link, VK_RETURN);
  EXPECT_EQ(dlg.linkClicks, 2);
  // Plain text is no stop either.
  dlg.m_link.EnableWindow(TRUE);
  dlg.m_link.SetWindowText("plain");
  EXPECT_FALSE(dlg.m_link.GetWxWindow()->AcceptsFocusFromKeyboard());
  dlg.DestroyWindow();
}

TEST(Controls, ARealTabReachesALinkAndARealEnterOrSpaceFollowsIt) {
  AllDlg dlg;
  ASSERT_TRUE(dlg.Create(9001));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(&dlg); }, 10000));
  // Keys through the X server, as the user presses them: the toolkit's own focus chain moves.
  wxUIActionSimulator keys;
  auto tabFromCheckBox = [&] {
    ui::testing::Focus(&dlg.m_check);
    if (!ui::PumpUntil([&] { return CWnd::GetFocus() == &dlg.m_check; })) return false;
    keys.Char(WXK_TAB);
    return ui::PumpUntil([&] { return CWnd::GetFocus() != &dlg.m_check; });
  };
  ASSERT_TRUE(tabFromCheckBox());
  EXPECT_EQ(CWnd::GetFocus(), &dlg.m_link);
  keys.Char(WXK_RETURN);
  EXPECT_TRUE(ui::PumpUntil([&] { return dlg.linkClicks == 1; }));
  keys.Char(' ');
  EXPECT_TRUE(ui::PumpUntil([&] { return dlg.linkClicks == 2; }));
  EXPECT_TRUE(dlg.IsWindowVisible());
  // Disabled, Tab passes it by.
  dlg.m_link.EnableWindow(FALSE);
  ASSERT_TRUE(tabFromCheckBox());
  EXPECT_NE(CWnd::GetFocus(), &dlg.m_link);
  dlg.DestroyWindow();
}

TEST(Controls, AReadOnlyEditLooksReadOnly) {
  AllDlg dlg;
  ASSERT_TRUE(dlg.Create(9001));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(&dlg); }, 20000));
  // Its background is the dialog's face, an editable one's the window colour
  // (give or take the desktop's shading of a focused entry).
  auto near = [](const wxColour& c, int v) {
    return std::abs(c.Red() - v) <= 3 && std::abs(c.Green() - v) <= 3 && std::abs(c.Blue() - v) <= 3;
  };
  auto face = [&](const wxColour& c) { return near(c, 240); };
  auto white = [&](const wxColour& c) { return near(c, 255); };
  // Mostly that colour; the desktop may fade a change in, so it is waited for.
  auto mostly = [&](CWnd* edit, const std::function<bool(const wxColour&)>& colour) {
    wxSize size = edit->GetWxWindow()->GetSize();
    return ui::PumpUntil([&] { return CountPixels(edit, colour) > size.x * size.y / 2; }, 20000);
  };
  EXPECT_TRUE(mostly(&dlg.m_ro, face));
  EXPECT_TRUE(mostly(&dlg.m_edName, white));
  dlg.m_ro.SetReadOnly(FALSE);
  EXPECT_TRUE(mostly(&dlg.m_ro, white));
  dlg.m_edName.SetReadOnly(TRUE);
  EXPECT_TRUE(mostly(&dlg.m_edName, face));
  dlg.DestroyWindow();
}

TEST(Controls, LinksUpDownsEditsAndProgressBarsBehave) {
  AllDlg dlg;
  ASSERT_TRUE(dlg.Create(9001));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(&dlg); }, 20000));

  // Link: a click reaches the parent; disabled it does not.
  ASSERT_TRUE(ui::testing::ClickLink(&dlg.m_link, 0));
  EXPECT_EQ(dlg.linkClicks, 1);
  EXPECT_EQ(dlg.lastLink, 0);
  EXPECT_FALSE(ui::testing::ClickLink(&dlg.m_link, 1));  // only one link
  dlg.m_link.EnableWindow(FALSE);
  ui::testing::ClickLink(&dlg.m_link, 0);
  EXPECT_EQ(dlg.linkClicks, 1);
  dlg.m_link.SetWindowText("plain");  // no link left
  EXPECT_FALSE(ui::testing::ClickLink(&dlg.m_link, 0));

  // Up-down: steps in its range, shows in the buddy, reads the buddy back.
  CString text;
  dlg.m_spin.SetPos32(59);
  dlg.m_number.GetWindowText(text);
  EXPECT_EQ(text, "59");
  EXPECT_TRUE(ui::testing::ClickUpDown(&dlg.m_spin, +1));
  dlg.m_number.GetWindowText(text);
  EXPECT_EQ(text, "60");
  EXPECT_FALSE(ui::testing::ClickUpDown(&dlg.m_spin, +1));  // at the top
  EXPECT_TRUE(ui::testing::ClickUpDown(&dlg.m_spin, -1));
  EXPECT_EQ(dlg.m_spin.GetPos32(), 59);
  EXPECT_EQ(dlg.deltas, 3);
  dlg.m_number.SetWindowText("7");
  EXPECT_EQ(dlg.m_spin.GetPos32(), 7);
  ui::testing::Focus(&dlg.m_number);
  ui::testing::PressKey(&dlg.m_number, VK_UP);  // arrow keys in the buddy step too
  EXPECT_EQ(dlg.m_spin.GetPos32(), 8);
  int lo = 0, hi = 0;
  dlg.m_spin.GetRange32(lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 60);

  // Edits: masked, read-only, limited; selections count CP932 bytes.
  EXPECT_TRUE(dlg.m_pw.GetWxWindow()->HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(static_cast<wxTextCtrl*>(dlg.m_ro.GetWxWindow())->IsEditable());
  EXPECT_TRUE(static_cast<wxTextCtrl*>(dlg.m_edName.GetWxWindow())->IsEditable());
  dlg.m_number.LimitText(2);
  EXPECT_EQ(dlg.m_number.GetLimitText(), 2u);
  dlg.m_edName.SetWindowText("ソab");
  dlg.m_edName.SetSel(2, 3);
  int a = 0, b = 0;
  dlg.m_edName.GetSel(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(static_cast<wxTextCtrl*>(dlg.m_edName.GetWxWindow())->GetStringSelection(), "a");
  dlg.m_multi.GetWindowText(text);
  EXPECT_EQ(text, "一行目\n二行目");
  dlg.m_ro.SetReadOnly(FALSE);
  EXPECT_TRUE(static_cast<wxTextCtrl*>(dlg.m_ro.GetWxWindow())->IsEditable());

  // Progress bar over a range that does not start at zero.
  dlg.m_progress.SetRange32(100, 300);
  dlg.m_progress.SetPos(150);
  EXPECT_EQ(dlg.m_progress.GetPos(), 150);
  // A quarter of its inside is filled with the highlight colour.
  const int inside = dlg.m_progress.GetWxWindow()->GetClientSize().x - 2;
  const int filled = CountPixels(&dlg.m_progress, [](const wxColour& c) { return c == wxColour(51, 153, 255); });
  const int height = dlg.m_progress.GetWxWindow()->GetClientSize().y - 2;
  EXPECT_NEAR(filled, inside / 4 * height, height);
  dlg.m_progress.SetPos(1000);
  EXPECT_EQ(dlg.m_progress.GetPos(), 300);

  // A hidden button does not click; shown it does.
  ui::testing::Click(&dlg.m_hidden);
  EXPECT_EQ(dlg.hiddenClicks, 0);
  dlg.m_hidden.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dlg.m_hidden.IsWindowVisible());
  ui::testing::Click(&dlg.m_hidden);
  EXPECT_EQ(dlg.hiddenClicks, 1);
  // Icons of the icon statics are the system's.
  EXPECT_EQ(dlg.m_info.GetIcon(), LoadIconA(nullptr, IDI_INFORMATION));
  EXPECT_EQ(dlg.m_warn.GetIcon(), LoadIconA(nullptr, IDI_WARNING));
  dlg.DestroyWindow();
}

// An edit that keeps typed characters out and selects all on Ctrl+A, as a
// read-only viewer does, through PreTranslateMessage.
class KeyEdit : public CEdit {
 public:
  int swallowed = 0;
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_CHAR) {
      ++swallowed;
      return TRUE;
    }
    if (msg->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000) && msg->wParam == 'A') {
      SetSel(0, -1);
      return TRUE;
    }
    return CEdit::PreTranslateMessage(msg);
  }
};

TEST(Controls, PreTranslateMessageSeesKeysBeforeTheControlAndTheDialog) {
  class Dlg : public CDialog {
   public:
    Dlg() : CDialog(9001) {}
    KeyEdit m_viewer;
    int cancels = 0;

   protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1019, m_viewer); }
    void OnCancel() override {
      ++cancels;
      CDialog::OnCancel();
    }
  } dlg;
  INT_PTR code = 0;
  {
    ui::testing::ModalScript script([&](const ui::ModalEvent& e) {
      if (e.kind != ui::ModalEvent::Kind::Dialog) return 0;
      ui::testing::Focus(&dlg.m_viewer);
      ui::testing::PressKey(&dlg, 'X');
      EXPECT_EQ(dlg.m_viewer.swallowed, 1);
      ui::testing::PressKey(&dlg, 'A', true);
      int a = -1, b = -1;
      dlg.m_viewer.GetSel(a, b);
      EXPECT_EQ(a, 0);
      EXPECT_EQ(b, static_cast<int>(CString("一行目\n二行目").GetLength()));
      EXPECT_EQ(dlg.cancels, 0);
      ui::testing::PressKey(&dlg, VK_ESCAPE);  // the control does not want it: the dialog cancels
      return 0;
    });
    code = dlg.DoModal();
  }
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(dlg.cancels, 1);
}

}  // namespace
