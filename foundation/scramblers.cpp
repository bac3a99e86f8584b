/*
 * Turns short text into a printable scrambled form and back, and separately into hex digits
 * through per-byte rotations. Settings start from built-in values; a profile file named by the
 * KDW_SCRAMBLER_SETTINGS environment variable may replace them key by key, once per process.
 * ScrambleString pads the text with random control bytes, permutes its bits, spreads every 7 bits
 * into a byte with a random top bit, XORs with a repeating key, chains a feedback XOR, permutes
 * again and writes 6 bits per alphabet character. UnscrambleString runs the same steps in reverse
 * order, so both sides need identical settings and the same run-time random generator, from which
 * the permutation tables are drawn.
 */
#include "foundation/scramblers.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/crt_rand.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"
#include "platform/win/time.h"

namespace {

// Chosen once; every stored scrambled text depends on them.
constexpr ScramblerSettings kBuiltIn = {
    {'H', 'v', '7', 'q', 'K'},
    {'p', 'm', 'c', 'C', 'D', 'f', 'v', '5', 'r', 'd', 'I', '6', 'j', 'N', 'n', 'E', 'W', 'X', 'A', 'z', '4', 'R',
     'J', 'Y', '9', 'O', 's', 'l', 'Q', 'x', '2', 'o', '3', 'g', 'u', '1', '_', 'V', 'K', '8', 'i', 'Z', 'B', 't',
     'h', 'P', 'b', '0', 'L', 'S', '7', 'e', 'M', 'y', 'w', 'q', 'a', 'k', 'T', 'G', '-', 'H', 'F', 'U'},
    1814551115u,
    3313192369u,
    0xB7,
    14712,
    26455,
    {3, 6, 1, 7, 4, 2, 5, 3},
};

// Section of the profile file that LoadScramblerSettings reads every key from.
constexpr char kSection[] = "Scrambler";
// Texts shorter than this many bytes get extra padding up to it before the random 1 or more bytes.
constexpr int kPaddedMinimum = 20;
// ScrambleToHex reads at most this many bytes of its text.
constexpr int kHexTextMax = 1024;

// ---- settings ------------------------------------------------------------

std::string ReadSetting(const char* file, const char* key) {
  char buffer[256] = "";
  // A missing key yields the empty default, which every caller treats as absent; a value longer
  // than 255 bytes is cut, so it then fails the exact-size checks.
  GetPrivateProfileStringA(kSection, key, "", buffer, sizeof buffer, file);
  return buffer;
}

// Accepts decimal or 0x-prefixed hex digits only, with no sign or blanks. "0x1F" with max 0xFF
// gives 31; "256" fails at its third digit; "0x" alone is read as decimal and fails on the x.
bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long* value) {
  if (text.empty()) return false;
  int base = 10;
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  unsigned long long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
    if (d < 0 || d >= base) return false;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Checking after each digit keeps v far from overflowing, since max never exceeds 0xFFFFFFFF.
    if (v > max) return false;
  }
  *value = v;
  return true;
}

bool ParseSigned32(const std::string& text, std::int32_t* value) {
  bool negative = !text.empty() && text[0] == '-';
  unsigned long long v = 0;
  // A leading minus allows a magnitude one larger, so "-2147483648" parses; "-" alone and "+5"
  // fail.
  if (!ParseUnsigned(negative ? text.substr(1) : text, negative ? 0x80000000ull : 0x7FFFFFFFull, &v)) return false;
  *value = static_cast<std::int32_t>(negative ? -static_cast<long long>(v) : static_cast<long long>(v));
  return true;
}

bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

const ScramblerSettings& BuiltInScramblerSettings() { return kBuiltIn; }

