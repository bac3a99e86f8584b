// The fax-server root that the whole test program runs on. The foundation builds
// its record-file paths once per process, so KDW_ROOT is set before the first test
// and stays for the program's life.
#pragma once

#include <string>

namespace kdwtest {

std::string NativeRoot();
// The data folder on disk (UTF-8) and as the system names it (CP932).
std::string NativeDataFolder();
std::string SystemDataFolder();
std::string SystemSettingsRoot();
std::string NativeSettingsRoot();

}  // namespace kdwtest
