/*
 * Tests the proxy auto-configuration layer. It covers turning a script's answer into an access
 * type and proxy list, and running scripts in a confined helper process under CPU, wall-clock and
 * memory limits. It also covers fetching scripts within a session and discovering the script's URL
 * through DNS and DHCP. The Scripts fixture starts a test DNS server and a web server on port 80,
 * which serves each kScripts entry at /<index>.pac and the second entry as /wpad.dat. The
 * discovery helpers are also checked as plain parsers over fixed text.
 */
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/net/autoproxy.h"
#include "platform/net/child.h"
#include "platform/win/error.h"
#include "tests/support/built_file.h"
#include "tests/support/net/peers.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::net::Reply;

// The order matters because entry i is served as /i.pac and the tests index entries directly: for
// example kScripts[1] is expected to answer "PROXY proxy1.kdw.test:8080".
const char* const kScripts[] = {
    // 0 direct
    "function FindProxyForURL(url, host) { return 'DIRECT'; }",
    // 1 one proxy
    "function FindProxyForURL(url, host) { return 'PROXY proxy1.kdw.test:8080'; }",
    // 2 two proxies, then a fall-back
    "function FindProxyForURL(url, host) { return 'PROXY p1:3128; PROXY p2:3129; DIRECT'; }",
    // 3 per scheme
    "function FindProxyForURL(url, host) {\n"
    "  if (url.substring(0, 6) == 'https:') return 'PROXY secure:443';\n"
    "  if (dnsDomainIs(host, '.kdw.test')) return 'PROXY plain:80';\n"
    "  return 'DIRECT'; }",
};

