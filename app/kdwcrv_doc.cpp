/*
 * Implements the empty document and a null-tolerant lookup of a document's first view.
 */
#include "app/kdwcrv_doc.h"

IMPLEMENT_DYNCREATE(CKdwCRVDoc, CDocument)

BOOL CKdwCRVDoc::OnNewDocument() { return CDocument::OnNewDocument(); }

CView* GetFirstView(CDocument* doc) {
  if (!doc) return nullptr;
  POSITION pos = doc->GetFirstViewPosition();
  return doc->GetNextView(pos);
}
