#!/usr/bin/env python3
"""Writes the seeds of fuzz_pack: a 104-byte index record, then the pack file.
Written from the pack layout; run again after changing it."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pack")
STAMP = 0x1C020065


def chunk(kind, payload):
    return struct.pack("<III", kind, len(payload), STAMP) + payload


def region(files):
    data = b""
    entries = b""
    for name, body in files:
        lowered = name.lower().encode()
        total = sum(b - 256 if b > 127 else b for b in lowered) & 0xFFFFFFFF
        entries += name.encode().ljust(256, b"\0") + struct.pack("<IIII", len(data), len(body), total, 0)
        data += body
    return data + entries + struct.pack("<IIII", 0, 0, len(files), 0)


def dictionary(names):
    body = struct.pack("<HH", len(names), 0)
    for name in names:
        body += name.encode().ljust(32, b"\0") + b"\0" * 32 + struct.pack("<II", 1, 2)
        image = struct.pack("<IIII", 2, 1, 32, 8) + bytes([255, 0, 0, 255, 0, 255, 0, 128])
        body += chunk(0x18, chunk(0x01, image[:16])[:12] + image)
    return chunk(0x23, body)


def record(key, region_size, region_offset, dict_size, dict_offset, stream_offset, languages=()):
    # The word at 20 is not read by the game; the fuzz target takes its bit 0
    # as "read the dictionaries" and the next bits as the language.
    asks = 3 if languages else (1 if dict_size else 0)
    fields = [key, region_size, region_offset, dict_size, dict_offset, asks, stream_offset, 0, 0, 1]
    langs = list(languages) + [(0, 0)] * (7 - len(languages))
    for size, offset in langs:
        fields += [size, offset]
    fields += [0, 0]
    return struct.pack("<26I", *fields)


def pack(key, dict_names, objects, files, language_names=None):
    body = b""
    common = dictionary(dict_names) if dict_names else b""
    dict_offset = len(body)
    body += common
    languages = []
    if language_names:
        lang = dictionary(language_names)
        languages.append((len(lang), len(body)))
        body += lang
    stream_offset = len(body)
    body += objects
    reg = region(files)
    region_offset = len(body)
    body += reg
    return record(key, len(reg), region_offset, len(common), dict_offset, stream_offset, languages) + body


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {
        "files_only": pack(20000, [], b"", [("SD_PC\\TITLE.TXT", b"10002, 10007\r\n"),
                                             ("global\\vibtable.txt", b"1\n2 255 0.5 0 0.25 0\n")]),
        "dictionaries": pack(90000, ["SelLan", "SelLanBG"], b"", [], ["Load_K1"]),
        "placeholders": pack(40101, [], chunk(2, b"") + chunk(2, b"") + chunk(0x10, b"\0" * 8),
                             [("LevelData\\stage01.txt", b"WORLD_BSP models\\world\\s01.bsp\n")]),
        "wide_text": pack(30001, [], b"", [("IF_ENG\\mission\\mis01.txt",
                                            "\ufeffHello\r\nWorld".encode("utf-16-le"))]),
        "empty_region": record(17, 0, 0, 0, 0, 0),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
