// The two scramblers that keep stored secrets out of plain sight: the text
// scrambler of hkRegEx (the proxy settings line) and the hex byte rotation (the
// account password). Neither is a cipher; each has an exact inverse given the same
// settings. Their constants are settings: built-in values, which an optional
// private-profile file named by $KDW_SCRAMBLER_SETTINGS can override (see
// LoadScramblerSettings). Random draws use the C run time's generator, whose
// state is per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The constants every stored scrambled text depends on.
struct ScramblerSettings {
  char key[5];               // printable ASCII, repeating-key XOR
  char alphabet[64];         // 64 distinct printable ASCII characters, no blank or comma
  std::uint32_t permutationSeed1;  // bit permutation of the padded text
  std::uint32_t permutationSeed2;  // bit permutation of the packed bytes
  std::uint8_t feedbackStart;      // first running value of the feedback XOR
  std::int32_t paddingOffset;      // added to the time sum to seed the padding
  std::int32_t fillerOffset;       // added to the time sum to seed the filler bits
  std::uint8_t rotation[8];        // hex scrambler: bits by position mod 8, 0 to 7
};

const ScramblerSettings& BuiltInScramblerSettings();

// Section [Scrambler] of a private-profile file, keys Key (5 characters),
// Alphabet (64 characters), PermutationSeed1, PermutationSeed2 (decimal or 0x hex,
// 32-bit), FeedbackStart (0 to 255), PaddingOffset, FillerOffset (32-bit signed)
// and RotationSchedule (8 digits 0 to 7). Every key that is missing or invalid
// keeps its built-in value. A missing file gives the built-ins.
ScramblerSettings LoadScramblerSettings(const char* file);

// The settings in effect: read once, on first use, from the file named by
// $KDW_SCRAMBLER_SETTINGS (built-ins when unset). Safe from any thread.
const ScramblerSettings& ActiveScramblerSettings();

class hkRegEx {
 public:
  hkRegEx() = default;
  virtual ~hkRegEx();

  // Scrambles one line of text into characters of the alphabet, with random padding
  // and filler bits seeded from the UTC time, so that the same text scrambles
  // differently each time. 0 with the text and its length in *outLength; -1 out null,
  // -2 text null, -3 text empty, -4 the result is not shorter than outSize. out is
  // cleared (outSize bytes) once out and text are there. The two ints are ignored.
  int ScrambleString(char* out, int outSize, const char* text, int, int, int* outLength);
  // The inverse; out receives the text without any byte from 1 to 31. Same codes.
  int UnscrambleString(char* out, int outSize, const char* scrambled, int, int, int* outLength);
};

// The steps of the text scrambler. Bits of a buffer are one stream: bit k is bit
// (k mod 8) of byte k / 8, bit 0 being the most significant.
namespace scrambler {
using Bytes = std::vector<std::uint8_t>;
// The padding bytes (1 to 31, at least up to 20 bytes in all, 1 to 6 more), drawn
// after seeding with TimeSeedSum() + offset, followed by the text.
Bytes AddRandomPadding(const char* text, int length, std::int32_t offset);
// Seven data bits in bits 1 to 7 of each of (8a + 6) / 7 bytes; bit 0 of each is a
// filler bit drawn after seeding with TimeSeedSum() + offset.
Bytes PackSevenBit(const Bytes& bytes, std::int32_t offset);
// Bits 1 to 7 of each packed byte, in order, as a bytes.
Bytes UnpackSevenBit(const Bytes& packed, int a);
// Groups of six bits, most significant first, as characters of the alphabet.
std::string EncodeSixBit(const Bytes& bytes, const char (&alphabet)[64]);
// The bit stream of n bytes from the characters' positions in the alphabet.
Bytes DecodeSixBit(const char* text, std::size_t length, int n, const char (&alphabet)[64]);
// The bytes up to the first NUL, without any byte from 1 to 31.
std::string StripControlBytes(const Bytes& bytes);
int GetBitAt(const std::uint8_t* buffer, long long k);
void SetBitAt(std::uint8_t* buffer, long long k, int bit);
std::uint8_t RotateLeftOne(std::uint8_t b);
// The sum of the eight fields of the current UTC time.
unsigned int TimeSeedSum();
void PermuteBits(std::uint8_t* buffer, int n, std::uint32_t seed);
void UnpermuteBits(std::uint8_t* buffer, int n, std::uint32_t seed);
void XorWithKey(std::uint8_t* buffer, int n, const char (&key)[5]);
void FeedbackXorEncode(std::uint8_t* buffer, int n, std::uint8_t start);
void FeedbackXorDecode(std::uint8_t* buffer, int n, std::uint8_t start);
char SixBitToChar(int v, const char (&alphabet)[64]);
int CharToSixBit(char c, const char (&alphabet)[64]);  // 0 for a character not in it
}  // namespace scrambler

// Byte i rotated right (ScrambleBytes) or left (UnscrambleBytes) by the rotation
// schedule's amount for position i mod 8.
void ScrambleBytes(std::uint8_t* buffer, int n);
void UnscrambleBytes(std::uint8_t* buffer, int n);
// The rotated text (at most 1024 bytes of it) as upper-case hex digits: at most
// outSize - 1 characters, always terminated.
void ScrambleToHex(const char* text, char* out, int outSize);
// The inverse: pairs of 0-9 A-F digits (an odd last digit is ignored; a pair with
// any other character ends the text there), at most outSize - 1 bytes, terminated.
void UnscrambleFromHex(const char* hex, char* out, int outSize);
