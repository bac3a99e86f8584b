// The few calls of the desktop toolkit (GTK 3, GDK) that wxWidgets does not
// offer, looked up in the already loaded libraries so no GTK headers are
// needed. Internal to the framework layer; user-interface thread only. Each
// does nothing (and answers 0, null or false) when its function is missing.
#pragma once

namespace ui::detail::native {

// GdkEventType values the layer looks at.
constexpr int kKeyPress = 8;
constexpr int kKeyRelease = 9;
// GdkModifierType bits.
constexpr unsigned kShiftMask = 1u << 0;
constexpr unsigned kControlMask = 1u << 2;
constexpr unsigned kAltMask = 1u << 3;

// A GdkEvent's type (-1 for none), its key value and modifier state (false
// when it carries none).
int EventType(const void* event);
bool EventKey(const void* event, unsigned* keyval, unsigned* state);
// The GtkWidget an event is for (where the toolkit would deliver it), and the
// top-level widget of a widget.
void* EventWidget(void* event);
void* TopLevelOf(void* widget);

// The widget that has the focus within a GtkWindow (null: none).
void* WindowFocus(void* gtkWindow);

// g_signal_connect_data; 0 when it failed.
unsigned long Connect(void* instance, const char* signal, void* callback, void* data, bool after);

// The event dispatcher of the toolkit's loop: handler(event, data) takes every
// event from now on instead of the toolkit's own; Dispatch is the toolkit's
// own handling. RestoreEventHandler puts the toolkit's own back.
using EventHandler = void (*)(void* event, void* data);
bool SetEventHandler(EventHandler handler, void* data);
void RestoreEventHandler();
void Dispatch(void* event);
// A copy of an event to keep, its release, and putting it back at the end of
// the display's queue (a copy is taken).
void* CopyEvent(const void* event);
void FreeEvent(void* event);
void PutEventBack(void* event);
// The next event of the display, read from the server when the toolkit's own
// queue is empty, without waiting and without running anything else of the
// toolkit's loop (null: none waits). The caller frees it.
void* NextEvent();
// Whether the toolkit has something to do now, and one turn of it without waiting.
bool EventsPending();
void IterateOnce();

}  // namespace ui::detail::native
