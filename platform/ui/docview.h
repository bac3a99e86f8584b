// Documents, views, the form view and the single-document template: the
// template creates the document, the frame (LoadFrame with its resource id)
// and the frame's one view; the frame and the view delete themselves when
// their windows are destroyed, the document goes with its last view.
// User-interface thread only.
#pragma once

#include <vector>

#include "platform/ui/frame.h"
#include "platform/ui/wnd.h"

class CDocTemplate;
class CView;

struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

class CDocument : public CCmdTarget {
 public:
  static const CRuntimeClass classCDocument;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCDocument; }
  CDocument() = default;
  ~CDocument() override;

  virtual BOOL OnNewDocument();
  virtual void DeleteContents() {}
  // Destroys the frames of its views; the document is deleted with the last view.
  virtual void OnCloseDocument();

  POSITION GetFirstViewPosition() const;
  CView* GetNextView(POSITION& pos) const;
  void AddView(CView* view);
  void RemoveView(CView* view);
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(const char* title) { m_strTitle = title; }
  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

 private:
  friend class CDocTemplate;
  friend class CSingleDocTemplate;
  std::vector<CView*> m_views;
  CDocTemplate* m_pDocTemplate = nullptr;
  CString m_strTitle;
  BOOL m_bModified = FALSE;
  bool m_bClosing = false;
};

class CView : public CWnd {
 public:
  static const CRuntimeClass classCView;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCView; }
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  CFrameWnd* GetParentFrame() const;
  virtual void OnInitialUpdate();
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnDraw(CDC*) {}
  // Creates the view's window as a child of the frame.
  virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id, CCreateContext* context = nullptr);
  void PostNcDestroy() override;
  // The view, then its document.
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

 protected:
  CDocument* m_pDocument = nullptr;
  friend class CDocument;
  friend class CFrameWnd;
};

// A view laid out from a form template (an XRC wxPanel by id, in dialog units
// of its own font).
class CFormView : public CView {
 public:
  static const CRuntimeClass classCFormView;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCFormView; }
  explicit CFormView(UINT templateId) : m_nTemplateId(templateId) {}

  BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context = nullptr) override;
  // UpdateData(FALSE), once.
  void OnInitialUpdate() override;
  void MapDialogRect(LPRECT rect) const;
  UINT GetTemplateId() const { return m_nTemplateId; }
  void OnSize(UINT type, int cx, int cy);

 protected:
  UINT m_nTemplateId;
};

class CDocTemplate : public CCmdTarget {
 public:
  CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
               const CRuntimeClass* viewClass);
  ~CDocTemplate() override = default;
  // A new document with its frame and view (path is ignored: documents store nothing).
  virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) = 0;
  UINT GetResourceId() const { return m_nIDResource; }

 protected:
  CDocument* CreateNewDocument();
  CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);

  UINT m_nIDResource;
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
};

class CSingleDocTemplate : public CDocTemplate {
 public:
  using CDocTemplate::CDocTemplate;
  CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) override;

 private:
  CDocument* m_pOnlyDoc = nullptr;
  friend class CDocument;
};