// Each setting replaces the built-in one only when it is fully valid; an invalid or missing value
// silently keeps the built-in.
ScramblerSettings LoadScramblerSettings(const char* file) {
  ScramblerSettings s = kBuiltIn;
  if (!file || !*file) return s;

  std::string key = ReadSetting(file, "Key");
  if (key.size() == sizeof s.key) {
    bool valid = true;
    for (char c : key) valid = valid && IsPrintable(c);
    if (valid) std::memcpy(s.key, key.data(), sizeof s.key);
  }

  std::string alphabet = ReadSetting(file, "Alphabet");
  if (alphabet.size() == sizeof s.alphabet) {
    bool seen[128] = {};
    bool valid = true;
    for (char c : alphabet) {
      // IsPrintable is checked before seen is indexed, so a negative char never reaches the array.
      // Distinct characters matter because CharToSixBit returns the first match.
      valid = valid && IsPrintable(c) && c != ' ' && c != ',' && !seen[static_cast<int>(c)];
      if (valid) seen[static_cast<int>(c)] = true;
    }
    if (valid) std::memcpy(s.alphabet, alphabet.data(), sizeof s.alphabet);
  }

  unsigned long long u = 0;
  if (ParseUnsigned(ReadSetting(file, "PermutationSeed1"), 0xFFFFFFFFull, &u)) s.permutationSeed1 = static_cast<std::uint32_t>(u);
  if (ParseUnsigned(ReadSetting(file, "PermutationSeed2"), 0xFFFFFFFFull, &u)) s.permutationSeed2 = static_cast<std::uint32_t>(u);
  if (ParseUnsigned(ReadSetting(file, "FeedbackStart"), 0xFF, &u)) s.feedbackStart = static_cast<std::uint8_t>(u);
  std::int32_t offset = 0;
  // Offsets are added to the time sum as unsigned, so a negative one wraps around.
  if (ParseSigned32(ReadSetting(file, "PaddingOffset"), &offset)) s.paddingOffset = offset;
  if (ParseSigned32(ReadSetting(file, "FillerOffset"), &offset)) s.fillerOffset = offset;

  std::string schedule = ReadSetting(file, "RotationSchedule");
  // The schedule must be exactly 8 digits from 0 to 7, e.g. "01234567"; anything else keeps the
  // built-in schedule.
  if (schedule.size() == sizeof s.rotation) {
    bool valid = true;
    for (char c : schedule) valid = valid && c >= '0' && c <= '7';
    if (valid)
      for (size_t i = 0; i < sizeof s.rotation; ++i) s.rotation[i] = static_cast<std::uint8_t>(schedule[i] - '0');
  }
  return s;
}

const ScramblerSettings& ActiveScramblerSettings() {
  static ScramblerSettings active;
  static std::once_flag once;
  // Only the first caller loads; later changes to the file or the variable have no effect within
  // the process.
  std::call_once(once, [] {
    const char* file = std::getenv("KDW_SCRAMBLER_SETTINGS");
    active = file && *file ? LoadScramblerSettings(win::FromNativePath(file).c_str()) : kBuiltIn;
  });
  return active;
}

// ---- text scrambler steps ------------------------------------------------

namespace scrambler {

// Bits are numbered from the top bit of byte 0, so k = 9 is the 0x40 bit of byte 1.
int GetBitAt(const std::uint8_t* buffer, long long k) { return (buffer[k / 8] >> (7 - k % 8)) & 1; }

void SetBitAt(std::uint8_t* buffer, long long k, int bit) {
  auto mask = static_cast<std::uint8_t>(0x80u >> (k % 8));
  if (bit) buffer[k / 8] = static_cast<std::uint8_t>(buffer[k / 8] | mask);
  else buffer[k / 8] = static_cast<std::uint8_t>(buffer[k / 8] & ~mask);
}

std::uint8_t RotateLeftOne(std::uint8_t b) { return static_cast<std::uint8_t>((b << 1) | (b >> 7)); }

// The UTC date-time fields summed seed the padding and filler draws, so the same text scrambles
// differently from call to call; unscrambling never needs this value.
unsigned int TimeSeedSum() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return static_cast<unsigned>(t.wYear) + t.wMonth + t.wDayOfWeek + t.wDay + t.wHour + t.wMinute + t.wSecond +
         t.wMilliseconds;
}

namespace {

// The exchange table of a bit permutation: drawn from the run time's generator
// seeded with seed, so stored texts unscramble only with exactly this generator.
std::vector<std::uint32_t> PermutationTable(int n, std::uint32_t seed) {
  const long long bits = 8LL * n;
  std::vector<std::uint32_t> t(static_cast<size_t>(bits));
  for (long long i = 0; i < bits; ++i) t[static_cast<size_t>(i)] = static_cast<std::uint32_t>(i);
  win::CrtSrand(seed);
  for (long long i = 0; i < bits; ++i) {
    // Draws are scaled by 32767: with n = 2 (16 bits) a draw of 16384 gives j = 7. Every call
    // reseeds the shared generator.
    long long j = static_cast<long long>(win::CrtRand()) * (bits - 1) / 32767;
    std::swap(t[static_cast<size_t>(i)], t[static_cast<size_t>(j)]);
  }
  return t;
}

void SwapBits(std::uint8_t* buffer, long long a, long long b) {
  int x = GetBitAt(buffer, a);
  int y = GetBitAt(buffer, b);
  SetBitAt(buffer, a, y);
  SetBitAt(buffer, b, x);
}

}  // namespace

