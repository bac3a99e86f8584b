/*
 * Builds frames as wx frames and ties their events to the message model. LoadFrame calls
 * PreCreateWindow, makes the wxFrame and its link, sets icon, menu bar and accelerators, binds
 * menu, update-UI and size events, then sends WM_CREATE. OnCreate passes the create context, held
 * only during that message, to OnCreateClient, which makes the view. Commands go to the active
 * view, the frame, then the application, and update-UI asks the same chain for each item's state.
 * Toolbars and status bars are the frame's own wx bars; status pane text is read and written
 * through RunOnWindowThread.
 */
#include "platform/ui/frame.h"

#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/app.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu_internal.h"
#include "platform/ui/resource.h"

using ui::detail::CallWindow;
using ui::detail::Kind;
using ui::detail::WindowLink;

const CRuntimeClass CFrameWnd::classCFrameWnd = {"CFrameWnd", nullptr, &CWnd::classCWnd};
const CRuntimeClass CToolBar::classCToolBar = {"CToolBar", nullptr, &CWnd::classCWnd};
const CRuntimeClass CStatusBar::classCStatusBar = {"CStatusBar", nullptr, &CWnd::classCWnd};

namespace ui::detail {

// Window class icons registered with AfxRegisterClass (app.cpp).
HICON ClassIcon(const char* className);

namespace {

long FrameStyle(DWORD style) {
  long s = 0;
  // WS_CAPTION is tested as a whole because it combines WS_BORDER and WS_DLGFRAME.
  if ((style & WS_CAPTION) == WS_CAPTION) s |= wxCAPTION;
  // Without WS_SYSMENU the frame has no close box.
  if (style & WS_SYSMENU) s |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (style & WS_THICKFRAME) s |= wxRESIZE_BORDER;
  if (style & WS_MINIMIZEBOX) s |= wxMINIMIZE_BOX;
  if (style & WS_MAXIMIZEBOX) s |= wxMAXIMIZE_BOX;
  return s;
}

// The command state the frame's handlers give, for a menu item or a toolbar button.
void UpdateCommand(CFrameWnd* frame, wxUpdateUIEvent& e) {
  UINT id = CommandFromWxId(e.GetId());
  CCmdUI state;
  state.m_nID = id;
  // Toolbar buttons are all added as check tools by LoadToolBar, so they always take a check
  // state; a menu item does only when it is checkable.
  bool checkable = dynamic_cast<wxToolBar*>(e.GetEventObject()) != nullptr;
  if (!checkable) {
    if (auto* f = dynamic_cast<wxFrame*>(frame->GetWxWindow()); f && f->GetMenuBar()) {
      wxMenuItem* item = f->GetMenuBar()->FindItem(e.GetId());
      checkable = item && item->IsCheckable();
    }
  }
  // A handler answered: its enabled state applies, and a negative m_nCheck leaves the check
  // untouched.
  if (frame->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr)) {
    e.Enable(state.m_bEnabled != FALSE);
    if (state.m_nCheck >= 0 && checkable) e.Check(state.m_nCheck != 0);
  } else {
    // A command nothing handles is greyed, as the framework does.
    e.Enable(frame->OnCmdMsg(id, CN_COMMAND, nullptr, reinterpret_cast<void*>(1)) != FALSE);
  }
}

}  // namespace
}  // namespace ui::detail

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  using namespace ui::detail;
  // Fails when this frame already has a window or when called off the UI thread.
  if (m_link || !IsUiThread()) return FALSE;
  m_nIDHelp = resourceId;
  // The caption is the resource string's prompt field 0.
  CString title = CommandPrompt(resourceId, 0);
  CREATESTRUCT cs{};
  cs.style = static_cast<LONG>(style);
  // A default 640x480 that PreCreateWindow may change; non-positive sizes fall back to it.
  cs.cx = 640;
  cs.cy = 480;
  cs.lpszName = title;
  cs.lpszClass = nullptr;
  cs.hInstance = AfxGetInstanceHandle();
  cs.hwndParent = parent ? parent->m_hWnd : nullptr;
  if (!PreCreateWindow(cs)) {
    // A refusal deletes the object through PostNcDestroy, so the caller must not use it after
    // FALSE.
    PostNcDestroy();
    return FALSE;
  }
  CString caption = cs.lpszName ? cs.lpszName : "";
  // The class name also selects a registered class icon below.
  m_className = cs.lpszClass ? cs.lpszClass : KindClassName(Kind::Frame);
  wxWindow* parentWin = parent ? parent->GetWxWindow() : nullptr;
  auto* frame = new wxFrame(parentWin, wxID_ANY, ToWx(caption), wxDefaultPosition,
                            wxSize(cs.cx > 0 ? cs.cx : 640, cs.cy > 0 ? cs.cy : 480),
                            FrameStyle(static_cast<DWORD>(cs.style)));  // owned by the toolkit until destroyed
  frame->SetBackgroundColour(DialogBackground());
  WindowLink* link = WindowLink::Create(frame, Kind::Frame, static_cast<DWORD>(cs.style), cs.dwExStyle, this, m_className, caption);
  link->text = caption;
  HICON icon = ClassIcon(m_className);
  // Without a class icon, the icon resource with the frame's own id is tried.
  if (!icon) icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
  if (const wxBitmap* b = IconOf(icon)) {
    wxIcon wi;
    wi.CopyFromBitmap(*b);
    frame->SetIcon(wi);
  }
  // The menu model builds the wx menu bar and is then registered and attached to m_menu, which
  // GetMenu returns.
  if (std::unique_ptr<MenuModel> model = LoadMenuModel(resourceId, nullptr)) {
    frame->SetMenuBar(BuildWxMenuBar(*model));
    m_menu = std::make_unique<CMenu>();
    m_menu->Attach(RegisterMenu(std::move(model)));
  }
  // Accelerators share the frame's id; a missing table is ignored.
  LoadAccelTable(resourceId);
  RouteCloseToWindow(frame);
  frame->Bind(wxEVT_MENU, [frame](wxCommandEvent& e) {
    // A menu pick becomes WM_COMMAND with notify code 0 and no control.
    if (WindowLink* l = WindowLink::OfExact(frame))
      CallWindow(l, WM_COMMAND, MAKEWPARAM(CommandFromWxId(e.GetId()), 0), 0);
  });
  frame->Bind(wxEVT_UPDATE_UI, [frame](wxUpdateUIEvent& e) {
    // Windows ask too (the events rise from every child): only commands are ours.
    WindowLink* l = IsCommandWxId(e.GetId()) ? WindowLink::OfExact(frame) : nullptr;
    if (auto* f = l ? dynamic_cast<CFrameWnd*>(l->wnd) : nullptr) UpdateCommand(f, e);
    else e.Skip();
  });
  frame->Bind(wxEVT_SIZE, [frame](wxSizeEvent& e) {
    e.Skip();
    if (WindowLink* l = WindowLink::OfExact(frame)) {
      wxSize s = frame->GetClientSize();
      // Minimized is tested first, so a minimized maximized frame reports SIZE_MINIMIZED.
      UINT type = frame->IsIconized() ? SIZE_MINIMIZED : (frame->IsMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED);
      CallWindow(l, WM_SIZE, type, MAKELPARAM(static_cast<unsigned>(s.x), static_cast<unsigned>(s.y)));
    }
  });
  BindTopLevelKeys(frame);
  // The context exists only during WM_CREATE, so OnCreate makes a view only then.
  m_pCreateContext = context;
  LRESULT created = SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  m_pCreateContext = nullptr;
  // -1 from OnCreate fails creation; the window is destroyed and the object deletes itself.
  if (created == -1) {
    DestroyWindow();  // PostNcDestroy deletes the object
    return FALSE;
  }
  // Sends a size event, so the view and bars get their first WM_SIZE.
  RecalcLayout();
  return TRUE;
}

