// HTTP and HTTPS GET requests, directly or through an HTTP proxy, over libcurl.
//
// What a caller can rely on:
// - Only http:// and https:// URLs are fetched; anything else fails as BadRequest.
// - Server certificates and host names are verified against the system's trust
//   store; a failure is Tls.
// - A direct request never uses a proxy from the environment (http_proxy ...).
// - The proxy is reached as http://host:port built from a parsed HostPort, so no
//   text of the caller's can add a scheme or an option. HTTPS goes through it
//   as a tunnel (CONNECT); a proxy that refuses the tunnel answers with its own
//   status (407 when it wants credentials), which is reported as the status.
// - Proxy credentials go to the proxy only (Proxy-Authorization, answered to the
//   proxy's challenge); nothing is ever sent to the origin server as credentials.
// - Redirects (301, 302, 303, 307, 308) are followed up to 10 times, an HTTPS
//   request only to https://; a redirect that may not be followed is the answer.
// - Every request has finite time-outs (Timeouts); libcurl's own would wait for ever.
// - libcurl is loaded by the first request, not with the program; where it
//   cannot be loaded, every request fails as Other and says so in error.
// Safe from any thread; each call is independent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// A host (name, IPv4 address, or IPv6 address without its brackets) and a port.
struct HostPort {
  std::string host;
  int port = 0;
  bool operator==(const HostPort&) const = default;
};

// Parses "host", "host:port", "[v6]" or "[v6]:port"; blanks around the whole
// are trimmed. The host is letters, digits, "-", "_" and "." (or an IPv6
// literal in brackets); the port 1 to 65535 in decimal digits only. A missing
// port is defaultPort. Anything else (a scheme, a path, "@", blanks inside,
// an empty host): nullopt.
std::optional<HostPort> ParseHostPort(std::string_view text, int defaultPort);

// "http://host:port" as libcurl takes it (IPv6 in brackets).
std::string ProxyUrl(const HostPort& proxy);

struct Timeouts {
  long connectMs = 60000;   // name lookup and connection, each hop
  long stallSeconds = 30;   // no byte received for this long ends the request
  long totalMs = 120000;    // the whole request, redirects included
};

struct HttpRequest {
  std::string url;
  std::optional<HostPort> proxy;  // none: direct
  bool proxyAuth = false;         // offer proxyUser and proxyPassword to the proxy
  std::string proxyUser;
  std::string proxyPassword;
  std::string userAgent;
  bool followRedirects = true;
  size_t maxBody = 0;  // bytes of the body kept; 0 keeps none, a longer body is TooLarge
  Timeouts timeouts;
  // Asked now and then while the request runs; true ends it as Cancelled.
  std::function<bool()> cancelled;
};

struct HttpResponse {
  enum class Failure { None, BadRequest, Resolve, Connect, Tls, Timeout, TooLarge, Cancelled, Other };
  Failure failure = Failure::None;
  // The final response's status; when a proxy refused the tunnel, its status.
  // 0 when no answer came.
  long status = 0;
  bool tunnelRefused = false;  // status is the proxy's answer to the tunnel (CONNECT)
  std::string body;   // up to maxBody bytes
  std::string error;  // a short text of what failed (for logs and tests)
};

HttpResponse HttpGet(const HttpRequest& request);

// Whether the proxy turned the request's proxy credentials down: the request
// went through a proxy with credentials and the proxy answered 407, or 401 as
// some proxies do for wrong credentials (Debian's tinyproxy, also to CONNECT)
// -- its answer to the tunnel over HTTPS; over plain HTTP the proxy answers for
// the origin, whose test page asks no credentials of its own.
bool ProxyRefusedCredentials(const HttpRequest& request, const HttpResponse& response);

}  // namespace net
