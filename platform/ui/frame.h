// The frame window with its menu bar, toolbar, status bar and accelerators.
// Commands of the menu, the toolbar and the accelerators arrive as WM_COMMAND
// and are routed to the active view, then the frame, then the application;
// their ON_UPDATE_COMMAND_UI handlers set the enabled and checked states
// whenever the desktop asks (a menu opens, the toolbar idles). A command with
// neither handler is greyed. User-interface thread only, except the operations
// of CWnd that wnd.h allows from any thread and SetPaneText.
#pragma once

#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

class CView;
class CDocument;
struct CCreateContext;

constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT ID_SEPARATOR = 0;

constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD TBSTYLE_FLAT = 0x0800;
constexpr DWORD CBRS_ALIGN_TOP = 0x1000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x4000;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | 0x0200;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | 0x0800;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_GRIPPER = 0x00400000;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0040;

class CControlBar : public CWnd {
 public:
  DWORD GetBarStyle() const { return m_dwBarStyle; }
  void SetBarStyle(DWORD style) { m_dwBarStyle = style; }

 protected:
  DWORD m_dwBarStyle = 0;
};

// Buttons of a toolbar resource (an XRC kdwToolBar by id: its bitmap strip and
// button ids); a button's tooltip is the second line of its command's string.
class CToolBar : public CControlBar {
 public:
  static const CRuntimeClass classCToolBar;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCToolBar; }
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL LoadToolBar(UINT id);
  int GetCount() const;
  UINT GetItemID(int index) const;
  // TBBS-like state of a button: pressed (checked) and enabled, as last set.
  BOOL IsButtonChecked(UINT id) const;
  BOOL IsButtonEnabled(UINT id) const;
};

// Panes named by indicator ids; a pane's width fits its indicator's string.
class CStatusBar : public CControlBar {
 public:
  static const CRuntimeClass classCStatusBar;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCStatusBar; }
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  BOOL SetIndicators(const UINT* ids, int count);
  // May be called from any thread.
  BOOL SetPaneText(int index, const char* text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  int GetCount() const;
};

class CFrameWnd : public CWnd {
 public:
  static const CRuntimeClass classCFrameWnd;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCFrameWnd; }

  CFrameWnd() = default;
  ~CFrameWnd() override;

  // Creates the frame: PreCreateWindow (style, size, caption, class name),
  // the window, the menu of resource id, WM_CREATE (OnCreate: -1 fails and
  // destroys it). The caption, when PreCreateWindow gives none, is string id's first line.
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                         CCreateContext* context = nullptr);
  BOOL LoadAccelTable(UINT id);

  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view);
  CDocument* GetActiveDocument() const;
  // Shows the frame and runs the view's OnInitialUpdate.
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  void RecalcLayout(BOOL notify = TRUE);
  CMenu* GetMenu() const;

  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  int OnCreate(LPCREATESTRUCT cs);
  void OnClose();

 protected:
  // Creates the view of the creation context as the frame's client.
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);

  static const ui::MessageMap* GetThisMessageMap();
  const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

  UINT m_nIDHelp = 0;

 private:
  CView* m_pViewActive = nullptr;
  CCreateContext* m_pCreateContext = nullptr;
  std::unique_ptr<CMenu> m_menu;
  CString m_className;
};
