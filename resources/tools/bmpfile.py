"""The one picture format the resource scripts write: an uncompressed 24-bit BMP."""
import struct


def bmp24(path, w, h, pixel):
    """Writes a w x h BMP whose pixel(x, y) gives (r, g, b), top row first."""
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        r = bytearray()
        for x in range(w):
            cr, cg, cb = pixel(x, y)
            r += bytes((cb, cg, cr))
        data += r + b'\0' * (row - w * 3)
    hdr = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(hdr + info + data)
