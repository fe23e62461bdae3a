#!/usr/bin/env python3
"""Writes the seeds of the 2D layer's fuzz targets into corpus/<target>/,
each from the format's description: VBF fonts, multi-language tables and
16-bit message files."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def vbf(glyphs, default, big=False):
    """glyphs: (code, width, height, rows of '#'/'.')"""
    e = ">" if big else "<"
    table = b""
    bitmaps = b""
    for code, w, h, rows in glyphs:
        bits = "".join(rows)
        size = (w * h + 7) // 8
        data = bytearray(size)
        for i, c in enumerate(bits):
            if c == "#":
                data[i // 8] |= 1 << (i % 8)
        table += struct.pack(e + "HBBBBHI", code, w, h, (w + 7) // 8, 0, size, 0)
        bitmaps += bytes(data)
    mw = max(g[1] for g in glyphs)
    mh = max(g[2] for g in glyphs)
    header = struct.pack(e + "IIIIIIIBBH", 0x56424600, 0x00010200, len(glyphs), 32, 0,
                         32 + len(table), 0, mw, mh, default)
    return header + table + bitmaps


A = (ord("A"), 5, 5, [".###.", "#...#", "#####", "#...#", "#...#"])
I = (ord("i"), 3, 5, [".#.", "...", ".#.", ".#.", ".#."])
SP = (ord(" "), 4, 5, ["....", "....", "....", "....", "...."])
BAR = (0xFF5C, 1, 5, ["#", "#", "#", "#", "#"])
write("vbf", "three", vbf([A, I, SP], ord("A")))
write("vbf", "marks", vbf([A, SP, BAR], ord(" ")))
write("vbf", "swapped", vbf([A, I], ord("i"), big=True))
write("vbf", "wide", vbf([(0x3042, 16, 16, ["#" * 16] * 16), A], 0x3042))

heading = "Row,Screen,Note\r\nheadings\r\n"
group = "Close,0,10,20,30,40,0,0,30,40,64,64,2"
row = lambda n, g, count=7: f"{n},s,n," + ",".join([g] * count) + "\r\n"
write("mutilang", "two", (heading + row(0, group) + row(1, "OkBut,1,1,1,1,1,0,0,1,1,8,8,0")).encode())
write("mutilang", "skew", (heading + row(5, group) + "1,a,b,Buy,,1,2\r\n" + row(2, group, 9)).encode())


def msgfile(messages, mark=True, ending="\r\n"):
    text = ("\ufeff" if mark else "") + str(len(messages)) + ending
    for i, lines in enumerate(messages):
        text += f"{i + 1},{len(lines)}" + ending
        for line in lines:
            text += line + ending
    return text.encode("utf-16-le")


write("textmsg", "two", msgfile([["hello"], ["one", "", "three"]]))
write("textmsg", "args", msgfile([["a#b#"], ["ab", "cd", "ef", "gh", "ij"]], ending="\n"))
write("textmsg", "nomark", msgfile([["x"]], mark=False))
write("textmsg", "missions", msgfile([["find", "it"], ["go"], ["run"]]))
