#include "dialogs/license_dlg.h"

#include "dialogs/logic/terms_file.h"
#include "faxapi/kdw_env.h"

CCRVLICDlg::CCRVLICDlg(CWnd* parent) : CDialog(151, parent) {}

CString CCRVLICDlg::TermsPath() {
  char folder[512] = {};
  KdwEnvGetProgramFolder(folder, sizeof folder);
  // Ends the buffer with a NUL even when the program-folder call filled all 512 bytes without one.
  folder[sizeof folder - 1] = '\0';
  return CString(folder) + "\\CRVLicense.txt";
}

void CCRVLICDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 151, m_editTerms);
}

BOOL CCRVLICDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The file is read anew each time the dialog opens; an empty result leaves the edit as the
  // template made it.
  std::string text = ReadTermsText(TermsPath().str());
  if (!text.empty()) m_editTerms.SetWindowText(text.c_str());
  return TRUE;
}
