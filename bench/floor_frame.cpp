// The floor of the main window benchmark: the least a wxWidgets program needs
// to show what the manager's window shows. A frame of the manager's caption and
// size with a menu, a toolbar, a one-pane status bar and a tray icon; in it one
// Japanese label in the manager's font and a virtual report list of 10,000
// rows in 4 columns whose texts are made when a row is drawn. It loads nothing
// and does nothing after it has shown.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/taskbar.h>
#include <wx/toolbar.h>

#include <cstdio>

namespace {

wxString U8(const char8_t* text) { return wxString::FromUTF8(reinterpret_cast<const char*>(text)); }

constexpr long kRows = 10000;

class Rows : public wxListCtrl {
 public:
  explicit Rows(wxWindow* parent)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN) {
    AppendColumn(U8(u8"日付"), wxLIST_FORMAT_LEFT, 90);
    AppendColumn(U8(u8"時刻"), wxLIST_FORMAT_LEFT, 50);
    AppendColumn(U8(u8"動作"), wxLIST_FORMAT_LEFT, 130);
    AppendColumn(U8(u8"対象"), wxLIST_FORMAT_LEFT, 200);
    SetItemCount(kRows);
  }

  wxString OnGetItemText(long item, long column) const override {
    char text[64];
    switch (column) {
      case 0: std::snprintf(text, sizeof text, "2024/%02ld/%02ld", 1 + item % 12, 1 + item % 28); break;
      case 1: std::snprintf(text, sizeof text, "%02ld:%02ld", item % 24, item % 60); break;
      case 2: return U8(u8"ＦＡＸ受信配信");
      default: std::snprintf(text, sizeof text, "%010ld", item); break;
    }
    return wxString::FromAscii(text);
  }
};

wxBitmap Square(int width, int height, const wxColour& colour) {
  wxBitmap bitmap(width, height);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(colour));
  dc.Clear();
  return bitmap;
}

class FloorApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, U8(u8"Keldora Cirrovaマネージャ"), wxDefaultPosition,
                              wxSize(620, 530));  // the toolkit owns its windows

    auto* menus = new wxMenuBar;
    auto* operate = new wxMenu;
    operate->Append(wxID_ANY, U8(u8"イベントログ(&I)"));
    operate->Append(wxID_ANY, U8(u8"Cirrova設定(&S)..."));
    operate->AppendSeparator();
    operate->Append(wxID_EXIT, U8(u8"終了(&X)"));
    menus->Append(operate, U8(u8"操作(&A)"));
    auto* edit = new wxMenu;
    edit->Append(wxID_ANY, U8(u8"削除(&D)"));
    menus->Append(edit, U8(u8"編集(&E)"));
    auto* help = new wxMenu;
    help->Append(wxID_ANY, U8(u8"バージョン情報(&A)..."));
    menus->Append(help, U8(u8"ヘルプ(&H)"));
    frame->SetMenuBar(menus);

    wxToolBar* tools = frame->CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
    tools->SetToolBitmapSize(wxSize(50, 16));
    tools->AddTool(wxID_ANY, U8(u8"開始"), Square(50, 16, *wxBLUE));
    tools->AddTool(wxID_ANY, U8(u8"停止"), Square(50, 16, *wxRED));
    tools->Realize();

    frame->CreateStatusBar(1);
    frame->SetStatusText(U8(u8"動作記録件数 10000 件"));

    auto* panel = new wxPanel(frame);
    panel->SetFont(wxFont(wxFontInfo(9).FaceName("IPAPGothic")));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, U8(u8"動作記録:")), 0, wxALL, 8);
    sizer->Add(new Rows(panel), 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    panel->SetSizer(sizer);

    tray_ = new wxTaskBarIcon;
    wxIcon icon;
    icon.CopyFromBitmap(Square(16, 16, *wxGREEN));
    tray_->SetIcon(icon, U8(u8"Keldora Cirrovaマネージャ"));

    frame->Bind(wxEVT_CLOSE_WINDOW, [this, frame](wxCloseEvent&) {
      delete tray_;
      tray_ = nullptr;
      frame->Destroy();
    });
    frame->Show();
    return true;
  }

 private:
  wxTaskBarIcon* tray_ = nullptr;
};

}  // namespace

wxIMPLEMENT_APP(FloorApp);
