// Templates in the XRC files of the resources (resource.h). Each top object
// is named by its numeric resource id:
//   wxDialog            a dialog template      (CDialog)
//   wxPanel             a form template        (CFormView)
//   wxMenuBar, wxMenu   a menu                 (CMenu::LoadMenu, frames)
//   wxToolBar           a toolbar              (CToolBar::LoadToolBar)
//   kdwAcceleratorTable an accelerator table   (CFrameWnd::LoadAccelTable)
// A template gives its caption (<title>), font (<font><size>points</size>
// <face>Windows face</face></font>, mapped to IPA Gothic), client size and,
// per control in tab order, its id (name="1003"; none for IDC_STATIC), kind
// (the XRC class: wxStaticText, wxStaticBox, wxStaticLine, wxStaticBitmap,
// wxButton, wxCheckBox, wxTextCtrl, wxSpinButton, wxHyperlinkCtrl, wxGauge,
// wxListCtrl), text (<label> or <value>, "\n" for a line break), place
// (<pos>x,yd</pos><size>w,hd</size> in dialog units of the template's font),
// and platform style names (<style>ES_PASSWORD|WS_TABSTOP</style>,
// <exstyle>WS_EX_STATICEDGE</exstyle>); <hidden>1, <enabled>0, <default>1,
// <checked>1, <maxlength>n, <range>n and <bitmap>IDI_WARNING or an icon id.
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/wnd.h"

namespace ui {

// Ids of the dialog and form templates of the resources.
std::vector<UINT> DialogTemplateIds();
std::vector<UINT> FormTemplateIds();

// Loads every template into a hidden window, and every menu, accelerator
// table and toolbar, and returns what is wrong: files that do not parse, ids
// given twice, unknown classes or style names, controls outside their dialog,
// control ids given twice in one template, resources they name that are missing.
// Empty when all is well.
std::vector<std::string> CheckAllResources();

// The kind of a window of the layer ("edit", "push button", "check box",
// "static", "group box", "up-down", "link", "progress bar", "list view",
// "dialog", "view", "frame" ...); empty for none.
std::string WindowKind(const CWnd* wnd);

}  // namespace ui
