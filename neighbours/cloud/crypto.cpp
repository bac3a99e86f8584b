#include "neighbours/cloud/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace cloud {
namespace {

constexpr int kIterations = 100000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string ToHex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

bool FromHex(std::string_view hex, std::vector<unsigned char>* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = hex[i + k];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<unsigned char>(v));
  }
  return true;
}

bool RandomBytes(unsigned char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool Derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(kHashBytes),
                           out) == 1;
}

}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr); }
Sha256::~Sha256() = default;
void Sha256::Update(std::string_view data) { EVP_DigestUpdate(impl_->ctx, data.data(), data.size()); }
std::string Sha256::HexDigest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(impl_->ctx, md, &n);
  return ToHex(md, n);
}

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.HexDigest();
}

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> b(bytes);
  if (!RandomBytes(b.data(), b.size())) return {};
  return ToHex(b.data(), b.size());
}

std::string RandomChars(size_t count, std::string_view alphabet) {
  std::string out;
  while (out.size() < count) {
    unsigned char b;
    if (!RandomBytes(&b, 1)) return {};
    // Rejection keeps every character equally likely.
    size_t limit = 256 - 256 % alphabet.size();
    if (b < limit) out += alphabet[b % alphabet.size()];
  }
  return out;
}

std::string HashPassword(std::string_view password) {
  std::vector<unsigned char> salt(kSaltBytes);
  unsigned char hash[kHashBytes];
  if (!RandomBytes(salt.data(), salt.size()) || !Derive(password, salt, kIterations, hash)) return {};
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + ToHex(salt.data(), salt.size()) + "$" +
         ToHex(hash, kHashBytes);
}

namespace {

// Passwords found to match a stored hash in this process, kept as a digest keyed
// with random bytes of the process (never the password, never on disk): the
// manager logs in every cycle, and each login would otherwise pay the whole
// derivation. Only matches are kept; another password, or a stored hash that
// changed, is derived again.
class MatchMemory {
 public:
  bool Knows(std::string_view password, std::string_view stored) {
    std::lock_guard<std::mutex> g(lock_);
    const std::string d = Digest(password);
    if (d.empty()) return false;
    for (const Match& m : matches_)
      if (m.stored == stored && CRYPTO_memcmp(m.digest.data(), d.data(), d.size()) == 0) return true;
    return false;
  }
  void Remember(std::string_view password, std::string_view stored) {
    std::lock_guard<std::mutex> g(lock_);
    std::string d = Digest(password);
    if (d.empty()) return;
    std::erase_if(matches_, [&](const Match& m) { return m.stored == stored; });
    if (matches_.size() >= kKept) matches_.erase(matches_.begin());
    matches_.push_back({std::string(stored), std::move(d)});
  }

 private:
  static constexpr size_t kKept = 16;
  struct Match {
    std::string stored, digest;
  };
  std::string Digest(std::string_view password) {
    if (key_.empty()) {
      std::vector<unsigned char> k(32);
      if (!RandomBytes(k.data(), k.size())) return {};
      key_.assign(k.begin(), k.end());
    }
    Sha256 h;
    h.Update(key_);
    h.Update(password);
    return h.HexDigest();
  }
  std::mutex lock_;
  std::string key_;
  std::vector<Match> matches_;
};

MatchMemory& Matches() {
  static MatchMemory m;
  return m;
}

bool DerivedMatch(std::string_view password, std::string_view stored);

}  // namespace

bool VerifyPassword(std::string_view password, std::string_view stored) {
  if (Matches().Knows(password, stored)) return true;
  if (!DerivedMatch(password, stored)) return false;
  Matches().Remember(password, stored);
  return true;
}

namespace {

bool DerivedMatch(std::string_view password, std::string_view stored) {
  const std::string_view prefix = "pbkdf2-sha256$";
  if (stored.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = stored.substr(prefix.size());
  size_t a = rest.find('$');
  if (a == std::string_view::npos) return false;
  size_t b = rest.find('$', a + 1);
  if (b == std::string_view::npos) return false;
  int iterations = 0;
  for (char c : rest.substr(0, a)) {
    if (c < '0' || c > '9' || iterations > 10000000) return false;
    iterations = iterations * 10 + (c - '0');
  }
  std::vector<unsigned char> salt, expected;
  if (iterations < 1 || !FromHex(rest.substr(a + 1, b - a - 1), &salt) ||
      !FromHex(rest.substr(b + 1), &expected) || expected.size() != kHashBytes)
    return false;
  unsigned char hash[kHashBytes];
  if (!Derive(password, salt, iterations, hash)) return false;
  return CRYPTO_memcmp(hash, expected.data(), kHashBytes) == 0;
}

}  // namespace
}  // namespace cloud
