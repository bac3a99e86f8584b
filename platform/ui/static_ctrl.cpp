// Static controls (texts, icons, rectangles, frames, etched lines) and group
// boxes, painted here as the platform paints them: each paint asks the parent
// for its colours with WM_CTLCOLORSTATIC, so the parent's OnCtlColor decides
// text colour, background mode and the brush the control is filled with.
#include <wx/dcclient.h>
#include <wx/window.h>

#include "platform/ui/controls.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/resource.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {
namespace {

// A borderless window that draws nothing itself; each paint is routed through its window link, so
// StaticProc or a handler placed over it does the drawing. It also holds the icon an SS_ICON
// static shows.
class StaticWindow : public wxWindow {
 public:
  StaticWindow(wxWindow* parent, const ControlTemplate& spec)
      : wxWindow(parent, spec.id, spec.rect.GetPosition(), spec.rect.GetSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // With no link for exactly this window, a wxPaintDC is still made, because wx needs one in
    // every paint handler; the area is then validated with nothing drawn.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      if (WindowLink* l = WindowLink::OfExact(this)) {
        CallWindow(l, WM_PAINT, 0, 0);
      } else {
        wxPaintDC dc(this);
      }
    });
  }
  // Statics never take focus, by mouse or keyboard, so tabbing passes over them.
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // Set from the template by CreateStaticControl or later by STM_SETICON; while it is null, an
  // SS_ICON static draws nothing.
  HICON icon = nullptr;
};