void PermuteBits(std::uint8_t* buffer, int n, std::uint32_t seed) {
  if (n <= 0) return;
  std::vector<std::uint32_t> t = PermutationTable(n, seed);
  // Each exchange is its own inverse, so UnpermuteBits undoes these by applying the same table
  // from the end.
  for (size_t i = 0; i < t.size(); ++i) SwapBits(buffer, static_cast<long long>(i), t[i]);
}

void UnpermuteBits(std::uint8_t* buffer, int n, std::uint32_t seed) {
  if (n <= 0) return;
  std::vector<std::uint32_t> t = PermutationTable(n, seed);
  for (size_t i = t.size(); i-- > 0;) SwapBits(buffer, static_cast<long long>(i), t[i]);
}

void XorWithKey(std::uint8_t* buffer, int n, const char (&key)[5]) {
  for (int i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(buffer[i] ^ static_cast<std::uint8_t>(key[i % 5]));
}

// Each byte is XORed with the previous output byte rotated left by one; start 0x01 with input 0x41
// gives 0x40, and the next r is 0x80.
void FeedbackXorEncode(std::uint8_t* buffer, int n, std::uint8_t start) {
  std::uint8_t r = start;
  for (int i = 0; i < n; ++i) {
    buffer[i] = static_cast<std::uint8_t>(r ^ buffer[i]);
    r = RotateLeftOne(buffer[i]);
  }
}

void FeedbackXorDecode(std::uint8_t* buffer, int n, std::uint8_t start) {
  std::uint8_t r = start;
  for (int i = 0; i < n; ++i) {
    std::uint8_t in = buffer[i];
    buffer[i] = static_cast<std::uint8_t>(r ^ in);
    // Decoding rotates the input byte, which is the encoder's output, so both sides chain the same
    // values.
    r = RotateLeftOne(in);
  }
}

char SixBitToChar(int v, const char (&alphabet)[64]) { return alphabet[v & 63]; }

// A character outside the alphabet decodes as 0.
int CharToSixBit(char c, const char (&alphabet)[64]) {
  for (int i = 0; i < 64; ++i)
    if (alphabet[i] == c) return i;
  return 0;
}

Bytes AddRandomPadding(const char* text, int length, std::int32_t offset) {
  win::CrtSrand(TimeSeedSum() + static_cast<unsigned>(offset));
  // For an 8-byte text with a draw of 10000 the padding is 12 + (10000 × 5 / 32767 + 1) = 14
  // bytes, 22 bytes in all.
  const int padding = (length < kPaddedMinimum ? kPaddedMinimum - length : 0) + (win::CrtRand() * 5 / 32767 + 1);
  Bytes padded(static_cast<std::size_t>(padding) + static_cast<std::size_t>(length));
  // Padding bytes fall between 1 and 31: never zero, which would end StripControlBytes early, and
  // always below 32, so it drops them.
  for (int i = 0; i < padding; ++i) padded[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(win::CrtRand() * 30 / 32767 + 1);
  std::memcpy(padded.data() + padding, text, static_cast<std::size_t>(length));
  return padded;
}

Bytes PackSevenBit(const Bytes& bytes, std::int32_t offset) {
  const long long bits = 8LL * static_cast<long long>(bytes.size());
  Bytes packed(static_cast<std::size_t>((bits + 6) / 7));
  // Source bit k lands in byte k / 7 at bit k % 7 + 1, leaving each byte's top bit free; 22 bytes
  // (176 bits) fill 26 bytes.
  for (long long k = 0; k < bits; ++k) SetBitAt(packed.data(), (k / 7) * 8 + k % 7 + 1, GetBitAt(bytes.data(), k));
  win::CrtSrand(TimeSeedSum() + static_cast<unsigned>(offset));
  // The time-seeded draws fill only the free top bits, which UnpackSevenBit skips.
  for (std::size_t i = 0; i < packed.size(); ++i) SetBitAt(packed.data(), 8LL * static_cast<long long>(i), win::CrtRand() & 1);
  return packed;
}

Bytes UnpackSevenBit(const Bytes& packed, int a) {
  Bytes bytes(static_cast<std::size_t>(a));
  for (long long k = 0; k < 8LL * a; ++k) SetBitAt(bytes.data(), k, GetBitAt(packed.data(), (k / 7) * 8 + k % 7 + 1));
  return bytes;
}

std::string EncodeSixBit(const Bytes& bytes, const char (&alphabet)[64]) {
  const long long bits = 8LL * static_cast<long long>(bytes.size());
  // One character per 6 bits, the last group zero-filled: 26 bytes make 35 characters.
  std::string text(static_cast<std::size_t>((bits + 5) / 6), '\0');
  for (std::size_t g = 0; g < text.size(); ++g) {
    int v = 0;
    for (int b = 0; b < 6; ++b) {
      long long k = static_cast<long long>(g) * 6 + b;
      v = (v << 1) | (k < bits ? GetBitAt(bytes.data(), k) : 0);
    }
    text[g] = SixBitToChar(v, alphabet);
  }
  return text;
}

Bytes DecodeSixBit(const char* text, std::size_t length, int n, const char (&alphabet)[64]) {
  Bytes bytes(static_cast<std::size_t>(n));
  const long long bits = 8LL * n;
  for (std::size_t j = 0; j < length; ++j) {
    int v = CharToSixBit(text[j], alphabet);
    for (int b = 0; b < 6; ++b) {
      long long k = static_cast<long long>(j) * 6 + b;
      // Bits beyond 8n are the zero fill from EncodeSixBit and are dropped.
      if (k < bits) SetBitAt(bytes.data(), k, (v >> (5 - b)) & 1);
    }
  }
  return bytes;
}

std::string StripControlBytes(const Bytes& bytes) {
  std::string plain;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    if (b >= 32) plain += static_cast<char>(b);
  }
  return plain;
}

}  // namespace scrambler

