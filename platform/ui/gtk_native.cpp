/*
 * Wraps the GTK and GDK calls the layer needs, finding each by name with dlsym(RTLD_DEFAULT) in
 * the libraries already loaded in the process. Each wrapper looks its function up on its first
 * call and keeps the pointer in a function-local static. A missing function or a null argument
 * gives -1, null, 0 or false instead of a call. SetEventHandler puts a handler in place of the
 * toolkit's dispatcher and RestoreEventHandler puts that dispatcher back. Dispatch, CopyEvent,
 * FreeEvent, PutEventBack and NextEvent let such a handler hold events, replay them or pull them
 * early.
 */
#include "platform/ui/gtk_native.h"

#include <dlfcn.h>

namespace ui::detail::native {
namespace {

// Casts the symbol address to the requested function-pointer type; nothing checks that F matches
// the real C signature. The result is null when no loaded library exports the name.
template <class F>
F Find(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Declares a function-local static named after the symbol with an _fn suffix, so the lookup runs
// once, on the function's first call; a symbol missing then stays null for the rest of the run.
#define KDW_NATIVE(type, name) static const auto name##_fn = Find<type>(#name)

}  // namespace

int EventType(const void* event) {
  using Fn = int (*)(const void*);
  KDW_NATIVE(Fn, gdk_event_get_event_type);
  return event && gdk_event_get_event_type_fn ? gdk_event_get_event_type_fn(event) : -1;
}

bool EventKey(const void* event, unsigned* keyval, unsigned* state) {
  using Keyval = int (*)(const void*, unsigned*);
  using State = int (*)(const void*, unsigned*);
  KDW_NATIVE(Keyval, gdk_event_get_keyval);
  KDW_NATIVE(State, gdk_event_get_state);
  if (!event || !gdk_event_get_keyval_fn || !gdk_event_get_state_fn) return false;
  *state = 0;
  // Both getters return nonzero on success. If the key-value getter fails, the state getter is
  // never called and *state stays 0.
  return gdk_event_get_keyval_fn(event, keyval) && gdk_event_get_state_fn(event, state);
}

void* EventWidget(void* event) {
  using Fn = void* (*)(void*);
  KDW_NATIVE(Fn, gtk_get_event_widget);
  return event && gtk_get_event_widget_fn ? gtk_get_event_widget_fn(event) : nullptr;
}

void* TopLevelOf(void* widget) {
  using Fn = void* (*)(void*);
  KDW_NATIVE(Fn, gtk_widget_get_toplevel);
  return widget && gtk_widget_get_toplevel_fn ? gtk_widget_get_toplevel_fn(widget) : nullptr;
}

void* WindowFocus(void* gtkWindow) {
  using Fn = void* (*)(void*);
  KDW_NATIVE(Fn, gtk_window_get_focus);
  return gtkWindow && gtk_window_get_focus_fn ? gtk_window_get_focus_fn(gtkWindow) : nullptr;
}

unsigned long Connect(void* instance, const char* signal, void* callback, void* data, bool after) {
  using Fn = unsigned long (*)(void*, const char*, void*, void*, void*, int);
  KDW_NATIVE(Fn, g_signal_connect_data);
  if (!instance || !g_signal_connect_data_fn) return 0;
  // A null destroy-notify means data is never freed by the signal system; after becomes the flag
  // value 1, G_CONNECT_AFTER.
  return g_signal_connect_data_fn(instance, signal, callback, data, nullptr, after ? 1 : 0);
}

namespace {
using SetHandler = void (*)(EventHandler, void*, void*);
SetHandler SetHandlerFn() {
  KDW_NATIVE(SetHandler, gdk_event_handler_set);
  return gdk_event_handler_set_fn;
}
using DoEvent = void (*)(void*);
DoEvent DispatchFn() {
  KDW_NATIVE(DoEvent, gtk_main_do_event);
  return gtk_main_do_event_fn;
}
}  // namespace

bool SetEventHandler(EventHandler handler, void* data) {
  // Both functions are required, so a handler is only installed when RestoreEventHandler and
  // Dispatch can later reach the toolkit's own dispatcher; otherwise nothing changes and the
  // result is false.
  if (!SetHandlerFn() || !DispatchFn()) return false;
  SetHandlerFn()(handler, data, nullptr);
  return true;
}

void RestoreEventHandler() {
  // The toolkit's own dispatcher takes (event, data) and ignores the data.
  if (SetHandlerFn() && DispatchFn())
    SetHandlerFn()(reinterpret_cast<EventHandler>(reinterpret_cast<void*>(DispatchFn())), nullptr, nullptr);
}

void Dispatch(void* event) {
  if (event && DispatchFn()) DispatchFn()(event);
}

void* CopyEvent(const void* event) {
  using Fn = void* (*)(const void*);
  KDW_NATIVE(Fn, gdk_event_copy);
  return event && gdk_event_copy_fn ? gdk_event_copy_fn(event) : nullptr;
}

void FreeEvent(void* event) {
  using Fn = void (*)(void*);
  KDW_NATIVE(Fn, gdk_event_free);
  if (event && gdk_event_free_fn) gdk_event_free_fn(event);
}

void PutEventBack(void* event) {
  using Put = void (*)(const void*);
  KDW_NATIVE(Put, gdk_event_put);
  if (event && gdk_event_put_fn) gdk_event_put_fn(event);
}

void* NextEvent() {
  using Default = void* (*)();
  using Get = void* (*)(void*);
  KDW_NATIVE(Default, gdk_display_get_default);
  KDW_NATIVE(Get, gdk_display_get_event);
  // Without an open default display, no event is read and the result is null.
  void* display = gdk_display_get_default_fn ? gdk_display_get_default_fn() : nullptr;
  return display && gdk_display_get_event_fn ? gdk_display_get_event_fn(display) : nullptr;
}

bool EventsPending() {
  using Fn = int (*)();
  KDW_NATIVE(Fn, gtk_events_pending);
  return gtk_events_pending_fn && gtk_events_pending_fn() != 0;
}

void IterateOnce() {
  using Fn = int (*)(int);
  KDW_NATIVE(Fn, gtk_main_iteration_do);
  // The argument 0 means one turn without blocking when nothing is pending.
  if (gtk_main_iteration_do_fn) gtk_main_iteration_do_fn(0);
}

#undef KDW_NATIVE

}  // namespace ui::detail::native
