/*
 * Issues HTTP and HTTPS GETs through a libcurl that is loaded with dlopen on first use and bound
 * once into a process-wide function table. HttpGet checks the load, the scheme and the proxy, then
 * calls Once for each hop and follows redirects itself under one deadline for the whole request.
 * Once configures a fresh easy handle for each hop. Write and Progress are that handle's
 * callbacks, reached through a Sink and the request's cancel function, and FailureOf maps
 * libcurl's codes onto HttpResponse::Failure.
 */
#include "platform/net/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace net {
namespace {

constexpr int kMaxRedirects = 10;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

bool IsV6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// At most five characters, so v cannot overflow an int; leading zeros pass, so "08080" gives 8080,
// and "0" or "99999" fail the range check.
std::optional<int> ParsePort(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return std::nullopt;
  return v;
}

// libcurl, with its TLS, Kerberos and LDAP libraries, is loaded by the first
// request rather than with the program: most runs never make one, and loading
// it costs every start-up time and memory. Kept for the life of the process.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  std::string error;  // why it could not be loaded; empty when it was
};

// Returns false when the symbol is absent; the chain of && in Curl() then stops at the first
// missing name.
template <typename F>
bool Bind(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  return *out != nullptr;
}

// The lambda runs once because it initializes a function-local static, and C++ makes that
// initialization thread-safe. A failed load is cached too, so every later call sees the same
// error. curl_global_init runs inside that one initialization, before any handle exists, and the
// library handle is never closed.
const CurlApi& Curl() {
  static const CurlApi api = [] {
    CurlApi a;
    // The library's binary interface has kept this name since 2006.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      a.error = std::string("libcurl cannot be loaded: ") + (why ? why : "unknown");
      return a;
    }
    bool ok = Bind(library, "curl_global_init", &a.global_init) && Bind(library, "curl_easy_init", &a.easy_init) &&
              Bind(library, "curl_easy_setopt", &a.easy_setopt) &&
              Bind(library, "curl_easy_perform", &a.easy_perform) &&
              Bind(library, "curl_easy_getinfo", &a.easy_getinfo) &&
              Bind(library, "curl_easy_cleanup", &a.easy_cleanup) &&
              Bind(library, "curl_easy_strerror", &a.easy_strerror);
    if (!ok) {
      a.error = "libcurl lacks a function this program calls";
      return a;
    }
    a.global_init(CURL_GLOBAL_DEFAULT);
    return a;
  }();
  return api;
}

struct CurlDeleter {
  // Handles exist only after Curl() loaded every function, so this call returns the same filled
  // table.
  void operator()(CURL* c) const { Curl().easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Lives on Once's stack for one transfer; tooLarge tells a size abort apart from any other write
// error.
struct Sink {
  size_t max;
  std::string* body;
  bool tooLarge = false;
};

// Returning fewer bytes than offered makes libcurl abort the transfer with a write error. A body
// may reach exactly max bytes: with max 10, 8 bytes kept and a 3-byte chunk, 11 exceeds 10 and the
// transfer ends.
size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->max == 0) return n;  // the body is not wanted
  if (sink->body->size() + n > sink->max) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

// A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK, which FailureOf maps to Cancelled; an
// empty std::function never cancels.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancelled = static_cast<const std::function<bool()>*>(user);
  return (*cancelled && (*cancelled)()) ? 1 : 0;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool HasScheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size() + 3) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return url.substr(scheme.size(), 3) == "://";
}

// Codes not listed here, write errors among them, become Other; Once replaces a write error with
// TooLarge when the sink set its flag.
HttpResponse::Failure FailureOf(CURLcode code) {
  using F = HttpResponse::Failure;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return F::BadRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return F::Resolve;
    case CURLE_COULDNT_CONNECT:
      return F::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return F::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return F::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
      return F::Cancelled;
    default:
      return F::Other;
  }
}