// The cases fix the parsing rules. Words are trimmed and case-insensitive, and the list stops at
// the first DIRECT, so "PROXY a:1; DIRECT; PROXY b:2" gives only "a:1" and a leading DIRECT means
// no proxy. SOCKS and HTTPS entries are dropped and HTTP entries kept, so an answer with only
// SOCKS entries fails. Empty text, a bare PROXY and unknown words also fail.
TEST(ProxyAnswer, InThePlatformsForm) {
  struct Case {
    const char* answer;
    bool ok;
    DWORD access;
    std::optional<std::string> proxy;
  } cases[] = {
      {"DIRECT", true, WINHTTP_ACCESS_TYPE_NO_PROXY, std::nullopt},
      {" direct ", true, WINHTTP_ACCESS_TYPE_NO_PROXY, std::nullopt},
      {"PROXY a:1", true, WINHTTP_ACCESS_TYPE_NAMED_PROXY, "a:1"},
      {"PROXY a:1; PROXY b:2", true, WINHTTP_ACCESS_TYPE_NAMED_PROXY, "a:1;b:2"},
      {"PROXY a:1; DIRECT; PROXY b:2", true, WINHTTP_ACCESS_TYPE_NAMED_PROXY, "a:1"},
      {"DIRECT; PROXY a:1", true, WINHTTP_ACCESS_TYPE_NO_PROXY, std::nullopt},
      {"SOCKS s:1080; HTTP h:80; HTTPS x:443", true, WINHTTP_ACCESS_TYPE_NAMED_PROXY, "h:80"},
      {"SOCKS s:1080", false, 0, std::nullopt},
      {"", false, 0, std::nullopt},
      {"PROXY", false, 0, std::nullopt},
      {"nonsense", false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    net::ProxyInfo info;
    // ASSERT stops the test before a failed parse's fields are read.
    ASSERT_EQ(net::ParseProxyAnswer(c.answer, &info), c.ok) << c.answer;
    if (!c.ok) continue;
    EXPECT_EQ(info.accessType, c.access) << c.answer;
    EXPECT_EQ(info.proxy, c.proxy) << c.answer;
  }
  // UrlHost strips the scheme, port, path, query and IPv6 brackets, and returns the whole
  // authority when there is no port.
  EXPECT_EQ(net::UrlHost("https://data.kdw.test:8443/x?y"), "data.kdw.test");
  EXPECT_EQ(net::UrlHost("http://[::1]:80/"), "::1");
  EXPECT_EQ(net::UrlHost("http://data.kdw.test"), "data.kdw.test");
}

TEST(ProxyScript, AnswersPerUrl) {
  std::vector<std::string> urls = {"http://data.kdw.test", "https://data.kdw.test", "http://elsewhere.example"};
  // Row i holds the answers for script i, with one column per URL. Script 3 checks the https
  // prefix before the domain, so https on .kdw.test gets secure:443, http on it gets plain:80, and
  // other hosts go DIRECT.
  const char* expected[][3] = {
      {"DIRECT", "DIRECT", "DIRECT"},
      {"PROXY proxy1.kdw.test:8080", "PROXY proxy1.kdw.test:8080", "PROXY proxy1.kdw.test:8080"},
      {"PROXY p1:3128; PROXY p2:3129; DIRECT", "PROXY p1:3128; PROXY p2:3129; DIRECT",
       "PROXY p1:3128; PROXY p2:3129; DIRECT"},
      {"PROXY plain:80", "PROXY secure:443", "DIRECT"},
  };
  for (size_t i = 0; i < std::size(kScripts); ++i) {
    std::vector<std::optional<std::string>> answers;
    // The empty braces pass default PacLimits.
    ASSERT_EQ(net::RunProxyScript(kScripts[i], urls, {}, &answers), ERROR_SUCCESS) << i;
    ASSERT_EQ(answers.size(), 3u);
    for (size_t u = 0; u < 3; ++u) EXPECT_EQ(answers[u], std::optional<std::string>(expected[i][u])) << i << " " << u;
  }
}

// A syntax error gives ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT. A script without FindProxyForURL
// succeeds with an empty answer. Both the endless loop and the endlessly growing array are
// reported as ERROR_WINHTTP_TIMEOUT.
TEST(ProxyScript, BrokenAndRunawayScriptsFailInTime) {
  net::PacLimits limits;
  limits.cpuSeconds = 1;
  limits.wallMs = 5000;
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> one = {"http://data.kdw.test"};
  EXPECT_EQ(net::RunProxyScript("function FindProxyForURL(u, h) {", one, limits, &answers),
            ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT);
  EXPECT_EQ(net::RunProxyScript("var x = 1;", one, limits, &answers), ERROR_SUCCESS);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0]);  // no FindProxyForURL: no answer
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net::RunProxyScript("function FindProxyForURL(u, h) { while (true) {} }", one, limits, &answers),
            ERROR_WINHTTP_TIMEOUT);
  EXPECT_EQ(net::RunProxyScript("function FindProxyForURL(u, h) { var a = []; while (true) a.push('xxxxxxxx' + a.length); }",
                                one, limits, &answers),
            ERROR_WINHTTP_TIMEOUT);
  // Each ends by its wall limit at the latest; the slack is for a loaded machine's starts.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * limits.wallMs + 10000));
}

