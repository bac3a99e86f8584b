// The state behind a CDC: the wx context it draws on and the platform's
// drawing attributes (text and background colours, background mode, font).
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>

#include <memory>

#include "platform/ui/gdi.h"

namespace ui::detail {

struct DcImpl {
  wxDC* dc = nullptr;                 // what it draws on; null until needed
  std::unique_ptr<wxDC> owned;        // a paint context it made
  std::unique_ptr<wxBitmap> measureBitmap;
  std::unique_ptr<wxMemoryDC> memory;  // the measuring context
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  bool textSet = false;
  bool bkSet = false;
  int bkMode = OPAQUE;
  HFONT font = nullptr;

  wxDC* Dc();
  const wxFont& Font() const;
  // The platform's DrawText: & prefixes (unless DT_NOPREFIX), line breaks,
  // word breaks (also between two-byte characters), alignment, clipping, and
  // DT_CALCRECT. Returns the height of the text.
  int DrawText(const wxString& text, RECT* rect, UINT format);

  // The state of a CDC, for the layer's painting code.
  static DcImpl& Of(CDC& dc) { return *dc.m_impl; }
};

}  // namespace ui::detail
