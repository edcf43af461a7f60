#!/usr/bin/env python3
"""Prints the ratio tables of docs/performance.md from the benchmarks' JSON.

    python3 bench/summary.py build/bench-results/camera.json [build/bench-results/viewer.json]

Ratios are orbitview's rate over the other implementation's, from the median
of the repetitions: items per second where a benchmark counts items, the
inverse of its "cost" counter (seconds, kilobytes) where it has one, else
iterations per CPU second. Above 1 means orbitview is faster or smaller.
Standard library only.
"""

import json
import sys
from collections import defaultdict

PROJECTION_SIZES = ["1000", "3162", "10000", "31623", "100000", "316228", "1000000", "3162278"]
LARGE = ["1000000", "3162278"]

# (group, arguments, other implementation, target ratio, what the target says, and
# whose rate is compared): the target holds for every argument listed. The batch is
# held to its targets with its result arrays at a cache line and skewed past one.
TARGETS = [
    (group, sizes, other, target, text, subject)
    for subject in ["orbitview", "orbitview-skewed"]
    for group in ["ProjectionXY", "Projection"]
    for sizes, other, target, text in [
        (PROJECTION_SIZES, "glm-avx2", 1.0, "at least 1.0x GLM built for AVX2"),
        (PROJECTION_SIZES, "eigen-avx2", 1.0, "at least 1.0x Eigen built for AVX2 and FMA"),
        (PROJECTION_SIZES, "glm", 1.2, "at least 1.2x GLM"),
        (PROJECTION_SIZES, "eigen", 1.2, "at least 1.2x Eigen"),
        (PROJECTION_SIZES, "opencv", 10.0, "at least 10x OpenCV"),
        (LARGE, "copy", 0.67 if group == "ProjectionXY" else 0.5,
         f"at least {0.67 if group == 'ProjectionXY' else 0.5}x the copy bound"),
    ]
] + [
    ("Frame", [""], "minimal", 1 / 1.05, "frame time within 1.05x", "orbitview"),
    ("FirstFrame", [""], "minimal", 1 / 1.1, "start to first frame within 1.1x", "orbitview"),
    ("PeakMemory", [""], "minimal", 1 / 1.1, "peak memory within 1.1x", "orbitview"),
]

PEERS = ["glm", "glm-avx2", "eigen", "eigen-avx2", "opencv", "copy"]
BUILDS = ["baseline", "compiler-avx2", "avx2-cached", "avx2", "avx512-cached", "avx512",
          "avx512-streaming", "orbitview-skewed", "copy-to-two-arrays"]


def rate(run):
    counters = run
    if "cost" in counters:
        return 1.0 / counters["cost"] if counters["cost"] > 0 else 0.0
    if "items_per_second" in run:
        return run["items_per_second"]
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    return 1.0 / (run["cpu_time"] * unit)


def median_runs(path):
    """The runs of one JSON file that were not errors: the medians where the
    benchmarks were repeated, every run otherwise."""
    with open(path, encoding="utf-8") as f:
        runs = json.load(f)["benchmarks"]
    repeated = any(r.get("run_type") == "aggregate" for r in runs)
    return [
        run
        for run in runs
        if not run.get("error_occurred")
        and (not repeated or run.get("aggregate_name") == "median")
    ]


def read(paths):
    """{(group, argument): {implementation: rate}}, and the raw medians by name."""
    rates = defaultdict(dict)
    for path in paths:
        for run in median_runs(path):
            parts = run["run_name"].split("/")
            parts = [p for p in parts if p != "manual_time"]
            if len(parts) < 2:
                continue
            group, implementation = parts[0], parts[1]
            argument = parts[2] if len(parts) > 2 else ""
            rates[(group, argument)][implementation] = rate(run)
    return rates


def ratio(rates, group, argument, other, subject="orbitview"):
    found = rates.get((group, argument), {})
    if subject not in found or other not in found or found[other] == 0:
        return None
    return found[subject] / found[other]


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    rates = read(argv[1:])

    print("| measure | compared with | target | lowest ratio | at points | met |")
    print("|---|---|---|---|---|---|")
    for group, sizes, other, target, text, subject in TARGETS:
        found = [(r, size) for size in sizes
                 if (r := ratio(rates, group, size, other, subject)) is not None]
        if not found:
            continue
        lowest, where = min(found)
        sizes_text = "every size" if len(sizes) > 2 else " and ".join(sizes) if sizes[0] else ""
        measure = f"{group} {sizes_text}" + (", skewed arrays" if subject != "orbitview" else "")
        print(f"| {measure} | {other} | {text} (ratio >= {target:.3f}) | {lowest:.3f} "
              f"| {where} | {'yes' if lowest >= target else 'no'} |")

    print()
    print("Ratios of orbitview to each peer; the last column is the throughput of two threads "
          "over that of one, both by the clock on the wall.")
    print()
    print("| group | points | " + " | ".join(PEERS) + " | 2 threads / 1 |")
    print("|---|---|" + "---|" * (len(PEERS) + 1))
    for group in ["Projection", "ProjectionXY"]:
        for argument in PROJECTION_SIZES:
            found = rates.get((group, argument), {})
            if "orbitview" not in found:
                continue
            cells = []
            for other in PEERS:
                r = ratio(rates, group, argument, other)
                cells.append("" if r is None else f"{r:.2f}")
            one, two = found.get("orbitview-1-thread"), found.get("orbitview-2-threads")
            cells.append(f"{two / one:.2f}" if one and two else "")
            print(f"| {group} | {argument} | " + " | ".join(cells) + " |")

    print()
    print("Each build of the batch, million points per second; `avx2` and `avx512` with "
          "the stores that Camera::project chooses, `-cached` always through the cache; "
          "`compiler-avx2` the single-point arithmetic in a loop that GCC vectorises.")
    print()
    print("| group | points | orbitview | " + " | ".join(BUILDS) + " |")
    print("|---|---|---|" + "---|" * len(BUILDS))
    for group in ["ProjectionBuilds", "ProjectionXYBuilds"]:
        for argument in PROJECTION_SIZES:
            found = rates.get((group, argument), {})
            if "orbitview" not in found:
                continue
            cells = [f"{found[b] / 1e6:.0f}" if b in found else ""
                     for b in ["orbitview"] + BUILDS]
            print(f"| {group} | {argument} | " + " | ".join(cells) + " |")

    print()
    print("| query | orbitview | glm | ratio |")
    print("|---|---|---|---|")
    for group in ["Setup", "GLProjection", "BorderPlanes"]:
        found = rates.get((group, ""), {})
        if "orbitview" in found and "glm" in found:
            print(f"| {group} | {1e9 / found['orbitview']:.1f} ns | {1e9 / found['glm']:.1f} ns | "
                  f"{found['orbitview'] / found['glm']:.2f} |")

    print()
    print("| measure | orbitview | minimal | ratio |")
    print("|---|---|---|---|")
    for group, unit, scale in [("Frame", "ms", 1e3), ("FirstFrame", "ms", 1e3),
                               ("PeakMemory", "MB", 1e-3)]:
        found = rates.get((group, ""), {})
        if "orbitview" in found and "minimal" in found:
            ours, theirs = 1 / found["orbitview"], 1 / found["minimal"]
            print(f"| {group} | {ours * scale:.2f} {unit} | {theirs * scale:.2f} {unit} | "
                  f"{found['orbitview'] / found['minimal']:.3f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
