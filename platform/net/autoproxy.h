// Automatic proxy configuration: finding a configuration script's URL (DHCP,
// DNS) and running a script for a URL, with the platform's auto-proxy service's
// constants and error codes, so callers read its results as they would there.
//
// How it works on Linux:
// - DHCP (WINHTTP_AUTO_DETECT_TYPE_DHCP): no DHCP query is sent; the URL is
//   option 252 of what the machine's DHCP client already holds: the newest
//   unexpired lease with that option in ISC dhclient's lease files
//   (/var/lib/dhcp, /var/lib/dhclient, NetworkManager's dhclient leases), else
//   NetworkManager's DHCP options as /usr/bin/nmcli reports them.
// - DNS (WINHTTP_AUTO_DETECT_TYPE_DNS_A): the machine's DNS domain (the
//   "domain" line of /etc/resolv.conf, else its first "search" domain, else the
//   domain of the host's own full name) is devolved label by label down to two
//   labels; the first "wpad.<domain>" that resolves gives
//   "http://wpad.<domain>/wpad.dat".
// - Scripts are fetched over http or https only, directly (never through a
//   proxy), at most PacLimits::maxScriptBytes, and run by the helper program
//   kdw-pac-eval (pacparser) beside this library, in a child process with CPU,
//   memory and wall-clock limits and nothing but the script's own PAC helper
//   functions (their name lookups) to reach out with.
// All calls block the caller until they end; safe from any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DHCP = 0x1;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DNS_A = 0x2;

constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;

constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT = 12166;
constexpr DWORD ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT = 12167;
constexpr DWORD ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;

namespace net {

// The URL of a configuration script: ERROR_SUCCESS with *url set, else
// ERROR_WINHTTP_AUTODETECTION_FAILED (nothing found) or ERROR_INVALID_PARAMETER
// (a type other than the two).
DWORD DetectAutoProxyConfigUrl(DWORD detectType, std::string* url);

// What a script says for one URL: WINHTTP_ACCESS_TYPE_NO_PROXY without a
// proxy text, or WINHTTP_ACCESS_TYPE_NAMED_PROXY with the proxies in the
// script's order joined by ";" ("host:port;host2:port2").
struct ProxyInfo {
  DWORD accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::optional<std::string> proxy;
};

struct PacLimits {
  int cpuSeconds = 5;                    // the script's CPU time, per run
  long wallMs = 10000;                   // the whole run, name lookups included
  long memoryBytes = 256L * 1024 * 1024; // the child's address space
  size_t maxScriptBytes = 1024 * 1024;
  long downloadMs = 30000;               // fetching the script
};

// One evaluation's state, as a handle of the platform's service: the script is
// fetched at the first URL that names it and kept for the next ones.
class AutoProxySession {
 public:
  explicit AutoProxySession(std::string userAgent, PacLimits limits = {});
  // ERROR_SUCCESS and *info; else ERROR_WINHTTP_UNRECOGNIZED_SCHEME,
  // ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT, ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT
  // (no answer, or one without a usable entry) or ERROR_WINHTTP_TIMEOUT (the
  // script did not end within its limits).
  DWORD GetProxyForUrl(const std::string& url, const std::string& scriptUrl, ProxyInfo* info);

 private:
  std::string agent_;
  PacLimits limits_;
  std::string scriptUrl_;
  std::string script_;
  bool fetched_ = false;
};

// The pieces, for tests.

// Fetches a script directly: ERROR_SUCCESS, ERROR_WINHTTP_UNRECOGNIZED_SCHEME
// or ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT (no 200, too large, no answer).
DWORD FetchProxyScript(const std::string& url, const std::string& userAgent, const PacLimits& limits,
                       std::string* script);
// Runs FindProxyForURL(url, host) for each URL in one child: the answers in
// order, nullopt for a URL the script gave none for. ERROR_SUCCESS,
// ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT (the script does not parse),
// ERROR_WINHTTP_TIMEOUT, ERROR_WINHTTP_INTERNAL_ERROR (no child).
DWORD RunProxyScript(const std::string& script, const std::vector<std::string>& urls, const PacLimits& limits,
                     std::vector<std::optional<std::string>>* answers);
// A script's answer ("PROXY a:8080; PROXY b:8080; DIRECT") in the form above:
// DIRECT first gives no proxy; PROXY and HTTP entries are the proxies up to the
// first DIRECT; SOCKS and HTTPS entries are skipped. False when nothing usable.
bool ParseProxyAnswer(std::string_view answer, ProxyInfo* info);
// The host part of a URL (IPv6 without brackets), as FindProxyForURL gets it.
std::string UrlHost(std::string_view url);

// The machine's DNS domain from resolv.conf's text ("" when it names none).
std::string DnsDomainFromResolvConf(std::string_view text);
// Option 252 of the newest lease in an ISC dhclient lease file that has not
// expired at `now`.
std::optional<std::string> WpadFromDhclientLeases(std::string_view text, std::time_t now);
// Option "wpad" in nmcli's terse DHCP4 listing.
std::optional<std::string> WpadFromNmcli(std::string_view text);

// Where the DHCP way looks instead of the machine's lease files and nmcli
// (glob patterns; an nmcli path that does not exist is skipped), so tests
// never read this machine's state. Empty lists restore the machine's.
void SetDhcpSourcesForTesting(std::vector<std::string> leaseGlobs, std::string nmcli);

}  // namespace net
