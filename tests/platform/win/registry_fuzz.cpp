// Feeds arbitrary bytes as a hive file: reading must never crash, and a write
// over a hive that reads must leave one that reads back with the value written.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win/registry.h"
#include "tests/support/fuzz_temp.h"

namespace {

std::string Root() {
  static std::string root = [] {
    setenv("KDW_ROOT", kdwtest::FuzzTempDir().c_str(), 1);
    return kdwtest::FuzzTempDir();
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string folder = Root() + "/registry";
  mkdir(folder.c_str(), 0700);
  std::string file = folder + "/HKEY_CURRENT_USER.reg";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  BYTE buf[64];
  DWORD len = sizeof buf, type = 0;
  RegQueryValueExA(key, nullptr, nullptr, &type, buf, &len);
  const char value[] = "fuzz \\ \"value\" \x83\x5C";
  if (RegSetValueExA(key, "Fuzz", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value) == ERROR_SUCCESS) {
    char back[sizeof value] = {};
    len = sizeof back;
    if (RegQueryValueExA(key, "fuzz", nullptr, &type, reinterpret_cast<BYTE*>(back), &len) != ERROR_SUCCESS ||
        type != REG_SZ || len != sizeof value || std::string(back, len) != std::string(value, sizeof value))
      __builtin_trap();
  }
  RegCloseKey(key);
  return 0;
}
