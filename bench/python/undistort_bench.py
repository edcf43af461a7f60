#!/usr/bin/env python3
"""Map building and remap against OpenCV, one thread each, a 1920 by 1080 image, and remap of
a 12 megapixel one (4000 by 3000).

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/undistort_bench.py [--rounds 7] [--general]

Maps: orbitview's build_opencv_maps (map_x, map_y float32, OpenCV's layout) and
build_map (float64 image points, NaN outside what the lens sees) between two cameras, and
build_undistort_opencv_maps / build_undistort_map (the lens camera's own undistortion from
the new K), against cv2.initUndistortRectifyMap (CV_32FC1) for an OpenCV lens and
cv2.fisheye.initUndistortRectifyMap for a fisheye lens, to the same new camera; the general
maps alone also to the OpenCV lens's pinhole in another size and principal point, and to one
turned by a rotation (OpenCV's R). --general times the general maps alone.
Remap: orbitview's remap of an 8-bit RGB image against cv2.remap (INTER_LINEAR,
INTER_NEAREST) with the same map; at 12 megapixels through the OpenCV lens's map of the same
lens scaled to that size. Every round times each contender once (the best of a few calls, in
processor time) in turn; the table gives the median over the rounds of the times and of
OpenCV's time over orbitview's (above 1 means orbitview is faster), and that ratio's lowest
and highest round.
"""

import argparse
import statistics
import time

import cv2
import numpy as np

import orbitview as ov

W, H = 1920, 1080
# The size of the second remap: 12 megapixels.
BIG_W, BIG_H = 4000, 3000
# The size of the general map's other target.
OTHER_W, OTHER_H = 1600, 900


