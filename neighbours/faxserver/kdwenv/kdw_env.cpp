// The fax server's environment library over the folder that plays the computer:
//   <root>/faxserver/program   program folder
//   <root>/faxserver/settings  settings root (INIFILE, KDWENV.INI)
//   <root>/faxserver/data      data folder
//   <root>/faxserver/spool     job spool folder
// The folders need not exist yet; the root and its faxserver folder must.
#include "faxapi/kdw_env.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/win/error.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"

namespace {

// The fax server's folder on disk, or empty when the root or that folder is missing.
std::string FaxServerFolder() {
  std::string root = win::RootFolder();
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::string folder = root + "/faxserver";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return folder;
}

// The CP932 form of a folder below the fax server's folder; empty when the root is
// missing or the path has no CP932 form the system could hand back to us.
std::string SystemPath(const char* below) {
  std::string folder = FaxServerFolder();
  if (folder.empty()) return {};
  std::string native = folder + "/" + below;
  std::string cp = win::FromNativePath(native);
  if (win::ToNativePath(cp) != native) return {};
  return cp;
}

int CopyOut(const std::string& path, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  buf[0] = '\0';
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (path.size() + 1 > static_cast<size_t>(size)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

std::string SettingsFile() { return SystemPath("settings/KDWENV.INI"); }

}  // namespace

extern "C" {

int KdwEnvGetProgramFolder(char* buf, int size) { return CopyOut(SystemPath("program"), buf, size); }
int KdwEnvGetSettingsRoot(char* buf, int size) { return CopyOut(SystemPath("settings"), buf, size); }
int KdwEnvGetDataFolder(char* buf, int size) { return CopyOut(SystemPath("data"), buf, size); }
int KdwEnvGetSpoolFolder(char* buf, int size) { return CopyOut(SystemPath("spool"), buf, size); }

int KdwEnvGetString(const char* section, const char* key, const char* defaultValue, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  std::string file = SettingsFile();
  return static_cast<int>(GetPrivateProfileStringA(section, key, defaultValue, buf, static_cast<DWORD>(size),
                                                   file.empty() ? nullptr : file.c_str()));
}

int KdwEnvGetInt(const char* section, const char* key, int defaultValue) {
  std::string file = SettingsFile();
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, file.empty() ? nullptr : file.c_str()));
}

int KdwEnvWriteString(const char* section, const char* key, const char* value) {
  std::string file = SettingsFile();
  if (file.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return WritePrivateProfileStringA(section, key, value, file.c_str()) ? 1 : 0;
}

}  // extern "C"
