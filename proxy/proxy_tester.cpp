#include "proxy/proxy_tester.h"

#include "platform/net/http.h"
#include "platform/ui/afx.h"
#include "proxy/proxy_user_dlg.h"

namespace {

// What passed, split as its request was made (net::ParseHostPort): blanks
// around it trimmed, an IPv6 address kept in its brackets, the target port
// when it names none -- so applying the proposal asks the same proxy.
void SplitProxy(const CString& proxy, WORD targetPort, CString& address, CString& port) {
  if (std::optional<net::HostPort> at = net::ParseHostPort(proxy.str(), targetPort)) {
    bool v6 = at->host.find(':') != std::string::npos;
    address = (v6 ? "[" + at->host + "]" : at->host).c_str();
    port.Format("%d", at->port);
    return;
  }
  int colon = proxy.Find(':');
  if (colon > 0) {
    address = proxy.Left(colon);
    port = proxy.Mid(colon + 1);
  } else {
    address = proxy;
    port.Format("%d", targetPort);
  }
}

}  // namespace

CProxyTester::CProxyTester() = default;
CProxyTester::~CProxyTester() = default;

void CProxyTester::SplitFirst(const CString& list, CString& first, CString& rest) {
  // Empty: both stay. No ";" or one at position 0: the whole list is the first
  // entry. Otherwise the text on either side of the first ";".
  if (list.IsEmpty()) return;
  int semi = list.Find(';');
  if (semi <= 0) {
    first = list;
    rest.Empty();
    return;
  }
  first = list.Left(semi);
  rest = list.Mid(semi + 1);
}

BOOL CProxyTester::TestProxyList(const CString& list, BOOL bHttps, const CString& host, const CString& path,
                                 CString& address, CString& port, CString& user, CString& password) {
  std::vector<CString> entries;
  CString rest = list;
  while (!rest.IsEmpty()) {
    CString first, next;
    SplitFirst(rest, first, next);
    if (!first.IsEmpty()) entries.push_back(first);
    rest = next;
  }
  for (const CString& entry : entries)
    if (TestOneProxy(entry, bHttps, host, path, address, port, user, password)) return TRUE;
  return FALSE;
}

BOOL CProxyTester::TestOneProxy(const CString& proxy, BOOL bHttps, const CString& host, const CString& path,
                                CString& address, CString& port, CString& user, CString& password) {
  WORD targetPort = bHttps ? 443 : 80;
  int status = RequestTestPage(bHttps, host, path, targetPort, proxy, FALSE, "", "");
  if (status == 200) {
    SplitProxy(proxy, targetPort, address, port);
    user.Empty();
    password.Empty();
    return TRUE;
  }
  if (status != 407) return FALSE;
  CProxyTestUserDlg prompt(nullptr);
  prompt.m_strProxy = proxy;
  for (;;) {
    prompt.m_bHttps = bHttps;
    if (prompt.DoModal() != IDOK) return FALSE;
    status = RequestTestPage(bHttps, host, path, targetPort, proxy, TRUE, prompt.m_strUser, prompt.m_strPassword);
    if (status == 200) {
      SplitProxy(proxy, targetPort, address, port);
      user = prompt.m_strUser;
      password = prompt.m_strPassword;
      return TRUE;
    }
    if (status != 407) return FALSE;
    MessageBoxA(nullptr, "ユーザー名かパスワードが違います。", "Lumivex 設定", MB_OK);
  }
}

int CProxyTester::RequestTestPage(BOOL bHttps, const CString& host, const CString& path, WORD port,
                                  const CString& proxy, BOOL bAuth, const CString& user, const CString& password) {
  // A proxy named without a port is asked on the target port, the port that
  // a pass proposes, so what passes is what gets applied.
  std::optional<net::HostPort> at = net::ParseHostPort(proxy.str(), port);
  if (!at) return 0;
  net::HttpRequest r;
  r.url = (bHttps ? "https://" : "http://") + host.str();
  if (port != (bHttps ? 443 : 80)) r.url += ":" + std::to_string(port);
  r.url += path.str();
  r.proxy = *at;
  r.userAgent = "HTTP";
  // Both schemes hand the credentials to the proxy; the origin never gets them.
  r.proxyAuth = bAuth != FALSE;
  if (bAuth) {
    r.proxyUser = user.str();
    r.proxyPassword = password.str();
  }
  net::HttpResponse a = net::HttpGet(r);
  if (a.failure != net::HttpResponse::Failure::None) return 0;
  // Credentials the proxy turned down, however it says so, are asked for again.
  if (net::ProxyRefusedCredentials(r, a)) return 407;
  switch (a.status) {
    case 200:
    case 305:
    case 404:
    case 407:
    case 500:
      return static_cast<int>(a.status);
    case 301:
    case 302:
    case 303:
    case 307:
      return 301;
    default:
      return -1;
  }
}
