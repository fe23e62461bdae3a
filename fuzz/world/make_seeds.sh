#!/usr/bin/env bash
# Remakes the seeds from the data builder's samples: make_seeds.sh DATABUILDER
# (the pack target's seeds from the same data set: fuzz/packs/corpus/dataset_seeds.py)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
SDL_VIDEODRIVER=offscreen "$1" "$out" >/dev/null
mkdir -p "$here/corpus/model" "$here/corpus/world" "$here/corpus/native_dict"
# Every model the builder writes: the plain figure, the skinned and the
# animated figures (skin, hierarchy), the material-effects model, the emitter
# model, the menu figure and the camera model (user data).
for model in samples/figure.dff samples/skinwalker.dff samples/walker.dff samples/effects.dff \
    samples/sparks.dff samples/menufigure.dff models/camera/camera.dff; do
    cp "$out/$model" "$here/corpus/model/$(basename "$model")"
done
cp "$out/samples/room.wld" "$here/corpus/world/room.wld"
# The dictionary seeds are small bodies of every kind, written by hand:
# formats.txd (8888 with levels, 565, DXT1, DXT5), palette.txd (PAL8, refused by
# the main device) and one.txd.
