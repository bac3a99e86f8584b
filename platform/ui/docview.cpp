/*
 * Implements documents, views, form views and the single-document template on top of wx panels and
 * frames. The template makes the document from its runtime class, then a frame through LoadFrame
 * with a create context whose view class the frame uses to make its view. The view's Create joins
 * the document through AddView. A document keeps a vector of its views: removing the last one
 * deletes the document unless it is already closing. Views route commands to themselves, then to
 * their document. Views delete themselves in PostNcDestroy and leave their document in their
 * destructor, so destroying a frame takes its view and then the document with it.
 */
#include "platform/ui/docview.h"

#include <wx/panel.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>

#include "platform/ui/app.h"
#include "platform/ui/template_internal.h"

using ui::detail::CallWindow;
using ui::detail::Kind;
using ui::detail::WindowLink;

const CRuntimeClass CDocument::classCDocument = {"CDocument", nullptr, &CCmdTarget::classCCmdTarget};
const CRuntimeClass CView::classCView = {"CView", nullptr, &CWnd::classCWnd};
const CRuntimeClass CFormView::classCFormView = {"CFormView", nullptr, &CView::classCView};

// --- Documents. ---------------------------------------------------------------------

CDocument::~CDocument() {
  // Set first so that a RemoveView reached during teardown never deletes the document a second
  // time.
  m_bClosing = true;
  // Clearing each back pointer keeps a view destroyed later from calling RemoveView on this freed
  // document.
  for (CView* v : m_views) v->m_pDocument = nullptr;
  // Forgets this document in its single template, so the next OpenDocumentFile creates a new one
  // instead of reusing the old pointer.
  if (auto* t = dynamic_cast<CSingleDocTemplate*>(m_pDocTemplate); t && t->m_pOnlyDoc == this) t->m_pOnlyDoc = nullptr;
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  // Keeps RemoveView, called as each view dies with its frame, from deleting the document in the
  // middle of the loop; the delete below does it once.
  m_bClosing = true;
  // Iterates a copy because destroying a frame destroys its view, which erases itself from
  // m_views.
  std::vector<CView*> views = m_views;
  for (CView* v : views) {
    if (CFrameWnd* f = v->GetParentFrame()) f->DestroyWindow();
  }
  // The document is gone after this, so callers must not touch it again.
  delete this;
}

POSITION CDocument::GetFirstViewPosition() const {
  // A POSITION is a 1-based index cast to a pointer, with null as the end; 1 stands for the first
  // view.
  return m_views.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<std::intptr_t>(1));
}

CView* CDocument::GetNextView(POSITION& pos) const {
  // Example with three views: pos 1 returns view 0 and sets pos to 2; pos 3 returns view 2 and
  // sets pos to null. An out-of-range pos ends the walk.
  auto i = static_cast<size_t>(reinterpret_cast<std::intptr_t>(pos));
  if (i == 0 || i > m_views.size()) {
    pos = nullptr;
    return nullptr;
  }
  CView* v = m_views[i - 1];
  pos = i < m_views.size() ? reinterpret_cast<POSITION>(static_cast<std::intptr_t>(i + 1)) : nullptr;
  return v;
}

void CDocument::AddView(CView* view) {
  // Null and already-added views are ignored, so adding twice keeps one entry.
  if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
  m_views.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_pDocument = nullptr;
  // A document goes with its last view.
  if (m_views.empty() && !m_bClosing) delete this;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  // The sender is skipped; a null sender means every view is updated.
  for (CView* v : m_views)
    if (v != sender) v->OnUpdate(sender, hint, hintObject);
}

// --- Views. ----------------------------------------------------------------------------

CView::~CView() {
  // Leaving the document here is what deletes the document with its last view.
  if (m_pDocument) m_pDocument->RemoveView(this);
}

CFrameWnd* CView::GetParentFrame() const {
  // Climbs parent by parent, so a view placed deeper than the frame's direct child still finds it.
  for (CWnd* p = GetParent(); p; p = p->GetParent())
    if (auto* f = dynamic_cast<CFrameWnd*>(p)) return f;
  return nullptr;
}

// The first update is a full update with no sender and no hint, which repaints the view.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

// The view deletes itself once its window is gone, so it must be made with new, as OnCreateClient
// does.
void CView::PostNcDestroy() { delete this; }

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  // A command the view does not handle falls to its document, when it has one.
  return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handlerInfo);
}

namespace {

void BindViewEvents(wxWindow* w) {
  w->Bind(wxEVT_SIZE, [w](wxSizeEvent& e) {
    // Skip lets wx still do its own layout; WM_SIZE carries the client width in the low word and
    // the height in the high word.
    e.Skip();
    if (WindowLink* l = WindowLink::OfExact(w)) {
      wxSize s = w->GetClientSize();
      wxWindow* top = wxGetTopLevelParent(w);
      auto* tlw = dynamic_cast<wxTopLevelWindow*>(top);
      // The state comes from the top-level window because the panel itself is never maximized or
      // minimized.
      UINT type = tlw && tlw->IsMaximized() ? SIZE_MAXIMIZED : (tlw && tlw->IsIconized() ? SIZE_MINIMIZED : SIZE_RESTORED);
      CallWindow(l, WM_SIZE, type, MAKELPARAM(static_cast<unsigned>(s.x), static_cast<unsigned>(s.y)));
    }
  });
  ui::detail::BindInputEvents(w, w);
}

}  // namespace

