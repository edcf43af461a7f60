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

# (group, argument, other implementation, target ratio, what the target says)
TARGETS = [
    ("ProjectionXY", "1000000", "glm", 1.0, "at least 1.0x GLM"),
    ("ProjectionXY", "1000000", "eigen", 1.0, "at least 1.0x Eigen"),
    ("ProjectionXY", "1000000", "opencv", 10.0, "at least 10x OpenCV"),
    ("ProjectionXY", "1000000", "copy", 0.67, "at least 0.67x the copy bound"),
    ("Projection", "1000000", "glm", 1.0, "at least 1.0x GLM"),
    ("Projection", "1000000", "eigen", 1.0, "at least 1.0x Eigen"),
    ("Projection", "1000000", "opencv", 10.0, "at least 10x OpenCV"),
    ("Projection", "1000000", "copy", 0.67, "at least 0.67x the copy bound"),
    ("Frame", "", "minimal", 1 / 1.05, "frame time within 1.05x"),
    ("FirstFrame", "", "minimal", 1 / 1.1, "start to first frame within 1.1x"),
    ("PeakMemory", "", "minimal", 1 / 1.1, "peak memory within 1.1x"),
]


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


def ratio(rates, group, argument, other):
    found = rates.get((group, argument), {})
    if "orbitview" not in found or other not in found or found[other] == 0:
        return None
    return found["orbitview"] / found[other]


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    rates = read(argv[1:])

    print("| measure | compared with | target | measured ratio | met |")
    print("|---|---|---|---|---|")
    for group, argument, other, target, text in TARGETS:
        r = ratio(rates, group, argument, other)
        if r is None:
            continue
        what = f"{group} {argument}".strip()
        print(f"| {what} | {other} | {text} (ratio >= {target:.3f}) | {r:.3f} | "
              f"{'yes' if r >= target else 'no'} |")

    print()
    print("| group | points | " + " | ".join(["glm", "glm-avx2", "eigen", "opencv", "copy"]) + " |")
    print("|---|---|---|---|---|---|---|")
    for (group, argument), found in sorted(rates.items(), key=lambda kv: (kv[0][0], int(kv[0][1] or 0))):
        if not group.startswith("Projection"):
            continue
        cells = []
        for other in ["glm", "glm-avx2", "eigen", "opencv", "copy"]:
            r = ratio(rates, group, argument, other)
            cells.append("" if r is None else f"{r:.2f}")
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
