// The evaluation of the browser's proxy configuration for the communication
// settings dialog: automatic detection and the configuration script, the LAN
// proxy with its bypass list and per-protocol proxies, a test of the proxy it
// arrives at against the service's login host, and the outcome as a proposal
// (a proxy with the credentials its test needed, or a direct connection) with
// a Yes/No question, or a text saying why nothing can be taken.
//
// Use: construct, GetIESetting with the test URLs (first the HTTP root URL of
// the service's data host, then its HTTPS root URL), read m_bOk, m_strMessage
// (GetResultMessage), m_bUseProxy, m_bHttpGroup and the group it names, destroy.
// Every call of GetIESetting sets exactly one outcome; fewer than two URLs
// give the failure "設定されている自動構成スクリプトを解析できませんでした。".
//
// Comparisons are byte-wise on the CP932 text and case-sensitive. The
// evaluation runs on the user-interface thread and blocks it for as long as
// discovery, the script and the tests (with their credential prompts) take.
#pragma once

#include <vector>

#include "platform/ui/cstring.h"
#include "platform/win/types.h"

class CIEProxyResult {
 public:
  CIEProxyResult();
  ~CIEProxyResult();

  void GetIESetting(std::vector<CString>& urls);
  CString GetResultMessage() const { return m_strMessage; }
  void SetResult(BOOL bOk, const CString& message);
  void SetProxies(BOOL useProxy, BOOL httpGroup, const CString& httpServer, const CString& httpPort,
                  const CString& httpUser, const CString& httpPassword, const CString& httpsServer,
                  const CString& httpsPort, const CString& httpsUser, const CString& httpsPassword);
  // Tests a proxy list over HTTP; when one passes, the proposal and its message.
  BOOL TestProxy(const CString& proxyList);
  // Tests the HTTP and the HTTPS list (an empty one is not tested); when both
  // pass, the proposal and its message.
  BOOL TestProxyPair(const CString& httpList, const CString& httpsList);

  BOOL m_bUseProxy = FALSE;   // the proposal is a proxy (FALSE: direct)
  BOOL m_bHttpGroup = FALSE;  // apply the HTTP group (target port 80), else the HTTPS group (443)
  CString m_strHttpServer;
  CString m_strHttpPort;
  CString m_strHttpUser;
  CString m_strHttpPassword;
  CString m_strHttpsServer;
  CString m_strHttpsPort;
  CString m_strHttpsUser;
  CString m_strHttpsPassword;
  CString m_strMessage;  // lines separated by "\n"
  BOOL m_bOk = FALSE;    // TRUE: a proposal ending in a Yes/No question

 private:
  void Fail(const CString& text);
  void Propose(const CString& line);
};
