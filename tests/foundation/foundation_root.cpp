/*
 * Registers a gtest global environment that builds a temporary fax-server tree with program,
 * settings, data and spool folders, points KDW_ROOT at it before any test, and removes both after
 * all tests. The root is kept in a static string from which the helper functions build their
 * folder paths.
 */
#include "tests/foundation/foundation_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "platform/win/path.h"
#include "tests/support/test_support.h"

namespace kdwtest {
namespace {

class FoundationRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    for (const char* sub : {"faxserver/program", "faxserver/settings/INIFILE", "faxserver/data", "faxserver/spool"})
      std::filesystem::create_directories(*dir_ / sub);
    setenv("KDW_ROOT", dir_->path().c_str(), 1);
    root_ = dir_->path();
  }
  void TearDown() override {
    unsetenv("KDW_ROOT");
    dir_.reset();
  }
  static std::string root_;

 private:
  std::unique_ptr<TempDir> dir_;
};

std::string FoundationRoot::root_;

// gtest takes ownership of the environment; the pointer is kept only so the registration runs
// during static initialisation.
[[maybe_unused]] ::testing::Environment* const g_root = ::testing::AddGlobalTestEnvironment(new FoundationRoot);

}  // namespace

std::string NativeRoot() { return FoundationRoot::root_; }
std::string NativeDataFolder() { return FoundationRoot::root_ + "/faxserver/data"; }
// The system-side paths are the native ones passed through win::FromNativePath.
std::string SystemDataFolder() { return win::FromNativePath(NativeDataFolder()); }
std::string NativeSettingsRoot() { return FoundationRoot::root_ + "/faxserver/settings"; }
std::string SystemSettingsRoot() { return win::FromNativePath(NativeSettingsRoot()); }

}  // namespace kdwtest
