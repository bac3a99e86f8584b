/*
 * Keeps the keys seen in this run in a single mutex-guarded set; std::set insert reports whether a
 * key was new.
 */
#include "app/engine/event_once.h"

#include <mutex>
#include <set>

namespace {
std::mutex g_lock;
std::set<std::string> g_keys;
}  // namespace

bool FirstTimeInRun(const std::string& key) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_keys.insert(key).second;
}

void ForgetEventsOfRun() {
  std::lock_guard<std::mutex> g(g_lock);
  g_keys.clear();
}
