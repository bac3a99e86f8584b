#include "controls/edit_ex.h"

#include "platform/ui/app.h"
#include "platform/ui/menu.h"

namespace {

// Text changes that do not come as keys.
constexpr UINT kWmClear = 0x0303;
constexpr UINT kWmUndo = 0x0304;

bool CtrlDown() { return (GetKeyState(VK_LCONTROL) & 0x8000) || (GetKeyState(VK_RCONTROL) & 0x8000); }

}  // namespace

BEGIN_MESSAGE_MAP(CEditEx, CEdit)
  ON_WM_RBUTTONUP()
  ON_COMMAND(ID_EDIT_COPY, &CEditEx::OnEditCopy)
  ON_COMMAND(ID_EDITEX_SELECT_ALL, &CEditEx::OnSelectAll)
  ON_CONTROL_REFLECT(EN_SETFOCUS, &CEditEx::OnEnSetFocus)
END_MESSAGE_MAP()

CEditEx::~CEditEx() = default;

LRESULT CEditEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Blocking keys alone would leave paste and the input method free to change
  // the text: the control itself is made read-only at the first message it gets.
  if (!m_bMadeReadOnly && m_hWnd) {
    m_bMadeReadOnly = true;
    SetReadOnly(TRUE);
  }
  switch (message) {
    case WM_CHAR:
    case WM_PASTE:
    case WM_CUT:
    case kWmClear:
    case kWmUndo:
      return 0;
    case EM_SETREADONLY:
      // Nothing makes it writable again.
      return CEdit::WindowProc(message, 1, lParam);
    default:
      return CEdit::WindowProc(message, wParam, lParam);
  }
}

BOOL CEditEx::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_CHAR) return TRUE;
  if (msg->message == WM_KEYDOWN && CtrlDown()) {
    switch (msg->wParam) {
      case 65:
      case 97: OnSelectAll(); return TRUE;
      case 67:
      case 99: OnEditCopy(); return TRUE;
      default: break;
    }
  }
  return CEdit::PreTranslateMessage(msg);
}

void CEditEx::OnEditCopy() { SendMessage(WM_COPY); }

void CEditEx::OnSelectAll() { SetSel(0, -1); }

void CEditEx::OnEnSetFocus() { SetSel(0, 0); }

void CEditEx::OnRButtonUp(UINT, CPoint point) {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  int start = 0, end = 0;
  GetSel(start, end);
  menu.AppendMenu(MF_STRING | (start < end ? 0 : MF_GRAYED), ID_EDIT_COPY, "コピー(&C)");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | (GetWindowTextLength() > 0 ? 0 : MF_GRAYED), ID_EDITEX_SELECT_ALL, "すべて選択(&A)");
  ClientToScreen(&point);
  menu.TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, this);
  menu.DestroyMenu();
}
