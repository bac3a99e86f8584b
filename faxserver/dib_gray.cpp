// Packed-DIB accessors and the reduction of bilevel pages to gray.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "faxapi/kdw_utl.h"
#include "faxserver/page_images.h"

namespace {

constexpr DWORD kCoreHeader = 12;
constexpr DWORD kInfoHeader = 40;
constexpr DWORD kBitFields = 3;

std::uint32_t Get32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Get16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void Put16(BYTE* p, std::uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

const BYTE* Bytes(const void* dib) { return static_cast<const BYTE*>(dib); }
bool IsCore(const void* dib) { return Get32(Bytes(dib)) == kCoreHeader; }
int BitCount(const void* dib) { return Get16(Bytes(dib) + (IsCore(dib) ? 10 : 14)); }

// Set bits of every byte value.
constexpr auto kBitCounts = [] {
  struct Table {
    BYTE n[256];
  } t{};
  for (int v = 0; v < 256; ++v)
    for (int b = v; b; b >>= 1) t.n[v] += static_cast<BYTE>(b & 1);
  return t;
}();

// Where one destination column's box starts in a source row.
struct ColumnSpan {
  std::uint32_t byteOffset;
  std::uint8_t bitOffset;
  std::uint32_t widthBits;
  std::uint8_t startMask;  // bits from bitOffset to the end of the first byte
  std::uint8_t endMask;    // bits from the start of the last byte through the box's last bit
};

std::uint32_t CountRow(const BYTE* row, const ColumnSpan& c) {
  const std::uint32_t lastBit = c.bitOffset + c.widthBits - 1;
  const BYTE* p = row + c.byteOffset;
  const std::uint32_t lastByte = lastBit / 8;
  if (lastByte == 0) return kBitCounts.n[p[0] & c.startMask & c.endMask];
  std::uint32_t n = kBitCounts.n[p[0] & c.startMask] + kBitCounts.n[p[lastByte] & c.endMask];
  for (std::uint32_t k = 1; k < lastByte; ++k) n += kBitCounts.n[p[k]];
  return n;
}

}  // namespace

LONG DibWidth(const void* dib) {
  if (IsCore(dib)) return Get16(Bytes(dib) + 4);
  return static_cast<LONG>(Get32(Bytes(dib) + 4));
}

LONG DibHeight(const void* dib) {
  if (IsCore(dib)) return Get16(Bytes(dib) + 6);
  return static_cast<LONG>(Get32(Bytes(dib) + 8));
}

DWORD DibColorCount(const void* dib) {
  if (!IsCore(dib)) {
    if (DWORD used = Get32(Bytes(dib) + 32)) return used;
  }
  switch (BitCount(dib)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

DWORD DibPaletteSize(const void* dib) {
  if (IsCore(dib)) return DibColorCount(dib) * 3;
  DWORD size = DibColorCount(dib) * 4;
  int bits = BitCount(dib);
  if ((bits == 16 || bits == 32) && Get32(Bytes(dib) + 16) == kBitFields) size += 12;
  return size;
}

BYTE* DibBits(void* dib) {
  return static_cast<BYTE*>(dib) + Get32(Bytes(dib)) + DibPaletteSize(dib);
}
const BYTE* DibBits(const void* dib) { return Bytes(dib) + Get32(Bytes(dib)) + DibPaletteSize(dib); }

namespace {

// The gray value of each box count; flip 0xFF gives 255 minus the value.
struct Shrinker {
  unsigned char* dst;
  int dstWidth, dstHeight, dstStride;
  const unsigned char* src;
  int srcWidth, srcHeight, srcStride;
  BYTE flip;
};

// Boxes of one pixel: each bit becomes 0 or 255, a byte of bits at a time.
void ShrinkFactorOne(const Shrinker& a) {
  std::uint64_t eight[256];
  for (int v = 0; v < 256; ++v) {
    BYTE bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<BYTE>(((v & (0x80 >> k)) ? 255 : 0) ^ a.flip);
    std::memcpy(&eight[v], bytes, 8);
  }
  const int whole = a.srcWidth / 8;
  for (int y = 0; y < a.srcHeight; ++y) {
    const BYTE* in = a.src + static_cast<std::size_t>(y) * a.srcStride;
    BYTE* out = a.dst + static_cast<std::size_t>(y) * a.dstStride;
    for (int i = 0; i < whole; ++i) std::memcpy(out + 8 * i, &eight[in[i]], 8);
    if (const int rest = a.srcWidth - 8 * whole) std::memcpy(out + 8 * whole, &eight[in[whole]], static_cast<std::size_t>(rest));
  }
}

// Bit pairs of a byte counted: four counts of 0 to 2, one a byte, in pixel order.
constexpr auto kPairCounts = [] {
  struct Table {
    std::uint32_t n[256];
  } t{};
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 4; ++k)
      t.n[v] |= static_cast<std::uint32_t>(((v >> (7 - 2 * k)) & 1) + ((v >> (6 - 2 * k)) & 1)) << (8 * k);
  return t;
}();

// Boxes two columns wide (the source's width is twice the destination's, or
// one more: then the last box is three wide and is counted by the general rule).
void ShrinkTwoColumns(const Shrinker& a, const std::vector<ColumnSpan>& spans) {
  const auto sh = static_cast<std::uint64_t>(a.srcHeight), dh = static_cast<std::uint64_t>(a.dstHeight);
  const int exact = a.srcWidth == 2 * a.dstWidth ? a.dstWidth : a.dstWidth - 1;  // columns in pairs
  const int quads = exact / 4;  // four columns from each source byte
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(quads) + 1);
  for (std::uint64_t j = 0; j < dh; ++j) {
    const std::uint64_t y0 = sh * j / dh, y1 = sh * (j + 1) / dh;
    const std::uint64_t area = 2 * (y1 - y0);
    BYTE value[65];  // by count; a box holds at most 2 * 32 pixels here
    for (std::uint64_t n = 0; n <= area; ++n) value[n] = static_cast<BYTE>((n * 255 / area) ^ a.flip);
    std::fill(sums.begin(), sums.end(), 0);
    std::uint32_t rest[3] = {0, 0, 0};
    for (std::uint64_t y = y0; y < y1; ++y) {
      const BYTE* row = a.src + y * static_cast<std::uint64_t>(a.srcStride);
      for (int q = 0; q < quads; ++q) sums[q] += kPairCounts.n[row[q]];
      for (int i = 4 * quads; i < exact; ++i) {
        const int bit = 2 * i;
        rest[i - 4 * quads] += ((row[bit >> 3] >> (7 - (bit & 7))) & 1) + ((row[(bit + 1) >> 3] >> (6 - (bit & 7))) & 1);
      }
    }
    BYTE* out = a.dst + j * static_cast<std::uint64_t>(a.dstStride);
    for (int q = 0; q < quads; ++q)
      for (int k = 0; k < 4; ++k) out[4 * q + k] = value[(sums[q] >> (8 * k)) & 0xFF];
    for (int i = 4 * quads; i < exact; ++i) out[i] = value[rest[i - 4 * quads]];
    for (int i = exact; i < a.dstWidth; ++i) {
      std::uint32_t n = 0;
      for (std::uint64_t y = y0; y < y1; ++y) n += CountRow(a.src + y * static_cast<std::uint64_t>(a.srcStride), spans[i]);
      out[i] = static_cast<BYTE>((static_cast<std::uint64_t>(n) * 255 / (spans[i].widthBits * (y1 - y0))) ^ a.flip);
    }
  }
}

int Shrink(const Shrinker& a) {
  if (!a.dst || !a.src || a.dstWidth <= 0 || a.dstHeight <= 0 || a.srcWidth < a.dstWidth ||
      a.srcHeight < a.dstHeight)
    return 0;
  if (a.dstStride < a.dstWidth || a.srcStride < (a.srcWidth + 7) / 8) return 0;
  if (a.dstWidth == a.srcWidth && a.dstHeight == a.srcHeight) {
    ShrinkFactorOne(a);
    return 1;
  }
  const auto sw = static_cast<std::uint64_t>(a.srcWidth);
  const auto sh = static_cast<std::uint64_t>(a.srcHeight);
  const auto dw = static_cast<std::uint64_t>(a.dstWidth);
  const auto dh = static_cast<std::uint64_t>(a.dstHeight);
  std::vector<ColumnSpan> spans;
  std::vector<std::uint32_t> counts;
  try {
    spans.resize(dw + 1);
    counts.resize(dw);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (std::uint64_t i = 0; i <= dw; ++i) {
    const std::uint64_t x0 = sw * i / dw;
    const std::uint64_t x1 = i < dw ? sw * (i + 1) / dw : x0;
    ColumnSpan& c = spans[i];
    c.byteOffset = static_cast<std::uint32_t>(x0 / 8);
    c.bitOffset = static_cast<std::uint8_t>(x0 % 8);
    c.widthBits = static_cast<std::uint32_t>(x1 - x0);
    c.startMask = static_cast<std::uint8_t>(0xFF >> c.bitOffset);
    const std::uint32_t lastBit = c.widthBits ? (c.bitOffset + c.widthBits - 1) % 8 : 7;
    c.endMask = static_cast<std::uint8_t>(0xFF << (7 - lastBit));
  }
  // Half the width, boxes of at most 32 rows: pairs of columns are counted a
  // source byte at a time.
  if ((sw == 2 * dw || sw == 2 * dw + 1) && sh <= 32 * dh) {
    ShrinkTwoColumns(a, spans);
    return 1;
  }
  for (std::uint64_t j = 0; j < dh; ++j) {
    const std::uint64_t y0 = sh * j / dh;
    const std::uint64_t y1 = sh * (j + 1) / dh;
    std::fill(counts.begin(), counts.end(), 0);
    for (std::uint64_t y = y0; y < y1; ++y) {
      const BYTE* row = a.src + y * static_cast<std::uint64_t>(a.srcStride);
      for (std::uint64_t i = 0; i < dw; ++i) counts[i] += CountRow(row, spans[i]);
    }
    BYTE* out = a.dst + j * static_cast<std::uint64_t>(a.dstStride);
    const std::uint64_t boxHeight = y1 - y0;
    for (std::uint64_t i = 0; i < dw; ++i)
      out[i] = static_cast<BYTE>((static_cast<std::uint64_t>(counts[i]) * 255 / (spans[i].widthBits * boxHeight)) ^
                                 a.flip);
  }
  return 1;
}

}  // namespace

int ShrinkBilevelToGray(unsigned char* dst, int dstWidth, int dstHeight, int dstStride, const unsigned char* src,
                        int srcWidth, int srcHeight, int srcStride) {
  return Shrink({dst, dstWidth, dstHeight, dstStride, src, srcWidth, srcHeight, srcStride, 0});
}

int MakeGrayPage(KdwTifPage* page, int dpi, int* err) {
  auto fail = [&](int code) {
    if (err) *err = code;
    return 0;
  };
  if (!page || !page->image || dpi < 1 || dpi > 200) return fail(kPageErrGray);
  const void* src = page->image;
  const LONG w = DibWidth(src);
  const LONG h = DibHeight(src);
  if (IsCore(src) || BitCount(src) != 1 || w <= 0 || h <= 0) return fail(kPageErrGray);
  const int factor = 200 / dpi;
  const std::uint64_t dw = static_cast<std::uint64_t>(w) / factor;
  const std::uint64_t dh = static_cast<std::uint64_t>(h) / factor;
  const std::uint64_t stride = (8 * dw + 31) / 32 * 4;
  const std::uint64_t size = kInfoHeader + 256 * 4 + stride * dh;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return fail(kPageErrNoMemory);
  BYTE* gray = static_cast<BYTE*>(my_malloc(static_cast<int>(size)));
  if (!gray) return fail(kPageErrNoMemory);
  std::memset(gray, 0, kInfoHeader);
  Put32(gray, kInfoHeader);
  Put32(gray + 4, static_cast<std::uint32_t>(dw));
  Put32(gray + 8, static_cast<std::uint32_t>(dh));
  Put16(gray + 12, 1);
  Put16(gray + 14, 8);
  Put32(gray + 20, static_cast<std::uint32_t>(stride * dh));
  const std::uint32_t ppm = static_cast<std::uint32_t>(dpi * 10000 / 254);
  Put32(gray + 24, ppm);
  Put32(gray + 28, ppm);
  // The box's value counts set bits; when bit value 0 is the white one, set bits
  // are black and the ramp runs the other way, so a full box shows bit 1's colour.
  // The pixels get their final gray values and the palette is the identity, so
  // the JPEG writer takes the rows as they stand.
  const bool zeroIsWhite = Bytes(src)[kInfoHeader + 2] != 0;
  BYTE* palette = gray + kInfoHeader;
  for (int k = 0; k < 256; ++k) {
    palette[4 * k] = palette[4 * k + 1] = palette[4 * k + 2] = static_cast<BYTE>(k);
    palette[4 * k + 3] = 0;
  }
  const int srcStride = static_cast<int>((static_cast<std::uint64_t>(w) + 31) / 32 * 4);
  BYTE* pixels = gray + kInfoHeader + 1024;
  if (!Shrink({pixels, static_cast<int>(dw), static_cast<int>(dh), static_cast<int>(stride), DibBits(src),
               static_cast<int>(w), static_cast<int>(h), srcStride, static_cast<BYTE>(zeroIsWhite ? 0xFF : 0)})) {
    my_free(gray);
    return fail(kPageErrGray);
  }
  // Bytes past the width are no pixels: zero, as in any DIB.
  if (stride > dw)
    for (std::uint64_t y = 0; y < dh; ++y) std::memset(pixels + y * stride + dw, 0, stride - dw);
  KdwTifFreePage(page);
  page->image = gray;
  page->kind = KDWTIF_KIND_GRAY;
  page->width = static_cast<DWORD>(dw);
  page->height = static_cast<DWORD>(dh);
  page->xdpi = page->ydpi = static_cast<DWORD>(dpi);
  return 1;
}