BOOL CView::Create(const char*, const char*, DWORD style, const RECT& rect, CWnd* parent, UINT id, CCreateContext* context) {
  wxWindow* parentWin = parent ? parent->GetWxWindow() : nullptr;
  // Fails without a parent window, or when this view already has a window.
  if (!parentWin || m_link) return FALSE;
  auto* panel = new wxPanel(parentWin, wxID_ANY, wxPoint(rect.left, rect.top),
                            wxSize(rect.right - rect.left, rect.bottom - rect.top), wxTAB_TRAVERSAL);  // owned by the frame
  panel->SetBackgroundColour(ui::detail::DialogBackground());
  WindowLink::Create(panel, Kind::View, style, 0, this)->id = static_cast<int>(id);
  BindViewEvents(panel);
  // Joining the document here ties the document's lifetime to this view.
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return TRUE;
}

BOOL CFormView::Create(const char*, const char*, DWORD style, const RECT& rect, CWnd* parent, UINT id, CCreateContext* context) {
  using namespace ui::detail;
  wxWindow* parentWin = parent ? parent->GetWxWindow() : nullptr;
  // The form is an XRC wxPanel found by the template id; a missing template fails before any
  // window is made.
  const wxXmlNode* node = FindResourceObject("wxPanel", m_nTemplateId);
  if (!parentWin || !node || m_link) return FALSE;
  std::vector<std::string> problems;
  // Problems in the template are collected rather than fatal, and printed after the controls are
  // made.
  TemplateTop top = ReadTop(node, &problems);
  auto* panel = new wxPanel(parentWin, wxID_ANY, wxPoint(rect.left, rect.top),
                            wxSize(rect.right - rect.left, rect.bottom - rect.top), wxTAB_TRAVERSAL);  // owned by the frame
  panel->SetFont(top.font);
  panel->SetBackgroundColour(DialogBackground());
  WindowLink* link = WindowLink::Create(panel, Kind::View, style, 0, this);
  link->id = static_cast<int>(id);
  link->font = FontHandle(top.font);
  // Controls are laid out in dialog units of the template's font read above.
  CreateControls(node, panel, top, &problems);
  for (const std::string& p : problems) std::fprintf(stderr, "template: %s\n", p.c_str());
  BindViewEvents(panel);
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return TRUE;
}

// Replaces the base update, so the view is filled from its members rather than just repainted.
void CFormView::OnInitialUpdate() { UpdateData(FALSE); }

void CFormView::MapDialogRect(LPRECT rect) const {
  const wxXmlNode* node = ui::detail::FindResourceObject("wxPanel", m_nTemplateId);
  // Without the template the rectangle is left unchanged.
  if (!node) return;
  ui::detail::TemplateTop top = ui::detail::ReadTop(node, nullptr);
  // Rounds half away from zero: with base x 7, 10 units give (70+2)/4 = 18 and -10 give (-70-2)/4
  // = -18; x uses quarters of base x, y eighths of base y.
  auto map = [](LONG v, int base, int div) {
    long long p = static_cast<long long>(v) * base;
    return static_cast<LONG>(p >= 0 ? (p + div / 2) / div : (p - div / 2) / div);
  };
  rect->left = map(rect->left, top.baseUnits.x, 4);
  rect->right = map(rect->right, top.baseUnits.x, 4);
  rect->top = map(rect->top, top.baseUnits.y, 8);
  rect->bottom = map(rect->bottom, top.baseUnits.y, 8);
}

void CFormView::OnSize(UINT, int, int) { Default(); }

// --- Templates. ---------------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {}

CDocument* CDocTemplate::CreateNewDocument() {
  // The new object stays owned by the unique_ptr until it is known to be a CDocument, so an object
  // of another class is deleted rather than leaked.
  std::unique_ptr<CObject> object(m_pDocClass ? m_pDocClass->CreateObject() : nullptr);
  auto* doc = dynamic_cast<CDocument*>(object.get());
  if (!doc) return nullptr;
  object.release();
  // The destructor uses this back pointer to clear the template's record.
  doc->m_pDocTemplate = this;
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
  std::unique_ptr<CObject> object(m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr);
  auto* frame = dynamic_cast<CFrameWnd*>(object.get());
  if (!frame) return nullptr;
  object.release();
  CCreateContext context;
  context.m_pCurrentDoc = doc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  // The context carries the document and view class to OnCreateClient during WM_CREATE.
  context.m_pCurrentFrame = other;
  // A frame that fails deletes itself (PostNcDestroy).
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) return nullptr;
  return frame;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char*, BOOL makeVisible) {
  if (m_pOnlyDoc) {
    // One document: a new file starts it afresh in the same frame.
    return m_pOnlyDoc->OnNewDocument() ? m_pOnlyDoc : nullptr;
  }
  CDocument* doc = CreateNewDocument();
  if (!doc) return nullptr;
  // Recorded before the frame exists: if a failed frame destroys a view that joined the document,
  // the document's destructor resets m_pOnlyDoc, which is how the check below avoids a second
  // delete.
  m_pOnlyDoc = doc;
  CFrameWnd* frame = CreateNewFrame(doc, nullptr);
  if (!frame) {
    // The view, if one was made, took the document with it.
    if (m_pOnlyDoc == doc) delete doc;
    return nullptr;
  }
  if (!doc->OnNewDocument()) {
    // Destroying the frame destroys the view, and its removal deletes the document and clears
    // m_pOnlyDoc.
    frame->DestroyWindow();
    return nullptr;
  }
  CWinApp* app = AfxGetApp();
  // The first frame made becomes the application's main window.
  if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
  // Runs the view's first update, then shows the frame when asked.
  frame->InitialUpdateFrame(doc, makeVisible);
  return doc;
}
