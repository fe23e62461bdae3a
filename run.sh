#!/usr/bin/env bash
# Installs what is missing, builds the release build, writes the synthetic
# data set into build/release/data (again whenever the builder is newer than
# it) and starts the game on it.
# POMEL_DATA=DIR starts it on another data folder instead (nothing is
# written there); arguments are passed to the game (nosound; --help
# prints its usage).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
root=$PWD
data=${POMEL_DATA:-}
if [ -z "$data" ]; then
  data=build/release/data
  builder=./build/release/tools/databuilder/databuilder
  if [ ! -f "$data/HEADER.OSK" ] || [ "$builder" -nt "$data/HEADER.OSK" ]; then
    "$builder" "$data" >/dev/null
  fi
fi
cd "$data"
exec "$root/build/release/src/program/pomel" "$@"
