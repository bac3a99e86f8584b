// The report-mode list control over the desktop's generic list (in virtual
// mode: the rows live here, the widget only draws them and keeps the selection).
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/listctrl.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {

struct ImageListObject {
  std::unique_ptr<wxImageList> list;
  int cx = 16, cy = 16;
};

namespace {

std::map<const void*, std::unique_ptr<ImageListObject>>& ImageLists() {
  static std::map<const void*, std::unique_ptr<ImageListObject>> lists;
  return lists;
}

ImageListObject* ImageListOf(HIMAGELIST h) {
  auto it = ImageLists().find(h);
  return it == ImageLists().end() ? nullptr : it->second.get();
}

// One row. Its column texts share one buffer, each ended by a NUL (a text
// never holds one), so a row costs one allocation however many columns it has:
// a list of ten thousand rows stays small and moves cheaply when sorted.
class Row {
 public:
  size_t Columns() const { return static_cast<size_t>(std::count(cells_.begin(), cells_.end(), '\0')); }

  std::string_view Text(size_t col) const {
    size_t at = Start(col);
    if (at == std::string::npos) return {};
    return std::string_view(cells_).substr(at, cells_.find('\0', at) - at);
  }

  // Columns from 64 on hold no callback mark: their callback text reads as empty.
  bool IsCallback(size_t col) const { return col < 64 && ((callback_ >> col) & 1u); }

  // Sets a column's text, or its callback mark for LPSTR_TEXTCALLBACKA; the
  // row grows to hold the column.
  void SetText(size_t col, const char* text) {
    // The row grows with empty cells up to the column. For example, a row "a\0" (one column) with
    // col 2 gets two more NULs, giving "a\0\0\0": three columns, of which the last two are empty.
    if (col >= Columns()) cells_.append(col + 1 - Columns(), '\0');
    // The callback mark is recognised by comparing pointers with the marker value, not by the text
    // it points to.
    const bool callback = text == LPSTR_TEXTCALLBACKA;
    // Only the first 64 columns have a bit in callback_. A wider column stores empty text either
    // way, and IsCallback always answers false for it.
    if (col < 64) {
      const std::uint64_t bit = std::uint64_t{1} << col;
      callback_ = callback ? (callback_ | bit) : (callback_ & ~bit);
    }
    size_t at = Start(col);
    size_t end = cells_.find('\0', at);
    // A callback mark or a null pointer stores empty text. The column's terminating NUL stays, so
    // the column count is unchanged whatever the text is.
    cells_.replace(at, end - at, callback || !text ? "" : text);
  }

  // An empty column at position at (at most the row's column count).
  void InsertColumn(size_t at) {
    // A new cell goes before column at's text, or at the end when at equals the count. For
    // example, "a\0b\0" with at 1 inserts at offset 2, giving "a\0\0b\0".
    size_t pos = at < Columns() ? Start(at) : cells_.size();
    cells_.insert(pos, 1, '\0');
    if (at < 64) {
      // Bits below at stay where they are, and bits at and above move up one, so callback marks
      // follow their columns. A mark in bit 63 drops off.
      const std::uint64_t low = (std::uint64_t{1} << at) - 1;
      callback_ = (callback_ & low) | ((callback_ & ~low) << 1);
    }
  }

  // This replaces the whole buffer with that many empty cells and leaves the callback bits as they
  // are. In the shown code it is called only on a freshly made Row.
  void Reserve(size_t columns) { cells_.assign(columns, '\0'); }

  // This is the item data given to the sort comparator, to callback text requests and to
  // notifications.
  LPARAM data = 0;
  // This is the index into the small image list; -1 draws no image.
  int image = -1;
  UINT known = 0;  // the state last told to the parent

 private:
  // Where column col's text begins; npos past the last column.
  size_t Start(size_t col) const {
    // The loop skips col NULs. For "ab\0\0c\0", Start(2) finds the NUL at 2, moves on to 3, finds
    // the NUL at 3, and returns 4, which is where "c" begins. Start(3) ends at 6, which equals the
    // size, so it gives npos.
    size_t at = 0;
    for (size_t i = 0; i < col; ++i) {
      at = cells_.find('\0', at);
      if (at == std::string::npos) return std::string::npos;
      ++at;
    }
    return at < cells_.size() ? at : std::string::npos;
  }

  std::string cells_;
  std::uint64_t callback_ = 0;
};

// The widget is virtual: it asks OnGetItemText and OnGetItemImage for every cell it draws. Those
// answers come from rows, or from the parent through LVN_GETDISPINFOA with owner data. Each row's
// last reported selection and focus is kept, so that Sync sends LVN_ITEMCHANGED only where the
// widget's state differs from it.
class ListView : public wxListCtrl {
 public:
  ListView(wxWindow* parent, const ControlTemplate& spec)
      : wxListCtrl(parent, spec.id, spec.rect.GetPosition(), spec.rect.GetSize(), Style(spec.style)),
        ownerData((spec.style & LVS_OWNERDATA) != 0) {
    // A header click is passed to the parent as LVN_COLUMNCLICK with iItem -1 and the clicked
    // column, unless the link's style has LVS_NOSORTHEADER.
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
      WindowLink* l = WindowLink::OfExact(this);
      if (!l || (l->style & LVS_NOSORTHEADER)) return;
      NMLISTVIEW nm{};
      nm.hdr.code = LVN_COLUMNCLICK;
      nm.iItem = -1;
      nm.iSubItem = e.GetColumn();
      NotifyParent(l, &nm.hdr);
    });
    // Skip lets the generic list finish its own handling. A burst of select, deselect and focus
    // events, as a shift-click over a range sends, leaves at most one queued Sync(-1), because
    // syncQueued stays set until that call runs.
    auto later = [this](wxListEvent& e) {
      e.Skip();
      // The generic list sends these while it is being destroyed too.
      if (!WindowLink::OfExact(this)) return;
      if (!syncQueued) {
        syncQueued = true;
        CallAfter([this] {
          // The window may be gone by the time the queued call runs, so the link is checked again.
          if (!WindowLink::OfExact(this)) return;
          // The flag is cleared before Sync, so events caused during the Sync can queue one more
          // pass.
          syncQueued = false;
          Sync(-1);
        });
      }
    };
    Bind(wxEVT_LIST_ITEM_SELECTED, later);
    Bind(wxEVT_LIST_ITEM_DESELECTED, later);
    Bind(wxEVT_LIST_ITEM_FOCUSED, later);
  }

  // The widget is always report-mode and virtual. Of the list styles, only single selection and
  // the hidden header carry over to it.
  static long Style(DWORD s) {
    long style = wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN;
    if (s & LVS_SINGLESEL) style |= wxLC_SINGLE_SEL;
    if (s & LVS_NOCOLUMNHEADER) style |= wxLC_NO_HEADER;
    return style;
  }

  wxString OnGetItemText(long item, long column) const override {
    // The widget may ask for a row past the current count while the count is changing; such a row
    // draws as empty.
    if (item < 0 || item >= Count()) return wxString();
    // Owner-data rows get their text from the parent with lParam 0, since those rows hold no data.
    if (ownerData) return AskText(item, column, 0);
    const Row& r = rows[static_cast<size_t>(item)];
    size_t c = static_cast<size_t>(column);
    if (r.IsCallback(c)) return AskText(item, column, r.data);
    // A column past the row's stored cells reads as empty, because Text returns an empty view for
    // it.
    return ToWx(CString(r.Text(c)));
  }

  int OnGetItemImage(long item) const override {
    if (item < 0 || item >= Count()) return -1;
    // Owner-data images come from the parent; the other rows keep theirs in Row::image.
    if (ownerData) return AskImage(item);
    return rows[static_cast<size_t>(item)].image;
  }

  // The owner's image for a row of an owner-data list (-1: none).
  int AskImage(long item) const {
    WindowLink* l = WindowLink::OfExact(this);
    if (!l) return -1;
    // iImage starts at -1, so a parent that leaves it unchanged gives no image.
    NMLVDISPINFOA nm{};
    nm.hdr.code = LVN_GETDISPINFOA;
    nm.item.mask = LVIF_IMAGE;
    nm.item.iItem = static_cast<int>(item);
    nm.item.iImage = -1;
    NotifyParent(l, &nm.hdr);
    return nm.item.iImage;
  }

  // An owner-data list's number of rows; the states of rows past it go.
  void SetOwnerCount(long count) {
    // A negative count is treated as 0. lower_bound drops every remembered state at or past the
    // new count; for example, going from 10 to 4 rows erases entries 4 to 9. When the list shrank,
    // Sync(-1) reports any remaining row whose widget state now differs from what was last told.
    if (count < 0) count = 0;
    const bool shrunk = count < ownerCount;
    ownerCount = count;
    ownerKnown.erase(ownerKnown.lower_bound(count), ownerKnown.end());
    SetCount();
    if (shrunk) Sync(-1);
  }

  long Count() const { return ownerData ? ownerCount : static_cast<long>(rows.size()); }
  // Owner-data rows have no item data, so notifications about them carry 0.
  LPARAM DataOf(long i) const { return ownerData ? 0 : rows[static_cast<size_t>(i)].data; }
  // The state last told to the parent.
  UINT Known(long i) const {
    if (!ownerData) return rows[static_cast<size_t>(i)].known;
    auto it = ownerKnown.find(i);
    return it == ownerKnown.end() ? 0 : it->second;
  }
  void SetKnown(long i, UINT state) {
    // In the map, a zero state is erased rather than stored, so it only holds rows that were last
    // told as selected or focused.
    if (!ownerData) rows[static_cast<size_t>(i)].known = state;
    else if (state) ownerKnown[i] = state;
    else ownerKnown.erase(i);
  }

  wxString AskText(long item, long column, LPARAM data) const {
    WindowLink* l = WindowLink::OfExact(this);
    if (!l) return wxString();
    // The parent may fill this zeroed buffer, or point pszText at a string of its own. A null
    // pointer or the callback marker in reply reads as empty text. The length read is capped at
    // 4096 bytes.
    char buffer[1024] = {};
    NMLVDISPINFOA nm{};
    nm.hdr.code = LVN_GETDISPINFOA;
    nm.item.mask = LVIF_TEXT;
    nm.item.iItem = static_cast<int>(item);
    nm.item.iSubItem = static_cast<int>(column);
    nm.item.pszText = buffer;
    nm.item.cchTextMax = sizeof buffer;
    nm.item.lParam = data;
    NotifyParent(l, &nm.hdr);
    if (!nm.item.pszText || nm.item.pszText == LPSTR_TEXTCALLBACKA) return wxString();
    return ToWx(CString(nm.item.pszText, static_cast<int>(strnlen(nm.item.pszText, 4096))));
  }

  // Only selection and focus are tracked. They are turned from the widget's flags into LVIS bits,
  // which are what Known holds and what notifications carry.
  UINT StateNow(long i) const {
    UINT s = 0;
    if (GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) s |= LVIS_SELECTED;
    if (GetItemState(i, wxLIST_STATE_FOCUSED) & wxLIST_STATE_FOCUSED) s |= LVIS_FOCUSED;
    return s;
  }

  // Tells the parent of every row whose state changed (one row, or all with -1).
  void Sync(long only) {
    WindowLink* l = WindowLink::OfExact(this);
    long n = Count();
    // only names one row, or -1 for all. The range is clamped to the count; for example, only 5
    // with 3 rows gives from 5 and to 3, so nothing is checked.
    long from = only < 0 ? 0 : only, to = only < 0 ? n : std::min(only + 1, n);
    for (long i = from; i < to; ++i) {
      // A parent's reply to an earlier notification may have removed rows, so the count is checked
      // again on each pass.
      if (i >= Count()) break;
      UINT now = StateNow(i);
      const UINT known = Known(i);
      if (now == known) continue;
      NMLISTVIEW nm{};
      nm.hdr.code = LVN_ITEMCHANGED;
      nm.iItem = static_cast<int>(i);
      nm.uNewState = now;
      nm.uOldState = known;
      nm.uChanged = LVIF_STATE;
      nm.lParam = DataOf(i);
      // The new state is recorded before the parent hears of it, so a Sync re-entered from the
      // notification does not report the same change twice. Without a link the state is still
      // recorded and nothing is sent.
      SetKnown(i, now);
      if (l) NotifyParent(l, &nm.hdr);
    }
  }

  // The selection and focus by row, to put back after rows moved.
  struct Marks {
    std::vector<bool> selected;
    long focused = -1;
  };
  Marks SaveMarks() const {
    Marks m;
    // The vector has one entry per current row. A selected index the widget reports past the count
    // is ignored. focused is -1 when no row has focus.
    m.selected.assign(static_cast<size_t>(Count()), false);
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      if (i < Count()) m.selected[static_cast<size_t>(i)] = true;
    m.focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    return m;
  }
  void RestoreMarks(const std::vector<bool>& selected, long focused) {
    // The old selection is cleared first. Then focus is set, then the saved selection, and any
    // entry past the current count is skipped.
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      SetItemState(i, 0, wxLIST_STATE_SELECTED);
    if (focused >= 0 && focused < Count()) SetItemState(focused, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    for (size_t i = 0; i < selected.size() && static_cast<long>(i) < Count(); ++i)
      if (selected[i]) SetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }

  void SetCount() {
    // This sets the widget's row count and redraws every row. An empty list has no row range to
    // give, so it gets a plain Refresh.
    SetItemCount(Count());
    if (Count() > 0) RefreshItems(0, Count() - 1);
    else Refresh();
  }

  int InsertRow(const LVITEMA& item) {
    long n = Count();
    // With owner data the requested index is ignored; the new row is always numbered n, the old
    // count.
    if (ownerData) {
      // The owner has the row: one more at the end, as the platform's list does.
      ownerCount = n + 1;
      SetItemCount(n + 1);
      if (!Frozen()) RefreshItem(n);
      return static_cast<int>(n);
    }
    // The index is clamped into 0..n. For example, -5 gives 0, and 99 with 3 rows gives 3, which
    // appends.
    long at = item.iItem < 0 ? 0 : (item.iItem > n ? n : item.iItem);
    Row r;
    // The row gets one empty cell per existing column, and at least one, so column 0 always exists
    // for the text.
    r.Reserve(std::max<size_t>(1, static_cast<size_t>(GetColumnCount())));
    if (item.mask & LVIF_TEXT) r.SetText(0, item.pszText);
    if (item.mask & LVIF_IMAGE) r.image = item.iImage;
    if (item.mask & LVIF_PARAM) r.data = item.lParam;
    // Appending moves no index, so the selection needs no saving; only the new row is redrawn, and
    // not while frozen.
    if (at == n) {
      rows.push_back(std::move(r));
      SetItemCount(n + 1);
      if (!Frozen()) RefreshItem(at);
    } else {
      // The widget holds the selection by index. It is saved, a new unselected slot is opened at
      // the insert position, and the focus moves down if it was at or after that position. For
      // example, focus on row 2 with an insert at 2 moves the focus to 3.
      Marks m = SaveMarks();
      rows.insert(rows.begin() + at, std::move(r));
      m.selected.insert(m.selected.begin() + at, false);
      if (m.focused >= at) ++m.focused;
      SetCount();
      RestoreMarks(m.selected, m.focused);
    }
    // The requested state is applied only after the row is in place. ApplyState then reports any
    // change to the parent.
    if ((item.mask & LVIF_STATE) && item.stateMask) ApplyState(at, item.state, item.stateMask);
    return static_cast<int>(at);
  }


  void ApplyState(long i, UINT state, UINT mask) {
    // touched collects every row whose state this call may change. That is the row itself, the row
    // that had focus (focus moves), and in single-select mode each selected row (selecting one row
    // clears the others). Each of them is then checked with Sync, once, in index order.
    std::set<long> touched{i};
    long oldFocus = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (oldFocus >= 0) touched.insert(oldFocus);
    if (GetWindowStyle() & wxLC_SINGLE_SEL) {
      for (long s = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); s != -1;
           s = GetNextItem(s, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        touched.insert(s);
    }
    if (mask & LVIS_FOCUSED)
      SetItemState(i, (state & LVIS_FOCUSED) ? wxLIST_STATE_FOCUSED : 0, wxLIST_STATE_FOCUSED);
    if (mask & LVIS_SELECTED)
      SetItemState(i, (state & LVIS_SELECTED) ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    for (long t : touched) Sync(t);
  }

  bool RemoveRow(long i) {
    // An index outside 0..Count()-1 is refused before any notification is sent.
    if (i < 0 || i >= Count()) return false;
    WindowLink* l = WindowLink::OfExact(this);
    NMLISTVIEW nm{};
    nm.hdr.code = LVN_DELETEITEM;
    nm.iItem = static_cast<int>(i);
    nm.lParam = DataOf(i);
    // LVN_DELETEITEM is sent while the row still exists, so its item data is still at hand.
    if (l) NotifyParent(l, &nm.hdr);
    // If the parent's reply left fewer rows than i+1, nothing more is done and the call returns
    // false.
    if (i >= Count()) return false;
    Marks m = SaveMarks();
    if (ownerData) {
      // The states after the row move up with their rows.
      --ownerCount;
      std::map<long, UINT> moved;
      for (const auto& [row, state] : ownerKnown)
        if (row != i) moved.emplace(row > i ? row - 1 : row, state);
      ownerKnown.swap(moved);
    } else {
      rows.erase(rows.begin() + i);
    }
    // m was saved before the removal with one entry per old row, so i indexes it.
    m.selected.erase(m.selected.begin() + i);
    // Focus on the removed row is lost; focus after it moves up one.
    if (m.focused == i) m.focused = -1;
    else if (m.focused > i) --m.focused;
    SetCount();
    RestoreMarks(m.selected, m.focused);
    return true;
  }

  // A merge sort: safe whatever the comparator answers, and stable.
  void SortRows(PFNLVCOMPARE compare, LPARAM param) {
    // Without a comparator, or with fewer than two rows, nothing is done.
    if (!compare || rows.size() < 2) return;
    // Rows already in order (records come oldest first) stay as they are.
    bool ordered = true;
    // The comparator is called as compare(later, earlier), the same way the merge calls it. A
    // single pass like this spares a sorted list the saving of marks and the full redraw.
    for (size_t i = 1; ordered && i < rows.size(); ++i) ordered = compare(rows[i].data, rows[i - 1].data, param) >= 0;
    if (ordered) return;
    Marks m = SaveMarks();
    // order holds row indices, so the merge moves indices; each Row moves only once, afterwards.
    std::vector<size_t> order(rows.size()), tmp(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // This is a bottom-up merge. With 5 rows, width 1 merges [0,1], [2,3] and [4] on its own;
    // width 2 merges [0..3] with [4] carried over; width 4 merges [0..4].
    for (size_t width = 1; width < order.size(); width *= 2) {
      for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
        size_t mid = std::min(lo + width, order.size()), hi = std::min(lo + 2 * width, order.size());
        size_t a = lo, b = mid, k = lo;
        while (a < mid && b < hi) {
          // A right-hand row is taken only when it compares strictly less, so equal rows keep
          // their order.
          if (compare(rows[order[b]].data, rows[order[a]].data, param) < 0) tmp[k++] = order[b++];
          else tmp[k++] = order[a++];
        }
        while (a < mid) tmp[k++] = order[a++];
        while (b < hi) tmp[k++] = order[b++];
      }
      // Every run, including one with no partner, is copied into tmp, so tmp holds a complete
      // order when they are swapped.
      order.swap(tmp);
    }
    std::vector<bool> selected(order.size());
    long focused = -1;
    // order[i] is the old index of the row that ends up at i, so new row i takes the old selection
    // of row order[i], and the focus follows its row.
    for (size_t i = 0; i < order.size(); ++i) {
      selected[i] = m.selected[order[i]];
      if (static_cast<long>(order[i]) == m.focused) focused = static_cast<long>(i);
    }
    // The rows move into their places where they are, one cycle of the order
    // at a time: no second list of ten thousand rows.
    for (size_t start = 0; start < order.size(); ++start) {
      if (order[start] == start) continue;
      // For example, order [2,0,1]: row 0 is held, then rows[0] takes old row 2 and rows[2] takes
      // old row 1, and rows[1] takes the held row 0. Setting order[at] to at marks each slot as
      // placed, so later starts skip it.
      Row held = std::move(rows[start]);
      size_t at = start;
      while (order[at] != start) {
        const size_t from = order[at];
        rows[at] = std::move(rows[from]);
        order[at] = at;
        at = from;
      }
      rows[at] = std::move(held);
      order[at] = at;
    }
    // Known states live inside each Row, so they moved with their rows.
    SetCount();
    RestoreMarks(selected, focused);
  }

  // Redrawing is switched off: the whole list is drawn again when it comes back on.
  bool Frozen() const {
    // The frozen flag lives on the window's link; without a link the list counts as not frozen.
    WindowLink* l = WindowLink::OfExact(this);
    return l && l->frozen;
  }

  // A point of the control's client area -> the row under it, or -1.
  long RowAt(const wxPoint& p, int* flags) const {
    int f = 0;
    // The generic list hit-tests in its inner window, below the header.
    wxWindow* in = ListInnerWindow(const_cast<ListView*>(this));
    // The point is moved from the control's client coordinates into the inner window's coordinates
    // by subtracting the inner window's position, which is the header's offset.
    wxPoint inner = in ? p - in->GetPosition() : p;
    long hit = const_cast<ListView*>(this)->HitTest(inner, f);
    if (flags) *flags = f;
    // Only a hit on an item within the count is a row; a point beside or below the rows gives -1.
    if (hit < 0 || hit >= Count() || !(f & wxLIST_HITTEST_ONITEM)) return -1;
    return hit;
  }

  std::vector<Row> rows;  // none with owner data
  // This is fixed at creation from LVS_OWNERDATA and decides where rows, data and known states are
  // kept.
  const bool ownerData;
  long ownerCount = 0;                // with owner data: the number of rows
  std::map<long, UINT> ownerKnown;    // and the states last told, where not 0
  bool syncQueued = false;
  // It is kept only to be returned by the extended-style messages; nothing else here reads it.
  DWORD exStyle = 0;
  // This is the handle given with LVSIL_SMALL, or null. wxListCtrl::SetImageList does not take
  // ownership; the image list stays in the registry.
  HIMAGELIST small = nullptr;
};

}  // namespace

// A child whose class name is wxListMainWindow is returned at once. Otherwise the tallest child is
// taken, and with no children the result is null.
wxWindow* ListInnerWindow(wxListCtrl* list) {
  // The generic list draws its rows in an inner window below its header.
  wxWindow* best = nullptr;
  for (wxWindow* c : list->GetChildren()) {
    if (wxString(c->GetClassInfo()->GetClassName()) == "wxListMainWindow") return c;
    if (!best || c->GetSize().y > best->GetSize().y) best = c;
  }
  return best;
}

namespace {

// lParam packs the point in client coordinates. iItem is -1 when no row is under it, and only a
// hit row gives its item data.
void Notify(WindowLink* link, int code, LPARAM lp) {
  auto* w = static_cast<ListView*>(link->win);
  wxPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
  NMITEMACTIVATE nm{};
  nm.hdr.code = code;
  nm.iItem = static_cast<int>(w->RowAt(p, nullptr));
  nm.iSubItem = 0;
  nm.ptAction = POINT{p.x, p.y};
  if (nm.iItem >= 0) nm.lParam = w->DataOf(nm.iItem);
  NotifyParent(link, &nm.hdr);
}

}  // namespace

wxWindow* CreateListControl(wxWindow* parent, const ControlTemplate& spec) {
  auto* w = new ListView(parent, spec);  // owned by its parent window
  // Clicks and keys reach the list's inner window; they count as the list's.
  // (The generic list also hands some of them to the list itself, which is
  // why the list's own window is not bound: each would come twice.)
  if (wxWindow* inner = ListInnerWindow(w)) BindInputEvents(inner, w);
  return w;
}

void ListSyncStates(WindowLink* link) {
  // dynamic_cast makes a link whose window is not a ListView a no-op.
  if (auto* w = dynamic_cast<ListView*>(link->win)) w->Sync(-1);
}

// The list-view messages are translated into calls on ListView. true means handled, with *result
// set; false lets the message go on to the widget. n and valid hold the count as it was on entry.
bool ListProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* w = static_cast<ListView*>(link->win);
  long n = w->Count();
  auto valid = [n](long i) { return i >= 0 && i < n; };
  switch (message) {
    case LVM_INSERTCOLUMNA: {
      auto* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (!c) return *result = -1, true;
      long at = static_cast<long>(wParam);
      // A column past the end is clamped to an append.
      if (at > w->GetColumnCount()) at = w->GetColumnCount();
      wxListColumnFormat fmt = wxLIST_FORMAT_LEFT;
      // The low two bits of fmt hold the alignment; anything other than right or centre is left.
      if ((c->mask & LVCF_FMT) && (c->fmt & 0x3) == LVCFMT_RIGHT) fmt = wxLIST_FORMAT_RIGHT;
      if ((c->mask & LVCF_FMT) && (c->fmt & 0x3) == LVCFMT_CENTER) fmt = wxLIST_FORMAT_CENTRE;
      // Without a width, the column is sized to its heading.
      int width = (c->mask & LVCF_WIDTH) ? c->cx : wxLIST_AUTOSIZE_USEHEADER;
      wxString heading = (c->mask & LVCF_TEXT) ? ToWx(c->pszText) : wxString();
      *result = w->InsertColumn(at, heading, fmt, width);
      // After the widget gains a column, each row that has a cell at that position and fewer cells
      // than the widget's columns gets an empty cell inserted, so later texts stay under their
      // headings. For example, a row of 2 cells with at 0 becomes 3 cells; a row of 1 cell with at
      // 2 is left as it is.
      for (Row& r : w->rows) {
        const size_t columns = r.Columns();
        if (static_cast<size_t>(at) <= columns && w->GetColumnCount() > static_cast<int>(columns))
          r.InsertColumn(static_cast<size_t>(at));
      }
      return true;
    }
    case LVM_DELETECOLUMN:
      *result = w->DeleteColumn(static_cast<int>(wParam));
      return true;
    case LVM_SETCOLUMNWIDTH:
      *result = w->SetColumnWidth(static_cast<int>(wParam), static_cast<int>(lParam));
      return true;
    case LVM_GETCOLUMNWIDTH:
      *result = w->GetColumnWidth(static_cast<int>(wParam));
      return true;
    case LVM_INSERTITEMA: {
      auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      *result = item ? w->InsertRow(*item) : -1;
      return true;
    }
    case LVM_SETITEMA: {
      auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      // valid checks the row against the count held since entry; a null item or an unknown row
      // gives FALSE.
      if (!item || !valid(item->iItem)) return *result = FALSE, true;
      // With owner data, text, image and data are ignored and only the state part applies.
      if (!w->ownerData) {
        Row& r = w->rows[static_cast<size_t>(item->iItem)];
        // A negative iSubItem is treated as column 0.
        if (item->mask & LVIF_TEXT) r.SetText(static_cast<size_t>(std::max(0, item->iSubItem)), item->pszText);
        if (item->mask & LVIF_IMAGE) r.image = item->iImage;
        if (item->mask & LVIF_PARAM) r.data = item->lParam;
        w->RefreshItem(item->iItem);
      }
      if ((item->mask & LVIF_STATE) && item->stateMask) w->ApplyState(item->iItem, item->state, item->stateMask);
      *result = TRUE;
      return true;
    }
    case LVM_GETITEMA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      if (!item || !valid(item->iItem)) return *result = FALSE, true;
      size_t col = static_cast<size_t>(std::max(0, item->iSubItem));
      if (w->ownerData) {
        // The owner has the texts and images; there is no item data.
        if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
          CString text = FromWx(w->AskText(item->iItem, static_cast<long>(col), 0));
          int len = std::min(text.GetLength(), item->cchTextMax - 1);
          std::memcpy(item->pszText, text.GetString(), static_cast<size_t>(len));
          item->pszText[len] = '\0';
        }
        if (item->mask & LVIF_IMAGE) item->iImage = w->AskImage(item->iItem);
        if (item->mask & LVIF_PARAM) item->lParam = 0;
      } else {
        const Row& r = w->rows[static_cast<size_t>(item->iItem)];
        if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
          CString text = r.IsCallback(col) ? FromWx(w->AskText(item->iItem, static_cast<long>(col), r.data))
                                           : CString(r.Text(col));
          int len = std::min(text.GetLength(), item->cchTextMax - 1);
          std::memcpy(item->pszText, text.GetString(), static_cast<size_t>(len));
          item->pszText[len] = '\0';
        }
        if (item->mask & LVIF_IMAGE) item->iImage = r.image;
        if (item->mask & LVIF_PARAM) item->lParam = r.data;
      }
      // Only selection and focus bits are returned, masked by stateMask.
      if (item->mask & LVIF_STATE) item->state = w->StateNow(item->iItem) & item->stateMask;
      *result = TRUE;
      return true;
    }
    case LVM_SETITEMTEXTA: {
      auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      long i = static_cast<long>(wParam);
      // The row comes from wParam; owner-data lists keep no text, so they refuse.
      if (!item || !valid(i) || w->ownerData) return *result = FALSE, true;
      w->rows[static_cast<size_t>(i)].SetText(static_cast<size_t>(std::max(0, item->iSubItem)), item->pszText);
      if (!link->frozen) w->RefreshItem(i);
      *result = TRUE;
      return true;
    }
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      long i = static_cast<long>(wParam);
      if (!item || !valid(i) || !item->pszText || item->cchTextMax <= 0) return *result = 0, true;
      // A copy is filled through LVM_GETITEMA; it shares the caller's pszText, so the text lands
      // in the caller's buffer, terminated within cchTextMax.
      LVITEMA q = *item;
      q.iItem = static_cast<int>(i);
      q.mask = LVIF_TEXT;
      LRESULT ok = 0;
      ListProc(link, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&q), &ok);
      *result = static_cast<LRESULT>(std::strlen(item->pszText));
      return true;
    }
    case LVM_DELETEITEM:
      *result = w->RemoveRow(static_cast<long>(wParam)) ? TRUE : FALSE;
      return true;
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW nm{};
      nm.hdr.code = LVN_DELETEALLITEMS;
      nm.iItem = -1;
      NotifyParent(link, &nm.hdr);
      // The parent's reply may destroy the window; then nothing more is touched.
      if (!WindowLink::OfExact(w)) return *result = TRUE, true;
      // The widget's selection is cleared before the rows go, so no selected index is left
      // pointing past the empty list.
      for (long i = w->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
           i = w->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        w->SetItemState(i, 0, wxLIST_STATE_SELECTED);
      w->rows.clear();
      w->ownerCount = 0;
      w->ownerKnown.clear();
      w->SetCount();
      *result = TRUE;
      return true;
    }
    case LVM_GETITEMCOUNT:
      *result = n;
      return true;
    case LVM_SETITEMCOUNT:
      // With owner data this sets the row count. Otherwise it only reserves room; the count is
      // unchanged.
      if (w->ownerData) w->SetOwnerCount(static_cast<int>(wParam));
      // The rows live here, so this list only makes room for them.
      else if (static_cast<int>(wParam) > 0) w->rows.reserve(static_cast<size_t>(wParam));
      *result = TRUE;
      return true;
    case LVM_GETSELECTEDCOUNT:
      *result = w->GetSelectedItemCount();
      return true;
    case LVM_GETNEXTITEM: {
      long start = static_cast<int>(wParam);
      UINT flags = static_cast<UINT>(lParam);
      *result = -1;
      // The scan is linear from start+1, so -1 starts at row 0. Only the selected and focused
      // flags filter; with neither, the next row matches. The result is -1 when nothing matches.
      for (long i = start + 1; i < n; ++i) {
        UINT s = w->StateNow(i);
        if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
        if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
        *result = i;
        break;
      }
      return true;
    }
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      long i = static_cast<int>(wParam);
      if (!item || (i != -1 && !valid(i))) return *result = FALSE, true;
      // Index -1 applies only the selection bit, to all rows, and one Sync(-1) then reports every
      // change. A single row goes through ApplyState, which also handles focus.
      if (i == -1) {
        for (long k = 0; k < n; ++k) {
          if (item->stateMask & LVIS_SELECTED)
            w->SetItemState(k, (item->state & LVIS_SELECTED) ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
        w->Sync(-1);
      } else {
        w->ApplyState(i, item->state, item->stateMask);
      }
      *result = TRUE;
      return true;
    }
    case LVM_GETITEMSTATE:
      *result = valid(static_cast<long>(wParam)) ? (w->StateNow(static_cast<long>(wParam)) & static_cast<UINT>(lParam)) : 0;
      return true;
    case LVM_ENSUREVISIBLE:
      // The partialOk flag in lParam is not used.
      if (valid(static_cast<long>(wParam))) w->EnsureVisible(static_cast<long>(wParam));
      *result = valid(static_cast<long>(wParam));
      return true;
    case LVM_GETTOPINDEX:
      *result = n ? w->GetTopItem() : 0;
      return true;
    case LVM_GETCOUNTPERPAGE:
      *result = w->GetCountPerPage();
      return true;
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      long i = static_cast<long>(wParam);
      if (!rect || !valid(i)) return *result = FALSE, true;
      wxRect r;
      // The bounds rectangle is always given, whatever code the caller put in rect->left.
      if (!w->GetItemRect(i, r, wxLIST_RECT_BOUNDS)) return *result = FALSE, true;
      *rect = RECT{r.x, r.y, r.x + r.width, r.y + r.height};
      *result = TRUE;
      return true;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      if (!info) return *result = -1, true;
      int flags = 0;
      long row = w->RowAt(wxPoint(info->pt.x, info->pt.y), &flags);
      // The sub-item is always 0, and flags are only on-item or nowhere; the result repeats iItem.
      info->iItem = static_cast<int>(row);
      info->iSubItem = 0;
      info->flags = row >= 0 ? LVHT_ONITEM : LVHT_NOWHERE;
      *result = row;
      return true;
    }
    case LVM_SORTITEMS:
      // An owner-data list has no item data to sort by: its owner sorts.
      if (w->ownerData) return *result = FALSE, true;
      // The sort parameter comes in wParam and the comparator in lParam.
      w->SortRows(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
      *result = TRUE;
      return true;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      // A zero mask means every bit. The old style is returned. For example, style 0x5 with mask
      // 0x4 and lParam 0 becomes 0x1.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      *result = w->exStyle;
      w->exStyle = (w->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      return true;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      *result = w->exStyle;
      return true;
    case LVM_SETIMAGELIST: {
      HIMAGELIST old = w->small;
      // Only the small list is kept. Other kinds change nothing and return the current small
      // handle. A handle missing from the registry clears the list.
      if (static_cast<int>(wParam) == LVSIL_SMALL) {
        ImageListObject* o = ImageListOf(reinterpret_cast<HIMAGELIST>(lParam));
        w->small = o ? reinterpret_cast<HIMAGELIST>(lParam) : nullptr;
        w->SetImageList(o ? o->list.get() : nullptr, wxIMAGE_LIST_SMALL);
        w->Refresh();
      }
      *result = reinterpret_cast<LRESULT>(old);
      return true;
    }
    case LVM_GETIMAGELIST:
      *result = static_cast<int>(wParam) == LVSIL_SMALL ? reinterpret_cast<LRESULT>(w->small) : 0;
      return true;
    case WM_LBUTTONUP:
      // The parent is notified, and false still lets the widget handle the click itself.
      Notify(link, NM_CLICK, lParam);
      return false;
    case WM_LBUTTONDBLCLK:
      Notify(link, NM_DBLCLK, lParam);
      return false;
    case WM_RBUTTONDOWN: {
      // A right click selects the row under it first, as the platform's list does.
      long row = w->RowAt(wxPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), nullptr);
      if (row >= 0 && !(w->StateNow(row) & LVIS_SELECTED)) {
        for (long i = w->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
             i = w->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
          w->SetItemState(i, 0, wxLIST_STATE_SELECTED);
        w->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      }
      w->SetFocus();
      // The new selection and focus are reported now, before the button-up sends NM_RCLICK.
      w->Sync(-1);
      *result = 0;
      return true;  // handled here: the generic list does not see it
    }
    case WM_RBUTTONUP:
      Notify(link, NM_RCLICK, lParam);
      return false;
    case WM_KEYDOWN: {
      NMLVKEYDOWN nm{};
      nm.hdr.code = LVN_KEYDOWN;
      nm.wVKey = static_cast<WORD>(wParam);
      NotifyParent(link, &nm.hdr);
      return false;
    }
    default:
      return false;
  }
}

}  // namespace ui::detail

