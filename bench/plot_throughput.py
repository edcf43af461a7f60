#!/usr/bin/env python3
"""Plots projection throughput (points per second against the number of
points) for every implementation from camera_bench's JSON output.

    camera_bench --benchmark_filter=Projection --benchmark_out=projection.json \
        --benchmark_out_format=json
    python3 bench/plot_throughput.py projection.json docs/projection-throughput.png

Needs gnuplot (Debian package gnuplot-nox); uses nothing else beyond Python's
standard library. Only a tool for the documentation: CI does not run it.
"""

import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

from summary import median_runs

GROUPS = [
    ("Projection", "x, y, depth and z/w (32 bytes written per point)"),
    ("ProjectionXY", "x and y only (16 bytes written per point)"),
]
# Drawing order and colours; anything else found in the file is drawn too.
STYLES = {
    "orbitview": "#d62728",
    "glm": "#1f77b4",
    "glm-avx2": "#17becf",
    "eigen": "#2ca02c",
    "eigen-avx2": "#98df8a",
    "opencv": "#9467bd",
    "copy": "#7f7f7f",
}


def read_rates(path):
    """{group: {implementation: [(points, points per second)]}}, medians if repeated."""
    rates = defaultdict(lambda: defaultdict(list))
    for run in median_runs(path):
        parts = run["run_name"].split("/")
        if len(parts) != 3 or "items_per_second" not in run:
            continue
        group, implementation, count = parts
        rates[group][implementation].append((int(count), run["items_per_second"]))
    for group in rates.values():
        for points in group.values():
            points.sort()
    return rates


def gnuplot_script(rates, data_dir, output):
    lines = [
        "set terminal pngcairo size 1100,900 font 'sans,10'",
        f"set output '{output}'",
        "set multiplot layout 2,1",
        "set logscale xy",
        "set grid",
        "set key outside right",
        "set xlabel 'number of points'",
        "set ylabel 'points per second'",
        "set format y '%.0s%c'",
        "set format x '%.0s%c'",
    ]
    for group, title in GROUPS:
        implementations = rates.get(group, {})
        if not implementations:
            continue
        order = [i for i in STYLES if i in implementations]
        order += sorted(i for i in implementations if i not in STYLES)
        plots = []
        for implementation in order:
            data = Path(data_dir) / f"{group}-{implementation}.dat"
            data.write_text("".join(f"{n} {r}\n" for n, r in implementations[implementation]))
            dash = "dt 2" if implementation == "copy" else "dt 1"
            colour = STYLES.get(implementation, "#000000")
            label = "copy bound" if implementation == "copy" else implementation
            plots.append(
                f"'{data}' using 1:2 with linespoints lw 2 pt 7 ps 0.8 {dash} "
                f"lc rgb '{colour}' title '{label}'"
            )
        lines.append(f"set title 'Projection throughput: {title}'")
        lines.append("plot " + ", \\\n     ".join(plots))
    lines.append("unset multiplot")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("gnuplot") is None:
        print("gnuplot is needed: apt-get install gnuplot-nox", file=sys.stderr)
        return 1
    rates = read_rates(argv[1])
    if not rates:
        print(f"no projection results in {argv[1]}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as data_dir:
        script = gnuplot_script(rates, data_dir, argv[2])
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
