"""camera.resized and camera.cropped on every camera class: a world point's
pixel in the new camera is its old pixel under the image's map, x W / w for a
resize and x - x0 for a crop, in image coordinates; bad sizes raise ValueError."""

import cv2
import numpy as np
import pytest

import orbitview as ov

K = np.array([[500.0, 1.5, 321.3], [0, 480.0, 238.9], [0, 0, 1]])
RVEC = np.array([0.1, -0.2, 0.05])
TVEC = np.array([0.3, -0.1, 2.0])

# (class, lens, largest angle from the axis of the points taken)
CAMERAS = {
    "DistortedPinhole": (ov.DistortedPinhole, [-0.3, 0.1, 1e-3, -5e-4, -0.02], 0.9),
    "FisheyeCamera": (ov.FisheyeCamera, [0.05, -0.01, 0.002, -3e-4], 2.0),
    "ThinPrismFisheyeCamera": (ov.ThinPrismFisheyeCamera,
                               [0.05, -0.01, 1e-4, -2e-4, 0.002, -3e-4, 1e-4, -1e-4], 2.0),
    "RadTanThinPrismFisheyeCamera": (ov.RadTanThinPrismFisheyeCamera,
                                     [0.05, -0.01, 0.002, -3e-4, 1e-5, -1e-6, 1e-4, -2e-4,
                                      1e-4, -1e-4, 2e-5, -2e-5], 2.0),
    "DivisionCamera": (ov.DivisionCamera, [-0.2], 2.0),
    "EucmCamera": (ov.EucmCamera, [0.6, 1.1], 2.5),
    "FovCamera": (ov.FovCamera, [1.2], 2.5),
    "EquirectangularCamera": (ov.EquirectangularCamera, [], 3.0),
}


def camera_of(name):
    if name == "Camera":
        return ov.Camera.from_pinhole(K, RVEC, TVEC, 640, 480), 1.3
    cls, lens, angle = CAMERAS[name]
    return cls(K, lens, RVEC, TVEC, 640, 480), angle


def world_points(angle):
    rng = np.random.default_rng(7)
    theta = rng.uniform(0, angle, 2000)
    phi = rng.uniform(-np.pi, np.pi, 2000)
    local = np.column_stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi),
                             np.cos(theta)]) * rng.uniform(0.5, 20, (2000, 1))
    r = ov.Camera.from_pinhole(K, RVEC, TVEC, 640, 480).to_pinhole()[1]
    return (local - TVEC) @ r  # X = R^T (x_cam - t)


def seen(camera, points):
    return camera.in_view(points) if hasattr(camera, "in_view") else camera.project(points)[1] > 0


# (name, crop or not, x0, y0, width, height)
WINDOWS = [
    ("half", False, 0, 0, 320, 240),
    ("three times", False, 0, 0, 1920, 1440),
    ("another aspect", False, 0, 0, 1000, 123),
    ("one pixel", False, 0, 0, 1, 1),
    ("the whole image", True, 0, 0, 640, 480),
    ("inside", True, 13, 7, 500, 400),
    ("the last pixel", True, 639, 479, 1, 1),
]


@pytest.mark.parametrize("window", WINDOWS, ids=[w[0] for w in WINDOWS])
@pytest.mark.parametrize("name", ["Camera"] + list(CAMERAS))
def test_a_point_lands_where_the_image_map_puts_its_pixel(name, window):
    _, crop, x0, y0, w, h = window
    camera, angle = camera_of(name)
    points = world_points(angle)
    points = points[seen(camera, points)]
    assert len(points) > 500
    new = camera.cropped(x0, y0, w, h) if crop else camera.resized(w, h)
    assert type(new) is type(camera)
    before, _ = camera.project(points)
    after, _ = new.project(points)
    expected = before - [x0, y0] if crop else before * [w / 640, h / 480]
    scale = np.maximum(1, np.maximum(np.abs(before), np.abs(expected)))
    assert np.all(np.abs(after - expected) <= 1e-12 * scale)


