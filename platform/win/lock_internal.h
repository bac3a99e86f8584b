// Internal to platform/win: what the sources that hold flock locks share (named
// objects, the window list, the registry store, settings files, share checks,
// registered messages). Not for use outside the layer.
#pragma once

#include <sys/file.h>

#include <cerrno>

namespace win::detail {

// flock(fd, how), tried again for as long as a signal interrupts it: 0, or -1
// with errno for any other failure.
inline int FlockRetry(int fd, int how) {
  int r;
  do {
    r = flock(fd, how);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace win::detail
