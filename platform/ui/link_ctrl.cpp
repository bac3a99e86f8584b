// The link control: text with <a>...</a> parts drawn as underlined links. It
// asks the parent for colours like a static; a text colour the parent sets
// colours the whole text, links too (else links take the hot-light colour).
// Disabled, it is grey whatever the parent asks. A click on a link sends
// NM_CLICK with an NMLINK. With the tab-stop style and a link in its text it
// takes the focus from the keyboard, shows it around its first link, and
// Enter or Space there follows that link as a click does.
#include <wx/dcclient.h>
#include <wx/window.h>

#include <cstring>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {
namespace {

struct Segment {
  wxString text;
  int link = -1;  // index among the links, -1 for plain text
  CString id, url;
};

// "<a href=\"x\" id=\"y\">text</a>"; anything that is not a well-formed tag is text.
std::vector<Segment> ParseMarkup(const wxString& s) {
  std::vector<Segment> out;
  Segment plain;
  int links = 0;
  size_t i = 0;
  auto flush = [&] {
    if (!plain.text.empty()) out.push_back(plain);
    plain = Segment{};
  };
  while (i < s.length()) {
    if (s[i] == '<' && i + 1 < s.length() && (s[i + 1] == 'a' || s[i + 1] == 'A')) {
      size_t close = s.find('>', i);
      size_t end = close == wxString::npos ? wxString::npos : s.Lower().find("</a>", close);
      wxString attrs = close == wxString::npos ? wxString() : s.Mid(i + 2, close - i - 2);
      if (close != wxString::npos && end != wxString::npos && (attrs.empty() || attrs[0] == ' ')) {
        flush();
        Segment link;
        link.text = s.Mid(close + 1, end - close - 1);
        link.link = links++;
        auto attr = [&attrs](const char* name) {
          wxString key = wxString(name) + "=\"";
          int p = attrs.Find(key);
          if (p == wxNOT_FOUND) return CString();
          wxString rest = attrs.Mid(static_cast<size_t>(p) + key.length());
          return FromWx(rest.BeforeFirst('"'));
        };
        link.url = attr("href");
        link.id = attr("id");
        out.push_back(link);
        i = end + 4;
        continue;
      }
    }
    plain.text += s[i];
    ++i;
  }
  flush();
  return out;
}

struct Run {
  wxRect rect;
  wxString text;
  int segment;
};

class LinkWindow : public wxWindow {
 public:
  LinkWindow(wxWindow* parent, const ControlTemplate& spec)
      : wxWindow(parent, spec.id, spec.rect.GetPosition(), spec.rect.GetSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
        tabStop((spec.style & WS_TABSTOP) != 0) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetText(ToWx(spec.text));
    // The focus is drawn around the link, so its coming and going repaints.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      focused = true;
      Refresh();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      focused = false;
      Refresh();
    });
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      if (WindowLink* l = WindowLink::OfExact(this)) {
        CallWindow(l, WM_PAINT, 0, 0);
      } else {
        wxPaintDC dc(this);
      }
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
      if (!WindowLink::OfExact(this)) return e.Skip();
      SetCursor(HitTest(e.GetPosition()) >= 0 ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
      e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      e.Skip();
      if (!WindowLink::OfExact(this)) return;
      int seg = HitTest(e.GetPosition());
      if (seg >= 0 && IsThisEnabled()) Click(seg);
    });
  }
  bool AcceptsFocus() const override { return tabStop && FirstLink() >= 0 && IsThisEnabled(); }
  bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }

  void SetText(const wxString& s) {
    segments = ParseMarkup(s);
    UpdateCanFocus();
    Refresh();
  }
  // The toolkit asks whether it may focus the widget; its answer follows the text and the state.
  void UpdateCanFocus() { SetCanFocus(AcceptsFocus()); }
  // The segment of the first link, -1 when the text has none.
  int FirstLink() const {
    for (size_t i = 0; i < segments.size(); ++i)
      if (segments[i].link >= 0) return static_cast<int>(i);
    return -1;
  }

  // Lays the segments out in the width, breaking at blanks and between wide characters.
  std::vector<Run> LayoutRuns(wxDC& dc, const wxFont& base) const {
    std::vector<Run> runs;
    int width = GetClientSize().x;
    int x = 0, y = 0;
    int lineHeight = 0;
    {
      dc.SetFont(base);
      lineHeight = dc.GetCharHeight();
    }
    for (size_t si = 0; si < segments.size(); ++si) {
      const Segment& seg = segments[si];
      wxFont f = base;
      if (seg.link >= 0) f.SetUnderlined(true);
      dc.SetFont(f);
      wxString word;
      auto emit = [&](const wxString& piece) {
        if (piece.empty()) return;
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(piece, &w, &h);
        if (x > 0 && x + w > width && piece != " ") {
          x = 0;
          y += lineHeight;
        }
        if (!runs.empty() && runs.back().segment == static_cast<int>(si) && runs.back().rect.y == y &&
            runs.back().rect.GetRight() + 1 == x) {
          runs.back().text += piece;
          runs.back().rect.width += w;
        } else {
          runs.push_back(Run{wxRect(x, y, w, lineHeight), piece, static_cast<int>(si)});
        }
        x += w;
      };
      for (wxUniChar c : seg.text) {
        if (c == '\n') {
          emit(word);
          word.clear();
          x = 0;
          y += lineHeight;
        } else if (c == ' ' || c.GetValue() >= 0x80) {
          emit(word);
          word.clear();
          emit(wxString(c));
        } else {
          word += c;
        }
      }
      emit(word);
    }
    return runs;
  }

  int HitTest(const wxPoint& p) const {
    WindowLink* l = WindowLink::OfExact(this);
    MeasuringDc m;
    wxDC& dc = m.dc;
    const wxFont* f = l ? FontOf(l->font) : nullptr;
    for (const Run& r : LayoutRuns(dc, f ? *f : GetFont()))
      if (r.rect.Contains(p) && segments[static_cast<size_t>(r.segment)].link >= 0) return r.segment;
    return -1;
  }

  void Click(int segIndex) {
    WindowLink* l = WindowLink::OfExact(this);
    if (!l) return;
    const Segment& seg = segments[static_cast<size_t>(segIndex)];
    NMLINK nm{};
    nm.hdr.code = NM_CLICK;
    nm.item.iLink = seg.link;
    std::strncpy(nm.item.szID, seg.id, sizeof nm.item.szID - 1);
    std::strncpy(nm.item.szUrl, seg.url, sizeof nm.item.szUrl - 1);
    NotifyParent(l, &nm.hdr);
  }

  // The rectangle of the n-th link (for tests and keyboard use); empty when none.
  wxRect LinkRect(int n) {
    WindowLink* l = WindowLink::OfExact(this);
    MeasuringDc m;
    wxDC& dc = m.dc;
    const wxFont* f = l ? FontOf(l->font) : nullptr;
    for (const Run& r : LayoutRuns(dc, f ? *f : GetFont()))
      if (segments[static_cast<size_t>(r.segment)].link == n) return r.rect;
    return wxRect();
  }

  std::vector<Segment> segments;
  bool tabStop = false;
  bool focused = false;  // between the desktop's focus-in and focus-out
};

