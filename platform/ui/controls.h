// The simple controls: static texts and pictures, buttons and check boxes,
// edits, up-down controls, link controls and progress bars. Each is a thin
// wrapper sending its kind's messages to the control's target, so it may be
// called from any thread (wnd.h). Controls come from templates (template.h)
// and are bound to these objects by data exchange (DDX_Control, dialog.h).
#pragma once

#include "platform/ui/wnd.h"

// Static control messages.
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

// Button messages.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT DM_GETDEFID = 0x0400;  // WM_USER
constexpr UINT DM_SETDEFID = 0x0401;

// Edit messages.
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;

// Up-down messages.
constexpr UINT UDM_SETBUDDY = 0x0469;
constexpr UINT UDM_GETBUDDY = 0x046A;
constexpr UINT UDM_SETRANGE32 = 0x046F;
constexpr UINT UDM_GETRANGE32 = 0x0470;
constexpr UINT UDM_SETPOS32 = 0x0471;
constexpr UINT UDM_GETPOS32 = 0x0472;

// Progress bar messages.
constexpr UINT PBM_SETRANGE = 0x0401;
constexpr UINT PBM_SETPOS = 0x0402;
constexpr UINT PBM_SETRANGE32 = 0x0406;
constexpr UINT PBM_GETPOS = 0x0408;

class CStatic : public CWnd {
 public:
  static const CRuntimeClass classCStatic;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCStatic; }
  // The icon of an SS_ICON static; returns the previous one.
  HICON SetIcon(HICON icon);
  HICON GetIcon() const;
};

class CButton : public CWnd {
 public:
  static const CRuntimeClass classCButton;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCButton; }
  int GetCheck() const;
  void SetCheck(int check);
  // The BS_ kind, with BS_DEFPUSHBUTTON for the default button.
  UINT GetButtonStyle() const;
};

class CEdit : public CWnd {
 public:
  static const CRuntimeClass classCEdit;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCEdit; }
  // At most that many characters (0: no limit) may be typed in.
  void LimitText(int chars = 0);
  void SetLimitText(UINT chars) { LimitText(static_cast<int>(chars)); }
  UINT GetLimitText() const;
  // Selection in characters; (0, -1) selects all, (-1, ...) removes it.
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  // Copies the selection to the clipboard.
  void Copy();
  void Cut();
  void Paste();
};

class CSpinButtonCtrl : public CWnd {
 public:
  static const CRuntimeClass classCSpinButtonCtrl;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCSpinButtonCtrl; }
  void SetRange(short lower, short upper) { SetRange32(lower, upper); }
  void SetRange32(int lower, int upper);
  void GetRange32(int& lower, int& upper) const;
  int SetPos(int pos) { return SetPos32(pos); }
  int SetPos32(int pos);
  int GetPos32() const;
  CWnd* SetBuddy(CWnd* buddy);
  CWnd* GetBuddy() const;
};

// A link control: its text holds <a>...</a> (optionally <a href="..." id="...">)
// parts drawn as links; a click on one sends NM_CLICK with an NMLINK to the parent.
class CLinkCtrl : public CWnd {
 public:
  static const CRuntimeClass classCLinkCtrl;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCLinkCtrl; }
};

class CProgressCtrl : public CWnd {
 public:
  static const CRuntimeClass classCProgressCtrl;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCProgressCtrl; }
  void SetRange(short lower, short upper) { SetRange32(lower, upper); }
  void SetRange32(int lower, int upper);
  int SetPos(int pos);
  int GetPos() const;
};
