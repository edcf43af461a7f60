#!/usr/bin/env bash
# Runs every benchmark of the default build and keeps the results: the console
# reports with their ratio tables (*.txt), the JSON (*.json) and the
# throughput plot. Usage: bash bench/run.sh [output directory]
# Build first: cmake --preset default && cmake --build --preset default
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/bench-results}
bin=build/default/bench
mkdir -p "$out"

# Repetitions in random order, so that no implementation always runs after
# the same neighbour; the ratio tables use the medians.
"$bin/camera/camera_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/camera.json" --benchmark_out_format=json | tee "$out/camera.txt"

if [ -x "$bin/viewer/viewer_bench" ]; then
    tests/viewer/run-in-xvfb.sh "$bin/viewer/viewer_bench" \
        --benchmark_repetitions=8 --benchmark_min_time=1 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_out="$out/viewer.json" --benchmark_out_format=json | tee "$out/viewer.txt"
fi

python3 bench/plot_throughput.py "$out/camera.json" "$out/projection-throughput.png"
echo "results in $out"