// One request without following redirects; *location gets a redirect's target.
HttpResponse Once(const HttpRequest& r, const std::string& url, long totalMsLeft, std::string* location) {
  HttpResponse out;
  const CurlApi& api = Curl();
  CurlHandle curl(api.easy_init());
  if (!curl) {
    out.failure = HttpResponse::Failure::Other;
    out.error = "curl_easy_init failed";
    return out;
  }
  CURL* c = curl.get();
  // errorText and sink must outlive easy_perform, because libcurl keeps pointers to both.
  char errorText[CURL_ERROR_SIZE] = "";
  Sink sink{r.maxBody, &out.body};
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by HttpGet, which checks each target's scheme and the remaining time.
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Stops libcurl from using signals for its time-outs, which a multithreaded process needs.
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, r.timeouts.connectMs);
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, totalMsLeft);
  // Together with LOW_SPEED_TIME, a transfer below 1 byte per second for stallSeconds is aborted
  // as a time-out.
  api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, r.timeouts.stallSeconds);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &Write);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // The transfer-info callback is called only while progress is enabled.
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
  api.easy_setopt(c, CURLOPT_XFERINFODATA, &r.cancelled);
  if (!r.userAgent.empty()) api.easy_setopt(c, CURLOPT_USERAGENT, r.userAgent.c_str());
  // An explicit "" keeps the environment's proxy and no_proxy out of it.
  std::string proxy = r.proxy ? ProxyUrl(*r.proxy) : std::string();
  api.easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  api.easy_setopt(c, CURLOPT_NOPROXY, "");
  if (r.proxy) {
    api.easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (r.proxyAuth) {
      api.easy_setopt(c, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
      api.easy_setopt(c, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
      api.easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
  }

  CURLcode code = api.easy_perform(c);
  long status = 0;
  long connectStatus = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  api.easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  // A CONNECT that the proxy answered with 300 or more fails the transfer, but its status is still
  // the answer returned.
  if (code != CURLE_OK) {
    if (connectStatus >= 300) {
      // The proxy answered the tunnel request itself: that is the answer.
      out.status = connectStatus;
      out.tunnelRefused = true;
      out.body.clear();
      return out;
    }
    // Any partial body is dropped on failure; libcurl's own error text is preferred to its generic
    // code text.
    out.failure = sink.tooLarge ? HttpResponse::Failure::TooLarge : FailureOf(code);
    out.error = errorText[0] ? errorText : api.easy_strerror(code);
    out.body.clear();
    return out;
  }
  out.status = status;
  // The redirect target is read only after a successful transfer with a redirect status; it is
  // left empty otherwise.
  if (IsRedirect(status)) {
    char* target = nullptr;
    if (api.easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) *location = target;
  }
  return out;
}

}  // namespace

// Both paths fill hp.host; rest is then empty or must start with ":". For "proxy:3128" the host is
// "proxy" and the port 3128. An unbracketed "::1" splits at its first colon into an empty host, so
// it fails. In "[::1]x" the rest "x" lacks a colon and fails.
std::optional<HostPort> ParseHostPort(std::string_view text, int defaultPort) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  HostPort hp;
  std::string_view rest;
  if (text.front() == '[') {
    size_t close = text.find(']');
    // close below 3 rejects brackets holding fewer than two characters, so "[:]" fails and "[::]"
    // passes.
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    std::string_view v6 = text.substr(1, close - 1);
    for (char c : v6)
      if (!IsV6Char(c)) return std::nullopt;
    if (v6.find(':') == std::string_view::npos) return std::nullopt;
    hp.host = std::string(v6);
    rest = text.substr(close + 1);
  } else {
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() > 253) return std::nullopt;
    for (char c : host)
      if (!IsHostChar(c)) return std::nullopt;
    hp.host = std::string(host);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (rest.empty()) {
    if (defaultPort < 1 || defaultPort > 65535) return std::nullopt;
    hp.port = defaultPort;
    return hp;
  }
  if (rest.front() != ':') return std::nullopt;
  std::optional<int> port = ParsePort(rest.substr(1));
  if (!port) return std::nullopt;
  hp.port = *port;
  return hp;
}

std::string ProxyUrl(const HostPort& proxy) {
  bool v6 = proxy.host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port);
}

HttpResponse HttpGet(const HttpRequest& request) {
  if (const std::string& error = Curl().error; !error.empty()) {
    HttpResponse out;
    out.failure = HttpResponse::Failure::Other;
    out.error = error;
    return out;
  }
  bool https = HasScheme(request.url, "https");
  if (!https && !HasScheme(request.url, "http")) {
    HttpResponse out;
    out.failure = HttpResponse::Failure::BadRequest;
    out.error = "only http and https URLs are fetched";
    return out;
  }
  // A HostPort can be built by hand rather than parsed, so its port range and host are checked
  // here.
  if (request.proxy && (request.proxy->port < 1 || request.proxy->port > 65535 || request.proxy->host.empty())) {
    HttpResponse out;
    out.failure = HttpResponse::Failure::BadRequest;
    out.error = "bad proxy";
    return out;
  }
  using Clock = std::chrono::steady_clock;
  // One deadline covers every hop: each Once gets only the milliseconds still left, and none is
  // started once they run out.
  auto deadline = Clock::now() + std::chrono::milliseconds(request.timeouts.totalMs);
  std::string url = request.url;
  // hop 0 is the first request, and a response at hop 10 is returned as it stands, so at most 10
  // redirects are followed. Any failure, a disabled follow, or a redirect without a target returns
  // that hop's response.
  for (int hop = 0;; ++hop) {
    long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) {
      HttpResponse out;
      out.failure = HttpResponse::Failure::Timeout;
      out.error = "time-out while following redirects";
      return out;
    }
    std::string location;
    HttpResponse r = Once(request, url, left, &location);
    if (r.failure != HttpResponse::Failure::None || !request.followRedirects || location.empty() ||
        hop >= kMaxRedirects)
      return r;
    // Never from HTTPS down to plain HTTP, and only ever to these two schemes.
    bool allowed = HasScheme(location, "https") || (!https && HasScheme(location, "http"));
    if (!allowed) return r;
    https = https || HasScheme(location, "https");
    url = location;
  }
}

bool ProxyRefusedCredentials(const HttpRequest& request, const HttpResponse& response) {
  if (!request.proxy || !request.proxyAuth || response.failure != HttpResponse::Failure::None) return false;
  if (response.status == 407) return true;
  if (response.status != 401) return false;
  // Over HTTPS, a 401 without tunnelRefused came from the origin through the tunnel, so it is not
  // the proxy's refusal.
  return response.tunnelRefused || !HasScheme(request.url, "https");
}

}  // namespace net
