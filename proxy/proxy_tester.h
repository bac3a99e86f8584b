// Does a proxy, or one of a list of proxies, let this computer reach the
// service? The tester asks for the test page on the login host through the
// proxy, over HTTP (port 80) or HTTPS (port 443). A proxy that answers 407 gets
// the credential prompt (CProxyTestUserDlg) until its credentials pass or the
// user cancels; "ユーザー名かパスワードが違います。" comes between two prompts.
//
// A proxy string is "host", "host:port" or "[v6]:port"; a list joins them with
// ";". For the proxy that passes, the outputs are the address and port split
// out of its string as its request read it (blanks trimmed, an IPv6 address in
// its brackets; no port: the target port, "80" or "443") and the credentials
// that were needed (empty when none).
//
// Requests (platform/net/http.h): certificates verified, proxy credentials
// offered to the proxy only, time-outs of 60 s to connect, 30 s without data
// and 120 s for a whole request; a proxy without a port in its string is asked
// on the target port, the port that a pass reports. No body is read.
// User-interface thread only; each call blocks until its requests have ended.
#pragma once

#include "platform/ui/cstring.h"
#include "platform/win/types.h"

class CProxyTester {
 public:
  CProxyTester();
  ~CProxyTester();

  // TRUE when an entry of the list passed; the outputs then hold its values.
  // FALSE leaves them untouched. Entries are tried in order.
  BOOL TestProxyList(const CString& list, BOOL bHttps, const CString& host, const CString& path, CString& address,
                     CString& port, CString& user, CString& password);
  // One proxy with the credential loop.
  BOOL TestOneProxy(const CString& proxy, BOOL bHttps, const CString& host, const CString& path, CString& address,
                    CString& port, CString& user, CString& password);
  // One GET of the page through the proxy: 200, 305, 404, 407 or 500 as they
  // are; 301 for any redirect that was not followed (301, 302, 303, 307); -1
  // for any other status; 0 when no answer came (or the proxy string is not
  // one). With bAuth the credentials go to the proxy, and the proxy turning
  // them down is 407 also when it says so with 401 (net::ProxyRefusedCredentials).
  int RequestTestPage(BOOL bHttps, const CString& host, const CString& path, WORD port, const CString& proxy,
                      BOOL bAuth, const CString& user, const CString& password);
  // Splits a list before its first ";" (see the .cpp for the edge cases).
  static void SplitFirst(const CString& list, CString& first, CString& rest);
};