@pytest.mark.parametrize("name", ["Camera"] + list(CAMERAS))
def test_a_crop_of_a_crop_is_one_crop(name):
    camera, angle = camera_of(name)
    points = world_points(angle)
    points = points[seen(camera, points)]
    twice = camera.cropped(100, 50, 400, 300).cropped(30, 20, 200, 100)
    once = camera.cropped(130, 70, 200, 100)
    a, _ = twice.project(points)
    b, _ = once.project(points)
    if name == "Camera":
        assert np.all(np.abs(a - b) <= 1e-12 * np.maximum(1, np.abs(a)))
    else:
        assert np.array_equal(a, b)


def test_k_maps_with_the_half_pixel():
    camera, _ = camera_of("FisheyeCamera")
    k, _, _ = camera.resized(320, 960).to_pinhole()
    assert k[0, 0] == 250.0 and k[1, 1] == 960.0 and k[0, 1] == 0.75
    assert k[0, 2] == (321.3 + 0.5) * 0.5 - 0.5
    assert k[1, 2] == (238.9 + 0.5) * 2.0 - 0.5
    k, _, _ = camera.cropped(100, 50, 10, 10).to_pinhole()
    assert k[0, 2] == 321.3 - 100 and k[1, 2] == 238.9 - 50


BAD = [
    ("no width", lambda c: c.resized(0, 10)),
    ("negative height", lambda c: c.resized(10, -1)),
    ("past 32 bits", lambda c: c.resized(2**31, 10)),
    ("an empty crop", lambda c: c.cropped(0, 0, 0, 10)),
    ("left of the image", lambda c: c.cropped(-1, 0, 10, 10)),
    ("past the right edge", lambda c: c.cropped(600, 0, 41, 10)),
    ("past the bottom edge", lambda c: c.cropped(0, 470, 10, 11)),
    ("an offset past 32 bits", lambda c: c.cropped(2**40, 0, 1, 1)),
]


@pytest.mark.parametrize("bad", BAD, ids=[b[0] for b in BAD])
@pytest.mark.parametrize("name", ["Camera"] + list(CAMERAS))
def test_a_bad_size_or_crop_raises_value_error(name, bad):
    camera, _ = camera_of(name)
    with pytest.raises(ValueError):
        bad[1](camera)


def test_a_look_at_camera_without_a_size_raises_value_error():
    camera = ov.Camera.look_at([0, 0, 5], [0, 0, 0], [0, 1, 0])
    with pytest.raises(ValueError):
        camera.resized(10, 10)


# OpenCV's own resize as the oracle of where a pixel goes: a ramp image whose value is its
# OpenCV x (or y) coordinate, resized by cv2.resize, holds at each new pixel the old coordinate
# that OpenCV's resize takes it from. A point's new pixel, looked up there, must be its old one.
@pytest.mark.parametrize("size", [(320, 240), (1600, 1200), (1000, 123)], ids=str)
def test_a_point_lands_where_cv2_resize_takes_its_pixel_from(size):
    w, h = size
    camera, angle = camera_of("DistortedPinhole")
    points = world_points(angle)
    points = points[seen(camera, points)]
    before, _ = camera.project(points)
    after, _ = camera.resized(w, h).project(points)
    # OpenCV's pixel coordinates are the library's image coordinates less half a pixel.
    old, new = before - 0.5, after - 0.5
    inside = np.all((new >= 1) & (new <= (w - 2, h - 2)), axis=1)
    assert inside.sum() > 500
    ramp_x = np.tile(np.arange(640, dtype=np.float64), (480, 1))
    ramp_y = np.tile(np.arange(480, dtype=np.float64)[:, None], (1, 640))
    resized_x = cv2.resize(ramp_x, (w, h), interpolation=cv2.INTER_LINEAR)[0]
    resized_y = cv2.resize(ramp_y, (w, h), interpolation=cv2.INTER_LINEAR)[:, 0]
    taken_x = np.interp(new[inside, 0], np.arange(w), resized_x)
    taken_y = np.interp(new[inside, 1], np.arange(h), resized_y)
    np.testing.assert_allclose(taken_x, old[inside, 0], rtol=0, atol=1e-4)
    np.testing.assert_allclose(taken_y, old[inside, 1], rtol=0, atol=1e-4)
