#!/usr/bin/env python3
# Writes the seeds of the instruction-table target: small well-formed tables
# in 16-bit little-endian text with the byte-order mark.
import os

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "inptable")
os.makedirs(out, exist_ok=True)


def table(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


seeds = {
    "two.inp": "2\r\n1,2,2,101\r\n120,200,PRESS #B TO GO\r\n120,230,A, B\r\n2,0,1,440\r\n10,10,##X\r\n",
    "labels.inp": "1\n1,0,1,103\n0,0,#0#1#2#3#4#5#6#7#8#9#A#C#\n",
    "empty.inp": "0\n",
}
for name, text in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(table(text))
