#include "proxy/proxy_bypass.h"

#include <algorithm>
#include <regex>

namespace {

// libstdc++'s default matcher backtracks, exponentially for some patterns; its
// polynomial one gives the same answer for whether the whole host matches
// (only back-references, which no bypass entry needs, it refuses: no match).
#ifdef __GLIBCXX__
constexpr auto kGrammar = std::regex::ECMAScript | std::regex_constants::__polynomial;
#else
constexpr auto kGrammar = std::regex::ECMAScript;
#endif

}  // namespace

bool MatchProxyBypass(std::string host, std::string entry) {
  // No host name or bypass entry needs more; it bounds the matcher's work.
  if (entry.size() > kMaxBypassLength || host.size() > kMaxBypassLength) return false;
  if (!entry.empty() && entry[0] == '*') {
    std::reverse(entry.begin(), entry.end());
    std::reverse(host.begin(), host.end());
  }
  try {
    std::regex pattern(entry, kGrammar);
    return std::regex_match(host, pattern);
  } catch (const std::regex_error&) {
    return false;
  }
}
