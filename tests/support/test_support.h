// Fixtures shared by the tests: temporary folders, environment overrides and
// the test clock. Tests make everything they need themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace kdwtest {

// A fresh folder under the system's temporary folder (UTF-8 path), removed
// with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the object's life.
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value);
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Turns the test clock on for the object's life, starting at the given local
// time (TZ is set to Asia/Tokyo for the scope, so local times are stable).
class TestClockScope {
 public:
  explicit TestClockScope(WORD year = 2024, WORD month = 1, WORD day = 2, WORD hour = 3, WORD minute = 4,
                          WORD second = 5, DWORD startTick = 1000);
  ~TestClockScope();
  TestClockScope(const TestClockScope&) = delete;
  TestClockScope& operator=(const TestClockScope&) = delete;

 private:
  EnvScope tz_;
};

// A program run to its end: its exit status (-1 when it did not exit normally)
// and what it wrote to its standard output and error, together.
struct ProgramRun {
  int rc = -1;
  std::string out;
};
// Runs argv[0] (a path) with the test's environment, input on its standard input.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file (created or replaced); false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Waits (on the computer's clock, a few milliseconds at most) until the file
// system's clock has passed the last change of the file at path, so that a
// look at it from now on takes a settled stamp (platform/win/file.h).
void WaitForSettledStamp(const std::string& path);

}  // namespace kdwtest
