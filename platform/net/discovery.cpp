/*
 * Finds a proxy configuration script's URL by DHCP or by DNS. The DHCP way scans dhclient lease
 * files matched by glob patterns and takes the WPAD option of the newest live lease. If none is
 * found, it runs nmcli and reads its DHCP4 options. The DNS way takes the domain from resolv.conf
 * or the host name and probes wpad names from the longest domain down. The lease and nmcli sources
 * can be swapped for tests under a mutex, and the text parsers are exposed for tests.
 */
#include <glob.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/net/autoproxy.h"
#include "platform/net/child.h"
#include "platform/win/error.h"

namespace net {
namespace {

// Wall-clock limit for the nmcli child.
constexpr long kNmcliMs = 5000;

struct DhcpSources {
  std::vector<std::string> leaseGlobs;
  std::string nmcli;
};

std::mutex g_sourcesMu;
DhcpSources g_testSources;

// Returns a copy so callers use the sources without holding the mutex; a non-empty test glob list
// selects the test sources.
DhcpSources Sources() {
  std::lock_guard<std::mutex> g(g_sourcesMu);
  if (!g_testSources.leaseGlobs.empty()) return g_testSources;
  return {{"/var/lib/dhcp/dhclient*.leases", "/var/lib/dhclient/*.lease*", "/var/lib/NetworkManager/dhclient*.lease"},
          "/usr/bin/nmcli"};
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == ';'))
    s.remove_suffix(1);
  return s;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  // Reads in 4 KiB chunks and stops once 1 MiB is reached, so the text may exceed that by less
  // than one chunk; a missing file gives "".
  while (in && text.size() < (1u << 20)) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// A dhclient option value: a quoted string, or bytes as hex pairs "68:74:..".
std::optional<std::string> OptionText(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      char c = value[i];
      // A backslash right before the closing quote is kept as a literal character.
      if (c == '\\' && i + 2 < value.size()) {
        // dhclient writes octal escapes ("\000") for bytes that are not printable.
        if (i + 4 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '3' && value[i + 2] >= '0' &&
            value[i + 2] <= '7' && value[i + 3] >= '0' && value[i + 3] <= '7') {
          // Three octal digits make one byte; for example, "\101" gives 65.
          out += static_cast<char>((value[i + 1] - '0') * 64 + (value[i + 2] - '0') * 8 + (value[i + 3] - '0'));
          i += 3;
          continue;
        }
        // Any other escaped character, such as a quote, is taken literally.
        c = value[++i];
      }
      out += c;
    }
    return out;
  }
  std::string out;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t end = value.find(':', pos);
    std::string_view hex = value.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Each hex field must have one or two digits; for example, "41:4" gives bytes 0x41 and 0x04,
    // and an empty field, as in "41::42", rejects the whole value.
    if (hex.empty() || hex.size() > 2) return std::nullopt;
    unsigned v = 0;
    for (char c : hex) {
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    out += static_cast<char>(v);
    pos = end == std::string_view::npos ? value.size() : end + 1;
  }
  return out;
}

// "expire 2 2024/01/03 03:04:05;" (UTC) or "expire never;".
std::optional<std::time_t> ExpiryOf(const std::vector<std::string>& words) {
  // words[1] is the weekday digit in the dated form; -1 stands for a lease that never expires.
  if (words.size() >= 2 && words[1].rfind("never", 0) == 0) return static_cast<std::time_t>(-1);
  if (words.size() < 4) return std::nullopt;
  std::tm tm{};
  // The time field may still carry ';', and sscanf stops before it.
  if (std::sscanf(words[2].c_str(), "%d/%d/%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3) return std::nullopt;
  if (std::sscanf(words[3].c_str(), "%d:%d:%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3) return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, matching dhclient's notation.
  return timegm(&tm);
}

bool IsWpadOption(const std::string& name) {
  return name == "wpad" || name == "wpad-url" || name == "unknown-252" || name == "option-252" ||
         name == "proxy-auto-config" || name == "auto-proxy-config";
}

std::string TrimUrl(std::string url) {
  // Servers often send the URL with a trailing NUL or blanks.
  while (!url.empty() && (url.back() == '\0' || url.back() == ' ' || url.back() == '\n')) url.pop_back();
  return url;
}

// Any address family counts; the socket type only keeps one entry per address.
bool Resolves(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return false;
  freeaddrinfo(list);
  return true;
}

std::string HostDomain() {
  char name[256] = "";
  // The buffer starts zeroed and one byte is kept back, so the name stays terminated even if it is
  // truncated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  const char* dot = std::strchr(name, '.');
  if (dot) return dot + 1;
  // A short host name has no domain of its own, so the resolver's canonical name is asked for one.
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return {};
  std::string canon = list->ai_canonname ? list->ai_canonname : "";
  freeaddrinfo(list);
  size_t d = canon.find('.');
  return d == std::string::npos ? std::string() : canon.substr(d + 1);
}

DWORD DetectByDns(std::string* url) {
  std::string domain = DnsDomainFromResolvConf(ReadSmallFile("/etc/resolv.conf"));
  if (domain.empty()) domain = HostDomain();
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  // Devolution stops at two labels: "wpad.com" would ask a stranger.
  while (std::count(domain.begin(), domain.end(), '.') >= 1) {
    std::string name = "wpad." + domain;
    if (Resolves(name)) {
      *url = "http://" + name + "/wpad.dat";
      return ERROR_SUCCESS;
    }
    domain = domain.substr(domain.find('.') + 1);
  }
  return ERROR_WINHTTP_AUTODETECTION_FAILED;
}

DWORD DetectByDhcp(std::string* url) {
  std::time_t now = std::time(nullptr);
  DhcpSources sources = Sources();
  // Patterns are tried in order and files in glob's sorted order; the first file with a live
  // option wins, and later files are not read.
  for (const std::string& pattern : sources.leaseGlobs) {
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        if (std::optional<std::string> u = WpadFromDhclientLeases(ReadSmallFile(g.gl_pathv[i]), now); u) {
          globfree(&g);
          *url = *u;
          return ERROR_SUCCESS;
        }
      }
    }
    globfree(&g);
  }
  if (!sources.nmcli.empty() && access(sources.nmcli.c_str(), X_OK) == 0) {
    detail::ChildResult c =
        detail::RunChild(sources.nmcli, {"-t", "-f", "DHCP4.OPTION", "device", "show"}, "", kNmcliMs, 256 * 1024);
    if (c.exited && c.exitCode == 0) {
      if (std::optional<std::string> u = WpadFromNmcli(c.output); u) {
        *url = *u;
        return ERROR_SUCCESS;
      }
    }
  }
  return ERROR_WINHTTP_AUTODETECTION_FAILED;
}

}  // namespace

std::string DnsDomainFromResolvConf(std::string_view text) {
  std::string domain, search;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> w = Words(line);
    // Lines starting with '#' or ';' are comments; a later "domain" or "search" line replaces an
    // earlier one, and only the first search domain is kept.
    if (w.size() < 2 || w[0][0] == '#' || w[0][0] == ';') continue;
    if (w[0] == "domain") domain = w[1];
    else if (w[0] == "search") search = w[1];
  }
  // A "domain" line beats a "search" line wherever each appears.
  return domain.empty() ? search : domain;
}

