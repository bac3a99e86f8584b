// Events that the sync cycle writes once per run for a cause that stays as it
// is (a request it cannot take, a phone book it cannot read), so that a cycle
// a minute does not fill the event log with the same line. GUI-free; any thread.
#pragma once

#include <string>

// True the first time this key is asked for in the run.
bool FirstTimeInRun(const std::string& key);
// Forgets every key (tests; a new run starts empty anyway).
void ForgetEventsOfRun();
