/*
 * Loads every registered .xrc resource file into one index of top objects keyed by (class, numeric
 * id), and turns dialog and form objects into live controls. TheStore parses the files lazily,
 * rebuilds whenever the number of .xrc files changes, and records file-level problems;
 * FindResourceObject and ResourceObjects read from it. ReadTop reads a top object's caption, font,
 * dialog base units and client size. CreateControls then reads each child object: it converts
 * dialog units to pixels with those base units, turns style names into bits through kStyles,
 * normalises the style per class, and hands the spec to the creator for its kind before linking
 * the window. Problems are collected as text and never stop the load.
 */
#include "platform/ui/template.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/tokenzr.h>
#include <wx/xml/xml.h>

#include <map>
#include <memory>
#include <set>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/template_internal.h"

namespace ui::detail {
namespace {

// docs owns the parsed XML, so the node pointers in objects stay valid; order keeps file and
// document order for ResourceObjects; filesSeen is the .xrc file count at the last build.
struct Store {
  std::vector<std::unique_ptr<wxXmlDocument>> docs;
  std::map<std::pair<std::string, UINT>, const wxXmlNode*> objects;
  std::vector<std::pair<std::string, UINT>> order;
  std::vector<std::string> problems;
  size_t filesSeen = 0;
};

// Rebuilds when the number of registered .xrc files differs from the last build, which picks up
// files registered later. A rebuild replaces the whole store, so node pointers handed out before
// it belong to the old documents.
Store& TheStore() {
  static Store store;
  std::vector<ResourceFile> files = ResourceFilesEndingWith(".xrc");
  if (files.size() == store.filesSeen) return store;
  store = Store{};
  store.filesSeen = files.size();
  wxLogNull quiet;  // parse errors are reported as problems, not as log windows
  for (const ResourceFile& f : files) {
    wxMemoryInputStream in(f.data, f.size);
    auto doc = std::make_unique<wxXmlDocument>();
    // A file counts only if it parses as UTF-8 and its root element is <resource>; otherwise it is
    // reported and its document is dropped.
    if (!doc->Load(in, "UTF-8") || !doc->GetRoot() || doc->GetRoot()->GetName() != "resource") {
      store.problems.push_back(f.path + ": not an XRC file");
      continue;
    }
    for (const wxXmlNode* n = doc->GetRoot()->GetChildren(); n; n = n->GetNext()) {
      if (n->GetType() != wxXML_ELEMENT_NODE || n->GetName() != "object") continue;
      std::string cls = n->GetAttribute("class").ToStdString();
      wxString name = n->GetAttribute("name");
      unsigned long id = 0;
      // The name must be an unsigned number: a name such as "IDD_MAIN" is reported and its object
      // skipped.
      if (!name.ToULong(&id)) {
        store.problems.push_back(f.path + ": " + cls + " \"" + name.ToStdString(wxConvUTF8) + "\" has no numeric id");
        continue;
      }
      auto key = std::make_pair(cls, static_cast<UINT>(id));
      // The first object of a (class, id) is kept and later ones are reported. The same id under
      // two classes, such as a dialog 100 and a menu 100, is allowed.
      if (!store.objects.emplace(key, n).second) {
        store.problems.push_back(f.path + ": " + cls + " " + std::to_string(id) + " given twice");
        continue;
      }
      store.order.push_back(key);
    }
    store.docs.push_back(std::move(doc));
  }
  return store;
}

struct StyleName {
  const char* name;
  DWORD bits;
};

// The style names a template's <style> and <exstyle> may use. Some entries give literal bits, and
// DS_SHELLFONT sets the bits of DS_SETFONT and DS_FIXEDSYS together.
const StyleName kStyles[] = {
    {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED}, {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
    {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER},
    {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
    {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
    {"WS_OVERLAPPEDWINDOW", WS_OVERLAPPEDWINDOW}, {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", DS_MODALFRAME},
    {"DS_CENTER", DS_CENTER}, {"DS_FIXEDSYS", 0x0008}, {"DS_3DLOOK", 0x0004}, {"DS_SHELLFONT", DS_SETFONT | 0x0008},
    {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_ICON", SS_ICON},
    {"SS_BLACKRECT", SS_BLACKRECT}, {"SS_GRAYRECT", SS_GRAYRECT}, {"SS_WHITERECT", SS_WHITERECT},
    {"SS_BLACKFRAME", SS_BLACKFRAME}, {"SS_GRAYFRAME", SS_GRAYFRAME}, {"SS_WHITEFRAME", SS_WHITEFRAME},
    {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP}, {"SS_ETCHEDHORZ", SS_ETCHEDHORZ}, {"SS_ETCHEDVERT", SS_ETCHEDVERT},
    {"SS_ETCHEDFRAME", SS_ETCHEDFRAME}, {"SS_NOPREFIX", SS_NOPREFIX}, {"SS_NOTIFY", SS_NOTIFY},
    {"SS_CENTERIMAGE", SS_CENTERIMAGE}, {"SS_SUNKEN", SS_SUNKEN}, {"SS_REALSIZEIMAGE", 0x0800},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_MULTILINE", 0x2000},
    {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT}, {"ES_MULTILINE", ES_MULTILINE},
    {"ES_PASSWORD", ES_PASSWORD}, {"ES_AUTOVSCROLL", ES_AUTOVSCROLL}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"ES_READONLY", ES_READONLY}, {"ES_WANTRETURN", ES_WANTRETURN}, {"ES_NUMBER", ES_NUMBER},
    {"LVS_REPORT", LVS_REPORT}, {"LVS_SINGLESEL", LVS_SINGLESEL}, {"LVS_SHOWSELALWAYS", LVS_SHOWSELALWAYS},
    {"LVS_SORTASCENDING", LVS_SORTASCENDING}, {"LVS_NOCOLUMNHEADER", LVS_NOCOLUMNHEADER},
    {"LVS_NOSORTHEADER", LVS_NOSORTHEADER}, {"LVS_ALIGNLEFT", 0x0800}, {"LVS_OWNERDATA", LVS_OWNERDATA},
    {"UDS_WRAP", UDS_WRAP}, {"UDS_SETBUDDYINT", UDS_SETBUDDYINT}, {"UDS_ALIGNRIGHT", UDS_ALIGNRIGHT},
    {"UDS_ALIGNLEFT", UDS_ALIGNLEFT}, {"UDS_AUTOBUDDY", UDS_AUTOBUDDY}, {"UDS_ARROWKEYS", UDS_ARROWKEYS},
    {"UDS_NOTHOUSANDS", UDS_NOTHOUSANDS}, {"PBS_SMOOTH", PBS_SMOOTH},
    {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME}, {"WS_EX_TOPMOST", WS_EX_TOPMOST},
    {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE}, {"WS_EX_STATICEDGE", WS_EX_STATICEDGE},
};

// "x,yd" -> the two numbers in dialog units (d) or pixels.
bool ParsePair(const wxString& text, long* a, long* b, bool* dialogUnits) {
  // A trailing d marks dialog units, and the text is split at the first comma. For example, " 7,
  // 14d " gives 7 and 14 in dialog units, while "7 14" fails because nothing follows a comma.
  // *dialogUnits is set even when parsing fails.
  wxString t = text;
  t.Trim(true).Trim(false);
  *dialogUnits = t.EndsWith("d");
  if (*dialogUnits) t.RemoveLast();
  wxString first = t.BeforeFirst(','), second = t.AfterFirst(',');
  first.Trim(true).Trim(false);
  second.Trim(true).Trim(false);
  return first.ToLong(a) && second.ToLong(b);
}

// Multiplies in 64 bits and rounds halves away from zero: 7*6/4 is (42+2)/4 = 11, and -7*6/4 is
// (-42-2)/4 = -11.
int MulDiv(long v, int mul, int div) {
  long long p = static_cast<long long>(v) * mul;
  return static_cast<int>(p >= 0 ? (p + div / 2) / div : (p - div / 2) / div);
}

// Dialog units become pixels as x times base.x/4 and y times base.y/8; position and size each
// follow their own d suffix, and a missing param gives 0. With base 6x13, pos "10,20d" becomes 15
// and (260+4)/8 = 33.
wxRect ReadRect(const wxXmlNode* node, const wxSize& base, std::vector<std::string>* problems, const std::string& where) {
  long x = 0, y = 0, w = 0, h = 0;
  bool du1 = true, du2 = true;
  if (HasParam(node, "pos") && !ParsePair(Param(node, "pos"), &x, &y, &du1)) problems->push_back(where + ": bad <pos>");
  if (HasParam(node, "size") && !ParsePair(Param(node, "size"), &w, &h, &du2)) problems->push_back(where + ": bad <size>");
  wxRect r;
  r.x = du1 ? MulDiv(x, base.x, 4) : static_cast<int>(x);
  r.y = du1 ? MulDiv(y, base.y, 8) : static_cast<int>(y);
  r.width = du2 ? MulDiv(w, base.x, 4) : static_cast<int>(w);
  r.height = du2 ? MulDiv(h, base.y, 8) : static_cast<int>(h);
  return r;
}

struct ClassKind {
  const char* xrc;
  Kind kind;
};
// The XRC classes accepted as child controls and the Kind each becomes. The static classes share
// Kind::Static and are told apart by the style CreateControls forces.
const ClassKind kClasses[] = {
    {"wxStaticText", Kind::Static},   {"wxStaticBitmap", Kind::Static}, {"wxStaticLine", Kind::Static},
    {"wxStaticBox", Kind::GroupBox},  {"wxButton", Kind::Button},       {"wxCheckBox", Kind::CheckBox},
    {"wxTextCtrl", Kind::Edit},       {"wxSpinButton", Kind::UpDown},   {"wxHyperlinkCtrl", Kind::Link},
    {"wxGauge", Kind::Progress},      {"wxListCtrl", Kind::ListView},
};

}  // namespace

const wxXmlNode* FindResourceObject(const char* cls, UINT id) {
  Store& s = TheStore();
  auto it = s.objects.find(std::make_pair(std::string(cls), id));
  return it == s.objects.end() ? nullptr : it->second;
}

std::vector<std::pair<std::string, UINT>> ResourceObjects(std::vector<std::string>* problems) {
  Store& s = TheStore();
  if (problems) problems->insert(problems->end(), s.problems.begin(), s.problems.end());
  return s.order;
}

// Returns the content of the first child element with that name; use HasParam to tell an empty
// param from a missing one.
wxString Param(const wxXmlNode* node, const char* name) {
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext())
    if (c->GetType() == wxXML_ELEMENT_NODE && c->GetName() == name) return c->GetNodeContent();
  return wxString();
}

bool HasParam(const wxXmlNode* node, const char* name) {
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext())
    if (c->GetType() == wxXML_ELEMENT_NODE && c->GetName() == name) return true;
  return false;
}

wxString Unescape(const wxString& s) {
  wxString out;
  for (size_t i = 0; i < s.length(); ++i) {
    if (s[i] == '\\' && i + 1 < s.length()) {
      wxUniChar n = s[i + 1];
      if (n == 'n') { out += '\n'; ++i; continue; }
      if (n == 't') { out += '\t'; ++i; continue; }
      if (n == 'r') { out += '\r'; ++i; continue; }
      if (n == '\\') { out += '\\'; ++i; continue; }
    }
    out += s[i];
  }
  return out;
}

DWORD ParseStyle(const wxString& text, std::vector<std::string>* problems, const std::string& where) {
  // The name map is built once, on the first call.
  static const std::map<std::string, DWORD> names = [] {
    std::map<std::string, DWORD> m;
    for (const StyleName& s : kStyles) m[s.name] = s.bits;
    return m;
  }();
  DWORD bits = 0;
  wxStringTokenizer tok(text, "|");
  // Tokens are split at |, trimmed, and empty ones skipped, so "WS_TABSTOP | | ES_NUMBER" gives
  // both bits. An unknown name is reported only when a list is given, and its bits are left out
  // either way.
  while (tok.HasMoreTokens()) {
    wxString t = tok.GetNextToken();
    t.Trim(true).Trim(false);
    if (t.empty()) continue;
    auto it = names.find(t.ToStdString());
    if (it == names.end()) {
      if (problems) problems->push_back(where + ": unknown style " + t.ToStdString(wxConvUTF8));
      continue;
    }
    bits |= it->second;
  }
  return bits;
}

TemplateTop ReadTop(const wxXmlNode* node, std::vector<std::string>* problems) {
  TemplateTop top;
  std::string where = node->GetAttribute("class").ToStdString() + " " + node->GetAttribute("name").ToStdString();
  top.title = FromWx(Unescape(Param(node, "title")));
  CString face = "MS Shell Dlg";
  long points = 8;
  int weight = FW_NORMAL;
  // Each <font> child applies in turn, so the last one wins per field; once bold is set, a later
  // font cannot turn it back.
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
    if (c->GetType() != wxXML_ELEMENT_NODE || c->GetName() != "font") continue;
    if (HasParam(c, "face")) face = FromWx(Param(c, "face"));
    if (HasParam(c, "size") && !Param(c, "size").ToLong(&points)) problems->push_back(where + ": bad font size");
    if (Param(c, "weight") == "bold") weight = FW_BOLD;
  }
  top.font = MakeDialogFont(face, static_cast<int>(points), weight);
  // The base units come from the font, so the font must be read before the rect, whose dialog
  // units depend on them; only the size of the rect is kept.
  top.baseUnits = DialogBaseUnits(top.font);
  wxRect r = ReadRect(node, top.baseUnits, problems, where);
  top.clientSize = r.GetSize();
  top.style = ParseStyle(Param(node, "style"), problems, where);
  top.exStyle = ParseStyle(Param(node, "exstyle"), problems, where);
  return top;
}

// Returns the id of the last default button that has an id. The ids set catches duplicate ids
// within this one template; controls with id -1 are not checked.
UINT CreateControls(const wxXmlNode* node, wxWindow* parent, const TemplateTop& top, std::vector<std::string>* problems) {
  UINT defId = 0;
  std::set<int> ids;
  std::string owner = node->GetAttribute("class").ToStdString() + " " + node->GetAttribute("name").ToStdString();
  HFONT font = FontHandle(top.font);
  for (const wxXmlNode* c = node->GetChildren(); c; c = c->GetNext()) {
    if (c->GetType() != wxXML_ELEMENT_NODE || c->GetName() != "object") continue;
    wxString cls = c->GetAttribute("class");
    wxString name = c->GetAttribute("name");
    std::string where = owner + ", " + cls.ToStdString() + " " + name.ToStdString();
    ControlTemplate spec;
    bool known = false;
    for (const ClassKind& k : kClasses) {
      if (cls == k.xrc) {
        spec.kind = k.kind;
        known = true;
      }
    }
    if (!known) {
      problems->push_back(where + ": unknown control class");
      continue;
    }
    long id = -1;
    // An empty name keeps -1, the id of a control with no id.
    if (!name.empty() && !name.ToLong(&id)) problems->push_back(where + ": the id is not a number");
    spec.id = static_cast<int>(id);
    if (spec.id != -1 && !ids.insert(spec.id).second) problems->push_back(where + ": id given twice");
    spec.rect = ReadRect(c, top.baseUnits, problems, where);
    // Allows up to two pixels past the client area for rounding of dialog units. With a client
    // width of 200, a control at x 150 of width 52 (right edge 201) passes, while width 53 is
    // reported.
    if (spec.rect.x < 0 || spec.rect.y < 0 || spec.rect.GetRight() >= top.clientSize.x + 2 ||
        spec.rect.GetBottom() >= top.clientSize.y + 2)
      problems->push_back(where + ": lies outside its template");
    // Every control gets WS_CHILD and WS_VISIBLE; <hidden>1 takes visibility away and <enabled>0
    // adds WS_DISABLED.
    spec.style = ParseStyle(Param(c, "style"), problems, where) | WS_CHILD | WS_VISIBLE;
    spec.exStyle = ParseStyle(Param(c, "exstyle"), problems, where);
    if (Param(c, "hidden") == "1") spec.style &= ~WS_VISIBLE;
    if (Param(c, "enabled") == "0") spec.style |= WS_DISABLED;
    spec.checked = Param(c, "checked") == "1";
    spec.isDefault = Param(c, "default") == "1" || (spec.kind == Kind::Button && (spec.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    long n = 0;
    // Read only when numeric; <range> sets only the high end, and the low end stays 0.
    if (Param(c, "maxlength").ToLong(&n)) spec.maxLength = static_cast<int>(n);
    if (Param(c, "range").ToLong(&n)) spec.rangeHigh = static_cast<int>(n);
    spec.text = FromWx(Unescape(HasParam(c, "label") ? Param(c, "label") : Param(c, "value")));
    spec.icon = FromWx(Param(c, "bitmap"));
    // The type bits are forced per class: wxStaticBitmap becomes SS_ICON, wxStaticLine becomes
    // horizontal unless SS_ETCHEDVERT, a group box becomes BS_GROUPBOX, a check box becomes
    // BS_AUTOCHECKBOX unless it is BS_CHECKBOX, and a default button becomes BS_DEFPUSHBUTTON.
    if (cls == "wxStaticBitmap") spec.style = (spec.style & ~SS_TYPEMASK) | SS_ICON;
    if (cls == "wxStaticLine" && (spec.style & SS_TYPEMASK) != SS_ETCHEDVERT)
      spec.style = (spec.style & ~SS_TYPEMASK) | SS_ETCHEDHORZ;
    if (spec.kind == Kind::GroupBox) spec.style = (spec.style & ~BS_TYPEMASK) | BS_GROUPBOX;
    if (spec.kind == Kind::CheckBox && (spec.style & BS_TYPEMASK) != BS_CHECKBOX)
      spec.style = (spec.style & ~BS_TYPEMASK) | BS_AUTOCHECKBOX;
    if (spec.kind == Kind::Button && spec.isDefault) spec.style = (spec.style & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON;
    // IDI_ names are not looked up; any other name must load as a numeric icon resource or it is
    // reported.
    if (spec.kind == Kind::Static && (spec.style & SS_TYPEMASK) == SS_ICON && !spec.icon.IsEmpty()) {
      CString icon = spec.icon;
      bool ok = icon.Left(4) == "IDI_" || LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(static_cast<UINT>(std::atoi(icon)))) != nullptr;
      if (!ok) problems->push_back(where + ": icon " + std::string(icon.GetString()) + " is missing");
    }

    // The toolkit's ids stop below 0x7FFF; the link keeps the template's.
    ControlTemplate made = spec;
    // The creator gets wxID_ANY for -1 and for ids of 0x7FFF and up; for an id of 40000 the window
    // is made with wxID_ANY while link->id keeps 40000.
    if (made.id < 0 || made.id >= 0x7FFF) made.id = wxID_ANY;
    wxWindow* w = nullptr;
    switch (spec.kind) {
      case Kind::Static:
      case Kind::GroupBox: w = CreateStaticControl(parent, made); break;
      case Kind::Button:
      case Kind::CheckBox: w = CreateButtonControl(parent, made); break;
      case Kind::Edit: w = CreateEditControl(parent, made); break;
      case Kind::UpDown: w = CreateUpDownControl(parent, made); break;
      case Kind::Link: w = CreateLinkControl(parent, made); break;
      case Kind::Progress: w = CreateProgressControl(parent, made); break;
      case Kind::ListView: w = CreateListControl(parent, made); break;
      default: break;
    }
    // A kind with no creator makes no window, and no link is made for it.
    if (!w) continue;
    WindowLink* link = WindowLink::Create(w, spec.kind, spec.style, spec.exStyle, nullptr);
    link->text = spec.text;
    link->id = spec.id;
    link->defaultButton = spec.isDefault;
    if (spec.isDefault && spec.id != -1) defId = static_cast<UINT>(spec.id);
    // The font is sent through the link, so the kind's own procedure handles it as it would a
    // later WM_SETFONT.
    CallWindow(link, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    // Visibility and the disabled state are applied only after the link and font are in place.
    if (!(spec.style & WS_VISIBLE)) w->Hide();
    if (spec.style & WS_DISABLED) w->Disable();
  }
  // Runs after the loop so that every sibling an up-down control may pair with already exists.
  AttachUpDownBuddies(parent);
  return defId;
}

}  // namespace ui::detail

namespace ui {

// Ids of the wxDialog objects, in file and document order.
std::vector<UINT> DialogTemplateIds() {
  std::vector<UINT> ids;
  for (auto& [cls, id] : detail::ResourceObjects(nullptr))
    if (cls == "wxDialog") ids.push_back(id);
  return ids;
}

// Ids of the wxPanel objects, in file and document order.
std::vector<UINT> FormTemplateIds() {
  std::vector<UINT> ids;
  for (auto& [cls, id] : detail::ResourceObjects(nullptr))
    if (cls == "wxPanel") ids.push_back(id);
  return ids;
}

std::string WindowKind(const CWnd* wnd) {
  // Both a null window and a window with no link give an empty string.
  if (!wnd || !wnd->GetLink()) return std::string();
  return detail::KindName(wnd->GetLink()->kind);
}

}  // namespace ui
