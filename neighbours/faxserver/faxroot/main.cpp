// kdw-faxroot [ROOT]: lays out a stand-in root for the fax server (ROOT, else
// $KDW_ROOT, else the default root) with the fax engine built beside this command.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/win/path.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::fprintf(stderr, "usage: kdw-faxroot [ROOT]\n");
    return 2;
  }
  std::string root = argc == 2 ? argv[1] : win::RootFolder();
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string engine = ec ? std::string(KDW_FAX_ENGINE_PATH) : (self.parent_path() / "KDWFAX32.EXE").string();
  if (!std::filesystem::exists(engine, ec)) engine = KDW_FAX_ENGINE_PATH;
  std::string error;
  if (!kdwstandin::LayOutFaxRoot(std::filesystem::absolute(root).string(), engine, &error)) {
    std::fprintf(stderr, "kdw-faxroot: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", std::filesystem::absolute(root).c_str());
  return 0;
}
