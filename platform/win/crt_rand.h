// The random generator of the platform's C run time, reproduced exactly: the
// stored scrambled secrets depend on its sequence. State is per thread.
#pragma once

namespace win {
void CrtSrand(unsigned int seed);
// state = state * 214013 + 2531011; returns (state >> 16) & 0x7FFF (0..32767).
int CrtRand();
}  // namespace win
