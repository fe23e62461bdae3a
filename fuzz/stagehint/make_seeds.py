#!/usr/bin/env python3
# Seeds of fuzz_stagehint: a stage byte, a 16-bit split, then a control table
# and a hint table (16-bit text with the byte-order mark, CR LF lines).
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "stagehint")
os.makedirs(here, exist_ok=True)


def table(text):
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")


control = table("3\n1,0,1,0\n100,200,Jump #0\n2,0,2,0\n10,300,Two\n10,320,lines ## here\n"
                "3,0,1,0\n0,0,Three\n")
hints = table("2\n1,0,1,0\n10,60,Hint one\n2,0,1,0\n10,60,Hint two\n")
for stage, name in ((1, "plain"), (2, "stage16"), (0, "stage0"), (1, "empty")):
    c, h = (control, hints) if name != "empty" else (b"", b"")
    blob = bytes([stage, len(c) & 0xFF, len(c) >> 8]) + c + h
    with open(os.path.join(here, name), "wb") as f:
        f.write(blob)
