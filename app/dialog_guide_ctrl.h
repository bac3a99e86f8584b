// The one-line status guide of the main form (control 1215): its own text in
// gray (stopped), blue (a running step, watching) or green (a received fax
// being exported) on a flat field with a shadow line below. The control's own
// window text is never shown.
//
// Threads: the setters may be called from any thread; the text and colours
// are kept and painted on the user-interface thread only (a setter from
// another thread waits until it has been carried out there), so a paint never
// meets a half-written text.
#pragma once

#include <string>

#include "platform/ui/controls.h"

class CDialogGuideCtrl : public CStatic {
 public:
  CDialogGuideCtrl();
  ~CDialogGuideCtrl() override;

  void SetGuideTextGray(const char* text);   // COLOR_GRAYTEXT
  void SetGuideTextBlue(const char* text);   // RGB(0, 0, 255)
  void SetGuideTextGreen(const char* text);  // RGB(0, 255, 0)
  void SetGuideText(const char* text);       // black

  // What is shown (user-interface thread).
  const std::string& GuideText() const { return m_strText; }
  COLORREF TextColour() const { return m_crText; }
  COLORREF BackColour() const { return m_crBack; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  void Set(COLORREF text, const char* value);

  CFont m_font;
  std::string m_strText;
  int m_nMargin = 2;
  COLORREF m_crBack;
  COLORREF m_crText;
};