BOOL CFrameWnd::LoadAccelTable(UINT id) {
  std::vector<wxAcceleratorEntry> entries;
  // Without a window or a table it returns FALSE and leaves accelerators unchanged.
  if (!m_link || !ui::detail::LoadAccelerators(id, &entries, nullptr)) return FALSE;
  m_link->win->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
  return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  if (m_pCreateContext && !OnCreateClient(cs, m_pCreateContext)) return -1;
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // No view class means nothing to create, which counts as success.
  if (!context || !context->m_pNewViewClass) return TRUE;
  std::unique_ptr<CObject> object(context->m_pNewViewClass->CreateObject());
  auto* view = dynamic_cast<CView*>(object.get());
  if (!view) return FALSE;
  object.release();
  // The view fills the frame's client area.
  wxSize s = m_link->win->GetClientSize();
  RECT rect{0, 0, s.x, s.y};
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, this, AFX_IDW_PANE_FIRST, context)) {
    if (!view->m_hWnd) delete view;  // never had a window to delete it
    return FALSE;
  }
  // Made active so command routing and InitialUpdateFrame reach it.
  SetActiveView(view);
  return TRUE;
}

// Destroying the frame leads, through PostNcDestroy, to deleting it, and its view's removal
// deletes the document with its last view.
void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::PostNcDestroy() { delete this; }

