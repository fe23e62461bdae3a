#!/usr/bin/env python3
"""Seeds for fuzz_particles: particle-system extension payloads written from
the format (classes 51 and 101, with and without included classes, version 2,
a texture chunk, two records) and registry chunks of the same tables and
classes at versions 3 and 2. model.bin, a whole model with an emitter, is
written by the engine's own writer and kept as it is."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "particles")
STAMP = 0x1C020065


def u32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def reals(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def chunk(kind, payload):
    return u32(kind, len(payload), STAMP) + payload


def table(key, ids, sizes):
    return u32(key, len(ids), *ids, *sizes)


def record(version=3, classes=True, texture=b"", texture_flag=0):
    b = u32(51, 0x7F, 101, 100, 1 if classes else 0)
    if classes:
        b += chunk(0x25, table(0x3450, [0, 6, 2, 5], [16, 12, 32, 32]))
        b += chunk(0x25, table(0x3860, [0, 1, 2, 6, 5], [40, 172 if version >= 3 else 168, 64, 52, 32]))
        b += chunk(0x25, u32(101, 0x3450)) + chunk(0x25, u32(51, 0x3860))
    b += u32(7, 50) + reals(0, -1, 0, 1, 2, 3, 0.5, 0.5, 0.5, 0.1, 0.05) + u32(3, 1)
    b += reals(4, 1, 2, 0.5, 0, 1, 0, 0.2, 0.2, 0.2, 0.5, 0.75)
    b += u32(0x281E140A, 0x0A141E28) + reals(0, 0, 1, 1, 0, 0, 0, 0) + u32(texture_flag) + texture
    if version >= 3:
        b += reals(0.25)
    b += reals(*range(100, 116)) + reals(1, 2, 0.1, 0.2, 3, 4, 0.3, 0.4)
    b += u32(0xFFFFFFFF, 0xFFFFFFFF, 5, 6, 1)
    return b


def payload(version=3, count=1, **kw):
    return u32((version << 24) | count) + b"".join(record(version, **kw) for _ in range(count))


def texture_chunk(name):
    body = chunk(1, u32(0x1102)) + chunk(2, name + b"\0" * (4 - len(name) % 4)) + chunk(2, u32(0))
    return chunk(6, body + chunk(3, b""))


def registry(version=3):
    tables = [table(0x3450, [0, 6, 2, 5], [16, 12, 32, 32]),
              table(0x3860, [0, 1, 2, 6, 5], [40, 172 if version >= 3 else 168, 64, 52, 32])]
    body = u32(version, len(tables)) + b"".join(chunk(0x25, t) for t in tables)
    body += u32(1) + chunk(0x25, u32(101, 0x3450)) + u32(1) + chunk(0x25, u32(51, 0x3860))
    return chunk(0x25, body)


SEEDS = {
    "v3.bin": payload(),
    "v2.bin": payload(version=2),
    "two.bin": payload(count=2),
    "bare.bin": payload(classes=False),
    "texture.bin": payload(texture=texture_chunk(b"spark"), texture_flag=1),
    "flag-only.bin": payload(texture_flag=1),
    "registry-v3.bin": registry(),
    "registry-v2.bin": registry(2),
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
