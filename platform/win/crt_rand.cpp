#include "platform/win/crt_rand.h"

#include <cstdint>

namespace win {
namespace {
thread_local std::uint32_t t_state = 1;  // the run time's state before any seeding
}

void CrtSrand(unsigned int seed) { t_state = seed; }

int CrtRand() {
  t_state = t_state * 214013u + 2531011u;
  return static_cast<int>((t_state >> 16) & 0x7FFF);
}
}  // namespace win
