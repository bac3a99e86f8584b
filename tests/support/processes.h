// The programs a test starts beside itself: peers it stops (asked first, killed
// after a bounded wait, so that a peer that ignores the request never hangs
// the run), helpers tied to the test process, and the test process's own X
// display (a fresh Xvfb: no other test's connections meet it).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kdwtest {

// How long a stopped peer has to end before it is killed.
inline constexpr int kStopGraceMs = 5000;

// Waits up to ms for the child pid to end and reaps it (*status its wait
// status); false when it still runs.
bool WaitForChild(pid_t pid, int ms, int* status = nullptr);

// Stops a child: signal, up to graceMs for it to end, then SIGKILL; it is
// reaped in any case. Its wait status; -1 when pid is no child of ours.
int StopChild(pid_t pid, int graceMs = kStopGraceMs, int signal = 15 /* SIGTERM */);

// The processes that run the program file at exePath (by /proc/<pid>/exe).
std::vector<pid_t> ProcessesRunning(const std::string& exePath);

// Kills what still runs the program at exePath (a peer that was asked to end
// and is not a child: the fax engine, started by the code under test) and
// waits up to graceMs for it to go. The number of processes that had to be killed.
int KillProgramsRunning(const std::string& exePath, int graceMs = kStopGraceMs);

// The full path of a program found on PATH; empty when there is none.
std::string FindOnPath(const char* program);

// Starts a helper program that ends with this process, even when a test
// crashes: output to /dev/null, keepFd (if any) left open for it. -1 when it
// cannot be started.
pid_t SpawnTied(const char* program, std::vector<std::string> args, int keepFd = -1);

// Starts a fresh Xvfb for this process (1280x1024x24, no TCP) and points
// DISPLAY at it, once it takes connections; false (with the reason) when it
// cannot. StopPrivateDisplay ends it (bounded, as every peer).
bool StartPrivateDisplay(std::string* why = nullptr);
void StopPrivateDisplay();

}  // namespace kdwtest
