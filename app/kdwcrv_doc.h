// The main window's document: it holds and stores nothing; its one view is
// the form view. User-interface thread only.
#pragma once

#include "platform/ui/docview.h"

class CKdwCRVDoc : public CDocument {
  DECLARE_DYNCREATE(CKdwCRVDoc)
 public:
  BOOL OnNewDocument() override;
};

// The document's first view (the form view), or null.
CView* GetFirstView(CDocument* doc);
