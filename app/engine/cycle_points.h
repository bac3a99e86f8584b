// Named points of the sync cycle between the steps that change files, so that
// crash tests can end the process exactly there. Without a hook (the program)
// a point does nothing. GUI-free; the hook is set before any cycle runs.
#pragma once

using CyclePointHook = void (*)(const char* name);

// Sets (null removes) the hook called at every point.
void SetCyclePointHook(CyclePointHook hook);
void CyclePoint(const char* name);
