#!/usr/bin/env python3
"""Projection of one million points from Python, against the C++ batch, a
NumPy projection written as a user would, and cv2.projectPoints.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/project_bench.py \\
        [--build build/default] [--rounds 7]

Every round times each contender once (the median of a few calls) in turn, so
that a slow spell of the shared machine hits a whole round rather than one
contender; the C++ batch is camera_bench's Projection/orbitview/1000000 case,
run in its own process in the same round. Times are processor time, as Google
Benchmark measures the C++ batch. The table gives, per contender, the
median over the rounds of orbitview's rate over its rate: above 1 means
orbitview from Python is faster. Every contender's pixels are checked against
orbitview's first.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import cv2
import numpy as np

import orbitview as ov

COUNT = 1_000_000
WIDTH, HEIGHT = 1000, 700


def opencv_camera():
    """A pinhole looking down +z from 8 units away, 60 degrees across the width."""
    f = (WIDTH / 2) / np.tan(np.radians(30.0))
    K = np.array([[f, 0.0, WIDTH / 2 - 0.5], [0.0, f, HEIGHT / 2 - 0.5], [0.0, 0.0, 1.0]])
    rvec = np.array([0.02, -0.03, 0.01])
    tvec = np.array([0.0, 0.0, 8.0])
    return ov.Camera.from_pinhole(K, rvec, tvec, WIDTH, HEIGHT), K, rvec, tvec


def numpy_projection(m, points):
    """What a NumPy user writes: homogeneous matrix product, then the divisions."""
    h = np.hstack([points, np.ones((len(points), 1))]) @ m.T
    return h[:, :2] / h[:, 3:], h[:, 3]


def seconds(call, repeats):
    """Processor time, as Google Benchmark counts it: a shared machine that takes
    the processor away for a while does not count against the contender."""
    times = []
    for _ in range(repeats):
        start = time.process_time()
        call()
        times.append(time.process_time() - start)
    return statistics.median(times)


def cpp_batch_seconds(build):
    """camera_bench's C++ batch of one million points writing x, y, depth and z/w."""
    done = subprocess.run(
        [os.path.join(build, "bench/camera/camera_bench"),
         "--benchmark_filter=^Projection/orbitview/1000000$", "--benchmark_min_time=0.3",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    run = json.loads(done.stdout)["benchmarks"][0]
    return COUNT / run["items_per_second"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    cv2.setNumThreads(1)

    camera, K, rvec, tvec = opencv_camera()
    points = np.random.default_rng(1).uniform(-2.0, 2.0, size=(COUNT, 3))
    m = camera.world_to_image
    xy, depth = camera.project(points)
    numpy_xy, _ = numpy_projection(m, points)
    cv_xy = cv2.projectPoints(points, rvec, tvec, K, None)[0].reshape(-1, 2)
    assert np.allclose(numpy_xy, xy, rtol=0, atol=1e-9), "NumPy's pixels differ"
    assert np.allclose(cv_xy + 0.5, xy, rtol=0, atol=1e-9), "OpenCV's pixels differ"

    out = camera.project(points, z_over_w=True)
    contenders = {
        "project into out, x y depth z/w": lambda: camera.project(points, z_over_w=True, out=out),
        "project, x y depth z/w": lambda: camera.project(points, z_over_w=True),
        "project, x y depth": lambda: camera.project(points),
        "numpy": lambda: numpy_projection(m, points),
        "cv2.projectPoints": lambda: cv2.projectPoints(points, rvec, tvec, K, None),
    }
    repeats = {"cv2.projectPoints": 1}
    timings = {name: [] for name in contenders}
    timings["C++ batch"] = []
    for _ in range(args.rounds):
        timings["C++ batch"].append(cpp_batch_seconds(args.build))
        for name, call in contenders.items():
            timings[name].append(seconds(call, repeats.get(name, 7)))

    rows = [
        ("project into out, x y depth z/w", "C++ batch", 0.8),
        ("project, x y depth z/w", "C++ batch", None),
        ("project, x y depth", "numpy", 5.0),
        ("project, x y depth", "cv2.projectPoints", 10.0),
    ]
    print(f"{COUNT} points, {args.rounds} rounds; median milliseconds per call:")
    for name, values in timings.items():
        print(f"  {name:32} {1e3 * statistics.median(values):8.2f}")
    print()
    print("| orbitview from Python | compared with | target | median ratio | met |")
    print("|---|---|---|---|---|")
    for mine, other, target in rows:
        ratio = statistics.median(o / s for s, o in zip(timings[mine], timings[other]))
        if target is None:
            print(f"| `{mine}` | {other} | | {ratio:.2f} | |")
        else:
            met = "yes" if ratio >= target else "no"
            print(f"| `{mine}` | {other} | {target:g}x | {ratio:.2f} | {met} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
