// A progress callback that records every percentage it is given.
#pragma once

#include <vector>

#include "foundation/reader.h"

namespace kdwtest {

struct ProgressRecorder {
  std::vector<int> reports;
  ProgressCallback callback{&ProgressRecorder::Record, this};

  static void Record(int percent, void* user) { static_cast<ProgressRecorder*>(user)->reports.push_back(percent); }
};

}  // namespace kdwtest
