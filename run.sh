#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec ./build/release/tools/viewer/viewer "$@"
