/*
 * Keeps each standing waiting cause and its text in a map under one mutex and builds the idle
 * status text from them. A separate atomic flag records that a refresh of that text is owed.
 */
#include "app/engine/waiting_notices.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {
std::mutex g_lock;
std::map<WaitingCause, std::string> g_causes;
std::atomic<bool> g_owed{false};
}  // namespace

void SetWaiting(WaitingCause cause, const std::string& text) {
  std::lock_guard<std::mutex> g(g_lock);
  if (text.empty()) g_causes.erase(cause);
  else g_causes[cause] = text;
}

std::string IdleGuideText() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_causes.empty()) return kIdleGuideText;
  std::string text = "稼動 ( 監視中 :";
  const char* separator = " ";
  // The map orders causes by enum value, so a Receptions text always comes before a FaxEngine
  // text.
  for (const auto& [cause, what] : g_causes) {
    text += separator + what;
    separator = " / ";
  }
  return text + " )";
}

void ClearWaiting() {
  std::lock_guard<std::mutex> g(g_lock);
  g_causes.clear();
  g_owed = false;
}

void OweIdleGuide() { g_owed = true; }

bool TakeOwedIdleGuide() { return g_owed.exchange(false); }
