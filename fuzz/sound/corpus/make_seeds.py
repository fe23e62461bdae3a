#!/usr/bin/env python3
"""Writes the seeds of fuzz_wav into wav/: small WAV files written from the
RIFF WAVE layout (PCM format record, data chunk, other chunks)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "wav")
os.makedirs(out, exist_ok=True)


def chunk(cid, body, size=None):
    return cid + struct.pack("<I", len(body) if size is None else size) + body


def fmt(channels=1, rate=22050, bits=16, tag=1, extra=False):
    align = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    if extra:
        body += struct.pack("<H", 0)
    return chunk(b"fmt ", body)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


seeds = {
    "mono16": riff(fmt(), chunk(b"data", struct.pack("<8h", 0, 1000, 2000, 3000, -1, -2, -3, -4))),
    "stereo8": riff(fmt(2, 11025, 8, extra=True), chunk(b"data", bytes(range(0, 256, 8)))),
    "list_then_data": riff(chunk(b"LIST", b"INFOabc"), fmt(), chunk(b"data", b"\x01\x02\x03\x04")),
    "data_first": riff(chunk(b"data", b"\x10\x20\x30\x40"), fmt(1, 8000, 8)),
    "data_too_long": riff(fmt(), chunk(b"data", b"\x00\x01\x02\x03", size=0x7FFFFFF0)),
    "not_pcm": riff(fmt(tag=3), chunk(b"data", b"\x00" * 8)),
    "two_data": riff(fmt(), chunk(b"data", b"\x01\x02"), chunk(b"data", b"\x03\x04\x05\x06")),
}
for name, data in seeds.items():
    with open(os.path.join(out, name + ".wav"), "wb") as f:
        f.write(data)
