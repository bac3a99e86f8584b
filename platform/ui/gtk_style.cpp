// A compact style for the desktop's widgets, so controls fit the sizes their
// templates give in dialog units (the default theme pads buttons and entries
// well beyond them). Applied through GTK's style provider, looked up in the
// already loaded toolkit so no GTK headers are needed; without it nothing changes.
#include <dlfcn.h>

#include "platform/ui/ui_internal.h"

namespace ui::detail {

void ApplyDesktopStyle() {
  static bool done = false;
  if (done) return;
  done = true;
  using NewProvider = void* (*)();
  using LoadData = int (*)(void*, const char*, long, void**);
  using DefaultScreen = void* (*)();
  using AddProvider = void (*)(void*, void*, unsigned);
  auto make = reinterpret_cast<NewProvider>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
  auto load = reinterpret_cast<LoadData>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
  auto screen = reinterpret_cast<DefaultScreen>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
  auto add = reinterpret_cast<AddProvider>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
  if (!make || !load || !screen || !add || !screen()) return;
  static const char kCss[] =
      "button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
      "entry { padding: 0 3px; min-height: 0; }\n"
      "checkbutton { padding: 0; min-height: 0; }\n"
      "check { min-width: 12px; min-height: 12px; margin: 0 3px 0 0; }\n"
      "progressbar trough, progressbar progress { min-height: 4px; }\n"
      "toolbar { padding: 1px; }\n"
      "toolbar button { padding: 1px; }\n";
  void* provider = make();
  if (!provider || !load(provider, kCss, -1, nullptr)) return;
  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION (600): over the theme, under the user's own.
  add(screen(), provider, 600);
}

}  // namespace ui::detail