using ui::detail::ImageListObject;

// Flags, initial size and growth are ignored, and a non-positive size fails. The handle is the
// address of the object the registry owns, and it stays valid until ImageList_Destroy.
HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto o = std::make_unique<ImageListObject>();
  o->list = std::make_unique<wxImageList>(cx, cy, true);
  o->cx = cx;
  o->cy = cy;
  HIMAGELIST h = reinterpret_cast<HIMAGELIST>(o.get());
  ui::detail::ImageLists()[h] = std::move(o);
  return h;
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask) {
  ImageListObject* o = ui::detail::ImageListOf(list);
  const wxBitmap* b = ui::detail::BitmapOf(bitmap);
  // A bitmap narrower than one image adds nothing and gives -1.
  if (!o || !b || b->GetWidth() < o->cx) return -1;
  int first = o->list->GetImageCount();
  // Cut here, so a strip of any height gives images of the list's size.
  for (int x = 0; x + o->cx <= b->GetWidth(); x += o->cx) {
    wxBitmap piece = b->GetSubBitmap(wxRect(x, 0, o->cx, std::min(o->cy, b->GetHeight())));
    wxImage img = piece.ConvertToImage();
    // A strip shorter than cy is padded below and right with the mask colour, which the next line
    // makes transparent; a taller strip is cropped to cy.
    if (img.GetHeight() != o->cy) img.Resize(wxSize(o->cx, o->cy), wxPoint(0, 0), GetRValue(mask), GetGValue(mask), GetBValue(mask));
    o->list->Add(wxBitmap(img), ui::detail::ToWxColour(mask));
  }
  // The result is the index of the first image added.
  return first;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  ImageListObject* o = ui::detail::ImageListOf(list);
  const wxBitmap* b = ui::detail::IconOf(icon);
  if (!o || !b) return -1;
  wxImage img = b->ConvertToImage();
  // An icon is scaled, not cut, to the list's size; the result is its new index.
  if (img.GetWidth() != o->cx || img.GetHeight() != o->cy) img.Rescale(o->cx, o->cy, wxIMAGE_QUALITY_HIGH);
  return o->list->Add(wxBitmap(img));
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageListObject* o = ui::detail::ImageListOf(list);
  return o ? o->list->GetImageCount() : 0;
}

