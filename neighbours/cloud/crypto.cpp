/*
 * Hashes data with SHA-256 through libgcrypt, makes random hex and alphabet strings from the
 * kernel's getrandom, and stores and checks passwords as PBKDF2-SHA256 records: the prefix,
 * iteration count, salt hex and hash hex joined by '$'. HashPassword draws a fresh salt and
 * derives with the fixed iteration count. VerifyPassword first asks a process-wide MatchMemory
 * whether this password already matched the same record. Otherwise DerivedMatch parses the record
 * and derives again, and only a success is remembered. Sha256 and Derive both call EnsureGcrypt
 * before they use the library.
 */
#include "neighbours/cloud/crypto.h"

#include <gcrypt.h>
#include <sys/random.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "neighbours/common/gcrypt_start.h"

namespace cloud {
namespace {

// Cost used for every new hash; verification uses whatever count is stored in the record instead.
constexpr int kIterations = 100000;
// 16 random salt bytes become 32 hex characters in the record.
constexpr size_t kSaltBytes = 16;
// PBKDF2 output length; a stored hash must decode to exactly this many bytes or it is rejected.
constexpr size_t kHashBytes = 32;

// Two lower-case digits per byte, high nibble first: byte 0xA5 gives "a5", so n bytes give 2n
// characters.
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

// Inverse of ToHex for lower-case digits only: upper case, any other character or an odd length
// fails, and after a bad digit out may hold a partial result. Empty input gives an empty vector
// and true.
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

// getrandom may return fewer bytes than asked, so this loops until all n are filled; an error or a
// zero return fails the whole call. An n of 0 succeeds without any call.
bool RandomBytes(unsigned char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Writes kHashBytes of PBKDF2-HMAC-SHA256 into out; true only when gcrypt reports success.
bool Derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out) {
  neighbours::EnsureGcrypt();
  return gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(), salt.size(),
                         static_cast<unsigned long>(iterations), kHashBytes, out) == 0;
}

// Equal bytes, in a time that does not depend on where they differ.
bool SameBytes(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  unsigned char diff = 0;
  // Each XOR is ORed into diff and the loop never exits early, so any differing byte leaves a set
  // bit.
  for (size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (x[i] ^ y[i]));
  return diff == 0;
}

}  // namespace

// Owns the gcrypt handle. md stays null when opening failed, and Update then does nothing while
// HexDigest returns an empty string.
struct Sha256::Impl {
  gcry_md_hd_t md = nullptr;
  ~Impl() { gcry_md_close(md); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  neighbours::EnsureGcrypt();
  if (gcry_md_open(&impl_->md, GCRY_MD_SHA256, 0) != 0) impl_->md = nullptr;
}
Sha256::~Sha256() = default;
void Sha256::Update(std::string_view data) {
  if (impl_->md) gcry_md_write(impl_->md, data.data(), data.size());
}
std::string Sha256::HexDigest() {
  const unsigned char* md = impl_->md ? gcry_md_read(impl_->md, GCRY_MD_SHA256) : nullptr;
  return md ? ToHex(md, gcry_md_get_algo_dlen(GCRY_MD_SHA256)) : std::string();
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
  // The digest of the candidate is compared in constant time against each entry for the same
  // record. If no key can be drawn, it reports no match and the caller falls back to full
  // derivation.
  bool Knows(std::string_view password, std::string_view stored) {
    std::lock_guard<std::mutex> g(lock_);
    const std::string d = Digest(password);
    if (d.empty()) return false;
    for (const Match& m : matches_)
      if (m.stored == stored && m.digest.size() == d.size() && SameBytes(m.digest.data(), d.data(), d.size())) return true;
    return false;
  }
  // Any earlier entry for this record is replaced, and the oldest entry is evicted once kKept are
  // held. The vector thus stays oldest-first and never exceeds 16 entries.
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
  // The key is drawn once and kept for the process; if drawing fails it stays empty and the next
  // call tries again. The result is the SHA-256 of key followed by password.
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

// Function-local static, so one instance is built on the first call and then shared by all
// threads.
MatchMemory& Matches() {
  static MatchMemory m;
  return m;
}

bool DerivedMatch(std::string_view password, std::string_view stored);

}  // namespace

// A remembered match skips derivation. Only a derived match is stored, so a wrong password pays
// the full derivation every time.
bool VerifyPassword(std::string_view password, std::string_view stored) {
  if (Matches().Knows(password, stored)) return true;
  if (!DerivedMatch(password, stored)) return false;
  Matches().Remember(password, stored);
  return true;
}

namespace {

// For "pbkdf2-sha256$100000$<salt>$<hash>", a is the '$' after 100000 and b is the '$' after the
// salt. The hash is everything after b.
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
    // The bound is checked before each new digit, so the largest value reached is 10000000 * 10 +
    // 9, which stays within int. An empty count leaves 0 and is rejected below.
    if (c < '0' || c > '9' || iterations > 10000000) return false;
    iterations = iterations * 10 + (c - '0');
  }
  std::vector<unsigned char> salt, expected;
  // The salt may be any even-length lower-case hex, even empty; the hash must decode to exactly 32
  // bytes.
  if (iterations < 1 || !FromHex(rest.substr(a + 1, b - a - 1), &salt) ||
      !FromHex(rest.substr(b + 1), &expected) || expected.size() != kHashBytes)
    return false;
  unsigned char hash[kHashBytes];
  if (!Derive(password, salt, iterations, hash)) return false;
  return SameBytes(hash, expected.data(), kHashBytes);
}

}  // namespace
}  // namespace cloud
