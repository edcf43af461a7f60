#!/usr/bin/env bash
# Runs every benchmark of a build and keeps the results: the console reports
# with their ratio tables (*.txt), the JSON (*.json) and, where gnuplot is
# installed, the throughput plot.
# Usage: bash bench/run.sh [--build DIR] [output directory]
#   --build DIR  the build tree whose benchmarks run (default: build/default)
#   the output directory defaults to build/bench-results
# Build first: cmake --preset default && cmake --build --preset default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n 's/^# \{0,1\}//; 5,7p' "$0"; }
build=$root/build/default
out=
while [ $# -gt 0 ]; do
    case $1 in
    --build)
        [ $# -ge 2 ] || { echo "error: --build needs a directory" >&2; usage >&2; exit 2; }
        build=$2
        shift 2
        ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "error: unknown option $1" >&2; usage >&2; exit 2 ;;
    *)
        [ -z "$out" ] || { echo "error: more than one output directory" >&2; usage >&2; exit 2; }
        out=$1
        shift
        ;;
    esac
done
out=${out:-$root/build/bench-results}
bin=$build/bench
if [ ! -x "$bin/camera/camera_bench" ]; then
    echo "error: $bin/camera/camera_bench is not built;" \
        "build it first: cmake --preset default && cmake --build --preset default" >&2
    exit 1
fi
mkdir -p "$out"

# Repetitions in random order, so that no implementation always runs after
# the same neighbour; the ratio tables use the medians.
camera_options=(--benchmark_repetitions=5 --benchmark_min_time=0.2
    --benchmark_enable_random_interleaving=true --benchmark_out_format=json)
"$bin/camera/camera_bench" "${camera_options[@]}" \
    --benchmark_out="$out/camera.json" | tee "$out/camera.txt"
# The thread cases again, alone: two threads need both cores to themselves.
"$bin/camera/camera_bench" "${camera_options[@]}" --benchmark_filter=thread \
    --benchmark_out="$out/threads.json" | tee "$out/threads.txt"

if [ -x "$bin/viewer/viewer_bench" ]; then
    "$root/tests/viewer/run-in-xvfb.sh" "$bin/viewer/viewer_bench" \
        --benchmark_repetitions=8 --benchmark_min_time=1 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_out="$out/viewer.json" --benchmark_out_format=json | tee "$out/viewer.txt"
fi

if command -v gnuplot >/dev/null; then
    /usr/bin/python3 "$root/bench/plot_throughput.py" "$out/camera.json" \
        "$out/projection-throughput.png"
else
    echo "gnuplot is not installed: no plot drawn (apt-get install gnuplot-nox draws it)"
fi
echo "results in $out"
