// Image lists and the report-mode list control. The list control keeps its
// rows itself: text per column (or LPSTR_TEXTCALLBACK, asked for with
// LVN_GETDISPINFO when the row is drawn), one image from its small image list,
// item data and the selected/focused state. It tells its parent of clicks
// (NM_CLICK, NM_RCLICK, NM_DBLCLK with NMITEMACTIVATE, also on empty space),
// header clicks (LVN_COLUMNCLICK, unless LVS_NOSORTHEADER), state changes
// (LVN_ITEMCHANGED, whoever made them) and keys (LVN_KEYDOWN; WM_KEYUP goes to
// the control itself). Rows are always selected across the whole row.
// With LVS_OWNERDATA the owner keeps the rows: the list holds only their count
// (SetItemCount; an inserted row goes at the end) and their states, asks for
// every text and image with LVN_GETDISPINFO (item data reads as 0) and does
// not sort.
// Every CListCtrl operation is a message to the control, so it may be called
// from any thread.
#pragma once

#include "platform/ui/wnd.h"

using HIMAGELIST = struct HIMAGELIST__*;
constexpr UINT ILC_MASK = 0x1;
constexpr UINT ILC_COLOR = 0x0;
constexpr UINT ILC_COLOR4 = 0x4;
constexpr UINT ILC_COLOR8 = 0x8;
constexpr UINT ILC_COLOR24 = 0x18;
constexpr UINT ILC_COLOR32 = 0x20;

// Image lists: equal-sized images; a masked add cuts a bitmap into images of the
// list's width and makes the mask colour transparent. User-interface thread only.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_Destroy(HIMAGELIST list);

class CImageList {
 public:
  CImageList() = default;
  ~CImageList();
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // From a bitmap resource cut into images cx wide, mask colour transparent.
  BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
  // Index of the first image added, -1 on failure.
  int Add(CBitmap* bitmap, COLORREF mask);
  int Add(HICON icon);
  int GetImageCount() const;
  BOOL DeleteImageList();
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }

  HIMAGELIST m_hImageList = nullptr;
};

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;
constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;
constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_GETCOLUMNA = LVM_FIRST + 25;
constexpr UINT LVM_SETCOLUMNA = LVM_FIRST + 26;
constexpr UINT LVM_INSERTCOLUMNA = LVM_FIRST + 27;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;
constexpr UINT LVM_SETITEMTEXTA = LVM_FIRST + 46;
constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;

using PFNLVCOMPARE = int (*)(LPARAM item1, LPARAM item2, LPARAM sortParam);

class CListCtrl : public CWnd {
 public:
  static const CRuntimeClass classCListCtrl;
  const CRuntimeClass* GetRuntimeClass() const override { return &classCListCtrl; }

  // Columns; widths in pixels. Results are the new column's index or -1.
  int InsertColumn(int col, const char* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  int InsertColumn(int col, const LVCOLUMNA* column);
  BOOL DeleteColumn(int col);
  int GetColumnWidth(int col) const;
  BOOL SetColumnWidth(int col, int width);

  // Rows. Results are the new row's index or -1.
  int InsertItem(int item, const char* text);
  int InsertItem(int item, const char* text, int image);
  int InsertItem(const LVITEMA* item);
  int InsertItem(UINT mask, int item, const char* text, UINT state, UINT stateMask, int image, LPARAM param);
  BOOL SetItem(const LVITEMA* item);
  BOOL GetItem(LVITEMA* item) const;
  BOOL SetItemText(int item, int subItem, const char* text);
  CString GetItemText(int item, int subItem) const;
  BOOL SetItemData(int item, DWORD_PTR data);
  DWORD_PTR GetItemData(int item) const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const;
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  // Makes room for this many rows before they are inserted (no row is added);
  // with LVS_OWNERDATA, the number of rows (states past it are dropped).
  void SetItemCount(int count);
  UINT GetSelectedCount() const;
  // The next row after start (-1: from the first) with the LVNI_ flags, or -1.
  int GetNextItem(int start, int flags) const;
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& pos) const;
  BOOL EnsureVisible(int item, BOOL partialOk);
  // Sorts rows by the comparator of their item data; the order of rows that
  // compare equal is kept.
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR sortParam);
  int GetTopIndex() const;
  int GetCountPerPage() const;
  BOOL GetItemRect(int item, LPRECT rect, UINT code) const;
  int HitTest(CPoint point, UINT* flags = nullptr) const;
  int HitTest(LVHITTESTINFO* info) const;

  DWORD SetExtendedStyle(DWORD exStyle);
  DWORD GetExtendedStyle() const;
  // The list does not own the image list; it must outlive the list's use of it.
  CImageList* SetImageList(CImageList* list, int which);
  HIMAGELIST GetImageList(int which) const;
};
