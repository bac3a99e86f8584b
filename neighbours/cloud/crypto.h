// Digests, random values and password hashing for the cloud stand-in (OpenSSL's
// libcrypto). Passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace cloud {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view data);
  std::string HexDigest();  // lower-case hex; ends the digest

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string Sha256Hex(std::string_view data);

// Random bytes from the kernel's source as hex, or characters of an alphabet;
// empty when the source fails.
std::string RandomHex(size_t bytes);
std::string RandomChars(size_t count, std::string_view alphabet);

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"; empty on failure.
std::string HashPassword(std::string_view password);
// Constant-time comparison against a stored hash; false for a malformed one.
bool VerifyPassword(std::string_view password, std::string_view stored);

}  // namespace cloud
