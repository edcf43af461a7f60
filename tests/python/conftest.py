"""Shared helpers of the Python module's tests.

The tests run with Debian's /usr/bin/python3 against the module of the build
tree (CTest puts it on PYTHONPATH) and never skip: OpenCV, NumPy and mypy are
test dependencies that the test command installs.
"""

import os
import threading
import time

import cv2
import numpy as np

import orbitview as ov


def bits(values):
    """The IEEE bit patterns of float64 values, for exact comparison."""
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def build_dir():
    """The CMake build tree the tests belong to."""
    return os.environ["ORBITVIEW_BUILD_DIR"]


def random_pinhole(rng, width=1000, height=700):
    """A seeded random OpenCV camera: K (zero skew), rvec, tvec."""
    fx = rng.uniform(300.0, 2000.0)
    fy = fx * rng.uniform(0.8, 1.25)
    cx = rng.uniform(0.3, 0.7) * width
    cy = rng.uniform(0.3, 0.7) * height
    K = np.array([[fx, 0.0, cx], [0.0, fy, cy], [0.0, 0.0, 1.0]])
    axis = rng.normal(size=3)
    rvec = axis / np.linalg.norm(axis) * rng.uniform(0.0, np.pi)
    tvec = rng.uniform(-5.0, 5.0, size=3)
    return K, rvec, tvec


def points_in_front(rng, K, rvec, tvec, count, width=1000, height=700):
    """World points at depths 0.5 to 50 whose pixels fall in and around the image."""
    R = cv2.Rodrigues(rvec)[0]
    depth = rng.uniform(0.5, 50.0, size=count)
    pixel = rng.uniform(-0.2, 1.2, size=(count, 2)) * (width, height)
    camera = np.column_stack(
        [
            (pixel[:, 0] - K[0, 2]) / K[0, 0] * depth,
            (pixel[:, 1] - K[1, 2]) / K[1, 1] * depth,
            depth,
        ]
    )
    return (camera - tvec) @ R


def opencv_projection(points, K, rvec, tvec, distortion=None):
    """cv2.projectPoints as (N, 2) OpenCV pixels."""
    projected, _ = cv2.projectPoints(points.reshape(-1, 1, 3), rvec, tvec, K, distortion)
    return projected.reshape(-1, 2)


def random_distortion(rng, count):
    """OpenCV coefficients of the given count, from mild to strong (|k1| up to 0.5)."""
    k = np.zeros(count)
    k[0] = rng.uniform(-0.5, 0.5)
    k[1] = rng.uniform(-0.2, 0.2)
    k[2:4] = rng.uniform(-0.01, 0.01, size=2)
    if count >= 5:
        k[4] = rng.uniform(-0.05, 0.05)
    if count >= 8:
        k[5:8] = (rng.uniform(-0.4, 0.4), rng.uniform(-0.1, 0.1), rng.uniform(-0.02, 0.02))
    if count >= 12:
        k[8:12] = rng.uniform(-0.005, 0.005, size=4)
    if count >= 14:
        k[12:14] = rng.uniform(-0.05, 0.05, size=2)
    return k.reshape(1, -1)  # as cv2.calibrateCamera gives it


def resident_bytes():
    """The process's resident memory, from the kernel."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def look_at_camera():
    """The viewer-sized camera with image y down that the tests share."""
    camera = ov.Camera.look_at((0.3, 0.2, 8.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0))
    camera.set_field_of_view_flipped(1000, 700, 60.0)
    return camera


def steps_of_another_thread(work):
    """How often another thread, waking every 0.2 ms, got the GIL for a step during work."""
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0.0002)

    thread = threading.Thread(target=count)
    thread.start()
    steps = []
    for _ in range(3):
        before = counter[0]
        work()
        steps.append(counter[0] - before)
    stop.set()
    thread.join()
    return max(steps)
