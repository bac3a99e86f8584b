// Internal to platform/win (and its tests): what goes over a window owner's Unix
// socket. One request and one reply per connection, fixed-size records in the
// machine's own byte order (both ends are this library on the same machine).
//
// Files of a process that owns windows, in win::RuntimeFolder():
//   w<pid>.lck   held with an exclusive flock while the process lives
//   w<pid>.sock  the listening socket (mode 0600)
//   w<pid>.win   "KDWWIN1 <token>\n", then one line per window:
//                "<hwnd hex> <class hex> <title hex>\n" (bytes as hex, CP932)
#pragma once

#include <cstdint>

namespace win::wire {

constexpr std::uint32_t kRequestMagic = 0x4B445752u;  // "KDWR"
constexpr std::uint32_t kReplyMagic = 0x4B445741u;    // "KDWA"

struct Request {
  std::uint32_t magic;
  std::uint32_t op;        // win::detail::RemoteOp
  std::uint64_t target;    // the window's HWND value in the owner process
  std::uint32_t message;
  std::int32_t arg;        // show command, enable flag
  std::uint64_t wParam;
  std::int64_t lParam;
};

struct Reply {
  std::uint32_t magic;
  std::uint32_t error;     // 0, or the platform error code
  std::int64_t result;
};

static_assert(sizeof(Request) == 40);
static_assert(sizeof(Reply) == 16);

}  // namespace win::wire
