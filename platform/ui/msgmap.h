// Objects with run-time classes, command targets and message maps, in the
// framework's shape with macros of our own:
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_BN_CLICKED(1008, &CMyDlg::OnLogin)
//     ON_NOTIFY(NM_CLICK, 1007, &CMyDlg::OnLink)
//     ON_REGISTERED_MESSAGE(g_msgId, &CMyDlg::OnMyMessage)
//     ON_WM_TIMER()
//   END_MESSAGE_MAP()
//
// A map is searched from the most derived class to its bases; the first entry
// that matches handles the message. Handler shapes: ON_COMMAND, ON_BN_CLICKED,
// ON_CONTROL, ON_EN_*, ON_CONTROL_REFLECT: void f(); ON_UPDATE_COMMAND_UI:
// void f(CCmdUI*); ON_NOTIFY, ON_NOTIFY_REFLECT: void f(NMHDR*, LRESULT*);
// ON_MESSAGE, ON_REGISTERED_MESSAGE: LRESULT f(WPARAM, LPARAM); ON_WM_xxx: the
// framework's OnXxx of CWnd (wnd.h).
#pragma once

#include "platform/ui/winuser.h"

class CObject;
class CCmdTarget;
class CCmdUI;

struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;
  // A new object of the class (owned by the caller), or null when not creatable.
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
 public:
  static const CRuntimeClass classCObject;
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
  BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
};

#define RUNTIME_CLASS(className) (&className::class##className)
#define DECLARE_DYNAMIC(className) \
 public:                           \
  static const CRuntimeClass class##className; \
  const CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(className, baseClassName)                                                        \
  const CRuntimeClass className::class##className = {#className, nullptr, RUNTIME_CLASS(baseClassName)}; \
  const CRuntimeClass* className::GetRuntimeClass() const { return RUNTIME_CLASS(className); }
#define DECLARE_DYNCREATE(className) \
  DECLARE_DYNAMIC(className)         \
  static CObject* CreateObject();
#define IMPLEMENT_DYNCREATE(className, baseClassName)                                                         \
  CObject* className::CreateObject() { return new className; }                                             \
  const CRuntimeClass className::class##className = {#className, &className::CreateObject,                  \
                                                     RUNTIME_CLASS(baseClassName)};                          \
  const CRuntimeClass* className::GetRuntimeClass() const { return RUNTIME_CLASS(className); }

namespace ui {

enum class MapKind : unsigned char {
  End,
  Message,         // a fixed message id
  Registered,      // the id held by a variable (a registered message)
  CtlColor,        // every WM_CTLCOLORxxx
  Command,         // WM_COMMAND / BN_CLICKED of an id
  UpdateUI,        // command state of an id
  Control,         // WM_COMMAND with a notification code from a control id
  ControlReflect,  // the same, handled by the control itself
  Notify,          // WM_NOTIFY with a code from a control id
  NotifyReflect,   // the same, handled by the control itself
};

// Handler calls: Message/Registered/CtlColor get the message's wParam and
// lParam; UpdateUI gets the CCmdUI* as lParam; Notify kinds get the NMHDR* as
// lParam and the LRESULT* for the result as wParam.
using MapHandler = LRESULT (*)(CCmdTarget* self, WPARAM wParam, LPARAM lParam);

struct MapEntry {
  MapKind kind;
  UINT message;
  int code;
  UINT id;
  const UINT* registered;
  MapHandler handler;
};

struct MessageMap {
  const MessageMap* (*base)();
  const MapEntry* entries;
};

}  // namespace ui

// Receives commands: the application, documents and windows.
class CCmdTarget : public CObject {
 public:
  static const CRuntimeClass classCCmdTarget;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCCmdTarget; }

  // Routes a command (code 0 or a control's notification code) or, with
  // CN_UPDATE_COMMAND_UI and a CCmdUI* in extra, its state query. TRUE when a
  // handler took it.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);

  // The map entry that handles a message, or null.
  const ui::MapEntry* FindMessageEntry(UINT message) const;

 protected:
  static const ui::MessageMap* GetThisMessageMap();
  virtual const ui::MessageMap* GetMessageMap() const { return GetThisMessageMap(); }
};

constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

// The state of one command's user interface (a menu item, a toolbar button).
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
  virtual void SetText(const char* text);
  // Asks the framework to go on to the next command target.
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
  // What the handlers asked for.
  BOOL m_bEnabled = TRUE;
  int m_nCheck = -1;  // -1: not set
};

#define DECLARE_MESSAGE_MAP()                                 \
 protected:                                                   \
  static const ::ui::MessageMap* GetThisMessageMap();        \
  const ::ui::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                            \
  const ::ui::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::ui::MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                           \
    using TheBaseClass = baseClass;                                                       \
    static const ::ui::MapEntry entries[] = {
#define END_MESSAGE_MAP()                                                    \
  {::ui::MapKind::End, 0, 0, 0, nullptr, nullptr}};                          \
  static const ::ui::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define KDW_MAP_ENTRY(kind, msg, code, id, reg, ...)                                           \
  {::ui::MapKind::kind, static_cast<UINT>(msg), static_cast<int>(code), static_cast<UINT>(id), reg, \
   [](CCmdTarget* self_, [[maybe_unused]] WPARAM w_, [[maybe_unused]] LPARAM l_) -> LRESULT {       \
     [[maybe_unused]] ThisClass* t_ = static_cast<ThisClass*>(self_);                               \
     __VA_ARGS__                                                                                    \
   }},

