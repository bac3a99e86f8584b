// An edit whose text the user can select and copy but never change: typed
// characters, Backspace, Delete, paste, cut and input-method text are all
// refused (the control is made read-only as soon as it is bound, whatever its
// template says). Ctrl+A (either Ctrl key) selects all, Ctrl+C copies, and a
// right click offers "コピー(&C)" and "すべて選択(&A)". Focusing it selects
// nothing. The owner binds it to its edit (DDX_Control) and fills it with
// SetWindowText. User-interface thread only.
#pragma once

#include "platform/ui/controls.h"

constexpr UINT ID_EDITEX_SELECT_ALL = 32780;

class CEditEx : public CEdit {
 public:
  CEditEx() = default;
  ~CEditEx() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void OnEditCopy();
  void OnSelectAll();

 protected:
  void OnRButtonUp(UINT flags, CPoint point);
  void OnEnSetFocus();
  DECLARE_MESSAGE_MAP()

 private:
  bool m_bMadeReadOnly = false;
};
