#!/usr/bin/env python3
"""Writes the seeds of fuzz_anim into corpus/anim/: one byte naming the reader,
then a file written from the formats' descriptions."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "anim")
os.makedirs(out, exist_ok=True)
STAMP = 0x1C020065


def chunk(kind, payload):
    return struct.pack("<III", kind, len(payload), STAMP) + payload


def key(time, q, t, prev):
    return struct.pack("<8fI", time, *q, *t, prev * 36)


def animation(keys, duration):
    body = struct.pack("<IIIIf", 0x100, 1, len(keys), 0, duration)
    return chunk(0x1B, body + b"".join(keys))


ident = (0.0, 0.0, 0.0, 1.0)
quarter = (0.0, 0.0, 0.70710678, 0.70710678)
seeds = {
    "line": b"\x00" + animation([key(0, ident, (0, 0, 0), 0), key(1, quarter, (1, 0, 0), 0),
                                 key(2, ident, (2, 0, 0), 1)], 2.0),
    "two_nodes": b"\x00" + animation([key(0, ident, (0, 0, 0), 0), key(0, ident, (0, 0, 0), 0),
                                      key(1, quarter, (1, 0, 0), 0), key(0.5, ident, (0, 1, 0), 1),
                                      key(2, quarter, (0, 2, 0), 3), key(2, ident, (2, 0, 0), 2)],
                                     2.0),
}


def frame_ext(node_id, nodes, flags=0x1000):
    data = struct.pack("<Iii", 0x100, node_id, len(nodes))
    if nodes:
        data += struct.pack("<Ii", flags, 36)
        for i, (nid, nflags) in enumerate(nodes):
            data += struct.pack("<iiI", nid, i, nflags)
    return chunk(0x03, chunk(0x11E, data))


seeds["frame_three"] = b"\x01" + frame_ext(0, [(0, 2), (1, 1), (2, 1)])
seeds["frame_chain"] = b"\x01" + frame_ext(0, [(0, 0), (1, 0), (2, 1)], 0x2000)
seeds["frame_id"] = b"\x01" + frame_ext(5, [])


def morph_ext(keys):
    data = struct.pack("<i", len(keys))
    for first, start, end, duration, nxt in keys:
        data += struct.pack("<Iiifi", first, start, end, duration, nxt)
    return chunk(0x03, chunk(0x105, data))


seeds["morph_three"] = b"\x02" + morph_ext([(0, 0, 1, 0.5, 1), (0, 1, 2, 0.5, 2), (0, 2, 0, 1.0, 0)])
seeds["morph_one"] = b"\x02" + morph_ext([(0, 2, 1, 0.25, 0)])

for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
