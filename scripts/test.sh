#!/usr/bin/env bash
# Builds and runs every test: the release build, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a clang build with the
# fuzzers. Exits non-zero on the first failure.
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
    # The clang build's fuzzers run for a minute of wall-clock time each, whatever else runs:
    # two more slots let the other tests share the processors with them.
    test_jobs=$jobs
    [ "$preset" = clang ] && test_jobs=$((jobs + 2))
    ctest --preset "$preset" -j "$test_jobs"
    echo "=== $preset: built in $((built - start)) s, tested in $((SECONDS - built)) s"
done
echo "all tests passed: ${presets[*]} in $SECONDS s"