// Each call that the helper's confinement refuses, tried from inside a running
// evaluation by the helper's probing copy; an evaluation after them answers as
// ever, and the folder they aimed at is as it was.
TEST(ScriptChild, RefusesNewProgramsProcessesWritesAndConnections) {
  // The folder holds one file, "kept", so that any write, rename or removal made by a probe would
  // show afterwards.
  kdwtest::TempDir dir;
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir.path() + "/kept", "kept"));
  // The programs last: where one did start, it would take the place of the probe.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"fork", "EPERM"}, {"vfork", "EPERM"}, {"clone", "EPERM"}, {"clone3", "ENOSYS"},
      {"open-write", "EPERM"}, {"open-append", "EPERM"}, {"openat-rdwr", "EPERM"},
      {"openat-trunc", "EPERM"}, {"openat-create", "EPERM"}, {"creat", "EPERM"},
      {"truncate", "EPERM"}, {"rename", "EPERM"}, {"unlink", "EPERM"}, {"mkdir", "EPERM"},
      {"symlink", "EPERM"}, {"link", "EPERM"}, {"chmod", "EPERM"},
      {"socket-tcp", "EPERM"}, {"socket-tcp6", "EPERM"}, {"socket-unix", "EPERM"},
      {"socket-netlink", "EPERM"}, {"socket-packet", "EPERM"}, {"socketpair", "EPERM"},
      {"bind", "EPERM"}, {"kill-parent", "EPERM"}, {"ptrace", "EPERM"}, {"setrlimit", "EPERM"},
      {"ioctl", "EPERM"}, {"unshare", "EPERM"},
      // what an evaluation does need stays open
      {"thread", "ok"}, {"open-read", "ok"}, {"socket-udp", "ok"}, {"kill-self", "ok"}, {"ioctl-fionread", "ok"},
      {"execve", "EPERM"}, {"execveat", "EPERM"},
  };
  // Each probe adds one "probe:<name>:<dir>" argument, and the URL to evaluate comes last. The
  // expected text has one "=name outcome" line per probe, followed by a "+answer" line for that
  // URL.
  std::vector<std::string> args = {"5", std::to_string(net::PacLimits{}.memoryBytes)};
  std::string want;
  for (const auto& [name, outcome] : expected) {
    args.push_back("probe:" + name + ":" + dir.path());
    want += "=" + name + " " + outcome + "\n";
  }
  args.push_back("http://data.kdw.test");
  want += std::string("+PROXY proxy1.kdw.test:8080\n");
  // The script fed to the helper is kScripts[1], so the final line must be its proxy answer.
  net::detail::ChildResult r =
      net::detail::RunChild(kdwtest::BuiltFile(KDW_PAC_EVAL_PROBE_PROGRAM), args, kScripts[1], 20000, 1 << 16);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  // The output must match exactly, so any probe whose call succeeded, or that stopped the helper
  // early, changes the text.
  EXPECT_EQ(r.output, want);
  // After the run the folder must list only "kept", and the file must still hold its content.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"kept"});
  EXPECT_EQ(kdwtest::ReadFileBytes(dir.path() + "/kept"), "kept");
}

class Scripts : public ::testing::Test {
 protected:
  // An ASSERT failing in SetUp ends the test before its body runs. Only the two names added here
  // resolve through the test DNS server.
  void SetUp() override {
    KDW_NEED_SANDBOX();
    dns_.Add("wpad.corp.kdw.test");
    dns_.Add("pac.kdw.test");
    ASSERT_TRUE(dns_.ok() && web_.ok());
    for (size_t i = 0; i < std::size(kScripts); ++i) web_.Route("/" + std::to_string(i) + ".pac", Reply{200, kScripts[i], {}});
    web_.Route("/wpad.dat", Reply{200, kScripts[1], {}});
  }
  kdwtest::net::DnsServer dns_;
  kdwtest::net::WebServer web_{80};
};

// The environment's proxy points at port 9, so a successful download shows the session fetched the
// script directly.
TEST_F(Scripts, ASessionFetchesTheScriptOnceAndDirectly) {
  // A proxy from the environment that would swallow the download.
  kdwtest::EnvScope env("http_proxy", "http://127.0.0.1:9");
  net::AutoProxySession session("WinHTTP AutoProxy Sample/1.0");
  net::ProxyInfo http, https;
  ASSERT_EQ(session.GetProxyForUrl("http://data.kdw.test", "http://pac.kdw.test/3.pac", &http), ERROR_SUCCESS);
  ASSERT_EQ(session.GetProxyForUrl("https://data.kdw.test", "http://pac.kdw.test/3.pac", &https), ERROR_SUCCESS);
  EXPECT_EQ(http.accessType, WINHTTP_ACCESS_TYPE_NAMED_PROXY);
  EXPECT_EQ(http.proxy, "plain:80");
  EXPECT_EQ(https.proxy, "secure:443");
  // Two look-ups name the same script URL but only one request arrives, so the session reused the
  // script it had already fetched.
  ASSERT_EQ(web_.Requests().size(), 1u);
  EXPECT_EQ(web_.Requests()[0].target, "/3.pac");
  // The agent string given to the session's constructor is sent as the download's User-Agent.
  EXPECT_EQ(web_.Requests()[0].headers["user-agent"], "WinHTTP AutoProxy Sample/1.0");
  net::ProxyInfo direct;
  ASSERT_EQ(session.GetProxyForUrl("http://data.kdw.test", "http://pac.kdw.test/0.pac", &direct), ERROR_SUCCESS);
  EXPECT_EQ(direct.accessType, WINHTTP_ACCESS_TYPE_NO_PROXY);
  EXPECT_FALSE(direct.proxy);
}

