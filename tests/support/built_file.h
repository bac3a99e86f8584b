#pragma once
// A program or library of this build that a test or benchmark runs, named by
// its path under the build's top folder. The build passes such relative names
// rather than absolute ones so that the same commit compiles to the same objects
// in any clone (the compiler cache then serves a clone in another folder). The
// top is the nearest folder above the running program that holds CMakeCache.txt.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace kdwtest {

inline const char* BuiltFile(const char* relative) {
  static std::mutex lock;
  static std::map<std::string, std::string> paths;  // nodes stay put: the pointers handed out stay valid
  std::lock_guard<std::mutex> hold(lock);
  auto found = paths.find(relative);
  if (found != paths.end()) return found->second.c_str();
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  std::filesystem::path top = dir;
  while (!std::filesystem::exists(top / "CMakeCache.txt", ec) && top.has_relative_path()) top = top.parent_path();
  if (!std::filesystem::exists(top / "CMakeCache.txt", ec)) top = dir;
  return paths.emplace(relative, (top / relative).lexically_normal().string()).first->second.c_str();
}

}  // namespace kdwtest
