// DrawText: the platform's text layout in a rectangle.
#include <wx/dc.h>

#include <algorithm>
#include <vector>

#include "platform/ui/dc_internal.h"
#include "platform/ui/ui_internal.h"

namespace ui::detail {
namespace {

// Removes mnemonic markers: a lone '&' is dropped and "&&" becomes one '&'; "&Save && Exit"
// becomes "Save & Exit", and a trailing '&' just disappears.
wxString StripPrefixes(const wxString& in) {
  wxString out;
  for (size_t i = 0; i < in.length(); ++i) {
    wxUniChar c = in[i];
    if (c == '&') {
      if (i + 1 < in.length() && in[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += c;
  }
  return out;
}

// CR, LF and CRLF each count as one break. The last piece is always added, so "" gives one empty
// line and "a\n" gives "a" and "".
std::vector<wxString> SplitLines(const wxString& s) {
  std::vector<wxString> lines;
  wxString cur;
  for (size_t i = 0; i < s.length(); ++i) {
    wxUniChar c = s[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < s.length() && s[i + 1] == '\n') ++i;
      continue;
    }
    cur += c;
  }
  lines.push_back(cur);
  return lines;
}

// Characters that never begin a line (Japanese line-breaking rules).
bool NoLineStart(wxUniChar c) {
  static const wxString kSet = wxString::FromUTF8("、。，．・：；？！ー」』）〕］｝〉》ぁぃぅぇぉっゃゅょァィゥェォッャュョ,.)]}!?:;");
  return kSet.Find(c) != wxNOT_FOUND;
}

// Breaks a paragraph to the width: at blanks, and between two-byte characters.
std::vector<wxString> Wrap(wxDC& dc, const wxString& para, int width) {
  // Tokens: runs of single-byte non-blank characters, blanks, and single wide characters.
  std::vector<wxString> tokens;
  wxString word;
  // ASCII characters other than blanks gather into words; each non-ASCII character is its own
  // token, so a line may break between any two of them.
  for (wxUniChar c : para) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) tokens.push_back(word), word.clear();
      tokens.push_back(wxString(c));
    } else if (c.GetValue() < 0x80) {
      word += c;
    } else {
      if (!word.empty()) tokens.push_back(word), word.clear();
      tokens.push_back(wxString(c));
    }
  }
  if (!word.empty()) tokens.push_back(word);

  std::vector<wxString> lines;
  wxString line, blanks;
  // Measures with the font already set on the DC, which DrawText sets before wrapping.
  auto fits = [&](const wxString& s) {
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(s, &w, &h);
    return w <= width;
  };
  for (const wxString& t : tokens) {
    if (t == " " || t == "\t") {
      // Blanks at a line's start are dropped; later ones wait and join only if the next token
      // stays on the same line, so a break swallows them.
      if (!line.empty()) blanks += t;
      continue;
    }
    wxString candidate = line + blanks + t;
    // A token wider than the width is still placed on an empty line, so no wrapped line is empty
    // and long words run past the edge.
    if (line.empty() || fits(candidate)) {
      line = candidate;
    } else if (NoLineStart(t[0])) {
      // Kept with the line before, even past the edge.
      line = candidate;
    } else {
      lines.push_back(line);
      line = t;
    }
    blanks.clear();
  }
  // Always adds the last line, so an empty paragraph still takes one line of height.
  lines.push_back(line);
  return lines;
}

}  // namespace

// Lays out the lines, then either measures them or draws them; returns lines times character
// height, e.g. 3 lines at 16 px give 48.
int DcImpl::DrawText(const wxString& in, RECT* rect, UINT format) {
  wxDC& d = *Dc();
  d.SetFont(Font());
  wxString s = (format & DT_NOPREFIX) ? in : StripPrefixes(in);
  int width = rect->right - rect->left;
  std::vector<wxString> lines;
  // Line breaks are removed without a space, and DT_WORDBREAK is ignored here.
  if (format & DT_SINGLELINE) {
    wxString one;
    for (wxUniChar c : s)
      if (c != '\r' && c != '\n') one += c;
    lines.push_back(one);
  } else {
    for (const wxString& para : SplitLines(s)) {
      if (format & DT_WORDBREAK) {
        for (const wxString& l : Wrap(d, para, width)) lines.push_back(l);
      } else {
        lines.push_back(para);
      }
    }
  }
  int lineHeight = d.GetCharHeight();
  int total = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int maxWidth = 0;
    for (const wxString& l : lines) {
      wxCoord w = 0, h = 0;
      d.GetTextExtent(l, &w, &h);
      maxWidth = std::max(maxWidth, static_cast<int>(w));
    }
    // Only right and bottom change; wrapping used the incoming width.
    rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    // Vertical alignment applies only to single-line text; e.g. top 10, bottom 40, height 16 gives
    // y = 10 + (30 - 16) / 2 = 17.
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  std::unique_ptr<wxDCClipper> clip;
  if (!(format & DT_NOCLIP)) clip = std::make_unique<wxDCClipper>(d, wxRect(rect->left, rect->top, width, rect->bottom - rect->top));
  d.SetTextForeground(ToWxColour(text));
  d.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  for (const wxString& l : lines) {
    wxCoord w = 0, h = 0;
    d.GetTextExtent(l, &w, &h);
    int x = rect->left;
    // DT_CENTER wins over DT_RIGHT; e.g. left 0, width 100, text 40 gives x = 30.
    if (format & DT_CENTER) x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    // The opaque background covers only each line's text, not the whole rectangle.
    if (bkMode == OPAQUE && w > 0) {
      d.SetPen(*wxTRANSPARENT_PEN);
      d.SetBrush(wxBrush(ToWxColour(bk)));
      d.DrawRectangle(x, y, w, lineHeight);
    }
    d.DrawText(l, x, y);
    y += lineHeight;
  }
  return total;
}

}  // namespace ui::detail
