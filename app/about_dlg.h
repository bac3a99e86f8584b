// The About box (dialog 100): the program's name, icon and maker, and OK.
#pragma once

#include "platform/ui/dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWnd* parent = nullptr) : CDialog(100, parent) {}
};
