#!/usr/bin/env bash
# Remakes the seeds from the data builder's samples: make_seeds.sh DATABUILDER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
SDL_VIDEODRIVER=offscreen "$1" "$out" >/dev/null
mkdir -p "$here/corpus/model" "$here/corpus/world" "$here/corpus/native_dict"
cp "$out/samples/figure.dff" "$here/corpus/model/figure.dff"
cp "$out/samples/room.wld" "$here/corpus/world/room.wld"
# The dictionary seeds are small bodies of every kind, written by hand:
# formats.txd (8888 with levels, 565, DXT1, DXT5), palette.txd (PAL8, refused by
# the main device) and one.txd.