def best(call, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.process_time()
        call()
        times.append(time.process_time() - start)
    return min(times)


def cases():
    K = np.array([[1400.0, 0.0, 961.3], [0.0, 1395.0, 538.2], [0.0, 0.0, 1.0]])
    # The same lens with a rational radial factor too: its denominator is no longer one.
    for name, D in (("OpenCV lens (8 coefficients)", [-0.28, 0.09, 0.0008, -0.0005, -0.012, 0.0, 0.0, 0.0]),
                    ("rational OpenCV lens", [-0.28, 0.09, 0.0008, -0.0005, -0.012, 0.05, 0.01, 0.002])):
        D = np.array(D)
        source = ov.DistortedPinhole(K, D, np.zeros(3), np.zeros(3), W, H)
        target = ov.undistorted_camera(source, 0.0)
        new_k = target.to_pinhole()[0]
        yield (name, source, target, new_k,
               lambda D=D, new_k=new_k: cv2.initUndistortRectifyMap(K, D, None, new_k, (W, H), cv2.CV_32FC1))
        if D[5] != 0.0:
            continue
        # The general map alone, to the same lens's undistorted pinhole in another size and
        # principal point, and to one turned as a rectification turns it (OpenCV's R).
        other_k = new_k.copy()
        other_k[0, 2] += 40.0
        other_k[1, 2] -= 25.0
        other = ov.Camera.from_pinhole(other_k, np.zeros(3), np.zeros(3), OTHER_W, OTHER_H)
        yield (f"{name}, {OTHER_W} by {OTHER_H} target", source, other, None,
               lambda D=D, other_k=other_k: cv2.initUndistortRectifyMap(
                   K, D, None, other_k, (OTHER_W, OTHER_H), cv2.CV_32FC1))
        R = cv2.Rodrigues(np.array([0.05, -0.08, 0.03]))[0]
        turned = ov.Camera.from_pinhole(new_k, R, np.zeros(3), W, H)
        yield (f"{name}, rotated target", source, turned, None,
               lambda D=D, new_k=new_k, R=R: cv2.initUndistortRectifyMap(K, D, R, new_k, (W, H), cv2.CV_32FC1))
    Kf = np.array([[600.0, 0.0, 959.5], [0.0, 600.0, 539.5], [0.0, 0.0, 1.0]])
    Df = np.array([0.05, -0.01, 0.002, -0.0003])
    fisheye = ov.FisheyeCamera(Kf, Df, np.zeros(3), np.zeros(3), W, H)
    ftarget = ov.undistorted_camera(fisheye, 0.5)
    fk = ftarget.to_pinhole()[0]
    yield ("fisheye lens", fisheye, ftarget, fk,
           lambda: cv2.fisheye.initUndistortRectifyMap(Kf, Df, np.eye(3), fk, (W, H), cv2.CV_32FC1))


def big_case():
    """The first case's lens at 4000 by 3000: K scaled with the image."""
    scale = BIG_W / W
    K = np.array([[1400.0 * scale, 0.0, 961.3 * scale], [0.0, 1395.0 * scale, 538.2 * scale], [0.0, 0.0, 1.0]])
    D = np.array([-0.28, 0.09, 0.0008, -0.0005, -0.012, 0.0, 0.0, 0.0])
    source = ov.DistortedPinhole(K, D, np.zeros(3), np.zeros(3), BIG_W, BIG_H)
    return source, ov.undistorted_camera(source, 0.0)


def time_remaps(rows, label, image, m):
    mx, my = ov.opencv_maps(m)
    for kind, mode, flag in (("bilinear", "bilinear", cv2.INTER_LINEAR), ("nearest", "nearest", cv2.INTER_NEAREST)):
        ours = best(lambda: ov.remap(image, m, mode, threads=1))
        theirs = best(lambda: cv2.remap(image, mx, my, flag, borderMode=cv2.BORDER_CONSTANT))
        rows.setdefault(f"remap {kind} RGB, {label}", []).append((ours, theirs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--general", action="store_true", help="the general maps alone")
    args = parser.parse_args()
    cv2.setNumThreads(1)
    rows = {}
    image = np.random.default_rng(1).integers(0, 256, (H, W, 3), dtype=np.uint8)
    big_image = np.random.default_rng(2).integers(0, 256, (BIG_H, BIG_W, 3), dtype=np.uint8)
    big_map = None if args.general else ov.build_map(*big_case(), threads=0)
    for _ in range(args.rounds):
        for name, source, target, new_k, opencv in cases():
            theirs = best(opencv)
            ours = best(lambda: ov.build_opencv_maps(source, target, threads=1))
            rows.setdefault(f"float32 maps, {name}", []).append((ours, theirs))
            ours = best(lambda: ov.build_map(source, target, threads=1))
            rows.setdefault(f"float64 map, {name}", []).append((ours, theirs))
            if new_k is None or args.general:
                continue
            ours = best(lambda: ov.build_undistort_opencv_maps(source, new_k, threads=1))
            rows.setdefault(f"undistort float32 maps, {name}", []).append((ours, theirs))
            ours = best(lambda: ov.build_undistort_map(source, new_k, threads=1))
            rows.setdefault(f"undistort float64 map, {name}", []).append((ours, theirs))
            time_remaps(rows, name, image, ov.build_map(source, target, threads=1))
        if not args.general:
            time_remaps(rows, "OpenCV lens, 12 megapixels", big_image, big_map)
    print(f"{'case':<52} {'orbitview ms':>12} {'OpenCV ms':>10} {'OpenCV/ours':>12} {'lowest':>7} {'highest':>7}")
    for name, timings in rows.items():
        ours = statistics.median(t[0] for t in timings) * 1e3
        theirs = statistics.median(t[1] for t in timings) * 1e3
        ratios = [t[1] / t[0] for t in timings]
        print(f"{name:<52} {ours:>12.2f} {theirs:>10.2f} {statistics.median(ratios):>12.2f} "
              f"{min(ratios):>7.2f} {max(ratios):>7.2f}")


if __name__ == "__main__":
    main()