// Erasing frees both the object and its wx image list; an unknown handle gives FALSE.
BOOL ImageList_Destroy(HIMAGELIST list) { return ui::detail::ImageLists().erase(list) ? TRUE : FALSE; }

// The destructor destroys whatever list this object holds, including one taken by Attach.
CImageList::~CImageList() { DeleteImageList(); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  // A second Create on a live object fails and keeps the current list.
  if (m_hImageList) return FALSE;
  m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
  return m_hImageList != nullptr;
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask) {
  CBitmap bmp;
  if (m_hImageList || !bmp.LoadBitmap(bitmapId)) return FALSE;
  BITMAP info{};
  bmp.GetBitmap(&info);
  // Images are as tall as the bitmap and cx wide, so the bitmap is cut into a row of images.
  if (!Create(cx, info.bmHeight, ILC_COLOR24 | ILC_MASK, 0, grow)) return FALSE;
  return Add(&bmp, mask) >= 0;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
  return bitmap ? ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(*bitmap), mask) : -1;
}
int CImageList::Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
int CImageList::GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  ImageList_Destroy(m_hImageList);
  m_hImageList = nullptr;
  return TRUE;
}

BOOL CImageList::Attach(HIMAGELIST list) {
  // This takes over the handle, which the destructor will then destroy. Detach gives it back
  // without destroying it.
  if (m_hImageList || !list) return FALSE;
  m_hImageList = list;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST h = m_hImageList;
  m_hImageList = nullptr;
  return h;
}