#define ON_COMMAND(id, memberFxn) KDW_MAP_ENTRY(Command, WM_COMMAND, 0, id, nullptr, (t_->*(memberFxn))(); return 0;)
#define ON_UPDATE_COMMAND_UI(id, memberFxn) \
  KDW_MAP_ENTRY(UpdateUI, WM_COMMAND, CN_UPDATE_COMMAND_UI, id, nullptr, (t_->*(memberFxn))(reinterpret_cast<CCmdUI*>(l_)); return 0;)
#define ON_CONTROL(code, id, memberFxn) KDW_MAP_ENTRY(Control, WM_COMMAND, code, id, nullptr, (t_->*(memberFxn))(); return 0;)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CONTROL_REFLECT(code, memberFxn) \
  KDW_MAP_ENTRY(ControlReflect, WM_COMMAND, code, 0, nullptr, (t_->*(memberFxn))(); return 0;)
#define ON_NOTIFY(code, id, memberFxn)                                                                 \
  KDW_MAP_ENTRY(Notify, WM_NOTIFY, code, id, nullptr,                                                \
                (t_->*(memberFxn))(reinterpret_cast<NMHDR*>(l_), reinterpret_cast<LRESULT*>(w_)); return 0;)
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                           \
  KDW_MAP_ENTRY(NotifyReflect, WM_NOTIFY, code, 0, nullptr,                                          \
                (t_->*(memberFxn))(reinterpret_cast<NMHDR*>(l_), reinterpret_cast<LRESULT*>(w_)); return 0;)
#define ON_MESSAGE(message, memberFxn) KDW_MAP_ENTRY(Message, message, 0, 0, nullptr, return (t_->*(memberFxn))(w_, l_);)
#define ON_REGISTERED_MESSAGE(idVariable, memberFxn) \
  KDW_MAP_ENTRY(Registered, 0, 0, 0, &(idVariable), return (t_->*(memberFxn))(w_, l_);)

#define ON_WM_CREATE() \
  KDW_MAP_ENTRY(Message, WM_CREATE, 0, 0, nullptr, return t_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(l_));)
#define ON_WM_DESTROY() KDW_MAP_ENTRY(Message, WM_DESTROY, 0, 0, nullptr, t_->OnDestroy(); return 0;)
#define ON_WM_CLOSE() KDW_MAP_ENTRY(Message, WM_CLOSE, 0, 0, nullptr, t_->OnClose(); return 0;)
#define ON_WM_TIMER() KDW_MAP_ENTRY(Message, WM_TIMER, 0, 0, nullptr, t_->OnTimer(static_cast<UINT_PTR>(w_)); return 0;)
#define ON_WM_SIZE() \
  KDW_MAP_ENTRY(Message, WM_SIZE, 0, 0, nullptr, t_->OnSize(static_cast<UINT>(w_), GET_X_LPARAM(l_), GET_Y_LPARAM(l_)); return 0;)
#define ON_WM_PAINT() KDW_MAP_ENTRY(Message, WM_PAINT, 0, 0, nullptr, t_->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND() \
  KDW_MAP_ENTRY(Message, WM_ERASEBKGND, 0, 0, nullptr, return t_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(w_)));)
#define ON_WM_CTLCOLOR()                                                                          \
  KDW_MAP_ENTRY(CtlColor, 0, 0, 0, nullptr,                                                       \
                return reinterpret_cast<LRESULT>(t_->OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(w_)), \
                                                                CWnd::FromHandle(reinterpret_cast<HWND>(l_)), \
                                                                ::ui::CurrentCtlColorKind()));)
#define ON_WM_HELPINFO() \
  KDW_MAP_ENTRY(Message, WM_HELP, 0, 0, nullptr, return t_->OnHelpInfo(reinterpret_cast<HELPINFO*>(l_));)
#define KDW_ON_KEY(msg, fn)                                                                         \
  KDW_MAP_ENTRY(Message, msg, 0, 0, nullptr,                                                        \
                t_->fn(static_cast<UINT>(w_), static_cast<UINT>(l_ & 0xFFFF), static_cast<UINT>((l_ >> 16) & 0xFFFF)); \
                return 0;)
#define ON_WM_KEYDOWN() KDW_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() KDW_ON_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() KDW_ON_KEY(WM_CHAR, OnChar)
#define KDW_ON_MOUSE(msg, fn) \
  KDW_MAP_ENTRY(Message, msg, 0, 0, nullptr, t_->fn(static_cast<UINT>(w_), CPoint(GET_X_LPARAM(l_), GET_Y_LPARAM(l_))); return 0;)
#define ON_WM_LBUTTONDOWN() KDW_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() KDW_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() KDW_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() KDW_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() KDW_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() KDW_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_SHOWWINDOW() \
  KDW_MAP_ENTRY(Message, WM_SHOWWINDOW, 0, 0, nullptr, t_->OnShowWindow(static_cast<BOOL>(w_), static_cast<UINT>(l_)); return 0;)
#define ON_WM_SETFOCUS() \
  KDW_MAP_ENTRY(Message, WM_SETFOCUS, 0, 0, nullptr, t_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w_))); return 0;)
#define ON_WM_KILLFOCUS() \
  KDW_MAP_ENTRY(Message, WM_KILLFOCUS, 0, 0, nullptr, t_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w_))); return 0;)
#define ON_WM_CONTEXTMENU()                                                                          \
  KDW_MAP_ENTRY(Message, WM_CONTEXTMENU, 0, 0, nullptr,                                               \
                t_->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(w_)), CPoint(GET_X_LPARAM(l_), GET_Y_LPARAM(l_))); \
                return 0;)

namespace ui {
// The OnCtlColor kind (CTLCOLOR_STATIC ...) of the colour message being handled.
UINT CurrentCtlColorKind();
}  // namespace ui
