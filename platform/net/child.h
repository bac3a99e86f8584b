// Running a helper program of this layer as a limited child process (internal).
#pragma once

#include <string>
#include <vector>

namespace net::detail {

struct ChildResult {
  bool started = false;
  bool timedOut = false;  // killed at the wall-clock limit
  bool exited = false;    // ended by itself; exitCode is then valid
  int exitCode = -1;
  std::string output;     // its standard output, at most maxOutput bytes
};

// Starts the program (a full path) with the arguments and an empty
// environment, feeds input to its standard input, collects its standard
// output until it ends or wallMs passes (then it is killed). Standard error
// goes to /dev/null; no other descriptor is passed on.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                     long wallMs, size_t maxOutput);

// The full path of a helper program installed beside this library.
std::string HelperPath(const std::string& name);

}  // namespace net::detail
