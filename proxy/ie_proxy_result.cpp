/*
 * Decides which proxy setup to offer, from the browser settings read by CIEProxyInfo and from
 * WinHTTP discovery, and stores it in CIEProxyResult's public fields. GetIESetting works through
 * its numbered steps in order, and the first one that decides ends the call. A contradiction or an
 * unusable script ends in Fail, and a direct connection ends in Propose. A proxy to check ends in
 * TestProxy or TestProxyPair, which on success fill the proxy fields through SetProxies and the
 * message through SetResult. Fail changes only m_bOk and the message.
 */
#include "proxy/ie_proxy_result.h"

#include <cstring>

#include "platform/net/service_hosts.h"
#include "proxy/ie_proxy_info.h"
#include "proxy/proxy_bypass.h"
#include "proxy/proxy_tester.h"
#include "proxy/winhttp_auto_proxy.h"

namespace {

constexpr const char* kTestPath = "/proxytest/index.html";
constexpr const char* kHeadFailure = "IEの情報を反映できませんでした\n\n";
constexpr const char* kHeadProposal = "設定を取得しました\n\n";
constexpr const char* kQuestion = "設定を反映しますか。";

bool BeginsWith(const CString& s, const char* prefix) {
  return std::strncmp(s.GetString(), prefix, std::strlen(prefix)) == 0;
}

// Every piece between ";", empty ones included.
std::vector<CString> SplitAll(const CString& list) {
  std::vector<CString> out;
  int start = 0;
  for (;;) {
    int end = list.Find(';', start);
    out.push_back(end < 0 ? list.Mid(start) : list.Mid(start, end - start));
    if (end < 0) return out;
    start = end + 1;
  }
}

CString LoginHost() { return CString(net::ServiceLoginHost()); }

}  // namespace

CIEProxyResult::CIEProxyResult() = default;
CIEProxyResult::~CIEProxyResult() = default;

void CIEProxyResult::SetResult(BOOL bOk, const CString& message) {
  m_bOk = bOk;
  m_strMessage = message;
}

void CIEProxyResult::SetProxies(BOOL useProxy, BOOL httpGroup, const CString& httpServer, const CString& httpPort,
                                const CString& httpUser, const CString& httpPassword, const CString& httpsServer,
                                const CString& httpsPort, const CString& httpsUser, const CString& httpsPassword) {
  m_bUseProxy = useProxy;
  m_bHttpGroup = httpGroup;
  m_strHttpServer = httpServer;
  m_strHttpPort = httpPort;
  m_strHttpUser = httpUser;
  m_strHttpPassword = httpPassword;
  m_strHttpsServer = httpsServer;
  m_strHttpsPort = httpsPort;
  m_strHttpsUser = httpsUser;
  m_strHttpsPassword = httpsPassword;
}

// The proxy fields keep whatever they held before.
void CIEProxyResult::Fail(const CString& text) { SetResult(FALSE, kHeadFailure + text); }

void CIEProxyResult::Propose(const CString& line) {
  // A direct-connection proposal clears every proxy field, with m_bUseProxy and m_bHttpGroup
  // FALSE.
  SetProxies(FALSE, FALSE, "", "", "", "", "", "", "", "");
  SetResult(TRUE, kHeadProposal + line + kQuestion);
}

BOOL CIEProxyResult::TestProxy(const CString& proxyList) {
  CString address, port, user, password;
  CProxyTester tester;
  if (!tester.TestProxyList(proxyList, FALSE, LoginHost(), kTestPath, address, port, user, password)) return FALSE;
  // A single passing list goes into the HTTP group, and the HTTPS fields are cleared.
  SetProxies(TRUE, TRUE, address, port, user, password, "", "", "", "");
  CString message = kHeadProposal;
  message += user.IsEmpty() && password.IsEmpty() ? "  ○プロキシサーバーを利用する。\n\n"
                                                  : "  ○パスワード付きプロキシサーバーを利用する。\n\n";
  message += kQuestion;
  SetResult(TRUE, message);
  return TRUE;
}

BOOL CIEProxyResult::TestProxyPair(const CString& httpList, const CString& httpsList) {
  CString httpServer, httpPort, httpUser, httpPassword;
  CString httpsServer, httpsPort, httpsUser, httpsPassword;
  CProxyTester tester;
  // A failing list returns FALSE with no result set, and the caller then calls Fail.
  if (!httpList.IsEmpty() &&
      !tester.TestProxyList(httpList, FALSE, LoginHost(), kTestPath, httpServer, httpPort, httpUser, httpPassword))
    return FALSE;
  if (!httpsList.IsEmpty() && !tester.TestProxyList(httpsList, TRUE, LoginHost(), kTestPath, httpsServer,
                                                    httpsPort, httpsUser, httpsPassword))
    return FALSE;
  CString message = kHeadProposal;
  if (httpList.IsEmpty()) message += "  ○[HTTP]ダイレクト接続を利用する。\n\n";
  else if (httpUser.IsEmpty() && httpPassword.IsEmpty()) message += "  ○[HTTP]プロキシサーバーを利用する。\n";
  else message += "  ○[HTTP]パスワード付きプロキシサーバーを利用する。\n";
  if (httpsList.IsEmpty()) message += "  ○[HTTPS]ダイレクト接続を利用する。\n\n";
  else if (httpsUser.IsEmpty() && httpsPassword.IsEmpty()) message += "  ○[HTTPS]プロキシサーバーを利用する。\n\n";
  else message += "  ○[HTTPS]パスワード付きプロキシサーバーを利用する。\n\n";
  message += kQuestion;
  if (!httpList.IsEmpty()) {
    SetProxies(TRUE, TRUE, httpServer, httpPort, httpUser, httpPassword, httpsServer, httpsPort, httpsUser,
               httpsPassword);
  } else {
    // Without an HTTP proxy the dialog applies the HTTPS group: the HTTPS
    // proxy that passed, or a direct connection when there is none either.
    SetProxies(!httpsList.IsEmpty(), FALSE, "", "", "", "", httpsServer, httpsPort, httpsUser, httpsPassword);
  }
  SetResult(TRUE, message);
  return TRUE;
}

