#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build for a while and prints, per target,
# the executions, executions per second, coverage and findings.
#
#   fuzz/run_all.sh [-t SECONDS] [-j CORES] [-r RUNS] [-b BUILD] [-l] [PATTERN]
#
#   -t SECONDS  time per target (default 60); ignored when -r is given
#   -r RUNS     executions per target instead of a time (e.g. 10000000)
#   -j CORES    processes per target (libFuzzer's -fork; default 1)
#   -b BUILD    the fuzz build folder (default build/fuzz)
#   -l          list each target with its seed folder and seed count, run
#               nothing; the status is 1 when a target has no seeds
#   PATTERN     only targets whose name contains it
#
# Each target works on a copy of its seeds in BUILD/fuzz-work/<target>/corpus,
# which keeps what the run found for the next run. Findings (crash-*, leak-*,
# oom-*, timeout-*) are left in BUILD/fuzz-work/<target>/. The table printed
# at the end is the one docs/fuzzing.md keeps.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=60
runs=""
cores=1
build=build/fuzz
list=""
while getopts "t:r:j:b:l" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        r) runs=$OPTARG ;;
        j) cores=$OPTARG ;;
        b) build=$OPTARG ;;
        l) list=1 ;;
        *) sed -n '2,19p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
pattern=${1:-}
if [ -n "$runs" ]; then amount="$runs runs"; else amount="$seconds s"; fi

if [ ! -d "$build/fuzz" ]; then
    echo "no fuzz build in $build: run 'cmake --preset fuzz && cmake --build --preset fuzz'" >&2
    exit 1
fi

# The seeds of a target: fuzz/corpus/<name> or <folder>/corpus/<name>, where
# <name> is the target without its fuzz_ prefix; the targets below keep theirs
# under another name.
seeds_of() {
    local name=$1 folder=$2
    case $name in
        effect_link) echo fuzz/effects/corpus/sev; return ;;
        effect_table) echo fuzz/effects/corpus/table; return ;;
        particle_file) echo fuzz/effects/corpus/cps; return ;;
        small_enemy) echo fuzz/smallenemy/corpus; return ;;
        stage_data) echo fuzz/stage/corpus/data; return ;;
        stage_events) echo fuzz/stage/corpus/events; return ;;
        stage_description) echo fuzz/stage/corpus/description; return ;;
        nav_mesh) echo fuzz/stage/corpus/nav; return ;;
        material_anim) echo fuzz/visuals/corpus; return ;;
    esac
    for dir in "fuzz/$folder/corpus/$name" "fuzz/corpus/$name"; do
        if [ -d "$dir" ]; then
            echo "$dir"
            return
        fi
    done
}

rows=()
status=0
while IFS= read -r binary; do
    target=$(basename "$binary")
    name=${target#fuzz_}
    if [ -n "$pattern" ] && [[ $target != *"$pattern"* ]]; then continue; fi
    folder=$(basename "$(dirname "$binary")")
    [ "$folder" = fuzz ] && folder=.
    seeds=$(seeds_of "$name" "$folder")
    if [ -n "$list" ]; then
        count=0
        [ -n "$seeds" ] && [ -d "$seeds" ] && count=$(find "$seeds" -maxdepth 1 -type f | wc -l)
        printf '%-22s %-36s %5d\n' "$target" "${seeds:-(none)}" "$count"
        [ "$count" -eq 0 ] && status=1
        continue
    fi
    work="$build/fuzz-work/$target"
    mkdir -p "$work/corpus"
    if [ -n "$seeds" ] && [ -d "$seeds" ]; then
        find "$seeds" -maxdepth 1 -type f -exec cp -n {} "$work/corpus/" \;
    else
        echo "warning: no seeds for $target (looked for ${seeds:-fuzz/$folder/corpus/$name})" >&2
    fi
    # Real pictures the machine has (icons and the like shipped under
    # /usr/share) seed the image readers too, up to 200 small ones.
    case $name in
        image_png) ext=png ;; image_bmp) ext=bmp ;; image_tga) ext=tga ;; *) ext="" ;;
    esac
    if [ -n "$ext" ]; then
        find /usr/share -name "*.$ext" -size -64k 2>/dev/null | head -200 |
            while IFS= read -r f; do cp -n "$f" "$work/corpus/sys-$(echo "$f" | md5sum | cut -c1-12).$ext"; done
    fi

    args=(-print_final_stats=1 -artifact_prefix="$work/")
    if [ -n "$runs" ]; then args+=(-runs="$runs"); else args+=(-max_total_time="$seconds"); fi
    if [ "$cores" -gt 1 ]; then args+=(-fork="$cores" -ignore_crashes=1); fi
    echo "=== $target: $amount on $cores core(s)"
    start=$(date +%s)
    "$binary" "${args[@]}" "$work/corpus" > "$work/log" 2>&1
    end=$(date +%s)

    executed=$(grep -h 'stat::number_of_executed_units' "$work/log" | awk '{s += $2} END {print s + 0}')
    if [ "$executed" -eq 0 ]; then
        # Fork mode reports from the parent: the last status line has the count.
        executed=$(grep -ho '#[0-9]*' "$work/log" | tail -1 | tr -d '#')
        executed=${executed:-0}
    fi
    elapsed=$((end - start))
    [ "$elapsed" -lt 1 ] && elapsed=1
    coverage=$(grep -ho 'cov: [0-9]*' "$work/log" | tail -1 | awk '{print $2}')
    findings=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' -o -name 'timeout-*' \) | wc -l)
    [ "$findings" -gt 0 ] && status=1
    rows+=("$(printf '| %-22s | %12s | %8s | %6s | %5s |' "$target" "$executed" "$((executed / elapsed))" "${coverage:-?}" "$findings")")
done < <(find "$build/fuzz" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$list" ] && exit $status

echo
echo "Fuzz run of $(date -u +%Y-%m-%d) on $(nproc) cores ($(uname -m)), $amount per target, $cores core(s) each:"
echo
echo "| target                 |   executions |   exec/s |    cov | finds |"
echo "|------------------------|--------------|----------|--------|-------|"
for row in "${rows[@]}"; do echo "$row"; done
exit $status
