#!/usr/bin/env python3
"""Writes the test bitmaps of resources/test/bitmaps (run from resources/test)."""
import struct

from bmpfile import bmp24


def bmp8(path, w, h, pixel):
    # Palette: 0 white, 1 red, 2 blue, 3 green, 4 black.
    pal = [(255, 255, 255), (255, 0, 0), (0, 0, 255), (0, 160, 0), (0, 0, 0)] + [(0, 0, 0)] * 251
    row = (w + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        r = bytearray(pixel(x, y) for x in range(w))
        data += r + b'\0' * (row - w)
    palb = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in pal)
    off = 14 + 40 + len(palb)
    hdr = struct.pack('<2sIHHI', b'BM', off + len(data), 0, 0, off)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    open(path, 'wb').write(hdr + info + palb + data)




def strip(x, y):
    # Two 16 x 16 row images: a red disc, a blue square; white is transparent.
    i, px = divmod(x, 16)
    if i == 0:
        return 1 if (px - 7.5) ** 2 + (y - 7.5) ** 2 <= 36 else 0
    return 2 if 3 <= px <= 12 and 3 <= y <= 12 else 0


def toolbar(x, y):
    # Two 50 x 16 buttons: a green and a black bar.
    i, px = divmod(x, 50)
    if 4 <= px <= 45 and 5 <= y <= 10:
        return (0, 160, 0) if i == 0 else (0, 0, 0)
    return (240, 240, 240)


bmp8('bitmaps/9100.bmp', 32, 16, strip)
bmp24('bitmaps/9101.bmp', 100, 16, toolbar)