void Paint(WindowLink* link) {
  auto* w = static_cast<LinkWindow*>(link->win);
  CPaintDC dc(link->wnd);
  DcImpl& d = DcImpl::Of(dc);
  d.font = link->font;
  dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
  dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
  dc.SetBkMode(OPAQUE);
  HBRUSH brush = GetSysColorBrush(COLOR_BTNFACE);
  if (WindowLink* parent = WindowLink::Of(w->GetParent())) {
    LRESULT r = CallWindow(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                           reinterpret_cast<LPARAM>(link->hwnd));
    if (r) brush = reinterpret_cast<HBRUSH>(r);
  }
  if (!WindowLink::OfExact(w)) return;
  wxSize size = w->GetClientSize();
  bool nullBrush = false;
  COLORREF fill = BrushColour(brush, &nullBrush);
  if (!nullBrush) dc.FillSolidRect(0, 0, size.x, size.y, fill);
  COLORREF asked = dc.GetTextColor();
  bool custom = asked != GetSysColor(COLOR_WINDOWTEXT);
  bool disabled = !w->IsThisEnabled();
  wxDC& wdc = *d.Dc();
  const wxFont& base = d.Font();
  wdc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const int focused = w->focused ? w->FirstLink() : -1;
  wxRect focusRect;
  for (const Run& r : w->LayoutRuns(wdc, base)) {
    const Segment& seg = w->segments[static_cast<size_t>(r.segment)];
    COLORREF c = asked;
    if (disabled) c = GetSysColor(COLOR_GRAYTEXT);
    else if (!custom) c = seg.link >= 0 ? GetSysColor(COLOR_HOTLIGHT) : asked;
    wxFont f = base;
    if (seg.link >= 0) f.SetUnderlined(true);
    wdc.SetFont(f);
    wdc.SetTextForeground(ToWxColour(c));
    wdc.DrawText(r.text, r.rect.x, r.rect.y);
    if (r.segment == focused) focusRect = focusRect.IsEmpty() ? r.rect : focusRect.Union(r.rect);
  }
  if (!focusRect.IsEmpty()) {
    // The dotted frame of the focused link, inside the control.
    focusRect.Inflate(1, 0);
    focusRect.Intersect(wxRect(wxPoint(0, 0), size));
    wdc.SetPen(wxPen(ToWxColour(GetSysColor(COLOR_WINDOWTEXT)), 1, wxPENSTYLE_DOT));
    wdc.SetBrush(*wxTRANSPARENT_BRUSH);
    wdc.DrawRectangle(focusRect);
  }
}

}  // namespace

wxWindow* CreateLinkControl(wxWindow* parent, const ControlTemplate& spec) {
  auto* w = new LinkWindow(parent, spec);  // owned by its parent window
  BindInputEvents(w, w);
  return w;
}

bool LinkProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* w = static_cast<LinkWindow*>(link->win);
  switch (message) {
    case WM_PAINT:
      Paint(link);
      *result = 0;
      return true;
    case WM_SETTEXT:
      w->SetText(ToWx(reinterpret_cast<const char*>(lParam)));
      return false;
    case WM_ENABLE:
      w->UpdateCanFocus();
      w->Refresh();
      return false;
    case WM_SETFONT:
      w->Refresh();
      return false;
    case WM_KEYDOWN:
      if ((wParam == VK_RETURN || wParam == VK_SPACE) && w->IsThisEnabled() && w->FirstLink() >= 0) {
        w->Click(w->FirstLink());
        *result = 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// For tests: a click on the n-th link of a link control, where the user would click.
bool ClickLink(wxWindow* win, int n) {
  auto* w = dynamic_cast<LinkWindow*>(win);
  if (!w) return false;
  wxRect r = w->LinkRect(n);
  if (r.IsEmpty()) return false;
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
  up.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(up);
  return true;
}

}  // namespace ui::detail
