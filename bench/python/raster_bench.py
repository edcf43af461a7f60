#!/usr/bin/env python3
"""Depth images of point clouds from Python: orbitview.rasterise against Open3D's
project_to_depth_image and a NumPy z-buffer (np.minimum.at), with the C++
rasteriser beside them.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/raster_bench.py \\
        [--build build/default] [--rounds 5] [--open3d-threads N]

One million and ten million random points (a cube in front of the camera, in
random order) into a 640 by 480 image. Every round times each contender once
(the median of a few calls) in turn; times are processor time, over all
threads, as Google Benchmark measures the C++ case (camera_bench's
Raster/orbitview, run in its own process in the same round). orbitview runs
one thread and writes the depth and index images, into the caller's arrays or
new ones, and with the visibility flags as well; Open3D gives the depth image
alone, and is timed as a user with a NumPy cloud calls it (float32
tensor, point cloud, projection) and, separately, with the tensor made
beforehand. Open3D runs its own threads (OpenMP): all of the machine's unless
--open3d-threads says how many; their waiting for each other counts as
processor time, which on a busy machine is most of Open3D's time. Each
contender's depth image is checked against orbitview's first.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import orbitview as ov

o3d = None  # imported in main, once the number of its threads is set

WIDTH, HEIGHT = 640, 480


def scene(count):
    """The pinhole of camera_bench's Raster cases: 8 units from the cube, 60 degrees across."""
    f = (WIDTH / 2) / np.tan(np.radians(30.0))
    K = np.array([[f, 0.0, WIDTH / 2 - 0.5], [0.0, f, HEIGHT / 2 - 0.5], [0.0, 0.0, 1.0]])
    extrinsics = np.eye(4)
    extrinsics[2, 3] = 8.0
    points = np.random.default_rng(1).uniform(-2.0, 2.0, size=(count, 3))
    return K, extrinsics, points


def numpy_zbuffer(camera, points):
    """What a NumPy user writes: project, keep what is in view, np.minimum.at."""
    xy, depth = camera.project(points)
    keep = (depth > 0) & (xy[:, 0] >= 0) & (xy[:, 0] < WIDTH) & (xy[:, 1] >= 0) & (xy[:, 1] < HEIGHT)
    pixel = xy[keep].astype(np.int64)
    zbuffer = np.full(WIDTH * HEIGHT, np.inf)
    np.minimum.at(zbuffer, pixel[:, 1] * WIDTH + pixel[:, 0], depth[keep])
    return zbuffer.reshape(HEIGHT, WIDTH)


def open3d_depth(cloud, K, extrinsics):
    image = cloud.project_to_depth_image(WIDTH, HEIGHT, K, extrinsics, depth_scale=1.0,
                                         depth_max=1e9)
    return np.asarray(image.as_tensor().numpy())[..., 0]


def seconds(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.process_time()
        call()
        times.append(time.process_time() - start)
    return statistics.median(times)


def cpp_seconds(build, count):
    done = subprocess.run(
        [os.path.join(build, "bench/camera/camera_bench"),
         f"--benchmark_filter=^Raster/orbitview/{count}$", "--benchmark_min_time=0.3",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    return count / json.loads(done.stdout)["benchmarks"][0]["items_per_second"]


def measure(count, rounds, build):
    K, extrinsics, points = scene(count)
    camera = ov.Camera.from_pinhole(K, np.zeros(3), extrinsics[:3, 3], WIDTH, HEIGHT)
    K_tensor, extrinsics_tensor = o3d.core.Tensor(K), o3d.core.Tensor(extrinsics)
    cloud = o3d.t.geometry.PointCloud(o3d.core.Tensor(points.astype(np.float32)))

    ours = ov.rasterise(camera, points)
    drawn = np.isfinite(ours[0])
    assert np.array_equal(numpy_zbuffer(camera, points), ours[0]), "NumPy's depths differ"
    theirs = open3d_depth(cloud, K_tensor, extrinsics_tensor)
    assert np.array_equal(theirs > 0, drawn), "Open3D draws other pixels"
    # Open3D projects in float32, so points within its rounding of a pixel border may land
    # in the neighbour: a few pixels get another point's depth.
    same = np.isclose(theirs[drawn], ours[0][drawn], rtol=1e-6)
    assert same.mean() > 0.99, f"Open3D's depths differ in {1 - same.mean():.2%} of the pixels"

    images = ours[:2]
    contenders = {
        "rasterise into out": lambda: ov.rasterise(camera, points, visibility=False, out=images),
        "rasterise": lambda: ov.rasterise(camera, points, visibility=False),
        "rasterise, visibility": lambda: ov.rasterise(camera, points, out=ours),
        "open3d from numpy": lambda: open3d_depth(
            o3d.t.geometry.PointCloud(o3d.core.Tensor(points.astype(np.float32))), K_tensor,
            extrinsics_tensor),
        "open3d, tensor made": lambda: open3d_depth(cloud, K_tensor, extrinsics_tensor),
        "numpy minimum.at": lambda: numpy_zbuffer(camera, points),
    }
    repeats = {"numpy minimum.at": 1, "open3d from numpy": 3}
    timings = {name: [] for name in contenders}
    timings["C++ rasterise"] = []
    for _ in range(rounds):
        timings["C++ rasterise"].append(cpp_seconds(build, count))
        for name, call in contenders.items():
            timings[name].append(seconds(call, repeats.get(name, 5)))
    return timings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--open3d-threads", type=int, default=0)
    args = parser.parse_args()
    if args.open3d_threads > 0:
        os.environ["OMP_NUM_THREADS"] = str(args.open3d_threads)
    global o3d
    import open3d

    o3d = open3d
    threads = args.open3d_threads or os.cpu_count()
    print(f"Open3D {o3d.__version__} with {threads} threads")
    rows = [
        ("rasterise into out", "open3d from numpy", 10.0),
        ("rasterise", "open3d from numpy", None),
        ("rasterise, visibility", "open3d from numpy", None),
        ("rasterise into out", "open3d, tensor made", None),
        ("rasterise into out", "numpy minimum.at", None),
        ("rasterise into out", "C++ rasterise", None),
    ]
    for count in (1_000_000, 10_000_000):
        timings = measure(count, args.rounds, args.build)
        print(f"{count} points into {WIDTH}x{HEIGHT}, {args.rounds} rounds; median processor "
              "milliseconds per call, million points per second:")
        for name, values in timings.items():
            median = statistics.median(values)
            print(f"  {name:24} {1e3 * median:9.2f} {count / median / 1e6:9.1f}")
        print()
        print("| orbitview from Python | compared with | target | median ratio | met |")
        print("|---|---|---|---|---|")
        for mine, other, target in rows:
            ratio = statistics.median(o / s for s, o in zip(timings[mine], timings[other]))
            met = "" if target is None else ("yes" if ratio >= target else "no")
            goal = "" if target is None else f"{target:g}x"
            print(f"| `{mine}` | {other} | {goal} | {ratio:.2f} | {met} |")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
