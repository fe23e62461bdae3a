#!/usr/bin/env bash
# The software device against the system's software OpenGL rasteriser on the
# same workload (bench/d3d8_bench.cpp's workload benchmarks and
# bench/reference/d3d8_reference_gl.cpp), interleaved, best of several rounds:
# one core (both pinned to one processor, one thread each) and every core;
# and the device pinned to one processor with its default thread count (which
# follows the processors it may use: it should draw as one thread does) and
# with as many threads as the machine has processors (more threads than it
# may use: they should not make it slower), each against one thread run right
# beside it with the same benchmarks (runs minutes apart differ by more than
# the figure measures).
#
#   bench/compare_device.sh [build-dir] [rounds] [baseline-d3d8_bench]
#
# build-dir defaults to build/release (cmake --preset release && cmake --build
# --preset release --target d3d8_bench d3d8_reference_gl). With a baseline
# d3d8_bench program the device's own benchmarks are also shown against it.
# The reference's threads: LP_NUM_THREADS; the device's: POMEL_D3D8_THREADS.
set -euo pipefail

build=${1:-build/release}
rounds=${2:-5}
baseline=${3:-}
bench="$build/bench/d3d8_bench"
reference="$build/bench/reference/d3d8_reference_gl"
# Run under taskset, it keeps to the processors it is given: "every core" is
# those, and the one core is the last of them unless COMPARE_CORE says.
cores=$(nproc)
core=${COMPARE_CORE:-$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

[ -x "$bench" ] || { echo "no $bench: build the release preset first" >&2; exit 1; }
have_reference=1
[ -x "$reference" ] || { echo "no $reference (EGL/OpenGL development files missing?)" >&2; have_reference=0; }

own='litFrame/(16|64)/0/1/0/0|litFrame/(16|64)/1/1/0/0|litFrame/16/0/1/1/0|litFrame/16/0/1/0/1|spriteFrame/16'

device() # threads|default filter [program] -> JSON on stdout
{
    if [ "$1" = default ]; then
        env -u POMEL_D3D8_THREADS "${3:-$bench}" --benchmark_filter="$2" --benchmark_min_time=0.3 \
            --benchmark_format=json 2>/dev/null
    else
        POMEL_D3D8_THREADS=$1 "${3:-$bench}" --benchmark_filter="$2" --benchmark_min_time=0.3 \
            --benchmark_format=json 2>/dev/null
    fi
}

for r in $(seq 1 "$rounds"); do
    echo "round $r of $rounds (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    if [ $have_reference = 1 ]; then
        LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 taskset -c "$core" "$reference" 0.3 \
            2>/dev/null >"$out/ref1.$r"
    fi
    taskset -c "$core" bash -c "$(declare -f device); bench=$bench; device 1 workload" >"$out/dev1.$r"
    if [ $have_reference = 1 ]; then
        LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=$cores "$reference" 0.3 2>/dev/null >"$out/refN.$r"
    fi
    device "$cores" workload >"$out/devN.$r"
    pinned='workload(Small|Transformed/0)'
    taskset -c "$core" bash -c "$(declare -f device); bench=$bench; device 1 '$pinned'" >"$out/devP.$r"
    taskset -c "$core" bash -c "$(declare -f device); bench=$bench; device default '$pinned'" \
        >"$out/devD.$r"
    taskset -c "$core" bash -c "$(declare -f device); bench=$bench; device $cores '$pinned'" \
        >"$out/devO.$r"
    taskset -c "$core" bash -c "$(declare -f device); bench=$bench; device 1 '$own'" \
        >"$out/own.$r"
    if [ -n "$baseline" ]; then
        taskset -c "$core" bash -c "$(declare -f device); bench=$bench; device 1 '$own' $baseline" \
            >"$out/base.$r"
    fi
done

python3 - "$out" "$rounds" "$cores" <<'PY'
import json, os, re, sys
out, rounds, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def best(prefix, parse):
    figures = {}
    for r in range(1, rounds + 1):
        path = os.path.join(out, f"{prefix}.{r}")
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            continue
        for name, value in parse(path).items():
            figures[name] = max(figures.get(name, 0.0), value)
    return figures

def reference(path):
    figures = {}
    for line in open(path):
        name, value = line.split()
        figures[name] = float(value)
    return figures

def device(path):
    figures = {}
    for b in json.load(open(path))["benchmarks"]:
        name = re.sub(r"/(min_warmup_time:[^/]*|process_time|real_time)", "", b["name"])
        if name == "workloadFill/0":
            figures["fill_opaque"] = b["pixels/s"]
        elif name == "workloadFill/1":
            figures["fill_blend"] = b["pixels/s"]
        elif name == "workloadSmall":
            figures["small_triangles"] = b["triangles/s"]
        elif name.startswith("workloadTransformed/"):
            mode = name.split("/")[1]
            key = {"0": "small_transformed", "1": "transformed_indexed", "2": "transformed_lit"}
            figures[key.get(mode, name)] = b["triangles/s"]
        else:
            figures[name] = b.get("pixels/s", 0.0)
    return figures

ref1, dev1 = best("ref1", reference), best("dev1", device)
refN, devN = best("refN", reference), best("devN", device)
print(f"{'figure':<18}{'device':>12}{'reference':>12}{'ratio':>8}   (M/s, best of {rounds})")
for title, d, r in (("one core", dev1, ref1), (f"{cores} threads", devN, refN)):
    print(title)
    for key in ("fill_opaque", "fill_blend", "small_triangles", "small_transformed",
                "transformed_indexed", "transformed_lit"):
        dv, rv = d.get(key, 0.0), r.get(key, 0.0)
        ratio = f"{dv / rv:8.2f}" if rv else "       -"
        print(f"  {key:<16}{dv / 1e6:12.1f}{rv / 1e6:12.1f}{ratio}")
devP = best("devP", device)
for title, prefix in (("the default thread count", "devD"), (f"{cores} threads", "devO")):
    print(f"one core, {title} (against one thread beside it)")
    figures = best(prefix, device)
    for key in ("small_triangles", "small_transformed"):
        dv, one = figures.get(key, 0.0), devP.get(key, 0.0)
        ratio = f"{dv / one:8.2f}" if one else "       -"
        print(f"  {key:<16}{dv / 1e6:12.1f}{one / 1e6:12.1f}{ratio}")
own, base = best("own", device), best("base", device)
print("device benchmarks, one core (pixels/s)" + (" against the baseline" if base else ""))
for key in sorted(own):
    line = f"  {key:<24}{own[key] / 1e6:10.1f}"
    if key in base and base[key]:
        line += f"{base[key] / 1e6:10.1f}{own[key] / base[key]:8.2f}"
    print(line)
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
