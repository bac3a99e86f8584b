/*
 * Builds dialog windows from resource templates, runs them modally or modelessly, and implements
 * the dialog's keyboard rules and data exchange. CreateWindowFromTemplate reads the template,
 * makes a DialogWindow with its controls and binds events. RunInitDialog then sends WM_INITDIALOG,
 * whose default handling calls OnInitDialog and so UpdateData(FALSE). DoModal disables the owner,
 * consults the modal hook, and enters ShowModal after setting t_startingModal, so NoteLoopEntered
 * can record the loop that EndDialog later ends. The DDX functions move values between members and
 * controls, abandoning the exchange through Fail, and VerifyBindings replays DoDataExchange on a
 * hidden window to collect mismatches.
 */
#include "platform/ui/dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/modal.h"
#include "platform/ui/template_internal.h"

using ui::detail::CallWindow;
using ui::detail::Kind;
using ui::detail::WindowLink;

const CRuntimeClass CDialog::classCDialog = {"CDialog", nullptr, &CWnd::classCWnd};

namespace ui::detail {
namespace {

class DialogWindow : public wxDialog {
 public:
  bool CreateFrom(wxWindow* owner, const TemplateTop& top) {
    long style = 0;
    // WS_CAPTION is two style bits, so only both together ask for a caption; a window with neither
    // bit gets a simple border.
    if ((top.style & WS_CAPTION) == WS_CAPTION) style |= wxCAPTION;
    if (top.style & WS_SYSMENU) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (top.style & WS_THICKFRAME) style |= wxRESIZE_BORDER;
    if (top.style & WS_MINIMIZEBOX) style |= wxMINIMIZE_BOX;
    if (top.style & WS_MAXIMIZEBOX) style |= wxMAXIMIZE_BOX;
    if (!(top.style & WS_CAPTION)) style |= wxBORDER_SIMPLE;
    if (!Create(owner, wxID_ANY, ToWx(top.title), wxDefaultPosition, wxDefaultSize, style)) return false;
    // The toolkit does not turn Esc into a close; PreTranslateMessage decides what Esc does.
    SetEscapeId(wxID_NONE);
    SetFont(top.font);
    SetBackgroundColour(DialogBackground());
    // The template gives the client size, not the outer size, so controls placed in template
    // coordinates fit.
    SetClientSize(top.clientSize);
    return true;
  }
  // Controls stand where the template puts them: the toolkit would stretch a
  // dialog's only control over its whole client area.
  bool Layout() override { return GetSizer() ? wxDialog::Layout() : false; }
};

void BindDialogEvents(wxDialog* dlg) {
  RouteCloseToWindow(dlg);
  dlg->Bind(wxEVT_SIZE, [dlg](wxSizeEvent& e) {
    e.Skip();
    if (WindowLink* l = WindowLink::OfExact(dlg)) {
      wxSize s = dlg->GetClientSize();
      // The client size is packed with width in the low word and height in the high word, as
      // WM_SIZE expects.
      CallWindow(l, WM_SIZE, dlg->IsMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(static_cast<unsigned>(s.x), static_cast<unsigned>(s.y)));
    }
  });
  BindTopLevelKeys(dlg);
  BindInputEvents(dlg, dlg);
}

// The kinds a member of a control class may be bound to.
bool KindFits(const CWnd& control, Kind kind) {
  // Walks from the most derived class upward, and the first known control class decides: a CButton
  // subclass accepts only button kinds, while reaching plain CWnd accepts any kind.
  for (const CRuntimeClass* c = control.GetRuntimeClass(); c; c = c->m_pBaseClass) {
    if (c == RUNTIME_CLASS(CButton)) return kind == Kind::Button || kind == Kind::CheckBox || kind == Kind::GroupBox;
    if (c == RUNTIME_CLASS(CEdit)) return kind == Kind::Edit;
    if (c == RUNTIME_CLASS(CStatic)) return kind == Kind::Static;
    if (c == RUNTIME_CLASS(CListCtrl)) return kind == Kind::ListView;
    if (c == RUNTIME_CLASS(CSpinButtonCtrl)) return kind == Kind::UpDown;
    if (c == RUNTIME_CLASS(CLinkCtrl)) return kind == Kind::Link;
    if (c == RUNTIME_CLASS(CProgressCtrl)) return kind == Kind::Progress;
    if (c == RUNTIME_CLASS(CWnd)) return true;
  }
  // A chain that names none of these classes also accepts any kind.
  return true;
}

const char* ClassName(const CWnd& control) { return control.GetRuntimeClass()->m_lpszClassName; }

// Strict decimal: blanks, a sign, digits, blanks; within the type's range.
bool ParseNumber(const CString& text, long long lo, long long hi, long long* out) {
  // For example, " -12 " skips the blank, reads the sign and digits, skips the trailing blank and
  // gives -12, while "1 2" and "" fail.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Parsing fails once the value passes a fixed bound, so v * 10 never overflows; the narrower
    // lo..hi check follows.
    if (v > 0x7FFFFFFFFFFFll / 10) return false;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return false;
  // The sign is applied after the digits, so the range check sees the signed result.
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace
}  // namespace ui::detail

namespace {
// The dialog whose DoModal is starting its loop: the next loop entered is its.
thread_local CDialog* t_startingModal = nullptr;
}  // namespace

// Reaches CDialog's loop pointer, base units and hidden creation for the code in this file that is
// not a member.
struct DialogAccess {
  static void SetLoop(CDialog& d, wxEventLoopBase* loop) { d.m_pModalLoop = loop; }
  static void SetBase(CDialog& d, const wxSize& base) {
    d.m_baseX = base.x;
    d.m_baseY = base.y;
  }
  static BOOL MakeHidden(CDialog& d) { return d.CreateWindowFromTemplate(nullptr, false); }
};

// Only the first loop entered after DoModal sets t_startingModal is claimed; clearing it keeps a
// loop nested later from being taken as the dialog's own.
void ui::detail::NoteLoopEntered(wxEventLoopBase* loop) {
  CDialog* starting = t_startingModal;
  if (!starting) return;
  t_startingModal = nullptr;
  DialogAccess::SetLoop(*starting, loop);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nTemplateId(templateId), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

BOOL CDialog::CreateWindowFromTemplate(CWnd* owner, bool modal) {
  using namespace ui::detail;
  // A dialog that already has a window is not created twice.
  if (m_link) return FALSE;
  const wxXmlNode* node = FindResourceObject("wxDialog", m_nTemplateId);
  if (!node) return FALSE;
  std::vector<std::string> problems;
  TemplateTop top = ReadTop(node, &problems);
  // The base units are kept for MapDialogRect.
  DialogAccess::SetBase(*this, top.baseUnits);
  wxWindow* ownerWin = owner ? owner->GetWxWindow() : nullptr;
  // The owner is the top-level window of the given owner, not a child control.
  if (ownerWin) ownerWin = wxGetTopLevelParent(ownerWin);
  auto* dlg = new DialogWindow();  // owned by the toolkit until destroyed
  if (!dlg->CreateFrom(ownerWin, top)) {
    // The window is not yet linked to anything, so a failed one is deleted here.
    delete dlg;
    return FALSE;
  }
  // The end state is reset before linking, so a dialog reused after EndDialog starts fresh.
  m_bModal = modal;
  m_bEnded = FALSE;
  m_nEndCode = 0;
  WindowLink* link = WindowLink::Create(dlg, Kind::Dialog, top.style, top.exStyle, this, "#32770", top.title);
  link->text = top.title;
  link->font = FontHandle(top.font);
  // CreateControls returns the default button's id, which DM_GETDEFID reports.
  m_nDefId = CreateControls(node, dlg, top, &problems);
  // Template problems are reported but do not stop creation.
  for (const std::string& p : problems) std::fprintf(stderr, "template: %s\n", p.c_str());
  BindDialogEvents(dlg);
  if (top.style & WS_DISABLED) dlg->Disable();
  return TRUE;
}

BOOL CDialog::RunInitDialog() {
  // A nonzero WM_INITDIALOG result asks for the first shown, enabled, focusable child, in child
  // order, to get the focus.
  BOOL focusDefault = static_cast<BOOL>(SendMessage(WM_INITDIALOG));
  // OnInitDialog may destroy the window, so the link is checked before any further use.
  if (!m_link) return FALSE;
  if (focusDefault) {
    for (wxWindow* c : m_link->win->GetChildren()) {
      if (c->IsShown() && c->IsEnabled() && c->CanAcceptFocusFromKeyboard()) {
        c->SetFocus();
        break;
      }
    }
  }
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (!ui::detail::IsUiThread()) return -1;
  CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  if (!CreateWindowFromTemplate(owner, true)) return -1;
  auto* dlg = static_cast<wxDialog*>(m_link->win);
  // The owner is disabled while the dialog runs, as the framework does (also
  // while the modal hook looks at it), and enabled again before it goes.
  HWND ownerHwnd = nullptr;
  if (owner && owner->m_hWnd) {
    CWnd* top = owner->GetTopLevelParent();
    // Only an owner that was enabled is disabled and later re-enabled, so an owner disabled by
    // other code stays disabled.
    if (top && top->IsWindowEnabled()) {
      ownerHwnd = top->m_hWnd;
      top->EnableWindow(FALSE);
    }
  }
  // OnInitDialog may already have ended or destroyed the dialog; in that case it is never shown.
  if (RunInitDialog() && m_link && !m_bEnded) {
    CenterWindow();
    m_link->ShowTopLevel(true);
    // The hook sees the dialog shown, before its loop runs anything posted.
    ui::ModalEvent e;
    e.kind = ui::ModalEvent::Kind::Dialog;
    e.owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    e.dialog = this;
    e.templateId = m_nTemplateId;
    int answer = ui::detail::CallModalHook(e);
    // A hook answer of kModalShow or 0 shows the dialog; any other answer ends it with that value
    // as the result before its loop starts.
    if (answer != ui::kModalShow && answer != 0 && m_link && !m_bEnded) EndDialog(answer);
    // Checked again because the hook may have ended, destroyed or replaced the window.
    if (m_link && m_link->win == dlg && !m_bEnded) {
      // Set just before ShowModal so NoteLoopEntered can bind the loop it enters to this dialog;
      // cleared afterwards in case no loop claimed it.
      t_startingModal = this;
      dlg->ShowModal();
      t_startingModal = nullptr;
      m_pModalLoop = nullptr;
    }
  }
  // The owner is re-enabled by handle and only if it still exists, since it may have been
  // destroyed while the dialog ran.
  if (ownerHwnd && ::IsWindow(ownerHwnd)) ::EnableWindow(ownerHwnd, TRUE);
  // The result is read before the window goes: it is the EndDialog code, or 0 if the dialog never
  // ended.
  int code = m_nEndCode;
  if (m_link) DestroyWindow();
  return code;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (!ui::detail::IsUiThread()) return FALSE;
  m_nTemplateId = templateId;
  m_pParentWnd = parent;
  if (!CreateWindowFromTemplate(parent, false)) return FALSE;
  // The style is read before WM_INITDIALOG, because its handler may destroy the window.
  DWORD style = m_link->style;
  if (!RunInitDialog()) return FALSE;
  if (m_link && (style & WS_VISIBLE)) {
    CenterWindow();
    // m_bCreateHidden keeps a WS_VISIBLE dialog hidden, though it is still centred.
    if (!m_bCreateHidden) m_link->ShowTopLevel(true);
  }
  // Returns FALSE when OnInitDialog destroyed the window.
  return m_link != nullptr;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // When UpdateData(TRUE) fails, the dialog stays open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  // The code and flag are set even without a window, so DoModal sees the end when EndDialog is
  // called from OnInitDialog or the hook.
  m_nEndCode = result;
  m_bEnded = TRUE;
  if (!m_link) return;
  auto* dlg = static_cast<wxDialog*>(m_link->win);
  if (m_bModal) {
    // Before its loop runs (from OnInitDialog or the hook) the window is simply
    // not used any more: DoModal destroys it.
    if (!dlg->IsModal()) return;
    // From a loop nested in its own (a message box, another dialog) the
    // toolkit would only hide it: its loop is told to end once control is
    // back in it.
    wxEventLoopBase* own = m_pModalLoop;
    // own is null when no loop was recorded; then only EndModal is used.
    if (own && own != wxEventLoopBase::GetActive()) own->ScheduleExit(result);
    dlg->EndModal(result);
  } else {
    // A modeless dialog is only hidden, not destroyed.
    m_link->ShowTopLevel(false);
  }
}

DWORD CDialog::GetDefID() const { return static_cast<DWORD>(SendMessage(DM_GETDEFID)); }
void CDialog::SetDefID(UINT id) { SendMessage(DM_SETDEFID, id); }

void CDialog::NextDlgCtrl() const {
  // Navigation runs on the window's thread and rechecks the link there, since the window may be
  // gone by then.
  ui::RunOnWindowThread(m_hWnd, [this] {
    if (m_link) m_link->win->Navigate(wxNavigationKeyEvent::IsForward);
  });
}

void CDialog::PrevDlgCtrl() const {
  ui::RunOnWindowThread(m_hWnd, [this] {
    if (m_link) m_link->win->Navigate(wxNavigationKeyEvent::IsBackward);
  });
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) control->SetFocus();
}

void CDialog::MapDialogRect(LPRECT rect) const {
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height,
  // rounded half away from zero: with base 6, x = 10 gives (60 + 2) / 4 = 15, and x = -10 gives
  // (-60 - 2) / 4 = -15.
  auto map = [](LONG v, int base, int div) {
    // The product is taken in 64 bits, so large coordinates do not overflow before the division.
    long long p = static_cast<long long>(v) * base;
    return static_cast<LONG>(p >= 0 ? (p + div / 2) / div : (p - div / 2) / div);
  };
  rect->left = map(rect->left, m_baseX, 4);
  rect->right = map(rect->right, m_baseX, 4);
  rect->top = map(rect->top, m_baseY, 8);
  rect->bottom = map(rect->bottom, m_baseY, 8);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN) return FALSE;
  // Plain means neither Ctrl nor Alt is down (the high bit of the key state); Shift does not
  // count.
  bool plain = !(GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_MENU) & 0x8000);
  UINT vk = static_cast<UINT>(msg->wParam);
  if (vk == VK_ESCAPE && plain) {
    CWnd* cancel = GetDlgItem(IDCANCEL);
    // A Cancel button that is present but disabled blocks Esc with a beep; a missing one still
    // lets IDCANCEL be sent.
    if (cancel && !cancel->IsWindowEnabled()) {
      MessageBeep(0);
      return TRUE;
    }
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel ? cancel->m_hWnd : nullptr));
    return TRUE;
  }
  if (vk == VK_RETURN && plain) {
    CWnd* focus = CWnd::FromHandle(msg->hwnd);
    WindowLink* fl = focus ? focus->GetLink() : nullptr;
    // A multiline edit with ES_WANTRETURN keeps Enter for itself as a line break.
    if (fl && fl->kind == Kind::Edit && (fl->style & ES_MULTILINE) && (fl->style & ES_WANTRETURN)) return FALSE;
    // A focused link follows itself on Enter.
    if (fl && fl->kind == Kind::Link) return FALSE;
    // A focused button of this dialog clicks itself rather than the default button.
    if (fl && fl->kind == Kind::Button && focus != this && focus->GetParent() == this) {
      focus->SendMessage(BM_CLICK);
      return TRUE;
    }
    DWORD def = GetDefID();
    // The default id is used only when the high word carries the marker DefWindowProc sets;
    // otherwise IDOK is used.
    int id = HIWORD(def) == 0x534B ? LOWORD(def) : IDOK;
    CWnd* button = GetDlgItem(id);
    // A disabled or hidden default button swallows Enter with a beep; a missing one still sends
    // the command, with no control handle.
    if (button && (!button->IsWindowEnabled() || !button->IsWindowVisible())) {
      MessageBeep(0);
      return TRUE;
    }
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
    return TRUE;
  }
  if (vk == VK_F1 && plain) {
    CWnd* focus = CWnd::FromHandle(msg->hwnd);
    // The help request names the focused control's id, or 0 when the dialog itself has the focus,
    // and goes to the focused window.
    HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, focus && focus != this ? focus->GetDlgCtrlID() : 0,
                  focus ? focus->m_hWnd : m_hWnd, 0, POINT{0, 0}};
    (focus ? focus : this)->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return TRUE;
  }
  return FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_CLOSE: {
      // As Esc: IDCANCEL, unless the cancel button is there and disabled.
      CWnd* cancel = GetDlgItem(IDCANCEL);
      if (cancel && !cancel->IsWindowEnabled()) {
        MessageBeep(0);
        return 0;
      }
      // The command is posted, so it is handled after WM_CLOSE returns.
      PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel ? cancel->m_hWnd : nullptr));
      return 0;
    }
    case DM_GETDEFID:
      // Returns 0 when there is no default button; otherwise the id in the low word and the marker
      // PreTranslateMessage checks in the high word.
      return m_nDefId ? static_cast<LRESULT>(MAKELPARAM(m_nDefId, 0x534B)) : 0;
    case DM_SETDEFID: {
      UINT id = static_cast<UINT>(wParam);
      // The old default button loses its flag first, so the old and new buttons are not both
      // marked.
      if (CWnd* old = GetDlgItem(static_cast<int>(m_nDefId))) {
        if (WindowLink* l = old->GetLink()) l->defaultButton = false;
      }
      m_nDefId = id;
      if (CWnd* now = GetDlgItem(static_cast<int>(id))) {
        // Only a button becomes the toolkit's default; the id is stored and TRUE returned in any
        // case.
        if (WindowLink* l = now->GetLink(); l && l->kind == Kind::Button) {
          l->defaultButton = true;
          if (auto* b = dynamic_cast<wxButton*>(l->win)) b->SetDefault();
        }
      }
      return TRUE;
    }
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