// big.pac is 64 KiB of spaces plus a script, which exceeds the 16 KiB limit set here. A missing
// path also fails the download, and a file URL is refused by its scheme. A script whose only
// answer is SOCKS yields ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT.
TEST_F(Scripts, ScriptsComeOnlyOverTheWebAndWithinTheirSize) {
  web_.Route("/big.pac", Reply{200, std::string(64 * 1024, ' ') + kScripts[0], {}});
  net::PacLimits small;
  small.maxScriptBytes = 16 * 1024;
  net::AutoProxySession session("agent", small);
  net::ProxyInfo info;
  EXPECT_EQ(session.GetProxyForUrl("http://data.kdw.test", "http://pac.kdw.test/big.pac", &info),
            ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT);
  EXPECT_EQ(session.GetProxyForUrl("http://data.kdw.test", "http://pac.kdw.test/missing.pac", &info),
            ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT);
  EXPECT_EQ(session.GetProxyForUrl("http://data.kdw.test", "file:///etc/passwd", &info),
            ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  web_.Route("/socks.pac", Reply{200, "function FindProxyForURL(u, h) { return 'SOCKS s:1080'; }", {}});
  EXPECT_EQ(session.GetProxyForUrl("http://data.kdw.test", "http://pac.kdw.test/socks.pac", &info),
            ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT);
}

TEST_F(Scripts, DnsDiscoveryDevolvesTheMachinesDomain) {
  std::string url;
  ASSERT_EQ(net::DetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DNS_A, &url), ERROR_SUCCESS);
  EXPECT_EQ(url, "http://wpad.corp.kdw.test/wpad.dat");
  std::vector<std::string> asked = dns_.Asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "wpad.branch.corp.kdw.test");
  // And the URL found leads to a script.
  net::AutoProxySession session("agent");
  net::ProxyInfo info;
  // /wpad.dat serves kScripts[1], so the discovered URL yields proxy1.kdw.test:8080.
  ASSERT_EQ(session.GetProxyForUrl("http://data.kdw.test", url, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.proxy, "proxy1.kdw.test:8080");
}

// With no wpad name known, both discovery types fail and the url argument is left unchanged. An
// unknown type such as 7 gives ERROR_INVALID_PARAMETER.
TEST(Discovery, NothingToFind) {
  KDW_NEED_SANDBOX();
  kdwtest::net::DnsServer dns;  // knows no wpad name
  ASSERT_TRUE(dns.ok());
  std::string url = "untouched";
  EXPECT_EQ(net::DetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DNS_A, &url), ERROR_WINHTTP_AUTODETECTION_FAILED);
  EXPECT_EQ(net::DetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP, &url), ERROR_WINHTTP_AUTODETECTION_FAILED);
  EXPECT_EQ(url, "untouched");
  // No devolution to a single label: wpad.test is never asked.
  for (const std::string& name : dns.Asked()) EXPECT_NE(name, "wpad.test");
  EXPECT_EQ(net::DetectAutoProxyConfigUrl(7, &url), ERROR_INVALID_PARAMETER);
}

TEST(Discovery, DhcpTakesTheNewestLiveLease) {
  KDW_NEED_SANDBOX();
  // Both leases are set to expire never, and the later lease in the file wins. Its unknown-252
  // value ends in an escaped zero byte, which is stripped from the URL.
  ASSERT_TRUE(kdwtest::WriteFileBytes(kdwtest::net::DhcpLeaseFolder() + "/dhclient.eth0.leases",
                                      "lease {\n  interface \"eth0\";\n  option wpad \"http://old.kdw.test/wpad.dat\";\n"
                                      "  expire never;\n}\n"
                                      "lease {\n  option unknown-252 \"http://new.kdw.test/wpad.dat\\000\";\n"
                                      "  expire never;\n}\n"));
  std::string url;
  EXPECT_EQ(net::DetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP, &url), ERROR_SUCCESS);
  EXPECT_EQ(url, "http://new.kdw.test/wpad.dat");
}

