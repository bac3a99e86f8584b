// The texts platform/net takes from outside: a proxy script's answer, a
// "host:port" a user or a script gave, a URL, and the files and output that
// automatic discovery reads (resolv.conf, dhclient leases, nmcli's listing).
// None of them may crash a reader; what parses keeps its form's rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/autoproxy.h"
#include "platform/net/http.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  net::ProxyInfo info;
  if (net::ParseProxyAnswer(text, &info)) {
    if (info.accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      Check(info.proxy && !info.proxy->empty());
      // Each proxy of the list is an entry's trimmed, non-empty rest.
      const std::string& list = *info.proxy;
      for (size_t pos = 0; pos <= list.size();) {
        size_t end = list.find(';', pos);
        std::string_view one = std::string_view(list).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        Check(!one.empty() && !Blank(one.front()) && !Blank(one.back()));
        if (end == std::string::npos) break;
        pos = end + 1;
      }
    } else {
      Check(info.accessType == WINHTTP_ACCESS_TYPE_NO_PROXY && !info.proxy);
    }
  }

  const int defaultPort = size > 0 ? static_cast<int>(data[0]) * 300 - 1 : 80;
  if (auto hp = net::ParseHostPort(text, defaultPort)) {
    Check(!hp->host.empty() && hp->port >= 1 && hp->port <= 65535);
    // The proxy URL made of it names the same host and port.
    const std::string url = net::ProxyUrl(*hp);
    Check(url.rfind("http://", 0) == 0);
    auto again = net::ParseHostPort(std::string_view(url).substr(7), 1);
    Check(again && *again == *hp);
    Check(net::UrlHost(url) == hp->host);
  }

  const std::string host = net::UrlHost(text);
  Check(host.size() <= text.size());

  net::DnsDomainFromResolvConf(text);
  net::WpadFromDhclientLeases(text, 1700000000);
  net::WpadFromNmcli(text);
  return 0;
}
