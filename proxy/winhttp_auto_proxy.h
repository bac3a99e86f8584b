// Automatic proxy configuration for the browser-settings import: finding a
// configuration script's URL by DHCP or DNS, and running a script for a list
// of URLs (platform/net/autoproxy.h says how both work here).
//
// A script result is one string per URL: an access-type word and ";", then
// the proxy text the script named, unchanged ("host:port" or several joined by
// ";"), absent when there is none:
//   "WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;", "WINHTTP_ACCESS_TYPE_NO_PROXY;",
//   "WINHTTP_ACCESS_TYPE_NAMED_PROXY;host:port"
// A URL whose evaluation failed is "ERROR;".
// Built on the caller's stack for one evaluation; no state between calls.
// Every call blocks until discovery or the script has ended (within the
// limits of platform/net).
#pragma once

#include <vector>

#include "platform/ui/cstring.h"
#include "platform/win/types.h"

class CWinHttpAutoProxy {
 public:
  CWinHttpAutoProxy();
  ~CWinHttpAutoProxy();

  // Kind 1 asks DHCP, any other kind DNS. TRUE: output is the URL found
  // (empty when none came back). FALSE: output is a text saying why.
  BOOL DetectAutoConfigUrl(int kind, CString& output);
  // Appends one result per URL, in order. FALSE when the script failed for a
  // URL: the results then end with "ERROR;" and later URLs are not evaluated.
  // An empty list gives TRUE and no results.
  BOOL GetProxyForUrls(const CString& scriptUrl, const std::vector<CString>& urls, std::vector<CString>& results);
};