LRESULT CFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // A WM_CLOSE no map entry handled still closes through OnClose.
    OnClose();
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

void CFrameWnd::SetActiveView(CView* view) { m_pViewActive = view; }

CDocument* CFrameWnd::GetActiveDocument() const { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
  // The view's first update runs before the frame is shown.
  if (m_pViewActive) m_pViewActive->OnInitialUpdate();
  if (makeVisible) {
    CWinApp* app = AfxGetApp();
    // Uses the application's show command, else SW_SHOW.
    ShowWindow(app ? app->m_nCmdShow : SW_SHOW);
  }
}

void CFrameWnd::RecalcLayout(BOOL) {
  // Layout is redone by a size event, which also relays WM_SIZE.
  if (m_link) m_link->win->SendSizeEvent();
}

CMenu* CFrameWnd::GetMenu() const { return m_menu.get(); }

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  // The active view first, then the frame, then the application, as the framework routes.
  if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(id, code, extra, handlerInfo);
}

namespace {
// Help commands: every help request goes to the application's WinHelp.
void FrameHelp() {
  // Every help command is sent with context 0.
  if (CWinApp* app = AfxGetApp()) app->WinHelp(0, HELP_CONTEXT);
}
}  // namespace

const ui::MessageMap* CFrameWnd::GetThisMessageMap() {
  using ThisClass = CFrameWnd;
  static const ui::MapEntry entries[] = {
      ON_WM_CREATE()
      ON_WM_CLOSE()
      KDW_MAP_ENTRY(Command, WM_COMMAND, 0, ID_CONTEXT_HELP, nullptr, FrameHelp(); return 0;)
      KDW_MAP_ENTRY(Command, WM_COMMAND, 0, ID_HELP_FINDER, nullptr, FrameHelp(); return 0;)
      {ui::MapKind::End, 0, 0, 0, nullptr, nullptr}};
  // Messages not in these entries fall through to CWnd's map.
  static const ui::MessageMap map = {&CWnd::GetThisMessageMap, entries};
  return &map;
}

// --- Toolbar. ---------------------------------------------------------------------

BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, CRect, UINT id) { return Create(parent, style, id); }

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  // Needs a wx frame parent, since the bar is the frame's own toolbar; a second Create fails.
  auto* frame = parent ? dynamic_cast<wxFrame*>(parent->GetWxWindow()) : nullptr;
  if (!frame || m_link) return FALSE;
  wxToolBar* tb = frame->CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER, wxID_ANY);
  if (!tb) return FALSE;
  WindowLink::Create(tb, Kind::ToolBar, style, 0, this)->id = static_cast<int>(id);
  // Only the low 16 bits of the style are kept as the bar style.
  m_dwBarStyle = style & 0xFFFF;
  return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT id) {
  using namespace ui::detail;
  auto* tb = m_link ? dynamic_cast<wxToolBar*>(m_link->win) : nullptr;
  const wxXmlNode* node = FindResourceObject("wxToolBar", id);
  if (!tb || !node) return FALSE;
  // Defaults: the bitmap id equals the toolbar id and images are 16x15; bitmapsize reads as "w,h".
  long bitmapId = id, w = 16, h = 15;
  Param(node, "bitmap").ToLong(&bitmapId);
  wxString size = Param(node, "bitmapsize");
  size.BeforeFirst(',').ToLong(&w);
  size.AfterFirst(',').ToLong(&h);
  CBitmap strip;
  // Without the bitmap strip every face stays blank.
  const wxBitmap* bmp = strip.LoadBitmap(static_cast<UINT>(bitmapId)) ? BitmapOf(strip) : nullptr;
  tb->SetToolBitmapSize(wxSize(static_cast<int>(w), static_cast<int>(h)));
  int image = 0;
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
    if (c->GetType() != wxXML_ELEMENT_NODE || c->GetName() != "object") continue;
    if (c->GetAttribute("class") == "separator") {
      tb->AddSeparator();
      continue;
    }
    long cmd = 0;
    // A child without a numeric name is skipped without using an image.
    if (!c->GetAttribute("name").ToLong(&cmd)) continue;
    wxBitmap face(static_cast<int>(w), static_cast<int>(h));
    // Only buttons use images: button n takes the slice at x = n*w, so the third button with w 16
    // starts at 32; a strip too narrow leaves the face blank.
    if (bmp && (image + 1) * w <= bmp->GetWidth())
      face = bmp->GetSubBitmap(wxRect(static_cast<int>(image * w), 0, static_cast<int>(w), std::min(static_cast<int>(h), bmp->GetHeight())));
    ++image;
    // The tooltip is prompt field 1 and the long help field 0.
    tb->AddCheckTool(WxCommandId(static_cast<UINT>(cmd)), wxString(), face, wxNullBitmap, ToWx(CommandPrompt(static_cast<UINT>(cmd), 1)),
                     ToWx(CommandPrompt(static_cast<UINT>(cmd), 0)));
  }
  // Realize makes the added tools appear.
  tb->Realize();
  return TRUE;
}

