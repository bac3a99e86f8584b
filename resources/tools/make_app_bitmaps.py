#!/usr/bin/env python3
"""Writes the main window's pictures (run from resources/app): the toolbar strip
bitmaps/128.bmp, the action images bitmaps/135.bmp, the client images
bitmaps/136.bmp and the tray icon icons/142.xpm."""

from bmpfile import bmp24

FACE = (240, 240, 240)   # the toolbar's button face
WHITE = (255, 255, 255)  # transparent in the image lists




# A 5 x 7 pixel font for the toolbar's words.
GLYPHS = {
    'S': ['.####', '#....', '#....', '.###.', '....#', '....#', '####.'],
    'T': ['#####', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..'],
    'A': ['.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
    'R': ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'],
    'O': ['.###.', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
    'P': ['####.', '#...#', '#...#', '####.', '#....', '#....', '#....'],
}


def text_pixels(word, x0, y0):
    on = set()
    x = x0
    for ch in word:
        for dy, line in enumerate(GLYPHS[ch]):
            for dx, c in enumerate(line):
                if c == '#':
                    on.add((x + dx, y0 + dy))
        x += 6
    return on


START_TEXT = text_pixels('START', 19, 4)
STOP_TEXT = text_pixels('STOP', 69 + 3, 4)


def toolbar(x, y):
    i, px = divmod(x, 50)
    if i == 0:
        # A green disc with a white triangle, then "START".
        dx, dy = px - 9, y - 7.5
        if dx * dx + dy * dy <= 36:
            if 6 <= px <= 12 and abs(y - 7.5) <= (12 - px) * 0.75 + 0.3:
                return WHITE
            return (0, 150, 60)
        return (0, 100, 40) if (x, y) in START_TEXT else FACE
    # A red disc with a white square, then "STOP".
    dx, dy = px - 9, y - 7.5
    if dx * dx + dy * dy <= 36:
        if 6 <= px <= 11 and 5 <= y <= 10:
            return WHITE
        return (200, 30, 30)
    return (150, 20, 20) if (x, y) in STOP_TEXT else FACE


def action(x, y):
    i, px = divmod(x, 16)
    sheet = 3 <= px <= 11 and 2 <= y <= 13
    edge = sheet and (px in (3, 11) or y in (2, 13))
    lines = sheet and y in (5, 7, 9) and 5 <= px <= 9
    if i == 0:
        # A send request: a sheet with a blue arrow going out.
        if 9 <= px <= 14 and y == 10 or (px == 13 and 9 <= y <= 11) or (px == 12 and y in (8, 12)):
            return (0, 70, 200)
        if edge or lines:
            return (90, 90, 90)
        return (250, 250, 235) if sheet else WHITE
    if i == 1:
        # A send finished: a sheet with a green check.
        if (px, y) in {(8, 10), (9, 11), (10, 12), (11, 11), (12, 10), (13, 9), (14, 8),
                       (8, 11), (9, 12), (10, 13), (11, 12), (12, 11), (13, 10), (14, 9)}:
            return (0, 150, 40)
        if edge or lines:
            return (90, 90, 90)
        return (250, 250, 235) if sheet else WHITE
    if i == 2:
        # A received fax delivered: an orange arrow into a cloud.
        cloud = ((px - 5) ** 2 + (y - 9) ** 2 <= 10) or ((px - 10) ** 2 + (y - 8) ** 2 <= 14) or \
                (4 <= px <= 12 and 9 <= y <= 12)
        if px == 8 and 1 <= y <= 8 or (abs(px - 8) == 1 and y == 7) or (abs(px - 8) == 2 and y == 6):
            return (230, 120, 0)
        return (120, 170, 230) if cloud and y <= 12 else WHITE
    # The phone book delivered: a brown book with a white label.
    book = 3 <= px <= 12 and 2 <= y <= 13
    if book and 6 <= px <= 10 and 5 <= y <= 7:
        return WHITE
    if book and px == 4:
        return (90, 50, 20)
    return (150, 90, 40) if book else WHITE


def client(x, y):
    i, px = divmod(x, 16)
    body = 4 <= px <= 11 and 1 <= y <= 14
    screen = 5 <= px <= 10 and 3 <= y <= 11
    if i == 1 and (px - 12) ** 2 + (y - 3) ** 2 <= 6:
        return (220, 30, 30)  # a new fax for the devices
    if screen:
        return (170, 210, 250) if i == 1 else (200, 215, 230)
    if body:
        return (60, 60, 70)
    return WHITE


TRAY = [
    "................",
    "................",
    "......####......",
    ".....######.....",
    "..##########....",
    ".#############..",
    ".##############.",
    "################",
    "################",
    ".##############.",
    "...wwwwwwwwww...",
    "...w--------w...",
    "...wwwwwwwwww...",
    "...w--------w...",
    "...wwwwwwwwww...",
    "................",
]


def tray_xpm(path):
    out = ['/* XPM */', 'static const char* icon_142[] = {', '"16 16 4 1",',
           '". c None",', '"# c #1E5AC8",', '"w c #FFFFFF",', '"- c #707070",']
    out += ['"%s",' % row for row in TRAY[:-1]] + ['"%s"};' % TRAY[-1]]
    open(path, 'w').write('\n'.join(out) + '\n')


bmp24('bitmaps/128.bmp', 100, 16, toolbar)
bmp24('bitmaps/135.bmp', 64, 16, action)
bmp24('bitmaps/136.bmp', 32, 16, client)
tray_xpm('icons/142.xpm')
