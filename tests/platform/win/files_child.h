// A second process for the file tests: the test binary started again with
// "--child" and a command, talking over its standard input and output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kdwtest {

// Runs a child command; returns the exit code. Commands:
//   open PATH ACCESS SHARE DISPOSITION   opens the file, prints "ok" or "err N",
//                                        keeps it open until its input closes
//   profile FILE SECTION PREFIX COUNT     writes COUNT keys PREFIX0.. = i, prints "done"
int RunChildCommand(const std::vector<std::string>& args);

class Child {
 public:
  explicit Child(const std::vector<std::string>& args);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // One line of the child's output without its LF; empty at the end.
  std::string ReadLine();
  // Closes the child's input and waits for it; returns its exit code.
  int Finish();

 private:
  pid_t pid_ = -1;
  int in_ = -1;   // our end of the child's input
  int out_ = -1;  // our end of the child's output
};

}  // namespace kdwtest
