#!/usr/bin/env bash
# Fuzzes for longer than the test command, from new random seeds: each fuzzer of the clang build
# in turn (all of them, or those named) for SECONDS of wall-clock time with JOBS processes, from
# its committed corpus. What the fuzzers find and the inputs they add go under build/fuzz/, never
# into the committed corpus. Exits 1 when anything was found.
#
#   bash scripts/fuzz.sh [-t SECONDS] [-j JOBS] [FUZZER...]     (defaults: 600 s, 2 jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
jobs=2
while getopts "t:j:h" option; do
    case $option in
        t) seconds=$OPTARG ;;
        j) jobs=$OPTARG ;;
        *) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

# The fuzzers are the clang build's tests labelled fuzz; each test names its corpus.
if [ ! -f build/clang/CTestTestfile.cmake ]; then
    cmake --preset clang -DORBITVIEW_WERROR=ON >/dev/null
fi
fuzzers=$(ctest --preset clang -L '^fuzz$' --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    corpus = [a[len("-DCORPUS="):] for a in test["command"] if a.startswith("-DCORPUS=")]
    print(test["name"], corpus[0])')
[ -n "$fuzzers" ] || { echo "fuzz.sh: the clang build has no fuzzers" >&2; exit 1; }
if [ $# -gt 0 ]; then
    wanted=" $* "
    fuzzers=$(while read -r name corpus; do
        [[ $wanted == *" $name "* ]] && echo "$name $corpus"
    done <<<"$fuzzers")
    if [ -z "$fuzzers" ] || [ "$(wc -l <<<"$fuzzers")" -ne $# ]; then
        echo "fuzz.sh: not a fuzzer of the clang build among: $*" >&2
        exit 2
    fi
fi
mapfile -t targets < <(cut -d' ' -f1 <<<"$fuzzers")
cmake --build --preset clang -j 3 --target "${targets[@]}"

# The files that the fuzzers write and read go to memory where the machine has it.
scratch_root=/tmp
[ -d /dev/shm ] && scratch_root=/dev/shm
scratch=$(mktemp -d "$scratch_root/orbitview-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

found=()
while read -r name corpus; do
    out=build/fuzz/$name
    mkdir -p "$out/corpus" "$out/findings"
    binary=$(find build/clang/tests -type f -name "$name" -perm -u+x | head -n 1)
    echo "=== $name: $seconds s, $jobs jobs, from $corpus; findings in $out/findings"
    # Fork mode: JOBS child processes, crashes kept and the fuzzing carried on; new inputs are
    # merged into $out/corpus, read together with the committed corpus.
    TMPDIR=$scratch "$binary" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 \
        -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$PWD/$out/findings/" \
        "$out/corpus" "$corpus" >"$out/log" 2>&1 || true
    tail -n 3 "$out/log"
    for finding in "$out"/findings/*; do
        [ -f "$finding" ] && found+=("$name $corpus $finding")
    done
done <<<"$fuzzers"

[ ${#found[@]} -eq 0 ] && { echo "fuzz.sh: nothing found"; exit 0; }
for entry in "${found[@]}"; do
    read -r name corpus finding <<<"$entry"
    echo
    echo "$name found $finding"
    echo "  Every crash becomes a corpus file and a regression test: reproduce it with"
    echo "    $(find build/clang/tests -type f -name "$name" -perm -u+x | head -n 1) $finding"
    echo "  copy it into ${corpus#"$PWD"/}/ under a name that says what it holds, fix the"
    echo "  fault, and commit both: the test command replays every corpus file from then on."
    echo "  Until the fix is there, keep it in tests/camera/fuzz/findings/, outside every corpus."
done
exit 1
