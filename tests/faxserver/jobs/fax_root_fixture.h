// A stand-in root of its own for each test: KDW_ROOT points at a fresh folder laid
// out as a new fax server (settings, spool, phone book; the engine when asked).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "faxapi/kdw_env.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/win/codepage.h"
#include "platform/win/path.h"
#include "tests/support/test_support.h"

namespace kdwtest {

class FaxRoot {
 public:
  explicit FaxRoot(const std::string& enginePath = "") {
    std::string error;
    laidOut_ = kdwstandin::LayOutFaxRoot(dir_.path(), enginePath, &error);
    EXPECT_TRUE(laidOut_) << error;
  }
  const std::string& path() const { return dir_.path(); }
  // The system's form (CP932) of root/rel, as the fax server's libraries give paths.
  std::string Sys(const std::string& rel) const { return win::FromNativePath(dir_.path() + "/" + rel); }
  // The spool folder as the fax server gives it.
  static std::string Spool() {
    char buf[261] = {};
    KdwEnvGetSpoolFolder(buf, 260);
    return buf;
  }

 private:
  TempDir dir_;
  EnvScope root_{"KDW_ROOT", dir_.path()};
  EnvScope trace_{"KDW_DRV_TRACE", std::nullopt};
  bool laidOut_ = false;
};

// The on-disk form of a system path.
inline std::string Native(const std::string& sys) { return win::ToNativePath(sys); }
inline bool Exists(const std::string& sys) { return access(Native(sys).c_str(), F_OK) == 0; }
inline bool Put(const std::string& sys, const std::string& bytes) { return WriteFileBytes(Native(sys), bytes); }

}  // namespace kdwtest
