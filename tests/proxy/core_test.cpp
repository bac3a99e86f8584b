// Bypass matching, the browser's settings and the auto-proxy wrapper.
#include <gtest/gtest.h>

#include "proxy/ie_proxy_info.h"
#include "proxy/proxy_bypass.h"
#include "proxy/winhttp_auto_proxy.h"
#include "tests/proxy/blob.h"
#include "tests/support/net/peers.h"
#include "tests/support/test_support.h"

namespace {

using proxytest::Blob;

// Each row gives a host, one bypass entry and whether the entry covers the host. Together the rows
// pin that matching is case-sensitive, covers the whole host (a longer host with the same tail
// fails) and does not trim spaces. An entry that cannot be parsed, such as one with an unbalanced
// "[" or "(", gives false rather than an error.
TEST(Bypass, EntriesAgainstHosts) {
  struct Case {
    const char* host;
    const char* entry;
    bool covered;
  } cases[] = {
      {"data.cirrova.example", "*.cirrova.example", true},
      {"cirrova.example", "*.cirrova.example", true},  // the repeated character may match nothing
      {"a.b.cirrova.example", "*.cirrova.example", true},
      {"datacirrova.example", "*.cirrova.example", true},  // "." matches any character
      {"DATA.CIRROVA.EXAMPLE", "*.cirrova.example", false},
      {"data.cirrova.example", "data.cirrova.example", true},
      {"x.data.cirrova.example", "data.cirrova.example", false},
      {"data.cirrova.example", " data.cirrova.example", false},  // no trimming
      {"192.168.1.20", "192.168.*", true},
      {"192.168.1.20", "10.*", false},
      {"data.cirrova.example", "*", false},  // reversed it is no expression
      {"data.cirrova.example", "", false},
      {"", "", true},
      {"data.cirrova.example", "[data", false},
      {"data.cirrova.example", "(data", false},
  };
  // The streamed host and entry name the failing row, since the loop reports every case from the
  // same line.
  for (const Case& c : cases) EXPECT_EQ(MatchProxyBypass(c.host, c.entry), c.covered) << c.host << " / " << c.entry;
  // Over-long entries are no match, and a backtracking pattern stays quick.
  EXPECT_FALSE(MatchProxyBypass("data.cirrova.example", std::string(300, 'a') + "|.*"));
  // With 200 "a"s, each of which can be taken as "a" or as part of "aa", the number of ways to
  // split the run grows exponentially. The test only passes if the call returns at all, and
  // returns false.
  EXPECT_FALSE(MatchProxyBypass(std::string(200, 'a') + "b", "(a|a|aa)*c"));
  // A back-reference does not match here: "aa" against "(a)\1" must be false.
  EXPECT_FALSE(MatchProxyBypass("aa", "(a)\\1"));
}

// One expected reading of a settings value: the value's bytes, the four flags as the accessors
// report them, then the six strings in the order Expect compares them.
struct InfoCase {
  std::string blob;
  bool detect, config, lan, perProtocol;
  const char *http, *https, *ftp, *socks, *url, *bypass;
};

// Checks every accessor of a parsed or loaded CIEProxyInfo against one InfoCase. The trace labels
// failures with the case name, because the same cases run twice.
void Expect(const CIEProxyInfo& i, const InfoCase& c, const std::string& trace) {
  SCOPED_TRACE(trace);
  EXPECT_EQ(i.IsAutoDetect(), c.detect);
  EXPECT_EQ(i.IsAutoConfig(), c.config);
  EXPECT_EQ(i.IsProxyEnabled(), c.lan);
  EXPECT_EQ(i.IsPerProtocol(), c.perProtocol);
  EXPECT_EQ(i.GetHttpProxy(), c.http);
  EXPECT_EQ(i.GetHttpsProxy(), c.https);
  EXPECT_EQ(i.GetFtpProxy(), c.ftp);
  EXPECT_EQ(i.GetSocksProxy(), c.socks);
  EXPECT_EQ(i.GetAutoConfigUrl(), c.url);
  EXPECT_EQ(i.GetBypassList(), c.bypass);
}

// Each case is parsed straight from bytes and then again after being stored in the registry, so
// both constructors must agree on every layout. Damaged layouts must yield no flags and no strings
// at all.
TEST(BrowserSettings, BlobLayouts) {
  // Cut at 30 bytes. The flags end at 12, L1 (10) and "proxy:8080" take bytes 12..25, and L2 (7)
  // sits at 26..29, so the bypass string it announces would start exactly where the bytes stop.
  std::string truncated = Blob(0x0E, "proxy:8080", "*.local", "http://pac/x.pac").substr(0, 30);
  std::string huge = Blob(0x0E);
  huge[12] = huge[13] = huge[14] = huge[15] = '\xFF';  // L1 = 0xFFFFFFFF
  // In Blob(0x02, "p:1"), L1 takes bytes 12..15 and "p:1" takes 16..18, so byte 19 is the low byte
  // of L2. Setting it to 0x7F makes L2 127, while the whole value is only 55 bytes long.
  std::string bypassPastEnd = Blob(0x02, "p:1");
  bypassPastEnd[19] = 0x7F;  // L2 far past the end
  // Expectation for a value that does not exist: every flag false and every string empty.
  InfoCase none{"", false, false, false, false, "", "", "", "", "", ""};
  std::vector<std::pair<std::string, InfoCase>> cases = {
      {"flags 0x01 only", {Blob(0x01), false, false, false, false, "", "", "", "", "", ""}},
      {"all three flags",
       {Blob(0x0E, "p:1", "*.local;<local>", "http://pac/p.pac"), true, true, true, false, "p:1", "", "", "",
        "http://pac/p.pac", "*.local;<local>"}},
      {"host:port", {Blob(0x02, "proxy.example.jp:8080"), false, false, true, false, "proxy.example.jp:8080", "", "", "", "", ""}},
      {"http and https",
       {Blob(0x02, "http=h:80;https=s:443"), false, false, true, true, "h:80", "s:443", "", "", "", ""}},
      {"https only", {Blob(0x02, "https=s:443"), false, false, true, true, "", "s:443", "", "", "", ""}},
      {"ftp first", {Blob(0x02, "ftp=f:21;http=h:80"), false, false, true, true, "h:80", "", "f:21", "", "", ""}},
      {"later wins, empty pieces",
       {Blob(0x02, "http=a:1;;http=b:2;socks=s:1080;"), false, false, true, true, "b:2", "", "", "s:1080", "", ""}},
      {"capitals", {Blob(0x02, "HTTP=h:80"), false, false, true, false, "HTTP=h:80", "", "", "", "", ""}},
      {"leading ;", {Blob(0x02, ";http=h:80"), false, false, true, false, ";http=h:80", "", "", "", "", ""}},
      {"empty strings", {Blob(0x08), true, false, false, false, "", "", "", "", "", ""}},
      {"zero byte ends a string",
       {Blob(0x02, std::string("p:1\0junk", 8)), false, false, true, false, "p:1", "", "", "", "", ""}},
      {"truncated", {truncated, false, false, false, false, "", "", "", "", "", ""}},
      {"length past the end", {huge, false, false, false, false, "", "", "", "", "", ""}},
      {"bypass past the end", {bypassPastEnd, false, false, false, false, "", "", "", "", "", ""}},
      {"shorter than the flags", {std::string("\x46\0\0\0\x07", 5), false, false, false, false, "", "", "", "", "", ""}},
  };
  for (auto& [name, c] : cases) {
    CIEProxyInfo parsed(reinterpret_cast<const BYTE*>(c.blob.data()), c.blob.size());
    Expect(parsed, c, name);
  }
  // The same through the registry store.
  kdwtest::TempDir root;
  // Registry access follows KDW_ROOT, so pointing it at a new temporary directory starts from a
  // registry without the Connections key.
  kdwtest::EnvScope env("KDW_ROOT", root.path());
  // The default constructor reads the value from the registry; with no key it must report the same
  // as an empty value.
  Expect(CIEProxyInfo(), none, "no key");
  HKEY key = nullptr;
  // Opening the key for query only proves that the read above left no key behind.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, proxytest::kConnections, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND)
      << "reading created the key";
  // StoreBlob overwrites the same value each time, so every case is read from exactly its own
  // bytes.
  for (auto& [name, c] : cases) {
    ASSERT_TRUE(proxytest::StoreBlob(c.blob));
    Expect(CIEProxyInfo(), c, "registry: " + name);
  }
}

// Needs the sandbox's network: a DNS server that resolves pac.kdw.test and a web server on port 80
// that serves three scripts.
class AutoProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    KDW_NEED_SANDBOX();
    dns_.Add("pac.kdw.test");
    ASSERT_TRUE(dns_.ok() && web_.ok());
    web_.Route("/direct.pac", {200, "function FindProxyForURL(u, h) { return 'DIRECT'; }", {}});
    web_.Route("/named.pac", {200, "function FindProxyForURL(u, h) { return 'PROXY p1:3128; PROXY p2:8080'; }", {}});
    // Returns an empty answer only for URLs starting with "https:", so the first of urls_ succeeds
    // and the second fails.
    web_.Route("/https-fails.pac",
               {200, "function FindProxyForURL(u, h) { if (u.substring(0, 6) == 'https:') return ''; return 'DIRECT'; }",
                {}});
  }
  kdwtest::net::DnsServer dns_;
  kdwtest::net::WebServer web_{80};
  std::vector<CString> urls_ = {"http://data.kdw.test", "https://data.kdw.test"};
};