int CToolBar::GetCount() const {
  auto* tb = m_link ? dynamic_cast<wxToolBar*>(m_link->win) : nullptr;
  return tb ? static_cast<int>(tb->GetToolsCount()) : 0;
}

UINT CToolBar::GetItemID(int index) const {
  auto* tb = m_link ? dynamic_cast<wxToolBar*>(m_link->win) : nullptr;
  const wxToolBarToolBase* t = tb ? tb->GetToolByPos(index) : nullptr;
  // A separator reports ID_SEPARATOR, and an invalid index 0.
  return t ? (t->IsSeparator() ? ID_SEPARATOR : ui::detail::CommandFromWxId(t->GetId())) : 0;
}

BOOL CToolBar::IsButtonChecked(UINT id) const {
  auto* tb = m_link ? dynamic_cast<wxToolBar*>(m_link->win) : nullptr;
  return tb && tb->GetToolState(ui::detail::WxCommandId(id));
}

BOOL CToolBar::IsButtonEnabled(UINT id) const {
  auto* tb = m_link ? dynamic_cast<wxToolBar*>(m_link->win) : nullptr;
  return tb && tb->GetToolEnabled(ui::detail::WxCommandId(id));
}

// --- Status bar. ------------------------------------------------------------------

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  auto* frame = parent ? dynamic_cast<wxFrame*>(parent->GetWxWindow()) : nullptr;
  if (!frame || m_link) return FALSE;
  wxStatusBar* sb = frame->CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY);
  if (!sb) return FALSE;
  WindowLink::Create(sb, Kind::StatusBar, style, 0, this)->id = static_cast<int>(id);
  m_dwBarStyle = style & 0xFFFF;
  return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  auto* sb = m_link ? dynamic_cast<wxStatusBar*>(m_link->win) : nullptr;
  if (!sb || count <= 0) return FALSE;
  std::vector<int> widths;
  std::vector<CString> texts;
  ui::detail::MeasuringDc m;
  m.dc.SetFont(sb->GetFont());
  for (int i = 0; i < count; ++i) {
    CString text;
    // Separator panes have no text.
    if (ids[i] != ID_SEPARATOR) text.LoadString(ids[i]);
    texts.push_back(text);
    wxCoord w = 0, h = 0;
    m.dc.GetTextExtent(ui::detail::ToWx(text), &w, &h);
    // A separator pane stretches (-1); any other fits its text plus 12 pixels.
    widths.push_back(ids[i] == ID_SEPARATOR ? -1 : static_cast<int>(w) + 12);
  }
  sb->SetFieldsCount(count, widths.data());
  for (int i = 0; i < count; ++i) sb->SetStatusText(ui::detail::ToWx(texts[static_cast<size_t>(i)]), i);
  return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const char* text, BOOL) {
  BOOL ok = FALSE;
  CString copy = text ? text : "";
  // The pane index is checked inside against the current field count; an index out of range
  // returns FALSE.
  ui::RunOnWindowThread(m_hWnd, [&] {
    auto* sb = m_link ? dynamic_cast<wxStatusBar*>(m_link->win) : nullptr;
    if (!sb || index < 0 || index >= sb->GetFieldsCount()) return;
    sb->SetStatusText(ui::detail::ToWx(copy), index);
    ok = TRUE;
  });
  return ok;
}

CString CStatusBar::GetPaneText(int index) const {
  CString text;
  ui::RunOnWindowThread(m_hWnd, [&] {
    auto* sb = m_link ? dynamic_cast<wxStatusBar*>(m_link->win) : nullptr;
    if (sb && index >= 0 && index < sb->GetFieldsCount()) text = ui::detail::FromWx(sb->GetStatusText(index));
  });
  return text;
}

int CStatusBar::GetCount() const {
  auto* sb = m_link ? dynamic_cast<wxStatusBar*>(m_link->win) : nullptr;
  return sb ? sb->GetFieldsCount() : 0;
}
