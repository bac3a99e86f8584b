/*
 * Builds a list control's small image list from a bitmap resource and passes a device list's
 * clicks, key releases and text requests to the dialog it sits in. GetBitmapBitCount reads the
 * bitmap's header, and its answer decides how SetImageList1x16 builds the image list.
 * CDEVICEListCtrl looks up its owner with a dynamic_cast of its parent at each notification. When
 * the parent is not an IClientListOwner, it tells no one.
 */
#include "dialogs/device_list_ctrl.h"

#include <cstring>

namespace {
// Pixels of this colour become transparent in the image list.
constexpr COLORREF kMaskColour = RGB(255, 0, 0);
}  // namespace

int GetBitmapBitCount(LPCSTR name) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC res = FindResourceA(module, name, RT_BITMAP);
  if (!res) res = FindResourceA(AfxGetInstanceHandle(), name, RT_BITMAP);
  // 0 means no such bitmap resource, which sends SetImageList1x16 to CImageList's own loading.
  if (!res) return 0;
  HGLOBAL data = LoadResource(module, res);
  if (!data) return 0;
  int bits = 0;
  // The resource starts with its information header. For example, bytes 0x08 and 0x00 at 14 and 15
  // give a bit count of 8.
  const auto* header = static_cast<const unsigned char*>(LockResource(data));
  // The bit count is the 16-bit field at byte 14 of the information header.
  if (header && SizeofResource(module, res) >= 16) bits = header[14] | (header[15] << 8);
  FreeResource(data);
  return bits;
}

const CRuntimeClass CListCtrlEx256::classCListCtrlEx256 = {"CListCtrlEx256", nullptr, RUNTIME_CLASS(CListCtrl)};

void CListCtrlEx256::SetImageList1x16(UINT bitmapId, CImageList& list) {
  if (GetBitmapBitCount(MAKEINTRESOURCEA(bitmapId)) == 8) {
    list.DeleteImageList();
    // The images are 1 wide and 16 high, in 8-bit colour with a mask; the list starts with room
    // for 8 images and grows by 1.
    list.Attach(ImageList_Create(1, 16, ILC_COLOR8 | ILC_MASK, 8, 1));
    HBITMAP bitmap = LoadBitmapA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(bitmapId));
    if (bitmap) {
      // Each 1-pixel column of the bitmap becomes one image.
      ImageList_AddMasked(list, bitmap, kMaskColour);
      DeleteObject(bitmap);
    }
  } else {
    list.DeleteImageList();
    // CImageList::Create loads the bitmap with image width 1 and growth 1, masking the same
    // colour.
    list.Create(bitmapId, 1, 1, kMaskColour);
  }
  SetImageList(&list, LVSIL_SMALL);
}

BEGIN_MESSAGE_MAP(CDEVICEListCtrl, CListCtrlEx256)
  ON_NOTIFY_REFLECT(NM_CLICK, &CDEVICEListCtrl::OnClick)
  ON_NOTIFY_REFLECT(NM_RCLICK, &CDEVICEListCtrl::OnRightClick)
  ON_NOTIFY_REFLECT(LVN_GETDISPINFO, &CDEVICEListCtrl::OnGetDispInfo)
  ON_WM_KEYUP()
END_MESSAGE_MAP()

IClientListOwner* CDEVICEListCtrl::Owner() const { return dynamic_cast<IClientListOwner*>(GetParent()); }

void CDEVICEListCtrl::OnClick(NMHDR*, LRESULT* result) {
  // The click itself has already moved the selection.
  if (IClientListOwner* owner = Owner()) owner->FocusClientList();
  *result = 0;
}

void CDEVICEListCtrl::OnRightClick(NMHDR* header, LRESULT* result) { OnClick(header, result); }

// Each cell's text comes from the owner by the row's item data and column, and the list uses the
// pointer it gets back directly.
void CDEVICEListCtrl::OnGetDispInfo(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
  if (IClientListOwner* owner = Owner()) owner->GetClientText(&info->item.pszText, info->item.lParam, info->item.iSubItem);
  *result = 0;
}

// The base handles the key first, so the selection has already moved when the owner is called.
void CDEVICEListCtrl::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  CListCtrlEx256::OnKeyUp(key, repeat, flags);
  // Home and End move the selection too, but the original never followed them.
  if (key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN) {
    if (IClientListOwner* owner = Owner()) owner->FocusClientList();
  }
}
