#!/usr/bin/env python3
"""Writes the seed files of the image texture dictionary target: bodies of
chunk 0x23 in the record form and the chunk form, little-endian, stamp
0x1C020065. Run from anywhere; seeds go to image_dict/ beside this script."""
import os
import struct

STAMP = 0x1C020065
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "image_dict")


def header(kind, size):
    return struct.pack("<III", kind, size, STAMP)


def image(width, height, depth=32):
    stride = width * 4 if depth == 32 else (width + 3) & ~3
    rows = bytes((x * 37) & 0xFF for x in range(stride * height))
    palette = bytes(range(256)) * 4 if depth == 8 else b""
    body = header(1, 16) + struct.pack("<iiii", width, height, depth, stride) + rows + palette
    return header(0x18, len(body)) + body


def name32(text):
    return text.encode().ljust(32, b"\0")


def record(name, mask, word, sizes, depth=32):
    out = name32(name) + name32(mask) + struct.pack("<II", len(sizes), word)
    for w, h in sizes:
        out += image(w, h, depth)
    return out


def chunk_entry(name, word, sizes):
    out = struct.pack("<I", len(sizes))
    for w, h in sizes:
        out += image(w, h)
    padded = name.encode().ljust((len(name) + 4) & ~3, b"\0")
    inner = header(1, 4) + struct.pack("<I", word) + header(2, len(padded)) + padded
    inner += header(2, 4) + bytes(4) + header(3, 0)
    return out + header(6, len(inner)) + inner


seeds = {
    "record_one": struct.pack("<HH", 1, 0) + record("wall", "", 0x0002, [(2, 1)]),
    "record_mips": struct.pack("<HH", 2, 0)
    + record("stone", "mask", 0x0302, [(6, 5), (3, 2), (1, 1)])
    + record("pal", "", 0x0006, [(5, 3)], depth=8),
    "chunk_two": struct.pack("<HH", 2, 1)
    + chunk_entry("grass", 0x1106, [(4, 4), (2, 2)])
    + chunk_entry("sky", 0x0001, [(3, 7)]),
}
os.makedirs(HERE, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
