// The connection test against real peers: the login host's test page over
// HTTP and HTTPS, tinyproxy with and without credentials, in the test's own
// network namespace.
#include "tests/neighbours/cloud/fixture.h"
#include "tests/support/net/peers.h"

namespace cloudtest {
namespace {

class Connection : public CloudTest {
 protected:
  void SetUp() override {
    KDW_NEED_SANDBOX();
    CloudTest::SetUp();
    Put(dir_ / "service.ini", std::string("[Service]\r\nLoginHost=") + kdwtest::net::kLoginHost + "\r\n");
    dns_.Add(kdwtest::net::kLoginHost);
    ASSERT_TRUE(dns_.ok() && http_.ok() && https_.ok());
    for (auto* s : {&http_, &https_}) s->Route("/proxytest/index.html", {200, "ok", {}});
  }
  void TearDown() override {
    if (kdwtest::net::InSandbox()) CloudTest::TearDown();  // a skipped test set nothing up
  }
  HRESULT Test() { return CompleteHr([&] { return sync_->TestConnection(); }); }
  HRESULT SetProxy(LONG service, LONG port, const std::string& user = "", const std::string& password = "") {
    return sync_->SetProxy(service, B("127.0.0.1"), port, !user.empty(), B(user), B(password));
  }
  kdwtest::net::DnsServer dns_;
  kdwtest::net::WebServer http_{80};
  kdwtest::net::WebServer https_{443, kdwtest::net::TrustedServerCert()};
};

TEST_F(Connection, DirectAndThroughAProxy) {
  EXPECT_EQ(Test(), S_OK);  // direct, over HTTPS
  EXPECT_EQ(https_.Requests().size(), 1u);
  kdwtest::net::Tinyproxy proxy(3128);
  ASSERT_TRUE(proxy.ok());
  for (LONG service : {80, 443}) {
    ASSERT_EQ(SetProxy(service, 3128), S_OK);
    EXPECT_EQ(Test(), S_OK) << service;
  }
  EXPECT_EQ(http_.Requests().size(), 1u);
  EXPECT_EQ(https_.Requests().size(), 2u);
  ASSERT_EQ(SetProxy(443, 3999), S_OK);  // nothing listens there
  EXPECT_EQ(Test(), SYNC_E_COMM_FAILED);
}

TEST_F(Connection, AProxyThatWantsCredentials) {
  kdwtest::net::Tinyproxy proxy(3128, std::make_pair(std::string("carol"), std::string("pa55word")));
  ASSERT_TRUE(proxy.ok());
  for (LONG service : {80, 443}) {
    SCOPED_TRACE(service);
    ASSERT_EQ(SetProxy(service, 3128), S_OK);
    EXPECT_EQ(Test(), SYNC_E_PROXY_AUTH_REQUIRED);
    // Wrong ones: tinyproxy says 401, also to CONNECT; still the proxy wanting credentials.
    ASSERT_EQ(SetProxy(service, 3128, "carol", "wrong"), S_OK);
    EXPECT_EQ(Test(), SYNC_E_PROXY_AUTH_REQUIRED);
    ASSERT_EQ(SetProxy(service, 3128, "carol", "pa55word"), S_OK);
    EXPECT_EQ(Test(), S_OK);
  }
  for (auto* s : {&http_, &https_}) {
    ASSERT_EQ(s->Requests().size(), 1u);
    EXPECT_EQ(s->Requests()[0].raw.find("pa55word"), std::string::npos);
    EXPECT_EQ(s->Requests()[0].headers.count("authorization"), 0u);
  }
}

TEST_F(Connection, WithoutAProxyWhereOneIsNeeded) {
  // The service is not reachable directly; an intercepting proxy in its place
  // answers 407, and a plain failure is a failure.
  https_.Route("/proxytest/index.html", {407, "", {{"Proxy-Authenticate", "Basic realm=\"corp\""}}});
  EXPECT_EQ(Test(), SYNC_E_PROXY_REQUIRED);
  https_.Route("/proxytest/index.html", {305, "", {}});
  EXPECT_EQ(Test(), SYNC_E_PROXY_REQUIRED);
  https_.Route("/proxytest/index.html", {500, "", {}});
  EXPECT_EQ(Test(), SYNC_E_COMM_FAILED);
}

}  // namespace
}  // namespace cloudtest
