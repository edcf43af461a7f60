#!/usr/bin/env python3
"""Lens inverses of a whole 1280 by 960 image from Python, against OpenCV, one thread each.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/inverse_bench.py [--rounds 7]

Every pixel centre of the image, undistorted by orbitview (the lens's undistort of the
normalised points, normalising included; the camera's undistort and unproject of the pixels)
and by cv2.undistortPointsIter / cv2.fisheye.undistortPoints with 20 iterations (criteria
COUNT, 20) and at their default criteria. Every round times each contender once (the best of
three calls, in processor time) in turn; the table gives the median over the rounds of the
times and of OpenCV's (20 iterations) time over orbitview's: above 1 means orbitview is
faster. Residuals are in pixels: each inverse's points distorted again by OpenCV
(cv2.projectPoints, cv2.fisheye.distortPoints) against the pixels, over the pixels orbitview
reports valid.
"""

import argparse
import statistics
import time

import cv2
import numpy as np

import orbitview as ov

W, H = 1280, 960
TWENTY = (cv2.TERM_CRITERIA_COUNT, 20, 0.0)


def best(call, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.process_time()
        call()
        times.append(time.process_time() - start)
    return min(times)


def lenses():
    """(name, K, coefficients, camera, OpenCV at 20 iterations, at its defaults, forward)"""
    K = np.array([[800.0, 0.0, 639.5], [0.0, 790.0, 479.5], [0.0, 0.0, 1.0]])
    D = np.array([-0.28, 0.07, 0.0008, -0.0005, -0.004, 0.02, 0.01, 0.001])
    yield ("OpenCV lens", K, D, ov.DistortedPinhole(K, D, np.zeros(3), np.zeros(3), W, H),
           lambda p: cv2.undistortPointsIter(p, K, D, None, None, TWENTY),
           lambda p: cv2.undistortPoints(p, K, D),
           lambda u: cv2.projectPoints(np.column_stack([u, np.ones(len(u))]), np.zeros(3),
                                       np.zeros(3), K, D)[0])
    Kf = np.array([[400.0, 0.0, 639.5], [0.0, 400.0, 479.5], [0.0, 0.0, 1.0]])
    Df = np.array([0.04, -0.015, 0.004, -0.001])
    yield ("fisheye", Kf, Df, ov.FisheyeCamera(Kf, Df, np.zeros(3), np.zeros(3), W, H),
           lambda p: cv2.fisheye.undistortPoints(p, Kf, Df, criteria=TWENTY),
           lambda p: cv2.fisheye.undistortPoints(p, Kf, Df),
           lambda u: cv2.fisheye.distortPoints(u.reshape(-1, 1, 2), Kf, Df))


def normalised(K, pixels):
    return np.column_stack([(pixels[:, 0] - 0.5 - K[0, 2]) / K[0, 0],
                            (pixels[:, 1] - 0.5 - K[1, 2]) / K[1, 1]])


def residual(forward, points, opencv_pixels):
    back = forward(np.ascontiguousarray(points)).reshape(-1, 2)
    return float(np.max(np.hypot(*(back - opencv_pixels).T)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    cv2.setNumThreads(1)
    y, x = np.mgrid[0:H, 0:W]
    pixels = np.column_stack([x.ravel(), y.ravel()]).astype(np.float64) + 0.5
    opencv_pixels = pixels - 0.5
    opencv_input = opencv_pixels.reshape(-1, 1, 2)

    rows = {}
    for name, K, D, camera, twenty, defaults, forward in lenses():
        lens = camera.distortion
        points, valid = lens.undistort(normalised(K, pixels))
        through_camera, camera_valid = camera.undistort(pixels)
        theirs = twenty(opencv_input).reshape(-1, 2)
        theirs_default = defaults(opencv_input).reshape(-1, 2)
        print(f"{name}: {int(valid.sum())} of {len(pixels)} pixels valid "
              f"(the camera's undistort: {int(camera_valid.sum())}); largest residual, px: "
              f"orbitview lens {residual(forward, points[valid], opencv_pixels[valid]):.2g}, "
              f"camera {residual(forward, through_camera[camera_valid], opencv_pixels[camera_valid]):.2g}, "
              f"OpenCV 20 iterations {residual(forward, theirs[valid], opencv_pixels[valid]):.2g}, "
              f"defaults {residual(forward, theirs_default[valid], opencv_pixels[valid]):.2g}")
        contenders = {
            "lens undistort (normalising included)": lambda: lens.undistort(normalised(K, pixels)),
            "camera undistort": lambda: camera.undistort(pixels),
            "camera unproject": lambda: camera.unproject(pixels),
        }
        for _ in range(args.rounds):
            base = best(lambda: twenty(opencv_input))
            default = best(lambda: defaults(opencv_input))
            rows.setdefault(f"{name}: OpenCV, 20 iterations", []).append((base, base))
            rows.setdefault(f"{name}: OpenCV, its defaults", []).append((default, base))
            for label, call in contenders.items():
                rows.setdefault(f"{name}: {label}", []).append((best(call), base))
    print(f"\n{'case':<54} {'ms':>8} {'OpenCV 20 / it':>15}")
    for name, timings in rows.items():
        ms = statistics.median(t[0] for t in timings) * 1e3
        ratio = statistics.median(t[1] / t[0] for t in timings)
        print(f"{name:<54} {ms:>8.1f} {ratio:>15.2f}")


if __name__ == "__main__":
    main()
