// Checking every resource: what a test runs so that a template, menu or
// table that does not load is found before a user opens it.
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "platform/ui/menu_internal.h"
#include "platform/ui/resource.h"
#include "platform/ui/template.h"

namespace ui {

std::vector<std::string> CheckAllResources() {
  using namespace ui::detail;
  std::vector<std::string> problems = ResourceProblems();
  for (const auto& [cls, id] : ResourceObjects(&problems)) {
    const wxXmlNode* node = FindResourceObject(cls.c_str(), id);
    if (!node) continue;
    if (cls == "wxDialog" || cls == "wxPanel") {
      // Made for real in a hidden window: the same code a dialog or form runs.
      auto* host = new wxFrame(nullptr, wxID_ANY, "check");  // destroyed below
      TemplateTop top = ReadTop(node, &problems);
      auto* panel = new wxPanel(host, wxID_ANY, wxDefaultPosition, top.clientSize);  // owned by host
      panel->SetFont(top.font);
      CreateControls(node, panel, top, &problems);
      DestroyQuietly(host);
    } else if (cls == "wxMenuBar" || cls == "wxMenu") {
      LoadMenuModel(id, &problems);
    } else if (cls == "kdwAcceleratorTable") {
      std::vector<wxAcceleratorEntry> entries;
      LoadAccelerators(id, &entries, &problems);
    } else if (cls == "wxToolBar") {
      long bitmap = id;
      Param(node, "bitmap").ToLong(&bitmap);
      if (!FindBitmapFile(static_cast<UINT>(bitmap)))
        problems.push_back("toolbar " + std::to_string(id) + ": bitmap " + std::to_string(bitmap) + " is missing");
    } else {
      problems.push_back("unknown resource class " + cls + " " + std::to_string(id));
    }
  }
  return problems;
}

}  // namespace ui
