"""A hundred thousand calls, good and bad, leave resident memory flat."""

import numpy as np

import orbitview as ov
from conftest import look_at_camera, resident_bytes


def calls(camera, lens, points, pixels):
    camera.project(points)
    camera.project(np.asfortranarray(points), z_over_w=True)
    camera.unproject(pixels)
    camera.project_point(points[0])
    ov.Vec3(points[1]).normalized()
    try:
        camera.project(pixels)
    except ValueError:
        pass
    try:
        camera.project_point("abc")
    except TypeError:
        pass
    camera.to_gl_projection(0.1, 100.0)
    lens.project(points)
    lens.unproject(pixels)
    lens.camera.to_pinhole()
    try:
        ov.Distortion(points[0, :2])
    except ValueError:
        pass


def test_resident_memory_stays_flat_over_a_hundred_thousand_calls():
    camera = look_at_camera()
    rng = np.random.default_rng(0)
    points = rng.normal(size=(16, 3))
    pixels = rng.uniform(0, 500, size=(16, 2))
    K = np.array([[500.0, 0.0, 320.0], [0.0, 500.0, 240.0], [0.0, 0.0, 1.0]])
    lens = ov.DistortedPinhole(K, [-0.2, 0.05, 0.0, 0.0, 0.0], [0.1, 0.2, 0.3], [0, 0, 9], 640, 480)
    for _ in range(5_000):
        calls(camera, lens, points, pixels)
    before = resident_bytes()
    for _ in range(100_000):
        calls(camera, lens, points, pixels)
    grown = resident_bytes() - before
    # A leak of even 16 bytes a call would grow it by more than 1.6 MB.
    assert grown < 1_000_000, f"resident memory grew by {grown} bytes"
