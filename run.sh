#!/usr/bin/env bash
# Installs what is missing, builds the release build, writes the sample data
# set and opens the viewer on the sample world: a model standing in it, an
# animated figure walking beside it, cubes showing the material effects and a
# fountain of sparks.
# Arguments, when given, are passed to the viewer instead of the samples.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
data=build/release/data
./build/release/tools/databuilder/databuilder "$data" >/dev/null
if [ $# -eq 0 ]; then
  set -- "$data/samples/textures.txd" "$data/samples/room.wld" "$data/samples/figure.dff" \
    "$data/samples/walker.dff" --anim "$data/samples/walker.anm" \
    "$data/samples/effects.dff" "$data/samples/sparks.dff"
fi
exec ./build/release/tools/viewer/viewer "$@"
