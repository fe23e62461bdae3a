#!/usr/bin/env bash
# Installs what is missing, builds the release build, writes the sample data
# set and opens the viewer on the sample world with a model standing in it and
# an animated figure walking beside it.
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
    "$data/samples/walker.dff" --anim "$data/samples/walker.anm"
fi
exec ./build/release/tools/viewer/viewer "$@"
