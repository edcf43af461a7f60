#!/usr/bin/env bash
# bench/run.sh against stand-in benchmark binaries, in seconds instead of the
# real run's minutes: its arguments, what it runs, what it writes, that the
# plot is optional, and that bench/summary.py makes the "2 threads / 1" column
# of docs/performance.md from what it wrote.
# Usage: check-run-script.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/build/bench/camera" "$work/bin"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Writes the JSON that Google Benchmark writes, with rates that tell the two
# runs apart: two threads over one is 9.0 in the full run, 2.0 in the second.
cat >"$work/build/bench/camera/camera_bench" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$(dirname "$0")/calls.log"
out= two=9000
for a in "$@"; do
    case $a in
    --benchmark_out=*) out=${a#--benchmark_out=} ;;
    --benchmark_filter=thread) two=2000 ;;
    esac
done
cat >"$out" <<JSON
{"benchmarks": [
 {"run_name": "Projection/orbitview/1000", "run_type": "aggregate", "aggregate_name": "median", "items_per_second": 5000},
 {"run_name": "Projection/glm/1000", "run_type": "aggregate", "aggregate_name": "median", "items_per_second": 2500},
 {"run_name": "Projection/orbitview-1-thread/1000", "run_type": "aggregate", "aggregate_name": "median", "items_per_second": 1000},
 {"run_name": "Projection/orbitview-2-threads/1000", "run_type": "aggregate", "aggregate_name": "median", "items_per_second": $two}
]}
JSON
echo "stand-in report"
STUB
chmod +x "$work/build/bench/camera/camera_bench"
calls=$work/build/bench/camera/calls.log

# Arguments that are wrong stop the script before anything runs.
status=0; bash "$source/bench/run.sh" --bogus >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "an unknown option gave status $status, not 2"
status=0; bash "$source/bench/run.sh" --build "$work/build" a b >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "two output directories gave status $status, not 2"
status=0; bash "$source/bench/run.sh" --build "$work/nothing" "$work/out" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "a build without benchmarks gave status $status, not 1"
[ ! -e "$calls" ] && [ ! -e "$work/out" ] || fail "something ran although the arguments were wrong"
bash "$source/bench/run.sh" --help | grep -q -- "--build DIR" || fail "--help does not say --build"
echo "ok: wrong arguments stop it before anything runs"

# Without gnuplot: every result but the plot, and the output directory taken
# relative to the caller's directory. PATH holds only what the script needs.
for tool in bash tee mkdir dirname sed cat; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
(cd "$work" && PATH=$work/bin bash "$source/bench/run.sh" --build build results >run.log 2>&1) ||
    fail "without gnuplot the script failed: $(cat "$work/run.log")"
grep -q "gnuplot is not installed" "$work/run.log" || fail "it does not say that no plot was drawn"
for file in camera.json camera.txt threads.json threads.txt; do
    [ -s "$work/results/$file" ] || fail "results/$file was not written"
done
[ ! -e "$work/results/projection-throughput.png" ] || fail "a plot appeared without gnuplot"
[ "$(wc -l <"$calls")" = 2 ] || fail "camera_bench ran $(wc -l <"$calls") times, not twice"
grep -q -- "--benchmark_repetitions=5 .*--benchmark_out=.*camera.json" "$calls" || fail "the full run: $(head -1 "$calls")"
tail -1 "$calls" | grep -q -- "--benchmark_repetitions=5 .*--benchmark_filter=thread .*threads.json" ||
    fail "the thread run: $(tail -1 "$calls")"
echo "ok: without gnuplot it writes every result but the plot, and says so"

# The recipe of docs/performance.md: the thread column comes from the second run.
r=$work/results
row=$(/usr/bin/python3 "$source/bench/summary.py" "$r/camera.json" "$r/threads.json" | grep '^| Projection | 1000 |')
[ "$row" = "| Projection | 1000 | 2.00 |  |  |  |  |  | 2.00 |" ] || fail "summary row: $row"
echo "ok: the 2 threads / 1 column is the second run's"
