#!/usr/bin/env python3
# Writes the demo's pictures (images/*.png): a sky-and-hills background and a small
# character with soft alpha edges. Run it again after changing the drawing below.
import math, os, struct, zlib

def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))

def background(x, y):
    hill = 330 + 30 * math.sin(x / 70.0) + 15 * math.sin(x / 23.0)
    if y > hill:
        shade = min(1.0, (y - hill) / 150.0)
        return (int(60 - 30 * shade), int(130 - 50 * shade), int(70 - 30 * shade), 255)
    t = y / 330.0
    return (int(90 + 120 * t), int(140 + 90 * t), int(230 - 20 * t), 255)

def character(x, y):
    # A round head over a rounded body, with edges that fade over two pixels.
    def disc(cx, cy, r):
        return max(0.0, min(1.0, (r - math.hypot(x - cx, y - cy)) / 2.0 + 0.5))
    head = disc(48, 40, 30)
    body = disc(48, 120, 44) if y >= 76 else 0.0
    alpha = max(head, body)
    if head >= body:
        colour = (250, 220, 190)
        if math.hypot(x - 38, y - 36) < 4 or math.hypot(x - 58, y - 36) < 4:
            colour = (40, 40, 60)
    else:
        colour = (200, 60, 90)
    return colour + (int(255 * alpha),)

here = os.path.dirname(os.path.abspath(__file__))
png(os.path.join(here, "images/bg.png"), 640, 480, background)
png(os.path.join(here, "images/chara.png"), 96, 164, character)
