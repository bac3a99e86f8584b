// Invariant checks for the fuzz targets: a broken invariant is a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) {                                                         \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

// True when [p, p + n] lies inside [begin, begin + size] (the byte at p + n included).
inline bool Inside(const char* p, int n, const char* begin, int size) {
  return p >= begin && n >= 0 && p + n <= begin + size;
}
