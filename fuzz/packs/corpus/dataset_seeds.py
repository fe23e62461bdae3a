#!/usr/bin/env python3
"""Seeds for fuzz_pack from a data set the data builder wrote:
dataset_seeds.py DATASET KEY... writes pack/dataset_<KEY> for every key: the
pack's index record followed by its object stream and file region, cut out of
its pack file with the record's offsets moved to match. The dictionaries are
left out (their size set to 0): fuzz_image_dict covers their reader, and their
pictures would make every input large."""
import os
import struct
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pack")
RECORD = 104


def records(index):
    for at in range(0, len(index) - RECORD + 1, RECORD):
        fields = list(struct.unpack_from("<26I", index, at))
        if fields[0] == 0:
            break
        yield fields


def seed(dataset, key):
    with open(os.path.join(dataset, "HEADER.OSK"), "rb") as f:
        index = f.read()
    for fields in records(index):
        if fields[0] != key:
            continue
        with open(os.path.join(dataset, "V%d.OSK" % fields[9]), "rb") as f:
            pack = f.read()
        region_size, region_offset, stream_offset = fields[1], fields[2], fields[6]
        start, end = stream_offset, region_offset + region_size
        if not start <= region_offset <= end <= len(pack):
            raise SystemExit("pack %d: its sections are not in the order the builder writes" % key)
        fields[2] = region_offset - start
        fields[6] = 0
        fields[3] = fields[4] = 0           # no common dictionary
        for i in range(10, 24):
            fields[i] = 0                   # no language dictionaries
        return struct.pack("<26I", *fields) + pack[start:end]
    raise SystemExit("no pack %d in %s" % (key, dataset))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    os.makedirs(HERE, exist_ok=True)
    for key in sys.argv[2:]:
        data = seed(sys.argv[1], int(key))
        with open(os.path.join(HERE, "dataset_%s" % key), "wb") as f:
            f.write(data)
        print("dataset_%s: %d bytes" % (key, len(data)))


if __name__ == "__main__":
    main()
