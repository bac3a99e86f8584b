// Loading dialog and form templates from the XRC resources: the objects, their
// fonts and dialog units, and the controls made from them.
#pragma once

#include <wx/xml/xml.h>

#include <string>
#include <vector>

#include "platform/ui/template.h"
#include "platform/ui/ui_internal.h"

namespace ui::detail {

// One control of a template, with its geometry already in pixels.
struct ControlTemplate {
  Kind kind = Kind::Static;
  int id = -1;
  wxRect rect;
  DWORD style = 0;
  DWORD exStyle = 0;
  CString text;        // label or value (CP932)
  bool checked = false;
  bool isDefault = false;
  int maxLength = 0;
  int rangeLow = 0, rangeHigh = 100;
  CString icon;        // an icon resource id or IDI_ name of an icon static
};

// A template's top object: caption, font, client size in pixels and style.
struct TemplateTop {
  CString title;
  wxFont font;
  wxSize baseUnits;
  wxSize clientSize;
  DWORD style = 0;
  DWORD exStyle = 0;
};

// The XRC object of that class ("wxDialog", "wxPanel", "wxMenuBar", "wxMenu",
// "wxToolBar", "kdwAcceleratorTable") and numeric name; null when absent.
const wxXmlNode* FindResourceObject(const char* xrcClass, UINT id);
// Every (class, id) of the top objects of the XRC resources, and what is wrong
// with the files themselves (a file that does not parse, an id given twice).
std::vector<std::pair<std::string, UINT>> ResourceObjects(std::vector<std::string>* problems);

// Reads the top object; problems go to the list.
TemplateTop ReadTop(const wxXmlNode* node, std::vector<std::string>* problems);
// Makes the controls of the template in the window, in tab order, each linked
// with a temporary wrapper and given the template's font. The default push
// button's id (0 for none) comes back.
UINT CreateControls(const wxXmlNode* node, wxWindow* parent, const TemplateTop& top, std::vector<std::string>* problems);

// A child param's text (UTF-8), empty when absent.
wxString Param(const wxXmlNode* node, const char* name);
bool HasParam(const wxXmlNode* node, const char* name);
// "\n", "\t" and "\\" of a label into the characters.
wxString Unescape(const wxString& s);
// Style names joined by "|" into bits; an unknown name is a problem.
DWORD ParseStyle(const wxString& text, std::vector<std::string>* problems, const std::string& where);

// Per kind: the wx window of a control (each in its kind's file).
wxWindow* CreateStaticControl(wxWindow* parent, const ControlTemplate& spec);
wxWindow* CreateButtonControl(wxWindow* parent, const ControlTemplate& spec);
wxWindow* CreateEditControl(wxWindow* parent, const ControlTemplate& spec);
wxWindow* CreateUpDownControl(wxWindow* parent, const ControlTemplate& spec);
wxWindow* CreateLinkControl(wxWindow* parent, const ControlTemplate& spec);
wxWindow* CreateProgressControl(wxWindow* parent, const ControlTemplate& spec);
wxWindow* CreateListControl(wxWindow* parent, const ControlTemplate& spec);

// After every control exists: up-down controls find and place their buddies.
void AttachUpDownBuddies(wxWindow* parent);

}  // namespace ui::detail