// Draws width nested one-pixel borders, shadow at top-left and highlight at bottom-right,
// shrinking rc by one on each side per pass. For example, width 2 on a 100x20 rect leaves rc at
// 2,2 to 98,18, so later drawing stays inside the edge.
void Sunken(CDC& dc, RECT& rc, int width) {
  for (int i = 0; i < width; ++i) {
    dc.Draw3dRect(&rc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    rc.left++, rc.top++, rc.right--, rc.bottom--;
  }
}

// Two outlines of the same size, the highlight one offset by one pixel, so the shadow line looks
// engraved; together they cover exactly cx by cy.
void Etched(CDC& dc, int x, int y, int cx, int cy) {
  dc.Draw3dRect(x, y, cx - 1, cy - 1, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
  dc.Draw3dRect(x + 1, y + 1, cx - 1, cy - 1, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNHIGHLIGHT));
}

// Sets the defaults first (window text on button face, opaque), then sends WM_CTLCOLORSTATIC to
// the parent with this DC and the control's handle. A non-zero answer is the fill brush; zero
// keeps the button-face brush. Any colours the parent set stay on the DC.
HBRUSH AskColours(WindowLink* link, CDC& dc) {
  dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
  dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
  dc.SetBkMode(OPAQUE);
  HBRUSH brush = GetSysColorBrush(COLOR_BTNFACE);
  if (WindowLink* parent = WindowLink::Of(link->win->GetParent())) {
    LRESULT r = CallWindow(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                           reinterpret_cast<LPARAM>(link->hwnd));
    if (r) brush = reinterpret_cast<HBRUSH>(r);
  }
  return brush;
}

void Paint(WindowLink* link) {
  auto* w = static_cast<StaticWindow*>(link->win);
  CPaintDC dc(link->wnd);
  DcImpl& d = DcImpl::Of(dc);
  d.font = link->font;
  wxSize size = w->GetClientSize();
  RECT rc{0, 0, size.x, size.y};
  DWORD type = link->style & SS_TYPEMASK;
  // Only group boxes, the types numbered up to SS_ICON and SS_LEFTNOWORDWRAP ask the parent for
  // colours; rectangles, frames and etched lines are filled with button face.
  bool colours = link->kind == Kind::GroupBox || type <= SS_ICON || type == SS_LEFTNOWORDWRAP;
  HBRUSH brush = colours ? AskColours(link, dc) : GetSysColorBrush(COLOR_BTNFACE);
  // The parent's handler can run any code; if it destroyed this window, w and link must not be
  // touched.
  if (!WindowLink::OfExact(w)) return;  // the parent's handler destroyed it
  bool nullBrush = false;
  // For a null brush nothing is filled, and whatever lies beneath shows through.
  COLORREF fill = BrushColour(brush, &nullBrush);
  // The platform fills with the brush without touching the text background
  // colour the parent chose (yellow text on a blue band stays blue).
  const COLORREF askedBk = dc.GetBkColor();
  if (!nullBrush) dc.FillSolidRect(&rc, fill);
  COLORREF keepBk = d.bk;
  // DcImpl's background becomes the one the parent chose, so text drawn opaque uses that colour
  // and not the fill colour.
  d.bk = colours ? askedBk : dc.GetBkColor();
  bool disabled = !w->IsThisEnabled();

  // The etched frame starts at half the text height, so the caption sits on its top line. For
  // example, with a 12-pixel line the frame top is at 6. The caption band, from x 6 to 2 pixels
  // past the measured text, is refilled to hide the line, and the text is drawn at x 8.
  if (link->kind == Kind::GroupBox) {
    CSize ext = dc.GetTextExtent("A", 1);
    int top = ext.cy / 2;
    Etched(dc, 0, top, size.x, size.y - top);
    if (!link->text.IsEmpty()) {
      RECT tr{8, 0, size.x - 8, ext.cy};
      RECT calc = tr;
      // DT_CALCRECT only measures: calc.right becomes the right edge of the text.
      dc.DrawText(link->text, &calc, DT_SINGLELINE | DT_CALCRECT);
      RECT back{6, 0, calc.right + 2, ext.cy};
      if (!nullBrush) dc.FillSolidRect(&back, fill);
      if (disabled) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
      // Drawn transparent so the band just filled shows behind the caption; the previous mode is
      // put back after.
      int mode = dc.SetBkMode(TRANSPARENT);
      dc.DrawText(link->text, &tr, DT_SINGLELINE | DT_LEFT);
      dc.SetBkMode(mode);
    }
    return;
  }

  // Edges are drawn before the content and each narrows rc: SS_SUNKEN and WS_EX_STATICEDGE by one
  // pixel, WS_EX_CLIENTEDGE by two. With all three, the content loses 4 pixels per side.
  if (link->style & SS_SUNKEN) Sunken(dc, rc, 1);
  if (link->exStyle & WS_EX_STATICEDGE) Sunken(dc, rc, 1);
  if (link->exStyle & WS_EX_CLIENTEDGE) Sunken(dc, rc, 2);
  switch (type) {
    case SS_WHITERECT: dc.FillSolidRect(&rc, GetSysColor(COLOR_WINDOW)); break;
    case SS_GRAYRECT: dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNSHADOW)); break;
    case SS_BLACKRECT: dc.FillSolidRect(&rc, RGB(0, 0, 0)); break;
    case SS_WHITEFRAME: dc.Draw3dRect(&rc, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOW)); break;
    case SS_GRAYFRAME: dc.Draw3dRect(&rc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW)); break;
    case SS_BLACKFRAME: dc.Draw3dRect(&rc, RGB(0, 0, 0), RGB(0, 0, 0)); break;
    // An etched line is a shadow line and a highlight line at the top (or left) of rc, whatever
    // the control's height (or width).
    case SS_ETCHEDHORZ:
      dc.FillSolidRect(rc.left, rc.top, rc.right - rc.left, 1, GetSysColor(COLOR_BTNSHADOW));
      dc.FillSolidRect(rc.left, rc.top + 1, rc.right - rc.left, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
      break;
    case SS_ETCHEDVERT:
      dc.FillSolidRect(rc.left, rc.top, 1, rc.bottom - rc.top, GetSysColor(COLOR_BTNSHADOW));
      dc.FillSolidRect(rc.left + 1, rc.top, 1, rc.bottom - rc.top, GetSysColor(COLOR_BTNHIGHLIGHT));
      break;
    case SS_ETCHEDFRAME: Etched(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top); break;
    case SS_ICON:
      // No bitmap for the handle means nothing is drawn. With SS_CENTERIMAGE the icon is centred:
      // a 32x32 icon in a 40x48 rect goes to 4,8; otherwise it goes at the top-left of rc.
      if (const wxBitmap* b = IconOf(w->icon)) {
        int x = rc.left, y = rc.top;
        if (link->style & SS_CENTERIMAGE) {
          x = (rc.left + rc.right - b->GetWidth()) / 2;
          y = (rc.top + rc.bottom - b->GetHeight()) / 2;
        }
        dc.DrawIcon(x, y, w->icon);
      }
      break;
    // SS_CENTER and SS_RIGHT align the text; SS_CENTERIMAGE gives one vertically centred line;
    // otherwise words wrap, except with SS_LEFTNOWORDWRAP. A disabled control draws gray text.
    default: {
      UINT format = 0;
      if (type == SS_CENTER) format |= DT_CENTER;
      if (type == SS_RIGHT) format |= DT_RIGHT;
      if (link->style & SS_CENTERIMAGE) format |= DT_VCENTER | DT_SINGLELINE;
      else if (type != SS_LEFTNOWORDWRAP) format |= DT_WORDBREAK;
      if (link->style & SS_NOPREFIX) format |= DT_NOPREFIX;
      if (disabled) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
      dc.DrawText(link->text, &rc, format);
      break;
    }
  }
  d.bk = keepBk;
}

}  // namespace

