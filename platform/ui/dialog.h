// Dialogs and data exchange.
//
// A dialog is made from its template (template.h) by DoModal (modal: returns
// the end code given to EndDialog) or Create (modeless). Modal loops nest: a
// handler of a modal dialog may show a message box or another modal dialog,
// each running a loop of its own inside this one's. EndDialog from anywhere
// (its own loop, or a loop nested in it) marks the dialog ended and hides it;
// its DoModal returns as soon as control is back in its own loop, however
// deep the call came from. Its
// keys follow the platform's dialog manager: Enter presses the focused push
// button, else the default button, else IDOK; Esc and the close box send
// IDCANCEL, and do nothing while a control with id IDCANCEL exists and is
// disabled. IDOK and IDCANCEL reach OnOK and OnCancel through the message map.
// Every modal dialog goes through the modal hook (modal.h) once it runs.
//
// Data exchange (DoDataExchange with the DDX_ functions) moves values between
// members and controls: UpdateData(FALSE) to the controls, UpdateData(TRUE)
// from them (FALSE when a value does not parse: the user is told and the
// control gets the focus). DDX_Control binds a member object to a control once.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class wxEventLoopBase;

class CDialog : public CWnd {
 public:
  static const CRuntimeClass classCDialog;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCDialog; }

  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog modally; the end code, or -1 when the template is missing.
  // Without a parent the application's main window owns it.
  virtual INT_PTR DoModal();
  // Creates the modeless dialog (shown when its template has WS_VISIBLE).
  BOOL Create(UINT templateId, CWnd* parent = nullptr);

  // Called once the controls exist: UpdateData(FALSE); TRUE lets the
  // framework put the focus on the first control that takes it.
  virtual BOOL OnInitDialog();
  // UpdateData(TRUE), then EndDialog(IDOK) when it succeeded.
  virtual void OnOK();
  // EndDialog(IDCANCEL).
  virtual void OnCancel();
  // Ends the modal loop with that code (also from OnInitDialog, before the
  // dialog shows; from a nested loop: once that loop has returned); hides a
  // modeless dialog.
  void EndDialog(int result);

  // The default push button (template BS_DEFPUSHBUTTON, or set here).
  DWORD GetDefID() const;
  void SetDefID(UINT id);
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  // Dialog units of this dialog's template font to pixels.
  void MapDialogRect(LPRECT rect) const;

  UINT GetTemplateId() const { return m_nTemplateId; }
  BOOL IsModal() const { return m_bModal; }

  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  UINT m_nTemplateId = 0;
  CWnd* m_pParentWnd = nullptr;
  // Create leaves a visible template's window hidden (centred), for a
  // subclass that shows it itself once its caption and contents are set, so
  // that nothing older ever reaches the display.
  bool m_bCreateHidden = false;

  static const ui::MessageMap* GetThisMessageMap();
  const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  friend struct DialogAccess;
  BOOL CreateWindowFromTemplate(CWnd* owner, bool modal);
  BOOL RunInitDialog();
  BOOL m_bModal = FALSE;
  BOOL m_bEnded = FALSE;
  wxEventLoopBase* m_pModalLoop = nullptr;  // the loop DoModal runs, while it runs
  int m_nEndCode = 0;
  UINT m_nDefId = 0;
  int m_baseX = 0;  // dialog base units of the template's font
  int m_baseY = 0;
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}

  // The control of that id; missing: Fail().
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Ends the exchange: UpdateData returns FALSE.
  [[noreturn]] void Fail();

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // Checking mode (ui::VerifyBindings): each DDX_ call only checks that its
  // control exists with the kind it needs and notes what is wrong; nothing is
  // bound and no value moves.
  bool m_bVerifyOnly = false;
  std::vector<std::string> m_problems;
  HWND m_hWndLastControl = nullptr;
};

// Binds the member object to the control (once; later calls check it).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Window text of an edit, static or button.
void DDX_Text(CDataExchange* dx, int id, CString& value);
// Decimal numbers; text that is not one fails with a message.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
// A check box: 0 unchecked, 1 checked.
void DDX_Check(CDataExchange* dx, int id, int& value);

namespace ui {

// Loads the dialog's template into a hidden window and runs its DoDataExchange
// in checking mode: every control it binds must exist with the expected kind.
// Returns what is wrong (empty when all is well). The dialog object is not
// attached to anything afterwards.
std::vector<std::string> VerifyBindings(CDialog& dialog);

}  // namespace ui
