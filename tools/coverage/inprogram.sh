#!/usr/bin/env bash
# inprogram: splits what `played` found never run into what the program holds and what it does not.
#
#   tools/coverage/inprogram.sh PLAYED_BUILD_DIR [BUILD_DIR]     run from the project's root
#
# `played` counts every function of src/ that any binary of its build holds, the tests' too: a
# getter that only tests read, a test seam or an offered operation counts as never run as much as
# a behaviour no player meets. This builds `pomel` with every inline function emitted and unused
# sections dropped (BUILD_DIR, default build/inprogram), so that the program binary holds exactly
# what the program can call, and reads PLAYED_BUILD_DIR/played-export.json. It prints, per folder of
# src/, how many functions ran, how many never ran although the program holds them (behaviours
# play did not reach, error paths) and how many never ran and are not in the program (callable
# from tests only, or offered: docs/unreached.md), and writes both lists to BUILD_DIR.
# Lambdas are named differently by the two compilers; they count as held by the program.
set -uo pipefail
played="${1:?usage: tools/coverage/inprogram.sh PLAYED_BUILD_DIR [BUILD_DIR]}"
B="${2:-build/inprogram}"
export_json="$played/played-export.json"
[ -f "$export_json" ] || { echo "inprogram: $export_json is missing (run played first)" >&2; exit 2; }
mkdir -p "$B" || exit 2
cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=None -DPOMEL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-O0 -ffunction-sections -fkeep-inline-functions" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,--gc-sections" >"$B/inprogram-configure.log" 2>&1 ||
  { echo "inprogram: configure failed ($B/inprogram-configure.log)" >&2; exit 2; }
cmake --build "$B" --target pomel >"$B/inprogram-build.log" 2>&1 ||
  { echo "inprogram: build failed ($B/inprogram-build.log)" >&2; exit 2; }
program=$(find "$B" -path '*/src/program/pomel' -type f | head -1)
nm --defined-only "$program" | awk '$2 ~ /^[tTwWiu]$/ {print $3}' | sort -u >"$B/program-symbols.txt"

python3 - "$export_json" "$(pwd)" "$B" <<'PY'
import collections, json, os, subprocess, sys
export, top, build = sys.argv[1], os.path.realpath(sys.argv[2]) + "/", sys.argv[3]
held = set(open(os.path.join(build, "program-symbols.txt")).read().split())
ran = {}
for f in json.load(open(export))["data"][0]["functions"]:
    path = os.path.normpath(f["filenames"][0])
    if not path.startswith(top):
        continue
    rel = path[len(top):]
    if rel.startswith("src/"):
        ran[(rel, f["name"])] = max(ran.get((rel, f["name"]), 0), f["count"])

def symbol(name):  # file-local functions carry their file's name in front
    return name.split(":", 1)[1] if ":" in name and not name.startswith("_Z") else name

def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout.splitlines()
    return out if len(out) == len(names) else names

folders = collections.defaultdict(lambda: [0, 0, 0])  # ran, never but held, never and not held
lists = {"never-in-program.txt": [], "never-outside.txt": []}
never = sorted(k for k, count in ran.items() if not count)
plain_names = dict(zip(never, demangle([symbol(name) for _, name in never])))
for (rel, name), count in sorted(ran.items()):
    folder = "/".join(rel.split("/")[:2])
    if count:
        folders[folder][0] += 1
        continue
    plain = plain_names[(rel, name)]
    inside = symbol(name) in held or "$_" in name or "{lambda" in plain
    folders[folder][1 if inside else 2] += 1
    lists["never-in-program.txt" if inside else "never-outside.txt"].append(f"{rel}: {plain}")
for file, lines in lists.items():
    with open(os.path.join(build, file), "w") as out:
        out.write("\n".join(lines) + "\n")
total = [0, 0, 0]
print(f"{'folder':16s} {'ran':>6s} {'not ran':>8s} {'outside':>8s} {'ran of held':>12s}")
for k in sorted(folders):
    r, n, o = folders[k]
    total = [total[0] + r, total[1] + n, total[2] + o]
    print(f"{k:16s} {r:6d} {n:8d} {o:8d} {100 * r / max(r + n, 1):11.1f}%")
r, n, o = total
print(f"{'src/ together':16s} {r:6d} {n:8d} {o:8d} {100 * r / max(r + n, 1):11.1f}%")
print(f"lists: {build}/never-in-program.txt, {build}/never-outside.txt")
PY
