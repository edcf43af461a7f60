#!/usr/bin/env bash
# Builds and runs every test: the release build, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a clang build with the
# fuzzers (each replays its corpus, then a fixed number of inputs from a fixed seed; longer
# fuzzing is scripts/fuzz.sh). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${VIEWER_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default sanitize clang)

for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    start=$SECONDS
    cmake --preset "$preset" -DORBITVIEW_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    built=$SECONDS
    # The clang build's fuzzers run a fixed number of inputs each, processor-bound like the
    # other tests: one slot a processor.
    ctest --preset "$preset" -j "$jobs"
    echo "=== $preset: built in $((built - start)) s, tested in $((SECONDS - built)) s"
done
echo "all tests passed: ${presets[*]} in $SECONDS s"
