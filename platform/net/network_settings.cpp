#include "platform/net/network_settings.h"

#include <unistd.h>

#include "platform/win/handle.h"
#include "platform/win/path.h"
#include "platform/win/process.h"

namespace net {

bool OpenNetworkSettings() {
  static const std::vector<SettingsProgram> known = {
      {"/usr/bin/gnome-control-center", {"network"}},
      {"/usr/bin/systemsettings", {"kcm_proxy"}},
      {"/usr/bin/systemsettings5", {"proxy"}},
      {"/usr/bin/nm-connection-editor", {}},
  };
  return OpenNetworkSettings(known);
}

bool OpenNetworkSettings(const std::vector<SettingsProgram>& candidates) {
  for (const SettingsProgram& p : candidates) {
    if (access(p.path.c_str(), X_OK) != 0) continue;
    // The arguments are fixed words of ours, so joining them cannot change
    // what the splitting of the command line gives back.
    std::string path = win::FromNativePath(p.path);
    std::string line = "\"" + path + "\"";
    for (const std::string& a : p.args) line += " \"" + a + "\"";
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        nullptr, &pi))
      return false;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
  }
  return false;
}

}  // namespace net
