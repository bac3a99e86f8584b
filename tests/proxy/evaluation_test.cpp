/*
 * Runs CIEProxyResult::GetIESetting against a whole simulated machine and checks both its verdict
 * and the fields it proposes. Each case sets the browser's stored value, an optional DHCP lease
 * carrying a script URL, and an optional wpad.corp.kdw.test DNS name. Scripts are served by the
 * fixture's HTTP server, and a tinyproxy listens on 3128 while 3999 stays closed. ExpectOutcome
 * builds each expected message from a success or failure head, then the step's text, then the
 * closing question on success. The cases follow the evaluation's steps: automatic detection, the
 * stored script, the script's answers, the LAN proxy with its bypass list, and finally the LAN
 * proxy tested.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "proxy/ie_proxy_result.h"
#include "tests/proxy/peers_fixture.h"

namespace {

using proxytest::Blob;

// Body texts that ExpectOutcome places between the head and the optional closing question.
const char* const kDirectNone = "  ○Proxyサーバーは設定されていません。\n\n";
const char* const kDirectScript = "  ○自動構成スクリプトでダイレクト接続が設定されています。\n\n";
const char* const kDirectBypass = "  ○プロキシサーバー適応例外に指定されています。\n\n";
const char* const kProxy = "  ○プロキシサーバーを利用する。\n\n";
const char* const kDetectConflict =
    "「設定を自動的に検出する」にチェックが入っているますが\n  自動構成設定に矛盾があります。\n"
    "  (DNSとDHCPのオプションで設定値が異なります。)";
const char* const kScriptConflict =
    "「設定を自動的に検出する」と「自動構成スクリプトを使用する」\n  にチェックが入っているます。\n"
    "  (どちらも設定があり、設定値が異なります。)\n";
const char* const kScriptUnreadable = "設定されている自動構成スクリプトを解析できませんでした。\n";
const char* const kScriptSplit =
    "設定されている自動構成スクリプトではLumivexを運用できません。\n  (利用するサーバーごとにProxyアドレスが異なります。)";
const char* const kScriptProxyDead = "自動構成スクリプトの指定プロキシサーバーを利用できませんでした。\n";
const char* const kLanAndScript =
    "「LANにプロキシサーバーを使用する」設定が有効だが\n  自動構成ファイルが設定されているます。\n  (優先順位が不明です。)";
const char* const kBypassSplit =
    "現在の「適応例外に指定」設定されているリストではLumivexを運用できません。\n"
    "  (利用するサーバーごとにProxyアドレスが異なります。)";
const char* const kLanDead = "設定されているプロキシサーバーを利用できませんでした。\n";

class Evaluation : public proxytest::Service {
 protected:
  void SetUp() override {
    proxytest::Service::SetUp();
    // Service::SetUp skips outside the sandbox and can stop on a failed assertion. In either case
    // http_ may be null, so no routes are added.
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    // Wraps one statement as the body of FindProxyForURL in a 200 reply with no extra headers.
    auto pac = [](const std::string& answer) {
      return kdwtest::net::Reply{200, "function FindProxyForURL(url, host) { " + answer + " }", {}};
    };
    http_->Route("/direct.pac", pac("return 'DIRECT';"));
    http_->Route("/one.pac", pac("return 'PROXY 127.0.0.1:3128';"));
    // Gives the same answer as one.pac at the path DNS discovery produces, so a discovered
    // wpad.corp.kdw.test URL leads to a working proxy.
    http_->Route("/wpad.dat", pac("return 'PROXY 127.0.0.1:3128';"));
    // Nothing listens on 3999, so only the second proxy can pass the test.
    http_->Route("/two.pac", pac("return 'PROXY 127.0.0.1:3999; PROXY 127.0.0.1:3128';"));
    http_->Route("/dead.pac", pac("return 'PROXY 127.0.0.1:3999';"));
    http_->Route("/split.pac", pac("return url.substring(0, 6) == 'https:' ? 'PROXY 127.0.0.1:3128' : 'DIRECT';"));
    // Never returns; the evaluation must still finish and report the script as unreadable.
    http_->Route("/loop.pac", pac("while (true) {}"));
    proxy_ = std::make_unique<kdwtest::net::Tinyproxy>(3128);
    ASSERT_TRUE(proxy_->ok());
  }
  // The lease is removed by its path rather than together with root_, and only inside the sandbox.
  void TearDown() override {
    std::error_code ec;
    if (kdwtest::net::InSandbox()) std::filesystem::remove(kdwtest::net::DhcpLeaseFolder() + "/test.leases", ec);
  }
  // The machine's settings: the value ("" none), a DHCP lease's script URL,
  // and whether wpad.corp.kdw.test is in the DNS.
  void Machine(const std::string& blob, const char* dhcpUrl, bool dnsWpad) {
    // An empty blob writes nothing, so the registry keeps whatever it had. The case loop wipes the
    // registry first, so "no value" really means none.
    if (!blob.empty()) {
      ASSERT_TRUE(proxytest::StoreBlob(blob));
    }
    // A lease whose wpad option holds the script URL and which never expires.
    if (dhcpUrl) {
      ASSERT_TRUE(kdwtest::WriteFileBytes(kdwtest::net::DhcpLeaseFolder() + "/test.leases",
                                          std::string("lease {\n  option wpad \"") + dhcpUrl + "\";\n  expire never;\n}\n"));
    }
    if (dnsWpad) dns_->Add("wpad.corp.kdw.test");
  }
  // Two URLs by default, one per scheme; fewer than two make the evaluation fail.
  CIEProxyResult Evaluate(std::vector<CString> urls = {"http://data.kdw.test", "https://data.kdw.test"}) {
    CIEProxyResult r;
    r.GetIESetting(urls);
    return r;
  }
  std::unique_ptr<kdwtest::net::Tinyproxy> proxy_;
};

// One row of kCases: the machine (blob, DHCP URL, DNS flag), then the expected verdict, whether a
// proxy is proposed, which group carries it, its server and port, and the body text.
struct Case {
  const char* name;
  std::string blob;
  const char* dhcp;
  bool dns;
  bool ok, use, httpGroup;
  const char* server;
  const char* port;
  std::string text;
};

// Server and port are read from the HTTP group when httpGroup is set and from the HTTPS group
// otherwise. For example, "per protocol, HTTPS only" checks m_strHttpsServer against 127.0.0.1.
void ExpectOutcome(const CIEProxyResult& r, const Case& c) {
  SCOPED_TRACE(c.name);
  std::string head = c.ok ? "設定を取得しました\n\n" : "IEの情報を反映できませんでした\n\n";
  EXPECT_EQ(r.GetResultMessage(), head + c.text + (c.ok ? "設定を反映しますか。" : ""));
  EXPECT_EQ(r.m_bOk, c.ok);
  EXPECT_EQ(r.m_bUseProxy, c.use);
  EXPECT_EQ(r.m_bHttpGroup, c.httpGroup);
  EXPECT_EQ(c.httpGroup ? r.m_strHttpServer : r.m_strHttpsServer, c.server);
  EXPECT_EQ(c.httpGroup ? r.m_strHttpPort : r.m_strHttpsPort, c.port);
  // When no proxy is proposed, both server fields must be empty, not only the one compared above.
  if (!c.use) {
    EXPECT_EQ(r.m_strHttpServer, "");
    EXPECT_EQ(r.m_strHttpsServer, "");
  }
}

// As the case names show, flag 0x08 turns on detection, 0x04 the stored script and 0x02 the LAN
// proxy, so 0x0A is detection plus the LAN proxy. A script URL stored under flags 0x00 is ignored.
// In "bypass covers the data host" the proxy on 3999 is dead, yet the result succeeds, so the
// bypass list is checked before the proxy is tested.
const Case kCases[] = {
    // Step 3.1 and the absence of settings.
    {"no value", "", nullptr, false, true, false, false, "", "", kDirectNone},
    {"flag 0x01 only", Blob(0x01), nullptr, false, true, false, false, "", "", kDirectNone},
    {"script stored but not used", Blob(0x00, "", "", "http://pac.kdw.test/one.pac"), nullptr, false, true, false,
     false, "", "", kDirectNone},
    // Step 1: automatic detection.
    {"DHCP and DNS differ", Blob(0x08), "http://pac.kdw.test/direct.pac", true, false, false, false, "", "",
     kDetectConflict},
    {"DHCP and DNS agree", Blob(0x08), "http://wpad.corp.kdw.test/wpad.dat", true, true, true, true, "127.0.0.1", "3128",
     kProxy},
    {"DHCP only, script direct", Blob(0x08), "http://pac.kdw.test/direct.pac", false, true, false, false, "", "",
     kDirectScript},
    {"DNS only", Blob(0x08), nullptr, true, true, true, true, "127.0.0.1", "3128", kProxy},
    {"detection finds nothing", Blob(0x08), nullptr, false, true, false, false, "", "", kDirectNone},
    // Step 2: the stored script.
    {"discovered and stored differ", Blob(0x0C, "", "", "http://pac.kdw.test/one.pac"), nullptr, true, false, false,
     false, "", "", kScriptConflict},
    {"discovered and stored agree", Blob(0x0C, "", "", "http://wpad.corp.kdw.test/wpad.dat"), nullptr, true, true,
     true, true, "127.0.0.1", "3128", kProxy},
    {"stored without a scheme", Blob(0x04, "", "", "pac.kdw.test/one.pac"), nullptr, false, true, true, true,
     "127.0.0.1", "3128", kProxy},
    {"stored scheme in capitals", Blob(0x04, "", "", "HTTP://pac.kdw.test/one.pac"), nullptr, false, false, false,
     false, "", "", kScriptUnreadable},
    // Step 3: the script's answers.
    {"script per scheme", Blob(0x04, "", "", "http://pac.kdw.test/split.pac"), nullptr, false, false, false, false, "",
     "", kScriptSplit},
    {"two proxies, the first dead", Blob(0x04, "", "", "http://pac.kdw.test/two.pac"), nullptr, false, true, true, true,
     "127.0.0.1", "3128", kProxy},
    {"the script's proxy dead", Blob(0x04, "", "", "http://pac.kdw.test/dead.pac"), nullptr, false, false, false, false,
     "", "", kScriptProxyDead},
    {"script missing", Blob(0x04, "", "", "http://pac.kdw.test/missing.pac"), nullptr, false, false, false, false, "",
     "", kScriptUnreadable},
    // Step 4: the LAN proxy and its bypass list.
    {"LAN proxy and a script", Blob(0x06, "127.0.0.1:3128", "", "http://pac.kdw.test/one.pac"), nullptr, false, false,
     false, false, "", "", kLanAndScript},
    {"LAN proxy and a discovered script", Blob(0x0A, "127.0.0.1:3128", "*.kdw.test"), nullptr, true, false, false, false,
     "", "", kLanAndScript},
    {"bypass covers the data host", Blob(0x02, "127.0.0.1:3999", "<local>;;*.kdw.test"), nullptr, false, true, false,
     false, "", "", kDirectBypass},
    {"bypass misses", Blob(0x02, "127.0.0.1:3128", "*.example.jp"), nullptr, false, true, true, true, "127.0.0.1", "3128",
     kProxy},
    // Step 5: the LAN proxy tested.
    {"LAN proxy dead", Blob(0x02, "127.0.0.1:3999"), nullptr, false, false, false, false, "", "", kLanDead},
    {"LAN proxy list", Blob(0x02, "127.0.0.1:3999;127.0.0.1:3128"), nullptr, false, true, true, true, "127.0.0.1",
     "3128", kProxy},
    {"per protocol, both", Blob(0x02, "http=127.0.0.1:3128;https=127.0.0.1:3128"), nullptr, false, true, true, true,
     "127.0.0.1", "3128", "  ○[HTTP]プロキシサーバーを利用する。\n  ○[HTTPS]プロキシサーバーを利用する。\n\n"},
    {"per protocol, HTTPS only", Blob(0x02, "https=127.0.0.1:3128"), nullptr, false, true, true, false, "127.0.0.1",
     "3128", "  ○[HTTP]ダイレクト接続を利用する。\n\n  ○[HTTPS]プロキシサーバーを利用する。\n\n"},
    {"per protocol, FTP only", Blob(0x02, "ftp=127.0.0.1:21"), nullptr, false, true, false, false, "", "",
     "  ○[HTTP]ダイレクト接続を利用する。\n\n  ○[HTTPS]ダイレクト接続を利用する。\n\n"},
    {"per protocol, HTTPS dead", Blob(0x02, "http=127.0.0.1:3128;https=127.0.0.1:3999"), nullptr, false, false, false,
     false, "", "", kLanDead},
};

// Each case rebuilds the machine in place (the registry under root_, the lease and the DNS),
// because Machine only adds settings.
TEST_F(Evaluation, OutcomesInTheOrderOfTheSteps) {
  for (const Case& c : kCases) {
    // A fresh machine for each case.
    std::error_code ec;
    std::filesystem::remove_all(root_ / "registry", ec);
    std::filesystem::remove(kdwtest::net::DhcpLeaseFolder() + "/test.leases", ec);
    // A new DNS server drops a wpad name added by the previous case, and the fixture's three names
    // are added back.
    dns_ = std::make_unique<kdwtest::net::DnsServer>();
    for (const char* name : {kdwtest::net::kLoginHost, kdwtest::net::kDataHost, "pac.kdw.test"}) dns_->Add(name);
    ASSERT_TRUE(dns_->ok());
    Machine(c.blob, c.dhcp, c.dns);
    ExpectOutcome(Evaluate(), c);
  }
}

TEST_F(Evaluation, AProxyThatWantsCredentialsProposesThem) {
  // Port 3129 demands alice/s3cret, which Credentials gives at the first prompt; exactly one
  // prompt is expected.
  kdwtest::net::Tinyproxy locked(3129, std::make_pair(std::string("alice"), std::string("s3cret")));
  ASSERT_TRUE(locked.ok());
  Machine(Blob(0x02, "127.0.0.1:3129"), nullptr, false);
  Credentials({{"alice", "s3cret"}});
  CIEProxyResult r = Evaluate();
  EXPECT_EQ(r.GetResultMessage(), "設定を取得しました\n\n  ○パスワード付きプロキシサーバーを利用する。\n\n設定を反映しますか。");
  EXPECT_TRUE(r.m_bUseProxy && r.m_bHttpGroup);
  EXPECT_EQ(r.m_strHttpUser, "alice");
  EXPECT_EQ(r.m_strHttpPassword, "s3cret");
  EXPECT_EQ(Prompts(), 1u);
  // Per protocol, the HTTPS group carries its own credentials.
  Machine(Blob(0x02, "https=127.0.0.1:3129"), nullptr, false);
  Credentials({{"alice", "s3cret"}});
  CIEProxyResult s = Evaluate();
  EXPECT_EQ(s.GetResultMessage(), "設定を取得しました\n\n  ○[HTTP]ダイレクト接続を利用する。\n\n"
                                  "  ○[HTTPS]パスワード付きプロキシサーバーを利用する。\n\n設定を反映しますか。");
  EXPECT_EQ(s.m_strHttpsUser, "alice");
  EXPECT_EQ(s.m_strHttpsPort, "3129");
  EXPECT_FALSE(s.m_bHttpGroup);
}

TEST_F(Evaluation, ABypassListThatCoversOnlySomeUrls) {
  // data.kdw.test is bypassed but other.kdw.test is not, so the two http URLs would need different
  // proxies and the evaluation refuses.
  Machine(Blob(0x02, "127.0.0.1:3128", "data.kdw.test"), nullptr, false);
  CIEProxyResult r = Evaluate({"http://data.kdw.test", "http://other.kdw.test", "https://data.kdw.test"});
  EXPECT_FALSE(r.m_bOk);
  EXPECT_EQ(r.GetResultMessage(), std::string("IEの情報を反映できませんでした\n\n") + kBypassSplit);
}

TEST_F(Evaluation, FewerThanTwoUrlsAndARunawayScript) {
  // The script answers DIRECT, so the failure comes only from the URL count: both no URL and a
  // single URL give the unreadable-script text.
  Machine(Blob(0x04, "", "", "http://pac.kdw.test/direct.pac"), nullptr, false);
  for (std::vector<CString> urls : {std::vector<CString>{}, std::vector<CString>{"http://data.kdw.test"}}) {
    CIEProxyResult r = Evaluate(urls);
    EXPECT_FALSE(r.m_bOk);
    EXPECT_EQ(r.GetResultMessage(), std::string("IEの情報を反映できませんでした\n\n") + kScriptUnreadable);
  }
  Machine(Blob(0x04, "", "", "http://pac.kdw.test/loop.pac"), nullptr, false);
  CIEProxyResult r = Evaluate();
  EXPECT_EQ(r.GetResultMessage(), std::string("IEの情報を反映できませんでした\n\n") + kScriptUnreadable);
}

}  // namespace
