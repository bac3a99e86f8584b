// Cost of a received page on its way to the Inbox: the whole conversion of one
// A4 page (standard and fine) to a JPEG file, the gray reduction alone, and the
// floor that libtiff and libjpeg set for the same page (decode the TIFF, encode
// a JPEG of the same size). The conversion's waits (412 ms a page) run on the
// test clock here, so they are not counted.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "faxserver/page_images.h"
#include "platform/win/time.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"

namespace {

// A page that looks like typed text: lines of glyph-sized marks.
kdwfix::FaxPage TextPage(bool fine) {
  kdwfix::FaxPage page;
  const std::uint32_t h = fine ? 2287 : 1143;
  const std::uint32_t lineStep = fine ? 56 : 28, glyph = fine ? 36 : 18;
  std::mt19937 rng(42);
  std::vector<std::uint32_t> noise(1 << 16);
  for (auto& n : noise) n = rng();
  page.bits = kdwfix::MakeBitmap(1728, h, [&](std::uint32_t x, std::uint32_t y) {
    if (x < 100 || x > 1628 || y < 150 || y > h - 150) return false;
    if (y % lineStep >= glyph) return false;
    const std::uint32_t cell = (x / 3) * 131 + (y * 2 / (fine ? 6 : 3)) * 977;
    return (noise[cell & 0xFFFF] & 3) == 0 && (x / 20) % 6 != 5;
  });
  page.xres = 204;
  page.yres = fine ? 196 : 98;
  return page;
}

struct Fixture {
  std::string dir;
  std::string standard, fine;
  Fixture() {
    char tmpl[] = "/tmp/kdwbench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    standard = dir + "/standard.tif";
    fine = dir + "/fine.tif";
    if (!kdwfix::WriteFaxTiff(standard, {TextPage(false)}, kdwfix::Coding::kG4) ||
        !kdwfix::WriteFaxTiff(fine, {TextPage(true)}, kdwfix::Coding::kG4))
      std::abort();
    win::testclock::Enable(1700000000000LL, 1000);
  }
  ~Fixture() {
    win::testclock::Disable();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_ConvertTiffToJpegPages(benchmark::State& state) {
  const std::string& tif = state.range(0) ? Files().fine : Files().standard;
  const std::string pattern = Files().dir + "/Image%03d.jpg";
  for (auto _ : state) {
    int err = 0;
    if (!ConvertTiffToJpegPages(tif.c_str(), pattern.c_str(), 200, &err)) state.SkipWithError("conversion failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "fine A4 page" : "standard A4 page");
}
BENCHMARK(BM_ConvertTiffToJpegPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reduction of the resampled fine page (1694 x 2334) at factor 1 and 2.
void BM_ShrinkBilevelToGray(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const int sw = 1694, sh = 2334, dw = sw / factor, dh = sh / factor;
  const int ss = (sw + 31) / 32 * 4, ds = (8 * dw + 31) / 32 * 4;
  kdwfix::Bitmap bits = TextPage(true).bits;
  std::vector<unsigned char> src(static_cast<std::size_t>(ss) * sh), dst(static_cast<std::size_t>(ds) * dh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      if (bits.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y % 2287)))
        src[static_cast<std::size_t>(y) * ss + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ShrinkBilevelToGray(dst.data(), dw, dh, ds, src.data(), sw, sh, ss));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(factor == 1 ? "200 dpi" : "100 dpi");
}
BENCHMARK(BM_ShrinkBilevelToGray)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What the libraries need at least: every row of the page decoded by libtiff,
// and a gray JPEG of the output size (1694 x 1167 or 2334 rows) encoded at
// quality 75 by libjpeg.
void BM_FloorDecodeAndEncode(benchmark::State& state) {
  const std::string& tif = state.range(0) ? Files().fine : Files().standard;
  const std::uint32_t outW = 1694, outH = state.range(0) ? 2334 : 2333;
  std::vector<unsigned char> gray(outW, 255);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    std::uint32_t h = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
    for (std::uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, line.data(), y, 0);
    TIFFClose(t);

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = outW;
    cinfo.image_height = outH;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (std::uint32_t y = 0; y < outH; ++y) {
      gray[y % outW] = static_cast<unsigned char>(y);
      JSAMPROW row = gray.data();
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "fine A4 page" : "standard A4 page");
}
BENCHMARK(BM_FloorDecodeAndEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
