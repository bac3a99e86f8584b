#include "platform/net/service_hosts.h"

#include "platform/net/http.h"
#include "platform/net/service_build.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"

namespace net {
namespace {

std::string Setting(const char* key, const char* built) {
  std::string file = win::FromNativePath(win::RootFolder() + "/service.ini");
  char value[256] = "";
  GetPrivateProfileStringA("Service", key, "", value, sizeof value, file.c_str());
  std::optional<HostPort> hp = ParseHostPort(value, 1);
  // A host only: a port or anything else in the value is not taken.
  if (!hp || hp->port != 1 || std::string(value).find(':') != std::string::npos) return built;
  return hp->host;
}

}  // namespace

std::string ServiceLoginHost() { return Setting("LoginHost", KDW_BUILD_LOGIN_HOST); }
std::string ServiceDataHost() { return Setting("DataHost", KDW_BUILD_DATA_HOST); }

}  // namespace net
