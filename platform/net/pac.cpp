/*
 * Resolves a proxy for a URL from a proxy auto-config script and reports the outcome as WinHTTP
 * error codes. FetchProxyScript downloads the script directly with HttpGet. RunProxyScript hands
 * it to a separate helper program together with the URLs and turns the helper's output into one
 * optional answer per URL. ParseProxyAnswer reduces an answer to no proxy or a ";"-joined list of
 * HTTP proxies. AutoProxySession keeps the last fetched script and its URL, and runs the helper
 * afresh for each lookup.
 */
#include <cstdio>

#include "platform/net/autoproxy.h"
#include "platform/net/child.h"
#include "platform/net/http.h"
#include "platform/win/error.h"

namespace net {
namespace {

constexpr const char* kHelper = "kdw-pac-eval";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// word must be upper case; only entry is folded. The word must end the entry or be followed by a
// blank, so "PROXYX a" fails and "proxy  a:1" leaves rest "a:1".
bool StartsWithWord(std::string_view entry, std::string_view word, std::string_view* rest) {
  if (entry.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = entry[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  std::string_view after = entry.substr(word.size());
  if (!after.empty() && after.front() != ' ' && after.front() != '\t') return false;
  *rest = Trim(after);
  return true;
}

bool IsWebUrl(const std::string& url) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::string head = lower(url.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

// Returns false, and leaves *info unchanged, when no entry is usable. "DIRECT" as the first usable
// entry means no proxy. "PROXY a:1; SOCKS s:2; HTTP b:3; DIRECT" gives the named list "a:1;b:3".
// Each entry is trimmed of blanks.
bool ParseProxyAnswer(std::string_view answer, ProxyInfo* info) {
  std::string proxies;
  bool any = false;
  size_t pos = 0;
  while (pos <= answer.size()) {
    size_t end = answer.find(';', pos);
    std::string_view entry = Trim(answer.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    // Past the last ";", pos is set beyond the end so the loop ends after the final entry.
    pos = end == std::string_view::npos ? answer.size() + 1 : end + 1;
    if (entry.empty()) continue;
    std::string_view rest;
    if (StartsWithWord(entry, "DIRECT", &rest) && rest.empty()) {
      if (!any) {
        info->accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
        info->proxy.reset();
        return true;
      }
      break;  // a fall-back after the proxies: the list ends there
    }
    if ((StartsWithWord(entry, "PROXY", &rest) || StartsWithWord(entry, "HTTP", &rest)) && !rest.empty()) {
      if (any) proxies += ';';
      proxies += rest;
      any = true;
    }
    // SOCKS and HTTPS proxies cannot carry these requests: skipped.
  }
  if (!any) return false;
  info->accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info->proxy = proxies;
  return true;
}

DWORD FetchProxyScript(const std::string& url, const std::string& userAgent, const PacLimits& limits,
                       std::string* script) {
  if (!IsWebUrl(url)) return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
  HttpRequest r;
  r.url = url;
  r.userAgent = userAgent;
  r.maxBody = limits.maxScriptBytes;
  r.timeouts.totalMs = limits.downloadMs;
  // The connect time-out cannot exceed the whole download's budget.
  if (r.timeouts.connectMs > limits.downloadMs) r.timeouts.connectMs = limits.downloadMs;
  HttpResponse a = HttpGet(r);  // direct: a script is never fetched through a proxy it may name
  if (a.failure != HttpResponse::Failure::None || a.status != 200) return ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
  *script = std::move(a.body);
  return ERROR_SUCCESS;
}

DWORD RunProxyScript(const std::string& script, const std::vector<std::string>& urls, const PacLimits& limits,
                     std::vector<std::optional<std::string>>* answers) {
  std::string helper = detail::HelperPath(kHelper);
  if (helper.empty()) return ERROR_WINHTTP_INTERNAL_ERROR;
  std::vector<std::string> args = {std::to_string(limits.cpuSeconds), std::to_string(limits.memoryBytes)};
  args.insert(args.end(), urls.begin(), urls.end());
  // The helper's arguments are the CPU seconds, the memory bytes and then each URL, and the script
  // goes to its input. The last argument is 65536 plus 4096 for each URL, so 69632 for one URL.
  detail::ChildResult c = detail::RunChild(helper, args, script, limits.wallMs, 64 * 1024 + urls.size() * 4096);
  if (!c.started) return ERROR_WINHTTP_INTERNAL_ERROR;
  if (c.timedOut) return ERROR_WINHTTP_TIMEOUT;
  if (!c.exited) return ERROR_WINHTTP_TIMEOUT;  // killed by its CPU limit (or a crash): no answer in time
  // Exit code 2, the script not parsing, and any other nonzero code both count as a bad script.
  if (c.exitCode != 0) return ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT;
  std::vector<std::optional<std::string>> out;
  size_t pos = 0;
  // Output after the last newline is ignored, and so are lines beyond one per URL. A line starting
  // with "+" is an answer; any other line is none.
  while (pos < c.output.size() && out.size() < urls.size()) {
    size_t end = c.output.find('\n', pos);
    if (end == std::string::npos) break;
    std::string line = c.output.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line[0] == '+') out.emplace_back(line.substr(1));
    else out.emplace_back(std::nullopt);
  }
  if (out.size() != urls.size()) return ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT;
  *answers = std::move(out);
  return ERROR_SUCCESS;
}

AutoProxySession::AutoProxySession(std::string userAgent, PacLimits limits)
    : agent_(std::move(userAgent)), limits_(limits) {}

DWORD AutoProxySession::GetProxyForUrl(const std::string& url, const std::string& scriptUrl, ProxyInfo* info) {
  // A failed fetch returns before the cache changes, so an earlier script stays cached for its own
  // URL.
  if (!fetched_ || scriptUrl != scriptUrl_) {
    std::string script;
    if (DWORD e = FetchProxyScript(scriptUrl, agent_, limits_, &script); e != ERROR_SUCCESS) return e;
    script_ = std::move(script);
    scriptUrl_ = scriptUrl;
    fetched_ = true;
  }
  std::vector<std::optional<std::string>> answers;
  if (DWORD e = RunProxyScript(script_, {url}, limits_, &answers); e != ERROR_SUCCESS) return e;
  // RunProxyScript succeeded with exactly one answer, so answers[0] exists; a "-" line from the
  // helper arrives here as nullopt.
  if (!answers[0]) return ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT;
  ProxyInfo parsed;
  if (!ParseProxyAnswer(*answers[0], &parsed)) return ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT;
  *info = std::move(parsed);
  return ERROR_SUCCESS;
}

}  // namespace net
