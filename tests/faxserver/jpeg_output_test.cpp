// The JPEG pages of received faxes stay byte for byte what they have been: the
// conversion may be made faster, never different. Each case converts a fixture
// and compares a digest of every page file written with the one recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "faxserver/page_images.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwfix::Coding;
using kdwfix::FaxPage;

// FNV-1a, 64 bits: enough to tell any change of the bytes.
std::uint64_t Digest(const std::string& bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Bits from a fixed pseudo-random sequence, so every bit position and run
// length turns up.
kdwfix::Bitmap Noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::uint32_t s = seed;
  return kdwfix::MakeBitmap(w, h, [&](std::uint32_t, std::uint32_t) {
    s = s * 1664525u + 1013904223u;
    return (s >> 27) < 11;
  });
}

FaxPage Page(kdwfix::Bitmap bits, float x, float y, std::uint16_t unit = 2, bool minIsBlack = false) {
  FaxPage p;
  p.bits = std::move(bits);
  p.xres = x;
  p.yres = y;
  p.unit = unit;
  p.minIsBlack = minIsBlack;
  return p;
}

// Makers of the input image at an on-disk path.
using Maker = std::function<bool(const std::string&)>;
Maker Tiff(std::vector<FaxPage> pages) {
  return [pages = std::move(pages)](const std::string& path) { return kdwfix::WriteFaxTiff(path, pages, Coding::kG4); };
}

TEST(ConvertTiffToJpegPages, PagesAreByteForByteAsBefore) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  const Maker colour = [](const std::string& path) {
    return kdwfix::WriteJpeg(path, 301, 203, 3, [](std::uint32_t x, std::uint32_t y) {
      return kdwfix::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y)};
    }, 100);
  };
  const Maker gray = [](const std::string& path) {
    return kdwfix::WriteJpeg(path, 255, 170, 1, [](std::uint32_t x, std::uint32_t y) {
      const auto v = static_cast<std::uint8_t>(x + 3 * y);
      return kdwfix::Rgb{v, v, v};
    }, 100);
  };
  struct Case {
    const char* name;
    Maker make;
    int dpi;
    int count;
    std::uint64_t digest;
  } cases[] = {
      {"fine, two pages", Tiff({kdwfix::A4Page(true), Page(Noise(1728, 2287, 1), 204, 196)}), 200, 2,
       0xf68a4f0e41464052ull},
      {"standard", Tiff({kdwfix::A4Page(false)}), 200, 1, 0x2db19669e1be6e3eull},
      {"standard at 100 dpi", Tiff({Page(Noise(1728, 1143, 2), 204, 98)}), 100, 1, 0x758387406e8d532cull},
      {"unknown resolution at 100 dpi", Tiff({Page(Noise(1001, 777, 3), 0, 0, 0)}), 100, 1, 0x45e934fa14793246ull},
      {"200 dpi odd width kept", Tiff({Page(Noise(1001, 777, 4), 200, 200)}), 200, 1, 0x2ea79c98488d7e43ull},
      {"odd width resampled", Tiff({Page(Noise(1003, 801, 5), 204, 196)}), 200, 1, 0xc5ae0653786e7551ull},
      {"bit value 0 is black", Tiff({Page(Noise(1728, 500, 6), 204, 196, 2, true)}), 200, 1, 0x436b3f30c90e7a42ull},
      {"factor 2 with odd sizes", Tiff({Page(Noise(999, 555, 7), 200, 200)}), 67, 1, 0x3e5b4418f7449d6dull},
      {"upscaled standard", Tiff({Page(Noise(1728, 300, 8), 204, 50)}), 200, 1, 0x2f64caf0bd91b10bull},
      {"colour JPEG", colour, 200, 1, 0xf3909d4bae88d915ull},
      {"gray JPEG", gray, 150, 1, 0x5f08aa3f47a4df49ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = dir / "in.img";
    ASSERT_TRUE(c.make(image));
    const std::string pattern = dir.path() + "\\Image%03d.jpg";
    int err = -1, written = -1;
    ASSERT_EQ(ConvertTiffToJpegPages(image.c_str(), pattern.c_str(), c.dpi, &err, &written), 1);
    ASSERT_EQ(written, c.count);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < c.count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Image%03d.jpg", i);
      const std::string bytes = kdwtest::ReadFileBytes(dir / name);
      ASSERT_FALSE(bytes.empty());
      h = Digest(bytes, h);
    }
    EXPECT_EQ(h, c.digest);
  }
}

}  // namespace
