// The fax engine looked for as the main window does it, with what is found
// told: without the engine nothing is sent and nothing received, so an engine
// that does not run is written to the event log once a run for each cause (its
// program is not there; it was started and did not report ready) and the idle
// status line names it until it runs. GUI-free.
#pragma once

class IMainView;

// EnsureFaxEngine with empty arguments, then the report; its result. When
// the cause changes and no cycle runs, the view's guide (may be null) shows
// the idle text at once; else the scheduler's next tick without a cycle
// does. User-interface thread only: a start blocks it up to 10 s.
int CheckFaxEngine(IMainView* view);
