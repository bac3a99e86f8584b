/*
 * Keeps a single atomic hook pointer; each CyclePoint loads it once and calls it with the point's
 * name when one is set.
 */
#include "app/engine/cycle_points.h"

#include <atomic>

namespace {
std::atomic<CyclePointHook> g_hook{nullptr};
}  // namespace

void SetCyclePointHook(CyclePointHook hook) { g_hook = hook; }

void CyclePoint(const char* name) {
  if (CyclePointHook hook = g_hook.load()) hook(name);
}
