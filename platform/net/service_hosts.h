// The cloud service's two hosts, settings of the build:
// - the login host, on which the proxy test asks for its test page;
// - the data host, for whose root URLs the auto-proxy evaluation runs.
// Their values come from the build (CMake cache variables KDW_LOGIN_HOST and
// KDW_DATA_HOST); a file service.ini in the root folder (win::RootFolder) may
// replace either, for tests and demonstrations on one machine:
//   [Service]
//   LoginHost=login.example.test
//   DataHost=data.example.test
// A value there that is not a plain host name or address keeps the build's.
// Read anew at every call; safe from any thread.
#pragma once

#include <string>

namespace net {

std::string ServiceLoginHost();
std::string ServiceDataHost();

}  // namespace net