std::optional<std::string> WpadFromDhclientLeases(std::string_view text, std::time_t now) {
  std::optional<std::string> found;
  std::optional<std::string> current;
  std::time_t expiry = 0;
  bool hasExpiry = false;
  bool inLease = false;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = Trim(line);
    if (l.rfind("lease", 0) == 0 && l.find('{') != std::string_view::npos) {
      inLease = true;
      current.reset();
      hasExpiry = false;
      continue;
    }
    if (!inLease) continue;
    if (l == "}") {
      inLease = false;
      // A lease with no expire line, or one that does not parse, counts as expired.
      bool alive = hasExpiry && (expiry == static_cast<std::time_t>(-1) || expiry > now);
      // Each qualifying lease overwrites found, so the last live one in the file is returned.
      if (current && !current->empty() && alive) found = current;  // later leases are newer
      continue;
    }
    std::vector<std::string> w = Words(l);
    if (w.size() >= 3 && w[0] == "option" && IsWpadOption(w[1])) {
      // The value is cut from the trimmed line after the option name, so quoted text with spaces
      // survives that Words would split.
      std::string_view value = l.substr(l.find(w[1]) + w[1].size());
      if (std::optional<std::string> t = OptionText(value); t) current = TrimUrl(*t);
    } else if (!w.empty() && w[0] == "expire") {
      std::optional<std::time_t> e = ExpiryOf(w);
      hasExpiry = e.has_value();
      expiry = e.value_or(0);
    }
  }
  return found;
}

std::optional<std::string> WpadFromNmcli(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    // "DHCP4.OPTION[12]:wpad = http://wpad.example/wpad.dat"
    size_t colon = line.find(':');
    // Lines other than DHCP4.OPTION entries, or without a colon, are skipped.
    if (line.rfind("DHCP4.OPTION", 0) != 0 || colon == std::string::npos) continue;
    std::string_view kv = Trim(std::string_view(line).substr(colon + 1));
    size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(kv.substr(0, eq));
    std::string value = TrimUrl(std::string(Trim(kv.substr(eq + 1))));
    // The first matching key with a non-empty value is returned.
    if ((key == "wpad" || key == "option_252" || key == "private_252") && !value.empty()) return value;
  }
  return std::nullopt;
}

void SetDhcpSourcesForTesting(std::vector<std::string> leaseGlobs, std::string nmcli) {
  std::lock_guard<std::mutex> g(g_sourcesMu);
  // Passing an empty glob list makes Sources fall back to the machine's paths, whatever nmcli is
  // given.
  g_testSources = {std::move(leaseGlobs), std::move(nmcli)};
}

DWORD DetectAutoProxyConfigUrl(DWORD detectType, std::string* url) {
  // A null out pointer is refused before any detection runs.
  if (!url) return ERROR_INVALID_PARAMETER;
  if (detectType == WINHTTP_AUTO_DETECT_TYPE_DHCP) return DetectByDhcp(url);
  if (detectType == WINHTTP_AUTO_DETECT_TYPE_DNS_A) return DetectByDns(url);
  return ERROR_INVALID_PARAMETER;
}

}  // namespace net
