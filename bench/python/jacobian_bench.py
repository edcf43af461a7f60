#!/usr/bin/env python3
"""The pixels with their Jacobians, from Python: camera.project_jacobians against
cv2.projectPoints and cv2.fisheye.projectPoints with theirs, side by side in one run.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/jacobian_bench.py \\
        [--count 200000] [--rounds 7]

Every round times each pair once (the median of three calls each) in turn, so that a slow
spell of the shared machine hits a whole round rather than one contender. Times are processor
time. The table gives, per pair, the median over the rounds of orbitview's rate over OpenCV's:
above 1 means orbitview is faster. Before timing, OpenCV's pixels and Jacobian columns are
checked against orbitview's.
"""

import argparse
import statistics
import time

import cv2
import numpy as np

import orbitview as ov

RVEC = np.array([0.3, -0.2, 0.25])
TVEC = np.array([0.1, -0.2, 0.3])
K = np.array([[520.0, 0.0, 321.5], [0.0, 505.0, 243.25], [0.0, 0.0, 1.0]])


def points_in_front(count, max_angle):
    rng = np.random.default_rng(1)
    theta = rng.uniform(0, max_angle, count)
    phi = rng.uniform(-np.pi, np.pi, count)
    local = np.column_stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi),
                             np.cos(theta)]) * rng.uniform(0.5, 20, (count, 1))
    r, _ = cv2.Rodrigues(RVEC)
    return np.ascontiguousarray((local - TVEC) @ r)


def contenders(count):
    """(name, orbitview's call, OpenCV's call, check) for each pair."""
    pairs = []
    for name, d in [("OPENCV, 4 coefficients", [0.2, -0.1, 0.003, -0.002]),
                    ("5 coefficients, as cv2.calibrateCamera gives them",
                     [-0.35, 0.15, 0.001, -0.0005, -0.03]),
                    ("FULL_OPENCV, 8 coefficients",
                     [0.4, -0.25, 0.01, -0.02, 0.08, 0.3, -0.1, 0.05]),
                    ("14 coefficients, prism and tilt",
                     [0.4, -0.25, 0.01, -0.02, 0.08, 0.3, -0.1, 0.05, 0.01, -0.02, 0.015,
                      -0.005, 0.05, -0.03])]:
        d = np.array(d)
        camera = ov.DistortedPinhole(K, d, RVEC, TVEC, 640, 480)
        points = points_in_front(count, np.arctan(0.9 * camera.distortion.valid_radius))

        def theirs(points=points, d=d):
            return cv2.projectPoints(points, RVEC, TVEC, K, d)

        def check(camera=camera, points=points, d=d, theirs=theirs):
            xy, _, d_pose, d_params = camera.project_jacobians(points)
            pixels, j = theirs()
            j = j.reshape(-1, 2, j.shape[1])
            assert np.allclose(xy - 0.5, pixels.reshape(-1, 2), rtol=0, atol=1e-9)
            assert np.allclose(d_pose, j[:, :, :6], rtol=1e-9, atol=1e-9)
            assert np.allclose(d_params[:, :, 5:5 + len(d)], j[:, :, 10:], rtol=1e-9, atol=1e-9)

        pairs.append((name, lambda camera=camera, points=points: camera.project_jacobians(points),
                      theirs, check))
    k = np.array([0.05, -0.01, 0.002, -3e-4])
    fisheye = ov.FisheyeCamera(K, k, RVEC, TVEC, 640, 480)
    fish_points = points_in_front(count, 1.4)

    def fish_theirs():
        return cv2.fisheye.projectPoints(fish_points.reshape(-1, 1, 3), RVEC, TVEC, K, k)

    def fish_check():
        xy, _, d_pose, _ = fisheye.project_jacobians(fish_points)
        pixels, j = fish_theirs()
        assert np.allclose(xy - 0.5, pixels.reshape(-1, 2), rtol=0, atol=1e-9)
        assert np.allclose(d_pose, j.reshape(-1, 2, 15)[:, :, 8:14], rtol=1e-9, atol=1e-9)

    pairs.append(("OPENCV_FISHEYE", lambda: fisheye.project_jacobians(fish_points), fish_theirs,
                  fish_check))
    return pairs


def seconds(call, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.process_time()
        call()
        times.append(time.process_time() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=200_000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    cv2.setNumThreads(1)
    pairs = contenders(args.count)
    for _, _, _, check in pairs:
        check()
    ratios = {name: [] for name, _, _, _ in pairs}
    ours_ns = {name: [] for name, _, _, _ in pairs}
    theirs_ns = {name: [] for name, _, _, _ in pairs}
    for _ in range(args.rounds):
        for name, ours, theirs, _ in pairs:
            a = seconds(ours)
            b = seconds(theirs)
            ratios[name].append(b / a)
            ours_ns[name].append(1e9 * a / args.count)
            theirs_ns[name].append(1e9 * b / args.count)
    print(f"{args.count} points, median of {args.rounds} rounds, processor time")
    print("| camera | orbitview ns/point | OpenCV ns/point | orbitview / OpenCV rate |")
    print("|---|---|---|---|")
    for name in ratios:
        print(f"| {name} | {statistics.median(ours_ns[name]):.0f} | "
              f"{statistics.median(theirs_ns[name]):.0f} | {statistics.median(ratios[name]):.2f} |")


if __name__ == "__main__":
    main()
