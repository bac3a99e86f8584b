// The terms of use (template 151, "利用規約"): the fax server's program
// folder's CRVLicense.txt (logic/terms_file.h) in a read-only multi-line edit
// whose text can be selected and copied; "閉じる(&C)" closes it. Each run reads
// the file anew; a missing, empty or unreadable file leaves the edit empty,
// without a message. The end code means nothing. User-interface thread only.
#pragma once

#include "controls/edit_ex.h"
#include "platform/ui/afx.h"

class CCRVLICDlg : public CDialog {
 public:
  explicit CCRVLICDlg(CWnd* parent = nullptr);

  // The terms file's system path: the program folder and "\CRVLicense.txt".
  static CString TermsPath();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CEditEx m_editTerms;  // 151: no key, paste or input method changes it
};
