#!/usr/bin/env bash
# datasetcache.sh DATABUILDER CACHE NAME [STEP ...]
# Prints the folder that holds the data set NAME (the whole data set, or only
# the named steps of the data builder), written there by DATABUILDER once per
# build of it: every test of a run reads the same folder instead of building
# its own, which under the sanitizers takes a minute or two each. The folder
# is kept below CACHE by the builder's time and size; sets of an earlier
# builder are removed. CACHE/NAME links to the latest, for test commands.
# Processes asking at once wait on a lock while the first one builds.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: datasetcache.sh DATABUILDER CACHE NAME [STEP ...]" >&2
    exit 2
fi
builder=$1
cache=$2
name=$3
shift 3
if [ ! -x "$builder" ]; then
    echo "datasetcache: no data builder at $builder" >&2
    exit 1
fi
stamp=$(stat -L -c '%.9Y_%s' "$builder" | tr '.' '_')
mkdir -p "$cache"
(
    flock 8
    if [ ! -d "$cache/$stamp" ]; then
        for old in "$cache"/*/; do
            [ -d "$old" ] && [ "$(basename "$old")" != "$stamp" ] && rm -rf "$old"
        done
        mkdir -p "$cache/$stamp"
    fi
) 8> "$cache/lock"
ready="$cache/$stamp/$name"
(
    flock 9
    if [ ! -d "$ready" ]; then
        building="$ready.building"
        rm -rf "$building"
        steps=()
        for step in "$@"; do steps+=(--step "$step"); done
        if ! "$builder" "${steps[@]}" "$building" > "$building.log" 2>&1; then
            echo "datasetcache: the data builder failed writing $name:" >&2
            tail -20 "$building.log" >&2
            exit 1
        fi
        rm -f "$building.log"
        mv "$building" "$ready"
    fi
    ln -sfn "$stamp/$name" "$cache/$name"
) 9> "$cache/$stamp/$name.lock"
echo "$ready"
