// kdw-faxroot [ROOT]: lays out a stand-in root for the fax server (ROOT, else
// $KDW_ROOT, else the default root) with the fax engine built beside this
// command, and a sample fax in samples/fax.tif.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "neighbours/faxserver/faxroot/fax_root.h"
#include "neighbours/faxserver/faxroot/sample_fax.h"
#include "platform/win/path.h"

namespace {

constexpr const char* kUsage =
    "usage: kdw-faxroot [ROOT]\n"
    "\n"
    "Lays out a new folder that plays the computer for the manager: the fax server's\n"
    "folders and settings (faxserver/), the fax engine KDWFAX32.EXE in its program\n"
    "folder, a sample phone book, and the folders of the registry store (registry/)\n"
    "and of the cloud (cloud/), with a sample fax, samples/fax.tif (copy it into\n"
    "faxserver/incoming/ and the engine receives it). Files that exist are kept.\n"
    "ROOT defaults to $KDW_ROOT, else the user's data folder; point KDW_ROOT at it\n"
    "for the other programs.\n";

}  // namespace

// At most one operand, the root; -h or --help prints the usage, while another word starting with
// "-" or a second operand ends with status 2. A lone "-" is taken as a root, since the option test
// needs more than one character.
int main(int argc, char** argv) {
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "kdw-faxroot: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
    if (!root.empty()) {
      std::fprintf(stderr, "kdw-faxroot: unexpected argument %s (see --help)\n", a.c_str());
      return 2;
    }
    root = a;
  }
  // Without an operand, the platform's root folder.
  if (root.empty()) root = win::RootFolder();
  std::error_code ec;
  // On failure self stays empty and both engine candidates become paths relative to the working
  // folder.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Beside this program when installed, else where the build put it.
  std::string engine = (self.parent_path() / "KDWFAX32.EXE").string();
  // KDW_FAX_ENGINE_PATH is taken relative to this program's folder and normalised, so a ".." in it
  // climbs out.
  if (!std::filesystem::exists(engine, ec)) engine = (self.parent_path() / KDW_FAX_ENGINE_PATH).lexically_normal().string();
  std::string error;
  // Made absolute so the paths written into the settings and the printed path do not depend on the
  // working folder.
  const std::string where = std::filesystem::absolute(root).string();
  if (!kdwstandin::LayOutFaxRoot(where, engine, &error)) {
    std::fprintf(stderr, "kdw-faxroot: %s\n", error.c_str());
    return 1;
  }
  const std::string samples = where + "/samples";
  const std::string sample = samples + "/fax.tif";
  // The sample fax is written only when missing, like the other files of the root.
  if (!std::filesystem::exists(sample, ec)) {
    std::filesystem::create_directories(samples, ec);
    if (ec) {
      std::fprintf(stderr, "kdw-faxroot: cannot make %s\n", samples.c_str());
      return 1;
    }
    if (!kdwstandin::WriteSampleFax(sample, &error)) {
      std::fprintf(stderr, "kdw-faxroot: %s\n", error.c_str());
      return 1;
    }
  }
  // On success the root's absolute path is the only output on stdout.
  std::printf("%s\n", where.c_str());
  return 0;
}
