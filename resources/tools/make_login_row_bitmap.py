#!/usr/bin/env python3
"""Writes resources/app/bitmaps/150.bmp (run from resources/app): the login
dialog's client-list row images, 2 x 16 pixels at 8 bits per pixel, every pixel
the mask colour red, so the two 1 x 16 images are transparent and only give the
rows their height."""
import struct

w, h = 2, 16
pal = [(255, 0, 0)] + [(0, 0, 0)] * 255
row = (w + 3) & ~3
data = b''.join(bytes([0] * w) + b'\0' * (row - w) for _ in range(h))
palb = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in pal)
off = 14 + 40 + len(palb)
hdr = struct.pack('<2sIHHI', b'BM', off + len(data), 0, 0, off)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(data), 2835, 2835, 256, 0)
open('bitmaps/150.bmp', 'wb').write(hdr + info + palb + data)
