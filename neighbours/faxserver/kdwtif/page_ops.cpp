// Page operations on images: to bilevel, scaling (nearest pixel), turning and
// the paper width. Each builds a new image and leaves the source alone.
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
  if (int st = NewDib(w, h, src.bpp, xdpi, ydpi, &src, &img)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  std::vector<DWORD> cols = NearestMap(src.width, w);
  std::vector<DWORD> rows = NearestMap(src.height, h);
  const int bytesPerPixel = src.bpp / 8;
  for (DWORD y = 0; y < h; ++y) {
    const BYTE* s = src.Line(rows[y]);
    BYTE* t = d.Line(y);
    if (y > 0 && rows[y] == rows[y - 1]) {
      std::memcpy(t, d.Line(y - 1), d.stride);  // a repeated row is scaled once
    } else if (w == src.width) {
      std::memcpy(t, s, src.stride);
    } else if (src.bpp == 1) {
      for (DWORD x = 0; x < w; ++x)
        if (GetBit(s, cols[x])) SetBit(t, x);
    } else {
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
