// Page operations on images: to bilevel, scaling (nearest pixel), turning and
// the paper width. Each builds a new image and leaves the source alone.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "neighbours/faxserver/kdwtif/image.h"

namespace kdwtif {
namespace {

inline int GetBit(const BYTE* row, DWORD x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(BYTE* row, DWORD x) { row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7)); }

// Source index for each destination index, sampling at pixel centres.
std::vector<DWORD> NearestMap(DWORD from, DWORD to) {
  std::vector<DWORD> map(to);
  for (DWORD i = 0; i < to; ++i)
    map[i] = static_cast<DWORD>((2ull * i + 1) * from / (2ull * to));
  return map;
}

// A run of destination columns whose source columns follow one another.
struct BitRun {
  DWORD src;
  DWORD len;
};

// The column map as runs, so a bilevel row is scaled by copying runs of bits.
std::vector<BitRun> ColumnRuns(const std::vector<DWORD>& cols) {
  std::vector<BitRun> runs;
  for (DWORD x = 0; x < cols.size(); ++x) {
    if (!runs.empty() && cols[x] == runs.back().src + runs.back().len) ++runs.back().len;
    else runs.push_back({cols[x], 1});
  }
  return runs;
}

// The 64 bits of a row from bit position bit on, most significant first; bytes
// past the row's end read as 0.
std::uint64_t Bits64(const BYTE* row, std::size_t rowBytes, std::size_t bit) {
  const std::size_t at = bit / 8;
  std::uint64_t v = 0;
  if (at + 8 <= rowBytes) {
    std::memcpy(&v, row + at, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  } else {
    for (std::size_t k = 0; k < 8; ++k) v = v << 8 | (at + k < rowBytes ? row[at + k] : 0);
  }
  return v << (bit % 8);
}

// Writes one scaled row: every byte of the stride exactly once, so the image
// needs no zeroing first.
void ScaleBilevelRow(const BYTE* s, std::size_t srcBytes, const std::vector<BitRun>& runs, BYTE* t,
                     std::size_t stride) {
  std::uint64_t acc = 0;  // pending bits, left-aligned
  unsigned pending = 0;
  BYTE* out = t;
  for (const BitRun& r : runs) {
    for (DWORD done = 0; done < r.len;) {
      const unsigned n = std::min<DWORD>(r.len - done, 56);
      const std::uint64_t bits = Bits64(s, srcBytes, static_cast<std::size_t>(r.src) + done) >> (64 - n) << (64 - n);
      acc |= bits >> pending;
      pending += n;
      while (pending >= 8) {
        *out++ = static_cast<BYTE>(acc >> 56);
        acc <<= 8;
        pending -= 8;
      }
      done += n;
    }
  }
  if (pending > 0) *out++ = static_cast<BYTE>(acc >> 56);
  std::memset(out, 0, stride - static_cast<std::size_t>(out - t));
}

}  // namespace

int MakeBilevel(const Dib& src, DWORD xdpi, DWORD ydpi, Block* out) {
  Block img;
  if (int st = NewDib(src.width, src.height, 1, xdpi, ydpi, src.bpp == 1 ? &src : nullptr, &img)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  if (src.bpp == 1) {
    for (DWORD y = 0; y < src.height; ++y) std::memcpy(d.Line(y), src.Line(y), src.stride);
  } else {
    // Result palette: 0 white, 1 black.
    bool black[256] = {};
    if (src.bpp == 8)
      for (int k = 0; k < 256; ++k) black[k] = src.Gray(k) < 128;
    for (DWORD y = 0; y < src.height; ++y) {
      const BYTE* s = src.Line(y);
      BYTE* t = d.Line(y);
      for (DWORD x = 0; x < src.width; ++x) {
        bool b = src.bpp == 8 ? black[s[x]] : Luma(s[3 * x + 2], s[3 * x + 1], s[3 * x]) < 128;
        if (b) SetBit(t, x);
      }
    }
  }
  *out = std::move(img);
  return KDWTIF_ST_OK;
}

int Scale(const Dib& src, DWORD w, DWORD h, DWORD xdpi, DWORD ydpi, Block* out) {
  Block img;
  // Every row below is written whole, padding included.
  if (int st = NewDib(w, h, src.bpp, xdpi, ydpi, &src, &img, false)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  std::vector<DWORD> cols = NearestMap(src.width, w);
  std::vector<DWORD> rows = NearestMap(src.height, h);
  const std::vector<BitRun> runs = src.bpp == 1 ? ColumnRuns(cols) : std::vector<BitRun>();
  const int bytesPerPixel = src.bpp / 8;
  const std::size_t used = (static_cast<std::size_t>(w) * src.bpp + 7) / 8;
  for (DWORD y = 0; y < h; ++y) {
    const BYTE* s = src.Line(rows[y]);
    BYTE* t = d.Line(y);
    if (y > 0 && rows[y] == rows[y - 1]) {
      std::memcpy(t, d.Line(y - 1), d.stride);  // a repeated row is scaled once
    } else if (w == src.width) {
      std::memcpy(t, s, src.stride);
    } else if (src.bpp == 1) {
      ScaleBilevelRow(s, src.stride, runs, t, d.stride);
    } else {
      std::memset(t + used, 0, d.stride - used);
      for (DWORD x = 0; x < w; ++x)
        std::memcpy(t + static_cast<std::size_t>(x) * bytesPerPixel,
                    s + static_cast<std::size_t>(cols[x]) * bytesPerPixel, bytesPerPixel);
    }
  }
  *out = std::move(img);
  return KDWTIF_ST_OK;
}

int RotateClockwise(const Dib& src, DWORD xdpi, DWORD ydpi, Block* out) {
  Block img;
  if (int st = NewDib(src.height, src.width, src.bpp, xdpi, ydpi, &src, &img)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  // Source (x, y) goes to (height - 1 - y, x): the top row becomes the right column.
  const int bytesPerPixel = src.bpp / 8;
  for (DWORD y = 0; y < src.height; ++y) {
    const BYTE* s = src.Line(y);
    const DWORD nx = src.height - 1 - y;
    for (DWORD x = 0; x < src.width; ++x) {
      BYTE* t = d.Line(x);
      if (src.bpp == 1) {
        if (GetBit(s, x)) SetBit(t, nx);
      } else {
        std::memcpy(t + static_cast<std::size_t>(nx) * bytesPerPixel, s + static_cast<std::size_t>(x) * bytesPerPixel,
                    bytesPerPixel);
      }
    }
  }
  *out = std::move(img);
  return KDWTIF_ST_OK;
}

int SetWidth(const Dib& src, DWORD w, DWORD xdpi, DWORD ydpi, Block* out) {
  Block img;
  if (int st = NewDib(w, src.height, src.bpp, xdpi, ydpi, &src, &img)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  const DWORD keep = std::min(w, src.width);
  BYTE fill = 0xFF;  // colour: white
  if (src.bpp == 1) {
    fill = WhiteBit(src) ? 0xFF : 0x00;
  } else if (src.bpp == 8) {
    int white = 0;
    for (int k = 1; k < 256; ++k)
      if (src.Gray(k) > src.Gray(white)) white = k;
    fill = static_cast<BYTE>(white);
  }
  for (DWORD y = 0; y < src.height; ++y) {
    const BYTE* s = src.Line(y);
    BYTE* t = d.Line(y);
    std::memset(t, fill, d.stride);
    if (src.bpp == 1) {
      std::memcpy(t, s, keep / 8);
      if (DWORD rest = keep % 8) {
        BYTE mask = static_cast<BYTE>(0xFF << (8 - rest));
        t[keep / 8] = static_cast<BYTE>((s[keep / 8] & mask) | (fill & ~mask));
      }
    } else {
      std::memcpy(t, s, static_cast<std::size_t>(keep) * (src.bpp / 8));
    }
  }
  *out = std::move(img);
  return KDWTIF_ST_OK;
}

}  // namespace kdwtif
