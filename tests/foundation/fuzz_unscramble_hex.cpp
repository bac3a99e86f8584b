// The hex scrambler's inverse on arbitrary text, and the round trip.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/scramblers.h"
#include "tests/foundation/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  // The first byte sets the output size from 1 to 2041 in steps of 8, so short buffers meet long
  // input.
  const int outSize = 1 + data[0] * 8;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();

  // One guard byte past outSize must stay 'z', and the result must be terminated before outSize.
  std::vector<char> out(static_cast<std::size_t>(outSize) + 1, 'z');
  UnscrambleFromHex(text.c_str(), out.data(), outSize);
  FUZZ_CHECK(out[static_cast<std::size_t>(outSize)] == 'z');
  FUZZ_CHECK(std::strlen(out.data()) < static_cast<std::size_t>(outSize));

  // Each byte becomes two hex digits, so the round trip is capped at 1024 characters and given 2n
  // bytes plus a terminator.
  if (text.size() > 1024) text.resize(1024);
  std::vector<char> hex(2 * text.size() + 1);
  ScrambleToHex(text.c_str(), hex.data(), static_cast<int>(hex.size()));
  FUZZ_CHECK(std::strlen(hex.data()) == 2 * text.size());
  std::vector<char> back(text.size() + 1);
  UnscrambleFromHex(hex.data(), back.data(), static_cast<int>(back.size()));
  FUZZ_CHECK(std::string(back.data()) == text);
  return 0;
}
