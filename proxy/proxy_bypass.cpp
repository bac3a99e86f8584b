#include "proxy/proxy_bypass.h"

#include <algorithm>
#include <regex>

bool MatchProxyBypass(std::string host, std::string entry) {
  // The standard library's matcher backtracks; long texts could make it slow
  // or deep, and no host name or bypass entry needs this length.
  if (entry.size() > kMaxBypassLength || host.size() > kMaxBypassLength) return false;
  if (!entry.empty() && entry[0] == '*') {
    std::reverse(entry.begin(), entry.end());
    std::reverse(host.begin(), host.end());
  }
  try {
    std::regex pattern(entry, std::regex::ECMAScript);
    return std::regex_match(host, pattern);
  } catch (const std::regex_error&) {
    return false;
  }
}
