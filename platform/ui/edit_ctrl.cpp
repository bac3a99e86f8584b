// Edits: the desktop's text widgets. A change of the text, by the user or by
// WM_SETTEXT, is EN_CHANGE to the parent; focus is EN_SETFOCUS / EN_KILLFOCUS.
// ES_NUMBER refuses typed non-digits (pasting is not checked, as on the
// platform). Selection positions are bytes of the CP932 text, as the
// platform's multi-byte edits count them. A read-only edit is drawn on the
// dialog's face colour, as the platform draws it, so it does not look editable.
#include <wx/textctrl.h>

#include <cstring>

#include "platform/ui/controls.h"
#include "platform/ui/template_internal.h"
#include "platform/win/codepage.h"

namespace ui::detail {
namespace {

// Keeps its own limit because wx's SetMaxLength is applied only to single-line entries; WM_CHAR in
// EditProc enforces it for multi-line ones.
class EditWindow : public wxTextCtrl {
 public:
  EditWindow(wxWindow* parent, const ControlTemplate& spec, long style)
      : wxTextCtrl(parent, spec.id, ToWx(spec.text), spec.rect.GetPosition(), spec.rect.GetSize(), style) {}
  // EM_GETLIMITTEXT reports 0x7FFFFFFE while this is 0.
  int limit = 0;  // characters; 0: none
};

void ShowReadOnly(wxTextCtrl* e, bool readOnly) {
  // wxNullColour restores the widget's default background; Refresh repaints at once.
  e->SetBackgroundColour(readOnly ? DialogBackground() : wxNullColour);
  e->Refresh();
}

// Byte position of the CP932 text -> character position, and back.
long CharsFromBytes(const CString& text, long bytes) {
  long chars = 0;
  // Steps two bytes over a lead byte and one otherwise. For a lead-byte pair followed by "a", 3
  // bytes give 2 characters, and byte 1, inside the pair, gives 1.
  for (long i = 0; i < bytes && i < text.GetLength(); ++chars) i += win::IsLeadByte(text[static_cast<int>(i)]) ? 2 : 1;
  return chars;
}
long BytesFromChars(const CString& text, long chars) {
  long i = 0;
  // For the same text, 1 character gives byte 2; counts past the end stop at the text's length.
  for (long c = 0; c < chars && i < text.GetLength(); ++c) i += win::IsLeadByte(text[static_cast<int>(i)]) ? 2 : 1;
  return i;
}

}  // namespace

wxWindow* CreateEditControl(wxWindow* parent, const ControlTemplate& spec) {
  long style = wxBORDER_SUNKEN;
  if (spec.style & ES_MULTILINE) {
    style |= wxTE_MULTILINE;
    if (spec.style & WS_HSCROLL) style |= wxHSCROLL | wxTE_DONTWRAP;
  }
  if (spec.style & ES_PASSWORD) style |= wxTE_PASSWORD;
  if (spec.style & ES_READONLY) style |= wxTE_READONLY;
  // The alignment sits in the two low style bits, so comparing the masked value keeps ES_RIGHT and
  // ES_CENTER apart; left alignment adds no flag.
  if ((spec.style & 0x3) == ES_RIGHT) style |= wxTE_RIGHT;
  if ((spec.style & 0x3) == ES_CENTER) style |= wxTE_CENTRE;
  auto* e = new EditWindow(parent, spec, style);  // owned by its parent window
  if (spec.maxLength > 0) {
    e->limit = spec.maxLength;
    // A multi-line edit keeps only e->limit, checked on each typed character.
    if (!(spec.style & ES_MULTILINE)) e->SetMaxLength(static_cast<unsigned long>(spec.maxLength));
  }
  // Without WS_TABSTOP the Tab key passes over the edit.
  if (!(spec.style & WS_TABSTOP)) e->DisableFocusFromKeyboard();
  if (spec.style & ES_READONLY) ShowReadOnly(e, true);
  e->Bind(wxEVT_TEXT, [e](wxCommandEvent&) { NotifyParentCommand(WindowLink::OfExact(e), EN_CHANGE); });
  e->Bind(wxEVT_SET_FOCUS, [e](wxFocusEvent& ev) {
    // Skip keeps wx's own focus handling running.
    ev.Skip();
    NotifyParentCommand(WindowLink::OfExact(e), EN_SETFOCUS);
  });
  e->Bind(wxEVT_KILL_FOCUS, [e](wxFocusEvent& ev) {
    ev.Skip();
    NotifyParentCommand(WindowLink::OfExact(e), EN_KILLFOCUS);
  });
  BindInputEvents(e, e);
  return e;
}

bool EditProc(WindowLink* link, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The cast relies on the link's window being one made by CreateEditControl.
  auto* e = static_cast<EditWindow*>(link->win);
  switch (message) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // A null text is stored as empty.
      link->text = text ? text : "";
      // ChangeValue sends no wxEVT_TEXT, so EN_CHANGE is sent once here.
      e->ChangeValue(ToWx(link->text));
      NotifyParentCommand(link, EN_CHANGE);
      *result = TRUE;
      return true;
    }
    case WM_GETTEXT: {
      CString text = FromWx(e->GetValue());
      int size = static_cast<int>(wParam);
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer || size <= 0) {
        *result = 0;
        return true;
      }
      // Copies at most size-1 bytes and terminates: a 10-byte text into size 4 yields 3 bytes and
      // a result of 3.
      int n = text.GetLength() < size - 1 ? text.GetLength() : size - 1;
      std::memcpy(buffer, text.GetString(), static_cast<size_t>(n));
      buffer[n] = '\0';
      *result = n;
      return true;
    }
    case WM_GETTEXTLENGTH:
      *result = FromWx(e->GetValue()).GetLength();
      return true;
    case EM_LIMITTEXT:
      e->limit = static_cast<int>(wParam);
      if (!(link->style & ES_MULTILINE)) e->SetMaxLength(static_cast<unsigned long>(wParam));
      *result = 0;
      return true;
    case EM_GETLIMITTEXT:
      *result = e->limit > 0 ? e->limit : 0x7FFFFFFE;
      return true;
    case EM_SETSEL: {
      // Going through int keeps a -1 passed as WPARAM negative.
      long start = static_cast<long>(static_cast<int>(wParam));
      long end = static_cast<long>(static_cast<int>(lParam));
      CString text = FromWx(e->GetValue());
      // (0, -1) selects all and a start of -1 clears the selection.
      if (start == 0 && end == -1) {
        e->SelectAll();
      } else if (start == -1) {
        e->SelectNone();
      } else {
        long last = e->GetLastPosition();
        // Byte positions become character positions; a negative end means the end of the text.
        long from = CharsFromBytes(text, start), to = end < 0 ? last : CharsFromBytes(text, end);
        e->SetSelection(from, to);
      }
      *result = 0;
      return true;
    }
    case EM_GETSEL: {
      long from = 0, to = 0;
      e->GetSelection(&from, &to);
      CString text = FromWx(e->GetValue());
      // Character positions are reported back as byte positions.
      long a = BytesFromChars(text, from), b = BytesFromChars(text, to);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
      *result = MAKELPARAM(static_cast<unsigned>(a), static_cast<unsigned>(b));
      return true;
    }
    case EM_SCROLLCARET:
      // A single-line entry keeps its caret in view itself; moving it there would drop the selection.
      if (link->style & ES_MULTILINE) e->ShowPosition(e->GetInsertionPoint());
      *result = TRUE;
      return true;
    case EM_SETREADONLY:
      e->SetEditable(wParam == 0);
      ShowReadOnly(e, wParam != 0);
      // The ES_READONLY bit is kept in step, so later checks of link->style see the current state.
      link->style = wParam ? (link->style | ES_READONLY) : (link->style & ~ES_READONLY);
      *result = TRUE;
      return true;
    case WM_COPY:
      e->Copy();
      *result = 0;
      return true;
    case WM_CUT:
      // Cut and paste do nothing on a read-only edit; copy still works.
      if (e->IsEditable()) e->Cut();
      *result = 0;
      return true;
    case WM_PASTE:
      if (e->IsEditable()) e->Paste();
      *result = 0;
      return true;
    case WM_CHAR: {
      UINT ch = static_cast<UINT>(wParam);
      // Control characters such as backspace, tab and Enter pass; DEL, 0x7F, is treated as one of
      // them.
      bool printable = ch >= 0x20 && ch != 0x7F;
      if (printable && (link->style & ES_NUMBER) && !(ch >= '0' && ch <= '9')) {
        MessageBeep(0);
        *result = 0;
        return true;  // refused: the widget does not get it
      }
      // At the limit a typed character is refused unless a selection exists for it to replace; the
      // count is of wx characters, not bytes.
      if (printable && e->limit > 0 && static_cast<int>(e->GetValue().length()) >= e->limit) {
        long from = 0, to = 0;
        e->GetSelection(&from, &to);
        if (from == to) {
          MessageBeep(0);
          *result = 0;
          return true;
        }
      }
      // false lets the widget handle the character itself.
      return false;
    }
    default:
      return false;
  }
}

}  // namespace ui::detail

void CEdit::LimitText(int chars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars)); }
UINT CEdit::GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
void CEdit::SetSel(int start, int end, BOOL noScroll) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
  // Unless noScroll is set, the caret is then brought into view.
  if (!noScroll) SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
  DWORD a = 0, b = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  start = static_cast<int>(a);
  end = static_cast<int>(b);
}
// EditProc answers TRUE, so this returns TRUE.
BOOL CEdit::SetReadOnly(BOOL readOnly) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly ? 1 : 0)); }
void CEdit::Copy() { SendMessage(WM_COPY); }
void CEdit::Cut() { SendMessage(WM_CUT); }
void CEdit::Paste() { SendMessage(WM_PASTE); }
