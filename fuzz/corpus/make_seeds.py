#!/usr/bin/env python3
"""Writes the seed files of the stream-reader fuzz target from the engine's chunk format
(12-byte little-endian headers, stamp 0x1C020065).
Run from anywhere; the seeds go beside this script in stream_reader/."""
import os
import struct

STAMP = 0x1C020065


def header(kind, size, stamp=STAMP):
    return struct.pack("<III", kind, size, stamp)


def chunk(kind, payload, stamp=STAMP):
    return header(kind, len(payload), stamp) + payload


def string(text):
    raw = text.encode() + b"\0"
    raw += b"\0" * ((4 - len(raw) % 4) % 4)
    return chunk(0x02, raw)


def wide(text):
    return chunk(0x13, text.encode("utf-16-le") + b"\0\0")


def extension(*subs):
    return chunk(0x03, b"".join(subs))


typed = chunk(0x101, struct.pack("<if", 7, 1.5) + string("name"))
seeds = {
    "header.bin": header(0x10, 100),
    "old_stamp.bin": header(0x01, 0, 0x0310),
    "empty_extension.bin": extension(),
    "typed_extension.bin": extension(typed),
    "unknown_then_known.bin": extension(chunk(0x7777, b"\xff" * 4), typed),
    "greedy_and_picky.bin": extension(chunk(0x102, b"abcd"), chunk(0x104, b"\x01\x02"),
                                      chunk(0x105, b"xyz!"), typed),
    "nested_extension.bin": extension(chunk(0x103, extension(typed))),
    "strings.bin": chunk(0x01, b"\0" * 4) + string("abc") + wide("hi") + string("a longer name"),
    "clump_like.bin": chunk(0x10, chunk(0x01, struct.pack("<iii", 1, 0, 0))
                            + chunk(0x0e, chunk(0x01, struct.pack("<i", 0)) + extension())
                            + extension(typed)),
    "bad_sizes.bin": extension(chunk(0x101, b"")[:8] + struct.pack("<I", STAMP)) + header(0x03, 5),
}

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stream_reader")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
