#!/usr/bin/env python3
"""Writes the seed files of the .cse fuzz target into corpus/cse/ (little-endian
32-bit fields, written from the format's description)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "cse")


def i32(v):
    return struct.pack("<i", v)


def text(s):
    b = s.encode()
    return i32(len(b)) + b


def key(frame, rgba=(-1, -1, -1, -1), morph=-1, string="", texture=""):
    return i32(frame) + b"".join(i32(v) for v in rgba) + i32(morph) + text(string) + text(texture)


def cse(new_layout, parts, tracks, blend):
    tag = (b"VOSK_CSE_FORMAT_2003_09_12" if new_layout else b"old").ljust(26, b"\0")
    out = tag + i32(len(parts))
    for name, bb, dw, mode, track in parts:
        out += text(name) + bytes([bb, dw]) + i32(mode) + i32(track)
    out += i32(len(tracks))
    for tid, start, end, loop, counts, keys in tracks:
        out += i32(tid) + i32(start) + i32(end) + bytes([loop]) + i32(len(keys))
        out += b"".join(i32(c) for c in counts)
        if not new_layout:
            out += i32(0)
        out += b"".join(keys)
    return out + i32(blend)


def main():
    os.makedirs(OUT, exist_ok=True)
    keys = [key(0, (255, 128, 0, -1), 0, "spark.cps", "fire.bmp"),
            key(30, (0, 0, 255, 255), 1, "", "ice_.bmp"),
            key(60)]
    seeds = {
        "full.cse": cse(True, [("ring", 1, 0, 2, 5), ("flash", 0, 1, 0, 5)],
                        [(5, 12, 72, 1, (2, 1, 2, 2), keys)], 6),
        "old.cse": cse(False, [("ring", 1, 1, 0, 1)],
                       [(1, 0, 60, 0, (0, 1, 0, 0), [key(0, string="end"), key(60)])], 0),
        "empty.cse": cse(True, [], [], 0),
        "two_tracks.cse": cse(True, [("a", 0, 1, 0, 1), ("b", 0, 1, 0, 2)],
                              [(1, 0, 30, 0, (0, 0, 2, 0), [key(0, (1, 2, 3, 4)), key(30, (5, 6, 7, 8))]),
                               (2, 0, 90, 1, (0, 0, 0, 2), [key(0, texture="a.bmp"), key(45, texture="b.bmp"), key(90)])], 3),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
