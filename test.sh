#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build (every program, the
# tests and the benchmarks) and runs every test in it. Exits non-zero when
# anything fails. POMEL_TEST_PRESETS="debug asan" ./test.sh runs the debug
# build's tests as well (they leave out the longest end-to-end runs).
set -uo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh || exit 1

status=0
for preset in ${POMEL_TEST_PRESETS:-asan}; do
    echo "=== $preset: configure and build"
    if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
        echo "=== $preset: build FAILED"
        status=1
        continue
    fi
    echo "=== $preset: tests"
    if ! ctest --preset "$preset"; then
        status=1
    fi
done

if [ $status -ne 0 ]; then
    echo "=== FAILED"
else
    echo "=== all tests passed"
fi
exit $status