// ---- text scrambler ------------------------------------------------------

using namespace scrambler;

hkRegEx::~hkRegEx() = default;

// Returns -1 for a null out, -2 for a null text, -3 for an empty one and -4 when out is too small;
// out is zeroed before -3 and -4. The two unnamed int arguments are ignored.
int hkRegEx::ScrambleString(char* out, int outSize, const char* text, int, int, int* outLength) {
  if (outLength) *outLength = 0;
  if (!out) return -1;
  if (!text) return -2;
  if (outSize > 0) std::memset(out, 0, static_cast<size_t>(outSize));
  if (!*text) return -3;
  // The scrambled text is always longer than the text itself.
  const size_t textLength = std::strlen(text);
  // An early rejection only; the exact size is known after encoding.
  if (outSize <= 0 || textLength >= static_cast<size_t>(outSize)) return -4;
  const ScramblerSettings& s = ActiveScramblerSettings();

  Bytes padded = AddRandomPadding(text, static_cast<int>(textLength), s.paddingOffset);
  PermuteBits(padded.data(), static_cast<int>(padded.size()), s.permutationSeed1);
  Bytes packed = PackSevenBit(padded, s.fillerOffset);
  const int n = static_cast<int>(packed.size());
  XorWithKey(packed.data(), n, s.key);
  FeedbackXorEncode(packed.data(), n, s.feedbackStart);
  PermuteBits(packed.data(), n, s.permutationSeed2);
  const std::string scrambled = EncodeSixBit(packed, s.alphabet);

  // The output needs room for its terminator, which the copy includes.
  if (scrambled.size() >= static_cast<std::size_t>(outSize)) return -4;
  std::memcpy(out, scrambled.c_str(), scrambled.size() + 1);
  if (outLength) *outLength = static_cast<int>(scrambled.size());
  return 0;
}

