/*
 * Implements the entry chooser. Each of its two buttons records a choice in m_nChoice and ends the
 * dialog with IDOK. The terms link opens the terms dialog modally over it.
 */
#include "dialogs/entry_dlg.h"

#include "dialogs/dialog_boxes.h"
#include "dialogs/license_dlg.h"

const CRuntimeClass CCRVENTDlg::classCCRVENTDlg = {"CCRVENTDlg", nullptr, RUNTIME_CLASS(CDialog)};

BEGIN_MESSAGE_MAP(CCRVENTDlg, CDialog)
  ON_BN_CLICKED(1021, &CCRVENTDlg::OnFirstUse)
  ON_BN_CLICKED(1022, &CCRVENTDlg::OnRegistered)
  ON_NOTIFY(NM_CLICK, 1013, &CCRVENTDlg::OnTermsLink)
END_MESSAGE_MAP()

CCRVENTDlg::CCRVENTDlg(CWnd* parent) : CDialog(147, parent) {}

BOOL CCRVENTDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ForceForeground(this);
  return TRUE;
}

void CCRVENTDlg::OnFirstUse() {
  // The buttons set only 0 and 1. The initial -1 remains when the dialog ends any other way.
  m_nChoice = 0;
  EndDialog(IDOK);
}

void CCRVENTDlg::OnRegistered() {
  m_nChoice = 1;
  EndDialog(IDOK);
}

void CCRVENTDlg::OnTermsLink(NMHDR*, LRESULT* result) {
  *result = 0;
  CCRVLICDlg terms(nullptr);
  terms.DoModal();
}
