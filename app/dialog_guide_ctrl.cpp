/*
 * Shows a coloured status text. Each public setter passes its colour to Set, which copies the text
 * and applies it, on the window's own thread once the control has a window, then invalidates.
 * OnPaint draws a frame, fills the field with the kept background colour and writes the text with
 * the font made here.
 */
#include "app/dialog_guide_ctrl.h"

BEGIN_MESSAGE_MAP(CDialogGuideCtrl, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDialogGuideCtrl::CDialogGuideCtrl() : m_crBack(GetSysColor(COLOR_WINDOW)), m_crText(RGB(0, 0, 0)) {
  // The negative height asks for a character height of 12 logical units; the font lives as long as
  // the control.
  m_font.CreateFont(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_ROMAN, "ＭＳ Ｐゴシック");
}

CDialogGuideCtrl::~CDialogGuideCtrl() = default;

void CDialogGuideCtrl::SetGuideTextGray(const char* text) { Set(GetSysColor(COLOR_GRAYTEXT), text); }
void CDialogGuideCtrl::SetGuideTextBlue(const char* text) { Set(RGB(0, 0, 255), text); }
void CDialogGuideCtrl::SetGuideTextGreen(const char* text) { Set(RGB(0, 255, 0), text); }
void CDialogGuideCtrl::SetGuideText(const char* text) { Set(RGB(0, 0, 0), text); }

void CDialogGuideCtrl::Set(COLORREF colour, const char* value) {
  // Copied before the lambda so the caller's buffer may go once Set returns; null gives empty
  // text.
  std::string copy = value ? value : "";
  auto apply = [&] {
    // Read again on every set, so a changed system window colour shows with the next text.
    m_crBack = GetSysColor(COLOR_WINDOW);
    m_crText = colour;
    m_strText = copy;
    Invalidate(TRUE);
  };
  // Before it is bound there is no window thread to go to; nothing paints yet either.
  if (m_hWnd) ui::RunOnWindowThread(m_hWnd, apply);
  else apply();
}

void CDialogGuideCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  const int w = rc.Width(), h = rc.Height();
  dc.Draw3dRect(rc.left, rc.top, w - 1, h, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  // Covers the frame's top, left and right edges; the shadow line at the bottom stays.
  dc.FillSolidRect(rc.left, rc.top, w - 1, h - 1, m_crBack);
  CFont* oldFont = dc.SelectObject(&m_font);
  COLORREF oldText = dc.SetTextColor(m_crText);
  COLORREF oldBack = dc.SetBkColor(m_crBack);
  const int m = m_nMargin;
  // Inset by the margin, and by one more at the right and bottom.
  CRect text(rc.left + m, rc.top + m, rc.right - 1 - m, rc.bottom - 1 - m);
  if (!m_strText.empty()) dc.DrawText(m_strText.c_str(), static_cast<int>(m_strText.size()), &text, DT_CENTER | DT_TOP);
  dc.SetTextColor(oldText);
  dc.SetBkColor(oldBack);
  dc.SelectObject(oldFont);
}

// Skips the default erase, because OnPaint fills the field itself.
BOOL CDialogGuideCtrl::OnEraseBkgnd(CDC*) { return TRUE; }
