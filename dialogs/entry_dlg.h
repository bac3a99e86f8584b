// The entry chooser (template 147, "Cirrova専用サーバー「Cirrovaサービス」に登録";
// the main window finds the open dialog by this caption): the settings wizard's
// first dialog while no account is usable. m_nChoice after DoModal: 0 first use
// ("初めてご利用の方(&F)", the wizard goes to StepRegistGroup), 1 already
// registered ("すでに登録されている方(&O)", StepLogin), -1 closed without a
// choice (Esc or the close box: the application ends). Its link "利用規約"
// shows the terms of use (CCRVLICDlg, without owner) and leaves it open.
// It comes to the front when it opens. User-interface thread only.
#pragma once

#include "platform/ui/afx.h"

class CCRVENTDlg : public CDialog {
 public:
  static const CRuntimeClass classCCRVENTDlg;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCCRVENTDlg; }

  explicit CCRVENTDlg(CWnd* parent = nullptr);

  int m_nChoice = -1;

 protected:
  BOOL OnInitDialog() override;
  void OnFirstUse();
  void OnRegistered();
  void OnTermsLink(NMHDR* header, LRESULT* result);

  DECLARE_MESSAGE_MAP()
};
