// The browser's settings value as any bytes: reading stays inside it, and what
// it yields is consistent with what it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "proxy/ie_proxy_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CIEProxyInfo info(data, size);
  size_t total = static_cast<size_t>(info.GetHttpProxy().GetLength() + info.GetBypassList().GetLength() +
                                     info.GetAutoConfigUrl().GetLength());
  if (total > size) std::abort();
  if (!info.IsPerProtocol() && (!info.GetHttpsProxy().IsEmpty() || !info.GetFtpProxy().IsEmpty())) std::abort();
  return 0;
}
