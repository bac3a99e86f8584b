// libgcrypt for the stand-ins' digests and password hashes: the desktop's own
// libraries have it in the process already (OpenSSL's libcrypto would add some
// megabytes to the manager).
#pragma once

namespace neighbours {

// Initialises libgcrypt unless someone in the process already has, as its
// manual asks of whoever uses it first. Any thread; cheap after the first call.
void EnsureGcrypt();

}  // namespace neighbours
