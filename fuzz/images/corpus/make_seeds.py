#!/usr/bin/env python3
"""Writes the seed files of the image fuzz targets: image chunk bodies (the
struct chunk, rows and palette of chunk 0x18, little-endian, stamp 0x1C020065)
written here, and copies of the reader fixtures of tests/engine/core for the
TGA, BMP and PNG targets. Run from anywhere; seeds go beside this script."""
import os
import shutil
import struct

STAMP = 0x1C020065
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "..", "tests", "engine", "core", "fixtures", "images")


def body(width, height, depth, stride, rows, palette=b""):
    return struct.pack("<III", 1, 16, STAMP) + struct.pack("<iiii", width, height, depth, stride) + rows + palette


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


chunk = {
    "rgba_3x2": body(3, 2, 32, 12, bytes(range(24))),
    "pal8_3x2": body(3, 2, 8, 4, bytes([0, 1, 2, 0, 3, 4, 5, 0]), bytes(range(256)) * 4),
    "pal4_5x1": body(5, 1, 4, 8, bytes([0, 15, 16, 255, 7, 0, 0, 0]), bytes(range(64))),
    "wide_stride": body(2, 2, 8, 8, bytes(16), bytes(1024)),
    "narrow_stride": body(4, 2, 32, 4, bytes(8)),
}
for name, data in chunk.items():
    write("image_chunk", name, data)

for target, ext in (("image_tga", ".tga"), ("image_bmp", ".bmp"), ("image_png", ".png")):
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(ext):
            os.makedirs(os.path.join(HERE, target), exist_ok=True)
            shutil.copy(os.path.join(FIXTURES, name), os.path.join(HERE, target, name))