const ui::MessageMap* CDialog::GetThisMessageMap() {
  using ThisClass = CDialog;
  // IDOK and IDCANCEL commands reach OnOK and OnCancel; anything else falls through to CWnd's map,
  // and the End entry closes the table.
  static const ui::MapEntry entries[] = {
      ON_COMMAND(IDOK, &CDialog::OnOK)
      ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
      {ui::MapKind::End, 0, 0, 0, nullptr, nullptr}};
  static const ui::MessageMap map = {&CWnd::GetThisMessageMap, entries};
  return &map;
}

// --- Data exchange. -------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  // In verify-only mode a missing control is recorded and null returned; otherwise it is printed
  // and Fail throws, so item is never null past this block.
  CWnd* item = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
  if (!item) {
    std::string what = "control " + std::to_string(id) + " is missing";
    if (m_bVerifyOnly) {
      m_problems.push_back(what);
      return nullptr;
    }
    std::fprintf(stderr, "data exchange: %s\n", what.c_str());
    Fail();
  }
  m_hWndLastControl = item->m_hWnd;
  return item->m_hWnd;
}

// The thrown value is this exchange, which VerifyBindings catches as const CDataExchange*.
void CDataExchange::Fail() { throw static_cast<const CDataExchange*>(this); }

namespace {

WindowLink* LinkOf(HWND h) { return WindowLink::Of(h); }

void Expect(CDataExchange* dx, int id, bool ok, const char* need) {
  if (!ok) dx->m_problems.push_back("control " + std::to_string(id) + " is not " + need);
}

void NumberFailed(CDataExchange* dx, HWND ctl, const char* message) {
  // The user is told first, then the offending control is focused with all its text selected
  // before the exchange is abandoned.
  AfxMessageBox(message, MB_ICONEXCLAMATION);
  if (CWnd* w = CWnd::FromHandle(ctl)) {
    w->SetFocus();
    w->SendMessage(EM_SETSEL, 0, -1);
  }
  dx->Fail();
}

template <class T>
void NumberText(CDataExchange* dx, int id, T& value, long long lo, long long hi, const char* format, const char* message) {
  HWND ctl = dx->PrepareEditCtrl(id);
  // Verification only checks the control's kind; no value moves.
  if (dx->m_bVerifyOnly) {
    if (WindowLink* l = LinkOf(ctl)) Expect(dx, id, l->kind == Kind::Edit || l->kind == Kind::Static, "an edit or static");
    return;
  }
  CWnd* w = CWnd::FromHandle(ctl);
  if (dx->m_bSaveAndValidate) {
    CString text;
    w->GetWindowText(text);
    long long v = 0;
    // On bad text Fail throws, so value keeps its old contents.
    if (!ui::detail::ParseNumber(text, lo, hi, &v)) NumberFailed(dx, ctl, message);
    value = static_cast<T>(v);
  } else {
    CString text;
    // The format must match T: the callers pass %d, %u or %ld.
    text.Format(format, value);
    w->SetWindowText(text);
  }
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  HWND ctl = dx->PrepareCtrl(id);
  WindowLink* l = LinkOf(ctl);
  if (dx->m_bVerifyOnly) {
    // A mismatch becomes a message naming the control's kind and the bound class.
    if (l && !ui::detail::KindFits(control, l->kind))
      dx->m_problems.push_back("control " + std::to_string(id) + " is a " + ui::detail::KindName(l->kind) + ", bound to a " +
                               ui::detail::ClassName(control));
    return;
  }
  // A member already bound to this control is left as it is.
  if (control.m_hWnd == ctl) return;
  // Outside verification, an unlinked control, a kind that does not fit, or a failed subclass
  // abandons the exchange.
  if (!l || !ui::detail::KindFits(control, l->kind) || !control.SubclassWindow(ctl)) {
    std::fprintf(stderr, "data exchange: control %d cannot be bound to a %s\n", id, ui::detail::ClassName(control));
    dx->Fail();
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND ctl = dx->PrepareEditCtrl(id);
  if (dx->m_bVerifyOnly) {
    if (WindowLink* l = LinkOf(ctl))
      Expect(dx, id, l->kind != Kind::ListView && l->kind != Kind::UpDown && l->kind != Kind::Progress, "a text control");
    return;
  }
  CWnd* w = CWnd::FromHandle(ctl);
  if (dx->m_bSaveAndValidate) w->GetWindowText(value);
  else w->SetWindowText(value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  // Each overload passes its type's range and the message shown when the text fails to parse or
  // falls outside that range.
  NumberText(dx, id, value, -2147483648ll, 2147483647ll, "%d", "整数を入力してください。");
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  // A minus sign parses but fails the lower bound of 0, except for -0, which gives 0.
  NumberText(dx, id, value, 0, 4294967295ll, "%u", "正の整数を入力してください。");
}

void DDX_Text(CDataExchange* dx, int id, long& value) {
  NumberText(dx, id, value, -2147483648ll, 2147483647ll, "%ld", "整数を入力してください。");
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND ctl = dx->PrepareCtrl(id);
  if (dx->m_bVerifyOnly) {
    if (WindowLink* l = LinkOf(ctl)) Expect(dx, id, l->kind == Kind::CheckBox, "a check box");
    return;
  }
  CWnd* w = CWnd::FromHandle(ctl);
  // Saving stores BM_GETCHECK's state as it is; loading checks the box only for BST_CHECKED, so
  // any other value clears it.
  if (dx->m_bSaveAndValidate) value = static_cast<int>(w->SendMessage(BM_GETCHECK));
  else w->SendMessage(BM_SETCHECK, value == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED);
}

std::vector<std::string> ui::VerifyBindings(CDialog& dialog) {
  std::vector<std::string> problems;
  // A dialog that already has a window is refused, because verification builds and then destroys
  // its own hidden one.
  if (dialog.m_hWnd) {
    problems.push_back("the dialog already has a window");
    return problems;
  }
  // The window is created hidden and not modal, and no WM_INITDIALOG is sent, so only
  // DoDataExchange runs against the controls.
  if (!DialogAccess::MakeHidden(dialog)) {
    problems.push_back("template " + std::to_string(dialog.GetTemplateId()) + " is missing");
    return problems;
  }
  // FALSE is the loading direction; with m_bVerifyOnly set, the DDX functions only check kinds and
  // record problems.
  CDataExchange dx(&dialog, FALSE);
  dx.m_bVerifyOnly = true;
  try {
    // A Fail throw ends the walk early, but the problems gathered up to then are still returned.
    dialog.DoDataExchange(&dx);
  } catch (const CDataExchange*) {
  }
  problems = dx.m_problems;
  // The hidden window is destroyed quietly once the problems are copied.
  if (wxWindow* w = dialog.GetWxWindow()) ui::detail::DestroyQuietly(w);
  return problems;
}
