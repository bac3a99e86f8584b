#!/usr/bin/env python3
"""Writes resources/app/bitmaps/140.bmp (run from resources/app): the event log
viewer's five level icons, 16 x 16 each in one strip, white transparent: a red
circle with a white cross (error), a yellow triangle with "!" (warning), a blue
square with "i" (notice), a blue square with a white ring (information) and a
magnifying glass (development)."""

from bmpfile import bmp24

WHITE = (255, 255, 255)
RED = (220, 20, 20)
YELLOW = (250, 210, 0)
BLUE = (20, 70, 200)
BLACK = (0, 0, 0)
GREY = (90, 90, 90)
GLASS = (170, 210, 240)


def error(x, y):
    dx, dy = x - 7.5, y - 7.5
    if dx * dx + dy * dy > 56:
        return WHITE
    if abs(dx) <= 3.5 and abs(dy) <= 3.5 and (abs(dx - dy) < 1.1 or abs(dx + dy) < 1.1):
        return WHITE
    return RED


def warning(x, y):
    # The triangle's sides go from the apex (7.5, 1) to the base at y = 14.
    half = (y - 1) * 7.5 / 13
    if y < 1 or y > 14 or abs(x - 7.5) > half + 0.3:
        return WHITE
    edge = y == 14 or abs(x - 7.5) > half - 1.0
    if edge:
        return BLACK
    if x in (7, 8) and (5 <= y <= 9 or 11 <= y <= 12):
        return BLACK
    return YELLOW


def notice(x, y):
    if not (1 <= x <= 14 and 1 <= y <= 14):
        return WHITE
    if x in (7, 8) and (y in (3, 4) or 6 <= y <= 12):
        return WHITE
    if y == 12 and 6 <= x <= 9:
        return WHITE
    return BLUE


def info(x, y):
    if not (1 <= x <= 14 and 1 <= y <= 14):
        return WHITE
    dx, dy = x - 7.5, y - 7.5
    r2 = dx * dx + dy * dy
    if 9 <= r2 <= 22:
        return WHITE
    return BLUE


def develop(x, y):
    dx, dy = x - 6, y - 6
    r2 = dx * dx + dy * dy
    if r2 <= 12:
        return GLASS
    if r2 <= 25:
        return GREY
    if x >= 9 and y >= 9 and abs(x - y) <= 1 and x <= 14:
        return BLACK
    return WHITE


ICONS = [error, warning, notice, info, develop]


def pixel(x, y):
    i, px = divmod(x, 16)
    return ICONS[i](px, y)




bmp24('bitmaps/140.bmp', 16 * len(ICONS), 16, pixel)
