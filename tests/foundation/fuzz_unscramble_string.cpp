// The text scrambler's inverse on arbitrary text, and the round trip.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/scramblers.h"
#include "tests/foundation/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The first byte chooses the size of out.
  const int outSize = 1 + data[0] * 4;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();

  hkRegEx rx;
  std::vector<char> out(static_cast<std::size_t>(outSize) + 1, 'z');
  int length = -1;
  int r = rx.UnscrambleString(out.data(), outSize, text.c_str(), 5, 7, &length);
  // Only these three results are accepted, and any failure must report a zero length.
  FUZZ_CHECK(r == 0 || r == -3 || r == -4);
  FUZZ_CHECK(out[static_cast<std::size_t>(outSize)] == 'z');  // nothing beyond outSize
  if (r == 0) {
    // On success the length matches the string and stays below outSize, and no byte below 32
    // survives unscrambling.
    FUZZ_CHECK(length >= 0 && length < outSize && static_cast<int>(std::strlen(out.data())) == length);
    for (int i = 0; i < length; ++i) FUZZ_CHECK(static_cast<unsigned char>(out[static_cast<std::size_t>(i)]) >= 32);
  } else {
    FUZZ_CHECK(length == 0);
  }

  if (text.empty()) return 0;
  std::vector<char> scrambled(2 * text.size() + 64);
  // Scrambling into twice the text plus 64 bytes must succeed for every non-empty input.
  FUZZ_CHECK(rx.ScrambleString(scrambled.data(), static_cast<int>(scrambled.size()), text.c_str(), 5, 7, &length) == 0);
  std::vector<char> back(text.size() + 1);
  FUZZ_CHECK(rx.UnscrambleString(back.data(), static_cast<int>(back.size()), scrambled.data(), 5, 7, &length) == 0);
  // Bytes below 32 are dropped by the round trip, so "a\tb" is expected back as "ab".
  std::string expected;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32) expected += c;
  FUZZ_CHECK(std::string(back.data()) == expected);
  return 0;
}
