/*
 * Wraps the net auto-proxy helpers. DetectAutoConfigUrl maps a kind to DHCP or DNS detection and
 * maps a failure code to a Japanese message. GetProxyForUrls evaluates the script in one session
 * URL by URL, formatting each result as an access-type word followed by the proxy text.
 */
#include "proxy/winhttp_auto_proxy.h"

#include "platform/net/autoproxy.h"
#include "platform/win/error.h"

namespace {

constexpr const char* kAgent = "WinHTTP AutoProxy Sample/1.0";

const char* AccessWord(DWORD accessType) {
  switch (accessType) {
    case WINHTTP_ACCESS_TYPE_DEFAULT_PROXY:
      return "WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;";
    case WINHTTP_ACCESS_TYPE_NO_PROXY:
      return "WINHTTP_ACCESS_TYPE_NO_PROXY;";
    case WINHTTP_ACCESS_TYPE_NAMED_PROXY:
      return "WINHTTP_ACCESS_TYPE_NAMED_PROXY;";
    default:
      // An unknown access type gives an empty prefix, so that result is only the proxy text, with
      // no ";".
      return "";
  }
}

}  // namespace

CWinHttpAutoProxy::CWinHttpAutoProxy() = default;
CWinHttpAutoProxy::~CWinHttpAutoProxy() = default;

BOOL CWinHttpAutoProxy::DetectAutoConfigUrl(int kind, CString& output) {
  std::string url;
  DWORD type = kind == 1 ? WINHTTP_AUTO_DETECT_TYPE_DHCP : WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  DWORD error = net::DetectAutoProxyConfigUrl(type, &url);
  if (error == ERROR_SUCCESS) {
    output = url;
    return TRUE;
  }
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
      output = "メモリが足りません";
      break;
    case ERROR_WINHTTP_INTERNAL_ERROR:
      output = "内部エラーが発生しました";
      break;
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      output = "PACファイルのURLを発見できませんでした";
      break;
    // Every other error code gets the generic message.
    default:
      output = "原因不明なエラーが発生しました";
      break;
  }
  return FALSE;
}

BOOL CWinHttpAutoProxy::GetProxyForUrls(const CString& scriptUrl, const std::vector<CString>& urls,
                                        std::vector<CString>& results) {
  // One session serves every URL of the list.
  net::AutoProxySession session(kAgent);
  for (const CString& url : urls) {
    net::ProxyInfo info;
    if (session.GetProxyForUrl(url.str(), scriptUrl.str(), &info) != ERROR_SUCCESS) {
      // The loop stops at the first failure; results already appended stay in the vector.
      results.emplace_back("ERROR;");
      return FALSE;
    }
    CString result = AccessWord(info.accessType);
    if (info.proxy) result += info.proxy->c_str();
    results.push_back(result);
  }
  return TRUE;
}