// --- CListCtrl: messages to the control. -------------------------------------

int CListCtrl::InsertColumn(int col, const char* heading, int format, int width, int subItem) {
  LVCOLUMNA c{};
  // A negative width leaves out LVCF_WIDTH, so the handler sizes the column to its heading. The
  // handler reads only the format, width and text.
  c.mask = LVCF_FMT | LVCF_TEXT | (width >= 0 ? LVCF_WIDTH : 0) | (subItem >= 0 ? LVCF_SUBITEM : 0);
  c.fmt = format;
  c.cx = width;
  // A null heading is sent as empty text.
  c.pszText = const_cast<char*>(heading ? heading : "");
  c.iSubItem = subItem;
  return InsertColumn(col, &c);
}
int CListCtrl::InsertColumn(int col, const LVCOLUMNA* column) {
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(column)));
}
BOOL CListCtrl::DeleteColumn(int col) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col))); }
int CListCtrl::GetColumnWidth(int col) const {
  return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col)));
}
BOOL CListCtrl::SetColumnWidth(int col, int width) {
  return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), width));
}
int CListCtrl::InsertItem(int item, const char* text) { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }
int CListCtrl::InsertItem(int item, const char* text, int image) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}
int CListCtrl::InsertItem(const LVITEMA* item) {
  return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
int CListCtrl::InsertItem(UINT mask, int item, const char* text, UINT state, UINT stateMask, int image, LPARAM param) {
  LVITEMA it{};
  it.mask = mask;
  it.iItem = item;
  it.pszText = const_cast<char*>(text);
  it.state = state;
  it.stateMask = stateMask;
  it.iImage = image;
  it.lParam = param;
  return InsertItem(&it);
}
BOOL CListCtrl::SetItem(const LVITEMA* item) {
  return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CListCtrl::GetItem(LVITEMA* item) const {
  return static_cast<BOOL>(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}
// The row travels in wParam; only iSubItem and the text are read.
BOOL CListCtrl::SetItemText(int item, int subItem, const char* text) {
  LVITEMA it{};
  it.iSubItem = subItem;
  it.pszText = const_cast<char*>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}
CString CListCtrl::GetItemText(int item, int subItem) const {
  // Texts longer than 2047 bytes come back cut. For an invalid row the handler writes nothing, so
  // the zeroed buffer gives an empty string.
  char buffer[2048] = {};
  LVITEMA it{};
  it.iSubItem = subItem;
  it.pszText = buffer;
  it.cchTextMax = sizeof buffer;
  SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return CString(buffer);
}
BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  it.lParam = static_cast<LPARAM>(data);
  // For an owner-data list the data part is ignored and the call still succeeds.
  return SetItem(&it);
}
DWORD_PTR CListCtrl::GetItemData(int item) const {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  // A failed lookup gives 0, the same as a row whose data is 0.
  return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMA it{};
  it.state = state;
  it.stateMask = mask;
  // Item -1 sets the selection bit on every row.
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}
UINT CListCtrl::GetItemState(int item, UINT mask) const {
  return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}
BOOL CListCtrl::DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
void CListCtrl::SetItemCount(int count) { SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count)); }
UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
int CListCtrl::GetNextItem(int start, int flags) const {
  return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
}
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  int i = GetNextItem(-1, LVNI_SELECTED);
  // The index is stored plus one, so a null POSITION means none. For example, first selected row 4
  // gives POSITION 5, and no selection gives -1+1, which is 0.
  return reinterpret_cast<POSITION>(static_cast<std::intptr_t>(i + 1));
}
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
  // This decodes the current index, returns it, and moves pos to the next selected row after it;
  // the end gives 0.
  int i = static_cast<int>(reinterpret_cast<std::intptr_t>(pos)) - 1;
  int next = GetNextItem(i, LVNI_SELECTED);
  pos = reinterpret_cast<POSITION>(static_cast<std::intptr_t>(next + 1));
  return i;
}
BOOL CListCtrl::EnsureVisible(int item, BOOL partialOk) {
  return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOk));
}
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR sortParam) {
  // The sort parameter goes in wParam and the comparator in lParam, the order the handler reads
  // them in.
  return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, sortParam, reinterpret_cast<LPARAM>(compare)));
}
int CListCtrl::GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
int CListCtrl::GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const {
  if (!rect) return FALSE;
  // The rectangle code is passed in rect->left; the handler returns the bounds rectangle either
  // way.
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}
int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = point;
  int r = HitTest(&info);
  if (flags) *flags = info.flags;
  return r;
}
int CListCtrl::HitTest(LVHITTESTINFO* info) const {
  return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
  // wParam 0 makes the handler replace all extended style bits with exStyle.
  return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(exStyle)));
}
DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  // The previous handle the message returns is dropped, and this always returns nullptr.
  SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  return nullptr;
}
HIMAGELIST CListCtrl::GetImageList(int which) const {
  return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which)));
}
