// A temporary folder for a fuzz target, which links no test library: made under
// the system's temporary folder on first use, removed with everything in it
// when the target exits.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kdwtest {

inline const std::string& FuzzTempDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "kdwfuzz-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    return t;
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remover;
  return dir;
}

}  // namespace kdwtest