// IDI_ names and their aliases (ASTERISK, EXCLAMATION, HAND) load the system icons. Any other name
// is read by atoi as a resource id, so a non-numeric name gives id 0.
wxWindow* CreateStaticControl(wxWindow* parent, const ControlTemplate& spec) {
  auto* w = new StaticWindow(parent, spec);  // owned by its parent window
  if ((spec.style & SS_TYPEMASK) == SS_ICON && !spec.icon.IsEmpty()) {
    CString name = spec.icon;
    if (name == "IDI_INFORMATION" || name == "IDI_ASTERISK") w->icon = LoadIconA(nullptr, IDI_INFORMATION);
    else if (name == "IDI_WARNING" || name == "IDI_EXCLAMATION") w->icon = LoadIconA(nullptr, IDI_WARNING);
    else if (name == "IDI_ERROR" || name == "IDI_HAND") w->icon = LoadIconA(nullptr, IDI_ERROR);
    else if (name == "IDI_QUESTION") w->icon = LoadIconA(nullptr, IDI_QUESTION);
    else w->icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(static_cast<UINT>(std::atoi(name))));
  }
  BindInputEvents(w, w);
  return w;
}

// Returns true when the message is handled and *result is set; false passes it on to the common
// handling.
bool StaticProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  auto* w = static_cast<StaticWindow*>(link->win);
  switch (message) {
    case WM_PAINT:
      Paint(link);
      *result = 0;
      return true;
    // Swaps the handle, repaints and returns the previous icon; the old icon is not released here.
    case STM_SETICON: {
      HICON old = w->icon;
      w->icon = reinterpret_cast<HICON>(wParam);
      w->Refresh();
      *result = reinterpret_cast<LRESULT>(old);
      return true;
    }
    case STM_GETICON:
      *result = reinterpret_cast<LRESULT>(w->icon);
      return true;
    // Text, enabled state and font change what is painted, so these repaint, but they still fall
    // through to the common handling.
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_SETFONT:
      w->Refresh();
      return false;  // the common handling stores it
    default:
      return false;
  }
}

}  // namespace ui::detail

// Both go through messages, so the answer comes from whatever procedure handles STM_SETICON and
// STM_GETICON for the window.
HICON CStatic::SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
