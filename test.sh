#!/usr/bin/env bash
# Installs what is missing, builds the debug and the sanitizer builds and runs
# every test in both. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh || exit 1

status=0
for preset in debug asan; do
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
