// Certificate chains for the test servers (internal to the peers).
#pragma once

#include <string>

#include "tests/support/net/peers.h"

namespace kdwtest::net {

// A new CA and a server certificate for the subjectAltName list (OpenSSL's
// form: "DNS:a,IP:127.0.0.1"), written as PEM files into the folder.
bool MakeChain(const std::string& folder, const std::string& stem, const char* caName, const std::string& sans,
               std::string* caPem, CertFiles* files);

}  // namespace kdwtest::net
