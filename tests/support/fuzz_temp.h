// A temporary folder for a fuzz target, which links no test library: made on
// first use in memory (/dev/shm) where there is such a folder, else under the
// system's temporary folder, and removed with everything in it when the target
// exits. A target that hands each input to its reader as a file then writes
// no disk.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kdwtest {

inline const std::string& FuzzTempDir() {
  static const std::string dir = [] {
    std::error_code ec;
    const std::filesystem::path memory = "/dev/shm";
    const bool inMemory = std::filesystem::is_directory(memory, ec) && access(memory.c_str(), W_OK | X_OK) == 0;
    std::string t = ((inMemory ? memory : std::filesystem::temp_directory_path()) / "kdwfuzz-XXXXXX").string();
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