void CIEProxyResult::GetIESetting(std::vector<CString>& urls) {
  CIEProxyInfo info;
  CWinHttpAutoProxy autoProxy;
  CString pac;

  // 1. Automatic detection: a DNS URL takes the place of a DHCP one.
  if (info.IsAutoDetect()) {
    CString dhcpUrl, dnsUrl, found;
    // Detection 1 fills dhcpUrl and detection 2 fills dnsUrl. The later success overwrites pac, so
    // with both found and equal, or only one found, pac holds that URL.
    if (autoProxy.DetectAutoConfigUrl(1, found)) {
      dhcpUrl = found;
      pac = found;
    }
    // Cleared so that the second detection starts from an empty string.
    found.Empty();
    if (autoProxy.DetectAutoConfigUrl(2, found)) {
      dnsUrl = found;
      pac = found;
    }
    if (!dhcpUrl.IsEmpty() && !dnsUrl.IsEmpty() && dhcpUrl != dnsUrl) {
      Fail(CString("「設定を自動的に検出する」にチェックが入っているますが\n") + "  自動構成設定に矛盾があります。\n" +
           "  (DNSとDHCPのオプションで設定値が異なります。)");
      return;
    }
  }

  // 2. The stored configuration script.
  if (info.IsAutoConfig() && !info.GetAutoConfigUrl().IsEmpty()) {
    CString url = info.GetAutoConfigUrl();
    if (!BeginsWith(url, "http://") && !BeginsWith(url, "https://")) url = "http://" + url;
    if (pac.IsEmpty()) {
      pac = url;
    } else if (pac != url) {
      Fail(CString("「設定を自動的に検出する」と「自動構成スクリプトを使用する」\n") + "  にチェックが入っているます。\n" +
           "  (どちらも設定があり、設定値が異なります。)\n");
      return;
    }
  }

  // 3. No LAN proxy: the script decides, or the connection is direct.
  if (!info.IsProxyEnabled()) {
    if (pac.IsEmpty()) {
      Propose("  ○Proxyサーバーは設定されていません。\n\n");
      return;
    }
    std::vector<CString> results;
    // The script's answers for both test URLs are compared: fewer than two
    // cannot be, and are a script that cannot be evaluated here.
    if (urls.size() < 2 || !autoProxy.GetProxyForUrls(pac, urls, results) || results.size() < 2) {
      Fail("設定されている自動構成スクリプトを解析できませんでした。\n");
      return;
    }
    if (results[0] != results[1]) {
      Fail(CString("設定されている自動構成スクリプトではLumivexを運用できません。\n") +
           "  (利用するサーバーごとにProxyアドレスが異なります。)");
      return;
    }
    CString access, proxyList;
    // "<access>;a:8080" splits into the access type and "a:8080". With no ';' the whole answer is
    // the proxy list.
    int semi = results[0].Find(';');
    if (semi < 0) {
      proxyList = results[0];
    } else {
      access = results[0].Left(semi);
      proxyList = results[0].Mid(semi + 1);
    }
    // A no-proxy access type discards the list, which leads to the direct-connection proposal
    // below.
    if (access == "WINHTTP_ACCESS_TYPE_NO_PROXY") proxyList.Empty();
    if (proxyList.IsEmpty()) {
      Propose("  ○自動構成スクリプトでダイレクト接続が設定されています。\n\n");
      return;
    }
    if (!TestProxy(proxyList)) Fail("自動構成スクリプトの指定プロキシサーバーを利用できませんでした。\n");
    return;
  }

  // 4. LAN proxy on: a script as well leaves the priority unclear.
  if (!pac.IsEmpty()) {
    Fail(CString("「LANにプロキシサーバーを使用する」設定が有効だが\n") + "  自動構成ファイルが設定されているます。\n" +
         "  (優先順位が不明です。)");
    return;
  }
  CString bypass = info.GetBypassList();
  if (!bypass.IsEmpty()) {
    std::vector<CString> entries = SplitAll(bypass);
    int counted = 0, bypassed = 0;
    for (const CString& url : urls) {
      if (BeginsWith(url, "https://")) continue;
      ++counted;
      std::string host = url.GetLength() > 7 ? url.Mid(7).str() : std::string();
      bool covered = false;
      for (const CString& entry : entries)
        if (MatchProxyBypass(host, entry.str())) covered = true;
      if (covered) ++bypassed;
    }
    if (bypassed == counted) {
      Propose("  ○プロキシサーバー適応例外に指定されています。\n\n");
      return;
    }
    // A mix of covered and uncovered URLs fails; none covered goes on to test the LAN proxy.
    if (bypassed > 0) {
      Fail(CString("現在の「適応例外に指定」設定されているリストではLumivexを運用できません。\n") +
           "  (利用するサーバーごとにProxyアドレスが異なります。)");
      return;
    }
  }

  // 5. The LAN proxy itself.
  BOOL passed = info.IsPerProtocol() ? TestProxyPair(info.GetHttpProxy(), info.GetHttpsProxy())
                                     : TestProxy(info.GetHttpProxy());
  if (!passed) Fail("設定されているプロキシサーバーを利用できませんでした。\n");
}
