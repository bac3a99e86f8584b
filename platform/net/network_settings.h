// The desktop's network (proxy) settings, in place of the platform's Internet
// options: the first of the known settings programs that this machine has is
// started detached, by its full path with a fixed argument vector:
//   /usr/bin/gnome-control-center network
//   /usr/bin/systemsettings kcm_proxy
//   /usr/bin/systemsettings5 proxy
//   /usr/bin/nm-connection-editor
// User-interface thread or any other; returns at once.
#pragma once

#include <string>
#include <vector>

namespace net {

struct SettingsProgram {
  std::string path;  // full path (UTF-8)
  std::vector<std::string> args;
};

// True once a program was started; false when none of them exists or the one
// found cannot be started.
bool OpenNetworkSettings();
// The same over another list of programs (tests).
bool OpenNetworkSettings(const std::vector<SettingsProgram>& candidates);

}  // namespace net
