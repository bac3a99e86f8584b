// The login dialog's list of the group's client devices (control 1133).
//
// CListCtrlEx256: a list control that can be given a small image list cut
// from a bitmap resource -- the login dialog uses images 1 pixel wide and 16
// high (bitmap 150, all of the mask colour) only to give its rows their height.
//
// CDEVICEListCtrl: its rows carry their device as item data and text
// callbacks; it asks its owner (the dialog it sits in, which implements
// IClientListOwner) for each cell's text, and tells it after every click,
// right-click (also on empty space) and every release of Page Up, Page Down,
// Up or Down, so that the owner can match its removal button to the selection.
// User-interface thread only.
#pragma once

#include "platform/ui/afx.h"

// What the list needs of the dialog it sits in.
class IClientListOwner {
 public:
  // Focuses the list and brings the removal button in line with the selection.
  virtual void FocusClientList() = 0;
  // Points *text at the text of a cell (the row's item data, the column); it
  // stays valid until the next call.
  virtual void GetClientText(LPSTR* text, LPARAM itemData, int subItem) = 0;

 protected:
  ~IClientListOwner() = default;
};

// The bits per pixel of a bitmap resource (its information header's bit
// count); 0 when there is none.
int GetBitmapBitCount(LPCSTR name);

class CListCtrlEx256 : public CListCtrl {
 public:
  static const CRuntimeClass classCListCtrlEx256;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCListCtrlEx256; }

  // The list's small image list: images 1 x 16 cut from the bitmap, RGB(255,
  // 0, 0) transparent, owned by list (which must outlive the list's use of it).
  // An 8-bit bitmap is added to an 8-bit masked list; any other (or a missing
  // one) goes through CImageList's own loading.
  void SetImageList1x16(UINT bitmapId, CImageList& list);
};

class CDEVICEListCtrl : public CListCtrlEx256 {
 protected:
  void OnClick(NMHDR* header, LRESULT* result);
  void OnRightClick(NMHDR* header, LRESULT* result);
  void OnGetDispInfo(NMHDR* header, LRESULT* result);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);

  DECLARE_MESSAGE_MAP()

 private:
  IClientListOwner* Owner() const;
};
