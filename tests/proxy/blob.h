// The browser's "DefaultConnectionSettings" value, built and stored for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/registry.h"

namespace proxytest {

inline void PutDword(std::string* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Flags at 8, then the three length-prefixed strings, then some further bytes.
inline std::string Blob(uint32_t flags, const std::string& proxy = "", const std::string& bypass = "",
                        const std::string& url = "") {
  std::string b;
  PutDword(&b, 0x46);
  PutDword(&b, 7);
  PutDword(&b, flags);
  for (const std::string* s : {&proxy, &bypass, &url}) {
    PutDword(&b, static_cast<uint32_t>(s->size()));
    b += *s;
  }
  b += std::string(28, '\0');
  return b;
}

inline constexpr const char* kConnections =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Stores the value in the registry of the current root (KDW_ROOT).
inline bool StoreBlob(const std::string& bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExA(key, "DefaultConnectionSettings", 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

}  // namespace proxytest
