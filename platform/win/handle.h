// Handles of kernel objects (files, events, mutexes, threads, processes, find
// searches). A handle value is never reused within a process, so a stale handle
// is recognised as dead instead of reaching a newer object.
#pragma once

#include <memory>

#include "platform/win/types.h"

namespace win {

// Base of every object a HANDLE can name. Objects are shared: an operation in
// progress keeps its object alive even when another thread closes the handle.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Registers the object and returns its new handle (never null nor INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object of a live handle, or null for a closed or unknown handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);

// The object of a live handle when it is of type T, else null.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}

// Removes the handle; the object goes once no operation holds it any more.
// Returns false for a handle that was not live.
bool UnregisterHandle(HANDLE h);

}  // namespace win

// Closes any kernel-object handle. FALSE with ERROR_INVALID_HANDLE for a dead one.
BOOL CloseHandle(HANDLE h);