int hkRegEx::UnscrambleString(char* out, int outSize, const char* scrambled, int, int, int* outLength) {
  if (outLength) *outLength = 0;
  if (!out) return -1;
  if (!scrambled) return -2;
  if (outSize > 0) std::memset(out, 0, static_cast<size_t>(outSize));
  if (!*scrambled) return -3;
  if (outSize <= 0) return -4;
  const ScramblerSettings& s = ActiveScramblerSettings();
  const size_t M = std::strlen(scrambled);
  // Keeps n and the 8n-bit permutation tables within int range.
  if (M > static_cast<size_t>(INT32_MAX) / 8) return -4;
  // Sizes follow from the length: 35 characters give n = 210 / 8 = 26 packed bytes and a = 182 / 8
  // = 22 padded bytes, as scrambled.
  const int n = static_cast<int>(M * 6 / 8);
  const int a = n * 7 / 8;

  Bytes packed = DecodeSixBit(scrambled, M, n, s.alphabet);
  // These steps mirror ScrambleString's in exact reverse order; swapping any two breaks the round
  // trip.
  UnpermuteBits(packed.data(), n, s.permutationSeed2);
  FeedbackXorDecode(packed.data(), n, s.feedbackStart);
  XorWithKey(packed.data(), n, s.key);
  Bytes padded = UnpackSevenBit(packed, a);
  UnpermuteBits(padded.data(), a, s.permutationSeed1);
  // Dropping every byte from 1 to 31 removes the padding (and any TAB, CR or LF).
  const std::string plain = StripControlBytes(padded);
  if (plain.size() >= static_cast<size_t>(outSize)) return -4;
  std::memcpy(out, plain.c_str(), plain.size() + 1);
  if (outLength) *outLength = static_cast<int>(plain.size());
  return 0;
}

// ---- hex scrambler -------------------------------------------------------

namespace {

// Uppercase only; a lowercase or other character gives -1, which ends UnscrambleFromHex at that
// pair.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Rotates byte i right by schedule entry i % 8, so the result depends on each byte's position from
// the start; 0x41 rotated right by 3 becomes 0x28, and an amount of 0 leaves the byte unchanged.
void ScrambleBytes(std::uint8_t* buffer, int n) {
  const std::uint8_t* r = ActiveScramblerSettings().rotation;
  for (int i = 0; i < n; ++i) {
    unsigned amount = r[i % 8] & 7u;
    buffer[i] = static_cast<std::uint8_t>((buffer[i] >> amount) | (buffer[i] << ((8 - amount) & 7)));
  }
}

// Rotates left by the same amounts, undoing ScrambleBytes for bytes at the same positions.
void UnscrambleBytes(std::uint8_t* buffer, int n) {
  const std::uint8_t* r = ActiveScramblerSettings().rotation;
  for (int i = 0; i < n; ++i) {
    unsigned amount = r[i % 8] & 7u;
    buffer[i] = static_cast<std::uint8_t>((buffer[i] << amount) | (buffer[i] >> ((8 - amount) & 7)));
  }
}

void ScrambleToHex(const char* text, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  out[0] = '\0';
  if (!text) return;
  std::uint8_t bytes[kHexTextMax + 1] = {};
  const int length = static_cast<int>(strnlen(text, kHexTextMax));
  std::memcpy(bytes, text, static_cast<size_t>(length));
  ScrambleBytes(bytes, length);
  static const char kDigits[] = "0123456789ABCDEF";
  int w = 0;
  // Two uppercase digits per byte; an outSize of 4 holds one byte's two digits and the next byte's
  // high digit.
  for (int i = 0; i < length && w < outSize - 1; ++i) {
    out[w++] = kDigits[bytes[i] >> 4];
    if (w < outSize - 1) out[w++] = kDigits[bytes[i] & 15];
  }
  out[w] = '\0';
}

void UnscrambleFromHex(const char* hex, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  int w = 0;
  if (hex) {
    const size_t pairs = std::strlen(hex) / 2;
    // Decoding stops at the first pair holding a non-hex character or when out is full; an odd
    // last digit is ignored.
    for (size_t i = 0; i < pairs && w < outSize - 1; ++i) {
      int high = HexValue(hex[2 * i]);
      int low = HexValue(hex[2 * i + 1]);
      if (high < 0 || low < 0) break;
      out[w++] = static_cast<char>((high << 4) | low);
    }
  }
  out[w] = '\0';
  // Rotation runs after decoding, starting at position 0 as ScrambleBytes did, over the string's
  // length.
  UnscrambleBytes(reinterpret_cast<std::uint8_t*>(out), static_cast<int>(std::strlen(out)));
}
