/*
 * Tests the text scrambler, the hex scrambler and loading scrambler settings from an ini file.
 * Scramble and Unscramble wrap the hkRegEx string calls with the fixed arguments 5 and 7. They
 * prefill the output with 'z' and return the text up to the first NUL, so a missing terminator or
 * a wrong reported length shows up. Text scrambling runs under a TestClockScope and moves it with
 * win::testclock::Advance, because the scrambled form follows the clock. Same compares every
 * settings field, so a file with a bad value can be checked against the built-in settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "foundation/scramblers.h"
#include "platform/win/time.h"
#include "tests/support/test_support.h"

namespace {

// Returns an empty string on any non-zero result and stores that result in *result when a pointer
// is given. On success it also checks that the reported length equals the strlen of what was
// written. The default of 520 bytes is enough for the short inputs; long texts pass a larger
// outSize.
std::string Scramble(const std::string& text, int outSize = 520, int* result = nullptr) {
  std::string out(static_cast<size_t>(outSize), 'z');
  int length = -1;
  int r = hkRegEx().ScrambleString(out.data(), outSize, text.c_str(), 5, 7, &length);
  if (result) *result = r;
  if (r != 0) return {};
  EXPECT_EQ(length, static_cast<int>(std::strlen(out.c_str())));
  return out.c_str();
}

// Mirror of Scramble for UnscrambleString, with the same 'z' prefill, result handling and length
// check.
std::string Unscramble(const std::string& text, int outSize = 520, int* result = nullptr) {
  std::string out(static_cast<size_t>(outSize), 'z');
  int length = -1;
  int r = hkRegEx().UnscrambleString(out.data(), outSize, text.c_str(), 5, 7, &length);
  if (result) *result = r;
  if (r != 0) return {};
  EXPECT_EQ(length, static_cast<int>(std::strlen(out.c_str())));
  return out.c_str();
}

// Uses memchr over the whole alphabet array, so the check does not depend on the alphabet being
// NUL-terminated.
bool InAlphabet(const std::string& s) {
  const ScramblerSettings& settings = ActiveScramblerSettings();
  for (char c : s)
    if (!std::memchr(settings.alphabet, c, sizeof settings.alphabet)) return false;
  return true;
}

// Both directions share the result codes. A null output gives -1 and sets *length to 0, a null
// text gives -2, an empty text -3, and an output too small for the result -4. On -3 and -4 exactly
// outSize bytes are zeroed.
TEST(TextScrambler, ResultCodes) {
  hkRegEx rx;
  for (bool scramble : {true, false}) {
    auto call = [&](char* out, int size, const char* text, int* length) {
      return scramble ? rx.ScrambleString(out, size, text, 5, 7, length) : rx.UnscrambleString(out, size, text, 5, 7, length);
    };
    char out[32];
    int length = 99;
    EXPECT_EQ(call(nullptr, 32, "abc", &length), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(call(out, 32, nullptr, &length), -2);
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(call(out, 32, "", &length), -3);
    EXPECT_EQ(std::string(out, sizeof out), std::string(32, '\0'));  // cleared
    std::memset(out, 'z', sizeof out);
    // For the unscramble direction the six-byte input must itself be a scrambled form, so a real
    // scrambled text is used. Either way 4 bytes cannot hold the result.
    const std::string six = scramble ? "abcdef" : Scramble("abcdef");
    EXPECT_EQ(call(out, 4, six.c_str(), &length), -4);
    EXPECT_EQ(std::string(out, 4), std::string(4, '\0'));
    EXPECT_EQ(out[4], 'z');  // only outSize bytes are touched
  }
}

// Across 40 steps of Advance(37), a ten-digit text scrambles to 32 to 40 characters from the
// active alphabet and unscrambles back to itself.
TEST(TextScrambler, RoundTripsAndFollowsTheClock) {
  kdwtest::TestClockScope clock;
  const std::string text = "0123456789";
  std::string previous;
  for (int i = 0; i < 40; ++i) {
    std::string s = Scramble(text);
    EXPECT_GE(s.size(), 32u);
    EXPECT_LE(s.size(), 40u);
    EXPECT_TRUE(InAlphabet(s)) << s;
    EXPECT_EQ(Unscramble(s), text);
    EXPECT_NE(s, previous);  // another moment, another form
    // A second call without moving the clock must give the identical string, so repeated calls at
    // one moment do not vary.
    EXPECT_EQ(Scramble(text), s);  // the same moment, the same form
    previous = s;
    win::testclock::Advance(37);
  }
}

TEST(TextScrambler, DropsControlBytesAndTakesLongTexts) {
  kdwtest::TestClockScope clock;
  // The tab, CR and LF are lost on the round trip; only the printable characters return.
  EXPECT_EQ(Unscramble(Scramble("a\tb\r\nc")), "abc");
  // Commas and a double quote in a proxy line survive the round trip unchanged.
  std::string proxy = "1,proxy.example.jp,8080,user,pass\"word,443";
  EXPECT_EQ(Unscramble(Scramble(proxy)), proxy);
  std::string longText;
  // 300 characters cycle through the 90 characters from '!' upward. The 1024-byte output leaves
  // room for the longer scrambled form.
  for (int i = 0; i < 300; ++i) longText += static_cast<char>('!' + i % 90);
  std::string s = Scramble(longText, 1024);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(Unscramble(s, 1024), longText);
  int result = 0;
  // The 300 characters need 301 bytes with the NUL, so 300 fails with -4 and 301 succeeds.
  Unscramble(s, 300, &result);  // no room for the terminator
  EXPECT_EQ(result, -4);
  EXPECT_EQ(Unscramble(s, 301), longText);
  // Two-byte text comes back byte for byte.
  std::string wide = "\x83\x5C\x95\x5C\x8E\xA6";
  EXPECT_EQ(Unscramble(Scramble(wide)), wide);
}

// For a scrambled length m, an output of m bytes is rejected with -4 and m + 1 bytes succeeds with
// the same length. So the output must hold the text plus its terminator, for both a short and a
// long input.
TEST(TextScrambler, TheResultMustBeShorterThanOut) {
  kdwtest::TestClockScope clock;
  for (const char* text : {"short", "a text of more than twenty bytes"}) {
    const int m = static_cast<int>(Scramble(text).size());
    int result = 0;
    Scramble(text, m, &result);
    EXPECT_EQ(result, -4) << text;
    EXPECT_EQ(static_cast<int>(Scramble(text, m + 1, &result).size()), m);
    EXPECT_EQ(result, 0);
  }
}

// Two threads scramble the same text at the same frozen clock moment as the main thread, and each
// keeps the first result that differs. Empty strings after joining mean all of up to 400 results
// matched.
TEST(TextScrambler, EachThreadHasItsOwnGenerator) {
  kdwtest::TestClockScope clock;
  const std::string expected = Scramble("shared moment");
  std::string a, b;
  std::thread ta([&] {
    for (int i = 0; i < 200 && a.empty(); ++i) {
      std::string s = Scramble("shared moment");
      if (s != expected) a = s;
    }
  });
  std::thread tb([&] {
    for (int i = 0; i < 200 && b.empty(); ++i) {
      std::string s = Scramble("shared moment");
      if (s != expected) b = s;
    }
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "");
}

TEST(TextScrambler, StoredFormStaysReadable) {
  // Made once with the built-in settings at the test clock's start; every stored
  // proxy line depends on these settings never changing.
  kdwtest::TestClockScope clock;
  const std::string stored = "ZUO3bvYnWXJU4xQ_icXp8Lt-InYdvFdYadasML";
  // The exact comparison pins the scrambled form under the built-in settings; any change to the
  // algorithm or to those settings makes it fail.
  EXPECT_EQ(Scramble("0,proxy,8080,u,p,443"), stored);
  EXPECT_EQ(Unscramble(stored), "0,proxy,8080,u,p,443");
}

// ScrambleToHex writes two upper-case digits per byte and stops at size - 1 characters plus a NUL:
// size 7 gives six digits, 5 gives four, 6 gives five. UnscrambleFromHex reads whole pairs until
// an odd tail, a character outside 0-9A-F, or size - 1 bytes are written.
TEST(HexScrambler, RotatesAndWritesUpperCaseHex) {
  char out[16];
  ScrambleToHex("abc", out, 7);
  EXPECT_STREQ(out, "2C89B1");  // 0x61 >> 3, 0x62 >> 6, 0x63 >> 1, rotated
  ScrambleToHex("abc", out, 5);
  EXPECT_STREQ(out, "2C89");
  ScrambleToHex("abc", out, 6);
  EXPECT_STREQ(out, "2C89B");  // the cut may fall inside a pair
  char plain[16];
  UnscrambleFromHex("2C89B1", plain, sizeof plain);
  EXPECT_STREQ(plain, "abc");
  UnscrambleFromHex("2C89B", plain, sizeof plain);
  EXPECT_STREQ(plain, "ab");  // an odd last digit is ignored
  UnscrambleFromHex("2Cz9B1", plain, sizeof plain);
  EXPECT_STREQ(plain, "a");  // a pair with a foreign character ends the text
  UnscrambleFromHex("2C89b1", plain, sizeof plain);
  EXPECT_STREQ(plain, "ab");  // lower case is foreign too
  UnscrambleFromHex("2C89B1", plain, 3);
  EXPECT_STREQ(plain, "ab");

  // Every byte value, and the 1024-byte bound of the text.
  std::string all;
  // Byte 0 is left out because it would end the C string. The 255 bytes need 510 digits, and each
  // buffer is exactly big enough with its NUL.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string hex(2 * all.size() + 1, '\0');
  ScrambleToHex(all.c_str(), hex.data(), static_cast<int>(hex.size()));
  EXPECT_EQ(std::strlen(hex.c_str()), 2 * all.size());
  std::string back(all.size() + 1, '\0');
  UnscrambleFromHex(hex.c_str(), back.data(), static_cast<int>(back.size()));
  EXPECT_EQ(std::string(back.c_str()), all);
  // 3000 input bytes give only 2048 digits even though 8000 bytes are available, so at most 1024
  // bytes of text are read.
  std::string huge(3000, 'p');
  std::string wide(8000, 'z');
  ScrambleToHex(huge.c_str(), wide.data(), static_cast<int>(wide.size()));
  EXPECT_EQ(std::strlen(wide.c_str()), 2048u);
}

// Arrays are compared with memcmp over their full size, so any differing key, alphabet or rotation
// byte counts.
bool Same(const ScramblerSettings& a, const ScramblerSettings& b) {
  return std::memcmp(a.key, b.key, sizeof a.key) == 0 && std::memcmp(a.alphabet, b.alphabet, sizeof a.alphabet) == 0 &&
         a.permutationSeed1 == b.permutationSeed1 && a.permutationSeed2 == b.permutationSeed2 &&
         a.feedbackStart == b.feedbackStart && a.paddingOffset == b.paddingOffset &&
         a.fillerOffset == b.fillerOffset && std::memcmp(a.rotation, b.rotation, sizeof a.rotation) == 0;
}

// A missing file and a null path both load the built-in settings. A fully valid [Scrambler]
// section is taken value by value. Each file in the invalid list holds a single bad value and must
// still load as the built-in settings.
TEST(ScramblerSettingsFile, OverridesValidValuesOnly) {
  kdwtest::TempDir dir;
  const std::string file = dir / "scrambler.ini";
  const ScramblerSettings& builtIn = BuiltInScramblerSettings();
  EXPECT_TRUE(Same(LoadScramblerSettings(file.c_str()), builtIn));  // no file
  EXPECT_TRUE(Same(LoadScramblerSettings(nullptr), builtIn));

  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Seeds accept decimal and 0x hex, and the offsets accept signed 32-bit values up to the
  // maximum. Each of the eight schedule digits is read as one number.
  ASSERT_TRUE(kdwtest::WriteFileBytes(file, "[Scrambler]\r\nKey=abcde\r\nAlphabet=" + alphabet +
                                                "\r\nPermutationSeed1=12345\r\nPermutationSeed2=0xDEADBEEF\r\n"
                                                "FeedbackStart=0x10\r\nPaddingOffset=-5\r\n"
                                                "FillerOffset=2147483647\r\nRotationSchedule=01234567\r\n"));
  ScramblerSettings s = LoadScramblerSettings(file.c_str());
  EXPECT_EQ(std::string(s.key, 5), "abcde");
  EXPECT_EQ(std::string(s.alphabet, 64), alphabet);
  EXPECT_EQ(s.permutationSeed1, 12345u);
  EXPECT_EQ(s.permutationSeed2, 0xDEADBEEFu);
  EXPECT_EQ(s.feedbackStart, 0x10);
  EXPECT_EQ(s.paddingOffset, -5);
  EXPECT_EQ(s.fillerOffset, 2147483647);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.rotation[i], i);

  // Rejected values include a key of four or six bytes or with a byte above 0x7F, and an alphabet
  // of 63 or 65 characters, with a repeat or with a comma. Also rejected are a seed that is
  // non-numeric, negative or above 32 bits, FeedbackStart 256, an offset past the signed 32-bit
  // range, a fraction, and a schedule with the digit 8 or only seven digits.
  const std::pair<const char*, std::string> invalid[] = {
      {"Key", "abcd"},
      {"Key", "abcdef"},
      {"Key", "ab\x83\x41" "e"},
      {"Alphabet", alphabet.substr(1)},
      {"Alphabet", alphabet + "!"},
      {"Alphabet", "A" + alphabet.substr(0, 63)},        // a repeated character
      {"Alphabet", alphabet.substr(0, 63) + ","},        // a comma
      {"PermutationSeed1", "12x"},
      {"PermutationSeed2", "0x1FFFFFFFF"},
      {"PermutationSeed1", "-1"},
      {"FeedbackStart", "256"},
      {"PaddingOffset", "2147483648"},
      {"FillerOffset", "1.5"},
      {"RotationSchedule", "01234568"},
      {"RotationSchedule", "0123456"},
  };
  for (const auto& [key, value] : invalid) {
    ASSERT_TRUE(kdwtest::WriteFileBytes(file, std::string("[Scrambler]\r\n") + key + "=" + value + "\r\n"));
    EXPECT_TRUE(Same(LoadScramblerSettings(file.c_str()), builtIn)) << key << "=" << value;
  }
}

}  // namespace
