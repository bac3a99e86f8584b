/*
 * Keeps one process-wide table from handle values to shared kernel objects, guarded by a single
 * mutex. RegisterHandle hands out increasing values. LookupHandle returns a shared reference that
 * the caller keeps while it works. UnregisterHandle drops the table's reference, and CloseHandle
 * reports a failed unregister as ERROR_INVALID_HANDLE.
 */
#include "platform/win/handle.h"

#include <mutex>
#include <unordered_map>

#include "platform/win/error.h"

namespace win {
namespace {

struct HandleTable {
  std::mutex lock;
  std::uintptr_t next = 0x1000;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& Table() {
  // The table is never deleted, so handles closed during process exit still find it.
  static HandleTable* table = new HandleTable;  // lives to the end of the process
  return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  // Values start at 0x1004 and rise by 4 each time, so no closed value is handed out again.
  t.next += 4;
  t.objects.emplace(t.next, std::move(object));
  return reinterpret_cast<HANDLE>(t.next);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

bool UnregisterHandle(HANDLE h) {
  // It is declared before the guard, so it is destroyed after the mutex is released. An object
  // whose destructor touches handles therefore does not lock the table twice.
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace win

BOOL CloseHandle(HANDLE h) {
  if (!win::UnregisterHandle(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