// results is not cleared between calls. Two entries from direct.pac, plus two from named.pac, plus
// none for the empty URL list give the four checked below, and the call with an empty list still
// returns true.
TEST_F(AutoProxy, ResultsInTheirFixedShape) {
  CWinHttpAutoProxy ap;
  std::vector<CString> results;
  EXPECT_TRUE(ap.GetProxyForUrls("http://pac.kdw.test/direct.pac", urls_, results));
  EXPECT_TRUE(ap.GetProxyForUrls("http://pac.kdw.test/named.pac", urls_, results));
  EXPECT_TRUE(ap.GetProxyForUrls("http://pac.kdw.test/named.pac", {}, results));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], "WINHTTP_ACCESS_TYPE_NO_PROXY;");
  EXPECT_EQ(results[1], "WINHTTP_ACCESS_TYPE_NO_PROXY;");
  // A named-proxy answer keeps the script's proxies in their order, each after a ";" that follows
  // the access-type label.
  EXPECT_EQ(results[2], "WINHTTP_ACCESS_TYPE_NAMED_PROXY;p1:3128;p2:8080");
  EXPECT_EQ(results[3], "WINHTTP_ACCESS_TYPE_NAMED_PROXY;p1:3128;p2:8080");
  // The second URL fails: the first's result, then "ERROR;".
  std::vector<CString> partial;
  EXPECT_FALSE(ap.GetProxyForUrls("http://pac.kdw.test/https-fails.pac", urls_, partial));
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[0], "WINHTTP_ACCESS_TYPE_NO_PROXY;");
  EXPECT_EQ(partial[1], "ERROR;");
  std::vector<CString> none;
  // A script that cannot be fetched yields a single "ERROR;" for the whole call, not one per URL.
  EXPECT_FALSE(ap.GetProxyForUrls("http://pac.kdw.test/missing.pac", urls_, none));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], "ERROR;");
}

// A failure writes a fixed message into out rather than leaving it empty; a success writes the
// discovered script URL there.
TEST_F(AutoProxy, DiscoveryTexts) {
  CWinHttpAutoProxy ap;
  CString out;
  EXPECT_FALSE(ap.DetectAutoConfigUrl(1, out));
  EXPECT_EQ(out, "PACファイルのURLを発見できませんでした");
  // Emptied so the second failure is seen to write the message itself.
  out.Empty();
  EXPECT_FALSE(ap.DetectAutoConfigUrl(2, out));
  EXPECT_EQ(out, "PACファイルのURLを発見できませんでした");
  // Once wpad.corp.kdw.test resolves, DNS discovery finds it and the URL is that host's /wpad.dat.
  dns_.Add("wpad.corp.kdw.test");
  EXPECT_TRUE(ap.DetectAutoConfigUrl(2, out));
  EXPECT_EQ(out, "http://wpad.corp.kdw.test/wpad.dat");
  EXPECT_TRUE(ap.DetectAutoConfigUrl(7, out));  // any kind but 1 is DNS
}

}  // namespace