// now is fixed so that the 2030 expiry is still live and the 2020 expiry has passed.
TEST(Discovery, LeaseFilesAndNmcli) {
  std::time_t now = 1700000000;  // 2023-11-14
  struct Case {
    const char* text;
    std::optional<std::string> url;
  } cases[] = {
      {"lease {\n option wpad \"http://a/wpad.dat\";\n expire 4 2030/01/01 00:00:00;\n}\n", "http://a/wpad.dat"},
      {"lease {\n option wpad \"http://a/wpad.dat\";\n expire 4 2020/01/01 00:00:00;\n}\n", std::nullopt},
      {"lease {\n option unknown-252 68:74:74:70:3a:2f:2f:62:2f;\n expire never;\n}\n", "http://b/"},
      {"lease {\n option unknown-252 68:74:74:70:3a:2f:2f:62:2f:00;\n expire never;\n}\n", "http://b/"},
      {"lease {\n option domain-name \"x\";\n expire never;\n}\n", std::nullopt},
      {"lease {\n option wpad \"http://a/\";\n expire never;\n}\n"
       "lease {\n option wpad \"http://c/\";\n expire 1 2020/01/01 00:00:00;\n}\n",
       "http://a/"},
      {"option wpad \"http://outside/\";\n", std::nullopt},
      {"lease {\n option wpad 6g:00;\n expire never;\n}\n", std::nullopt},
  };
  // The cases show the rules. Colon-hex unknown-252 values are decoded, with a trailing 00
  // dropped. A lease without a wpad option gives nothing, and an expired later lease loses to an
  // earlier live one. An option outside any lease block is ignored, and malformed hex gives
  // nothing.
  for (const Case& c : cases) EXPECT_EQ(net::WpadFromDhclientLeases(c.text, now), c.url) << c.text;
  // nmcli output gives the value after " = " on the wpad option line, and nothing when there is no
  // such line.
  EXPECT_EQ(net::WpadFromNmcli("DHCP4.OPTION[1]:domain_name = kdw.test\n"
                               "DHCP4.OPTION[2]:wpad = http://wpad.kdw.test/wpad.dat\n"),
            "http://wpad.kdw.test/wpad.dat");
  EXPECT_EQ(net::WpadFromNmcli("DHCP4.OPTION[1]:domain_name = kdw.test\n"), std::nullopt);
  // The first search domain is taken. When a domain line is also present its value comes back
  // instead, commented lines are ignored, and with neither line the result is empty.
  EXPECT_EQ(net::DnsDomainFromResolvConf("nameserver 1.2.3.4\nsearch a.b c.d\n"), "a.b");
  EXPECT_EQ(net::DnsDomainFromResolvConf("search a.b\ndomain x.y\n# domain z\n"), "x.y");
  EXPECT_EQ(net::DnsDomainFromResolvConf("nameserver 1.2.3.4\n"), "");
}

}  // namespace

// The script's name look-ups inside the confined helper: /etc/hosts, and the
// name server over UDP, as the resolver of this process sees them.
// (dnsResolveEx is left out: the engine's copy of its answer overruns its
// buffer, which the address sanitizer stops.)
TEST_F(Scripts, NameLookUpsWorkInsideTheConfinedHelper) {
  dns_.Add("resolver.kdw.test", "127.0.0.42");
  char name[256] = {};
  // Passing sizeof name - 1 keeps a terminating zero even if the name fills the buffer.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  dns_.Add(name, "127.0.0.43");
  std::string me = "127.0.0.1";  // what the engine answers when its own name does not resolve
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // me is the address this process's own resolver gives for the machine name, since myIpAddress is
  // expected to agree with it. If the look-up fails, me stays 127.0.0.1.
  if (getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    me = text;
    freeaddrinfo(found);
  }
  const char* script =
      "function FindProxyForURL(url, host) {\n"
      "  return [dnsResolve(host), isResolvable(host), isResolvable('nowhere.kdw.test'),\n"
      "          dnsResolve('localhost'), myIpAddress(),\n"
      "          isInNet(host, '127.0.0.0', '255.255.255.0')].join(' '); }";
  std::vector<std::optional<std::string>> answers;
  ASSERT_EQ(net::RunProxyScript(script, {"http://resolver.kdw.test/"}, {}, &answers), ERROR_SUCCESS);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "127.0.0.42 true false 127.0.0.1 " + me + " true");
}
