/*
 * Parses the binary connection-settings value into CIEProxyInfo's flags and proxy strings. Both
 * constructors end in Parse: the default one queries the value under HKEY_CURRENT_USER, and the
 * other takes the bytes as given. Parse reads the flags word at offset 8, then three
 * length-prefixed strings in turn, each starting where the previous one ended. SetProxyString then
 * either keeps the proxy string whole as the HTTP proxy or splits it into the per-protocol fields.
 */
#include "proxy/ie_proxy_info.h"

#include <cstring>
#include <vector>

#include "platform/win/registry.h"

namespace {

constexpr const char* kConnectionsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const char* kValue = "DefaultConnectionSettings";

// Little-endian: the bytes 01 02 00 00 give 0x0201 = 513.
DWORD ReadDword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// A length-prefixed string at *pos; false when the value ends before it does.
bool ReadString(const BYTE* data, std::size_t size, std::size_t* pos, CString* out) {
  // Each string starts where the last one ended. For example, length 4 with bytes "ab\0c" yields
  // "ab", but *pos still moves on by all 4 bytes.
  if (size - *pos < 4) return false;
  DWORD length = ReadDword(data + *pos);
  *pos += 4;
  if (length > size - *pos) return false;
  const char* text = reinterpret_cast<const char*>(data + *pos);
  const void* zero = std::memchr(text, 0, length);
  std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length;
  *out = CString(text, static_cast<int>(n));
  *pos += length;
  return true;
}

bool BeginsWith(const CString& s, const char* prefix) { return std::strncmp(s.GetString(), prefix, std::strlen(prefix)) == 0; }

}  // namespace

CIEProxyInfo::CIEProxyInfo() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  DWORD size = 0;
  LSTATUS rc = RegQueryValueExA(key, kValue, nullptr, nullptr, nullptr, &size);
  std::vector<BYTE> value;
  if (rc == ERROR_SUCCESS && size > 0) {
    // The extra byte is never filled; the size from the second query is what Parse gets.
    value.resize(size + 1);
    rc = RegQueryValueExA(key, kValue, nullptr, nullptr, value.data(), &size);
  }
  RegCloseKey(key);
  // This also returns when the second query fails, for example because the value grew in between,
  // so every field keeps its default.
  if (rc != ERROR_SUCCESS || size == 0) return;
  Parse(value.data(), size);
}

CIEProxyInfo::CIEProxyInfo(const BYTE* data, std::size_t size) {
  if (data && size > 0) Parse(data, size);
}

CIEProxyInfo::~CIEProxyInfo() = default;

void CIEProxyInfo::Parse(const BYTE* data, std::size_t size) {
  if (size < 12) return;
  DWORD flags = ReadDword(data + 8);
  std::size_t pos = 12;
  CString proxy, bypass, url;
  if (!ReadString(data, size, &pos, &proxy) || !ReadString(data, size, &pos, &bypass) ||
      !ReadString(data, size, &pos, &url))
    return;  // a damaged value gives no settings at all
  // The flags are set only after all three strings were read, so a value that fails any string
  // read leaves every flag FALSE and every string empty.
  m_bAutoDetect = (flags & 0x08) != 0;
  m_bAutoConfig = (flags & 0x04) != 0;
  m_bProxyEnable = (flags & 0x02) != 0;
  SetProxyString(proxy);
  m_strBypassList = bypass;
  m_strAutoConfigUrl = url;
}

void CIEProxyInfo::SetProxyString(const CString& proxy) {
  if (!BeginsWith(proxy, "http=") && !BeginsWith(proxy, "https=") && !BeginsWith(proxy, "ftp=") &&
      !BeginsWith(proxy, "socks=")) {
    m_strHttpProxy = proxy;
    return;
  }
  m_bPerProtocol = TRUE;
  int start = 0;
  for (;;) {
    int end = proxy.Find(';', start);
    CString entry = end < 0 ? proxy.Mid(start) : proxy.Mid(start, end - start);
    // "http=a:80;https=b:443" sets m_strHttpProxy to "a:80" and m_strHttpsProxy to "b:443". An
    // entry without '=' gets Find -1 + 1 = 0, matches no prefix, and is dropped, as is any unknown
    // protocol.
    CString value = entry.Mid(entry.Find('=') + 1);
    if (BeginsWith(entry, "http=")) m_strHttpProxy = value;
    else if (BeginsWith(entry, "https=")) m_strHttpsProxy = value;
    else if (BeginsWith(entry, "ftp=")) m_strFtpProxy = value;
    else if (BeginsWith(entry, "socks=")) m_strSocksProxy = value;
    if (end < 0) break;
    start = end + 1;
  }
}
