/*
 * Tests host:port parsing and net::HttpGet against local servers. The Web fixture resolves the
 * login host and other.kdw.test through a test DNS server. It serves "ok" at /proxytest/index.html
 * over HTTP on port 80 and over HTTPS on port 443 with a trusted certificate. Get builds each
 * request with a 1024-byte body cap, 5 s connect and 20 s total timeouts, and an optional proxy
 * and proxy credentials. The tests cover server verification, ignoring the environment's proxy
 * settings, proxying both schemes, keeping credentials at the proxy, redirect rules, the body cap
 * and cancellation.
 */
#include <gtest/gtest.h>

#include "platform/net/http.h"
#include "tests/support/net/peers.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::net::Reply;
using net::HttpResponse;

// The cases fix the rules. Blanks are trimmed, and the port defaults to the given 80. IPv6 hosts
// need brackets, which are not kept in the result, and the port must be plain digits from 1 to
// 65535. A scheme, user part, path, inner space or invalid IPv6 text is refused.
TEST(HostPort, OnlyPlainHostsAndPortsParse) {
  struct Case {
    const char* text;
    std::optional<net::HostPort> expected;
  } cases[] = {
      {"proxy.example.jp:8080", net::HostPort{"proxy.example.jp", 8080}},
      {"  10.0.0.1:3128\t", net::HostPort{"10.0.0.1", 3128}},
      {"proxy", net::HostPort{"proxy", 80}},
      {"[::1]:3128", net::HostPort{"::1", 3128}},
      {"[fe80::1]", net::HostPort{"fe80::1", 80}},
      {"proxy:65535", net::HostPort{"proxy", 65535}},
      {"proxy:0", std::nullopt},
      {"proxy:65536", std::nullopt},
      {"proxy:80x", std::nullopt},
      {"proxy:+80", std::nullopt},
      {":8080", std::nullopt},
      {"http://proxy:8080", std::nullopt},
      {"user@proxy:8080", std::nullopt},
      {"proxy:8080/path", std::nullopt},
      {"pro xy:8080", std::nullopt},
      {"[::1", std::nullopt},
      {"[zz::1]:80", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(net::ParseHostPort(c.text, 80), c.expected) << c.text;
  // ProxyUrl puts IPv6 hosts back in brackets.
  EXPECT_EQ(net::ProxyUrl({"::1", 3128}), "http://[::1]:3128");
  EXPECT_EQ(net::ProxyUrl({"proxy", 8080}), "http://proxy:8080");
}

// The login host on 127.0.0.1 over HTTP (80) and HTTPS (443), with the test page.
class Web : public ::testing::Test {
 protected:
  void SetUp() override {
    KDW_NEED_SANDBOX();
    dns_ = std::make_unique<kdwtest::net::DnsServer>();
    dns_->Add(kdwtest::net::kLoginHost);
    dns_->Add("other.kdw.test");
    http_ = std::make_unique<kdwtest::net::WebServer>(80);
    https_ = std::make_unique<kdwtest::net::WebServer>(443, kdwtest::net::TrustedServerCert());
    ASSERT_TRUE(dns_->ok() && http_->ok() && https_->ok());
    for (auto* s : {http_.get(), https_.get()}) s->Route("/proxytest/index.html", Reply{200, "ok", {}});
  }
  static std::string Url(bool https, const std::string& path = "/proxytest/index.html",
                         const std::string& host = kdwtest::net::kLoginHost) {
    return (https ? "https://" : "http://") + host + path;
  }
  static HttpResponse Get(const std::string& url, std::optional<net::HostPort> proxy = std::nullopt,
                          std::optional<std::pair<std::string, std::string>> creds = std::nullopt) {
    net::HttpRequest r;
    r.url = url;
    r.proxy = proxy;
    // Proxy authentication is turned on only when credentials are given.
    if (creds) {
      r.proxyAuth = true;
      r.proxyUser = creds->first;
      r.proxyPassword = creds->second;
    }
    r.maxBody = 1024;
    r.timeouts.connectMs = 5000;
    r.timeouts.totalMs = 20000;
    return net::HttpGet(r);
  }
  std::unique_ptr<kdwtest::net::DnsServer> dns_;
  std::unique_ptr<kdwtest::net::WebServer> http_, https_;
};

TEST_F(Web, DirectRequestsVerifyTheServer) {
  for (bool https : {false, true}) {
    HttpResponse r = Get(Url(https));
    EXPECT_EQ(r.failure, HttpResponse::Failure::None) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok");
  }
  // A name the certificate does not carry, and an issuer the trust store lacks.
  HttpResponse wrongName = Get(Url(true, "/proxytest/index.html", "other.kdw.test"));
  EXPECT_EQ(wrongName.failure, HttpResponse::Failure::Tls) << wrongName.error;
  kdwtest::net::WebServer stranger(8443, kdwtest::net::UntrustedServerCert());
  stranger.Route("/", Reply{200, "x", {}});
  // The stranger server's request list stays empty, which shows the TLS check failed before any
  // request was sent.
  HttpResponse unknownIssuer = Get("https://" + std::string(kdwtest::net::kLoginHost) + ":8443/");
  EXPECT_EQ(unknownIssuer.failure, HttpResponse::Failure::Tls) << unknownIssuer.error;
  EXPECT_TRUE(stranger.Requests().empty());

  // An unsupported scheme is a BadRequest. Nothing listens on port 9, which gives Connect, and an
  // unknown name gives Resolve.
  EXPECT_EQ(Get("ftp://" + std::string(kdwtest::net::kLoginHost) + "/").failure, HttpResponse::Failure::BadRequest);
  EXPECT_EQ(Get("file:///etc/passwd").failure, HttpResponse::Failure::BadRequest);
  EXPECT_EQ(Get("http://127.0.0.1:9/").failure, HttpResponse::Failure::Connect);
  EXPECT_EQ(Get("http://nowhere.kdw.test/").failure, HttpResponse::Failure::Resolve);
}

// Both environment proxies point at port 9, so a 200 shows the requests went direct. The nullopt
// value leaves no_proxy unset for this part.
TEST_F(Web, TheEnvironmentsProxyIsNeverUsed) {
  kdwtest::EnvScope a("http_proxy", "http://127.0.0.1:9");
  kdwtest::EnvScope b("https_proxy", "http://127.0.0.1:9");
  kdwtest::EnvScope c("no_proxy", std::nullopt);
  for (bool https : {false, true}) EXPECT_EQ(Get(Url(https)).status, 200);
  // Nor does its no_proxy send a request past the proxy asked for: this proxy
  // wants credentials, so only a request that went through it gets 407.
  kdwtest::EnvScope d("no_proxy", "*");
  kdwtest::net::Tinyproxy proxy(3128, std::make_pair(std::string("u"), std::string("p")));
  ASSERT_TRUE(proxy.ok());
  for (bool https : {false, true}) EXPECT_EQ(Get(Url(https), net::HostPort{"127.0.0.1", 3128}).status, 407);
}

TEST_F(Web, ThroughAProxyBothSchemes) {
  kdwtest::net::Tinyproxy proxy(3128);
  ASSERT_TRUE(proxy.ok());
  for (bool https : {false, true}) {
    HttpResponse r = Get(Url(https), net::HostPort{"127.0.0.1", 3128});
    EXPECT_EQ(r.status, 200) << r.error;
  }
  // Each origin saw exactly one request, so the proxy carried both the plain and the tunnelled
  // request.
  EXPECT_EQ(http_->Requests().size(), 1u);
  EXPECT_EQ(https_->Requests().size(), 1u);
  // A proxy that is not there, and one that answers for an origin that is not.
  EXPECT_EQ(Get(Url(false), net::HostPort{"127.0.0.1", 3129}).failure, HttpResponse::Failure::Connect);
  HttpResponse refused = Get("https://" + std::string(kdwtest::net::kLoginHost) + ":8443/",
                             net::HostPort{"127.0.0.1", 3128});
  EXPECT_GE(refused.status, 400);  // tinyproxy tunnels to port 443 only
}

TEST_F(Web, ProxyCredentialsReachOnlyTheProxy) {
  kdwtest::net::Tinyproxy proxy(3128, std::make_pair(std::string("proxyuser"), std::string("Pr0xySecret")));
  ASSERT_TRUE(proxy.ok());
  net::HostPort at{"127.0.0.1", 3128};
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    EXPECT_EQ(Get(Url(https), at).status, 407);  // a refused tunnel is the proxy's 407
    // tinyproxy answers wrong credentials with 401, not 407 again.
    EXPECT_EQ(Get(Url(https), at, std::make_pair(std::string("proxyuser"), std::string("wrong"))).status, 401);
    HttpResponse ok = Get(Url(https), at, std::make_pair(std::string("proxyuser"), std::string("Pr0xySecret")));
    EXPECT_EQ(ok.status, 200) << ok.error;
  }
  // Only the request with the right credentials got past the proxy, so each origin holds one
  // request. That request carries no authorization header and no trace of the secret.
  for (auto* server : {http_.get(), https_.get()}) {
    ASSERT_EQ(server->Requests().size(), 1u);
    kdwtest::net::Request seen = server->Requests()[0];
    EXPECT_EQ(seen.target, "/proxytest/index.html");
    EXPECT_EQ(seen.headers.count("authorization"), 0u);
    EXPECT_EQ(seen.headers.count("proxy-authorization"), 0u);
    EXPECT_EQ(seen.raw.find("Pr0xySecret"), std::string::npos);
    EXPECT_EQ(seen.raw.find("cHJveHl1c2VyOlByMHh5U2VjcmV0"), std::string::npos);  // the Basic form
  }
}

// Plain-to-plain and secure-to-secure redirects are followed, but a secure-to-plain redirect is
// not, and its 302 comes back. A 301 without a Location is returned as it is. The loop gives up on
// a 302 after its tenth redirect.
TEST_F(Web, RedirectsNeverLeadFromHttpsToHttp) {
  std::string host = kdwtest::net::kLoginHost;
  http_->Route("/a", Reply{302, "", {{"Location", "http://" + host + "/proxytest/index.html"}}});
  https_->Route("/b", Reply{302, "", {{"Location", "https://" + host + "/proxytest/index.html"}}});
  https_->Route("/c", Reply{302, "", {{"Location", "http://" + host + "/proxytest/index.html"}}});
  https_->Route("/d", Reply{301, "", {}});
  http_->Route("/loop", Reply{302, "", {{"Location", "/loop"}}});
  EXPECT_EQ(Get(Url(false, "/a")).status, 200);
  EXPECT_EQ(Get(Url(true, "/b")).status, 200);
  EXPECT_EQ(Get(Url(true, "/c")).status, 302);
  EXPECT_EQ(Get(Url(true, "/d")).status, 301);
  EXPECT_EQ(Get(Url(false, "/loop")).status, 302);
  // 13 requests reach the plain server: /a and its target, plus 11 for /loop.
  EXPECT_EQ(http_->Requests().size(), 1u + 1u + 11u);  // /a and its target, the loop 1 + 10 times
}

TEST_F(Web, ABodyOverItsCapFails) {
  http_->Route("/big", Reply{200, std::string(2048, 'x'), {}});
  // The 2048-byte body is larger than Get's 1024-byte cap.
  EXPECT_EQ(Get(Url(false, "/big")).failure, HttpResponse::Failure::TooLarge);
  net::HttpRequest unwanted;  // maxBody 0: the body is dropped, not refused
  unwanted.url = Url(false, "/big");
  HttpResponse r = net::HttpGet(unwanted);
  EXPECT_EQ(r.failure, HttpResponse::Failure::None);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
}

TEST_F(Web, ARequestCanBeCancelled) {
  net::HttpRequest r;
  r.url = Url(false);
  // A cancel check that is true from the start ends the request as Cancelled.
  r.cancelled = [] { return true; };
  EXPECT_EQ(net::HttpGet(r).failure, HttpResponse::Failure::Cancelled);
}

}  // namespace
