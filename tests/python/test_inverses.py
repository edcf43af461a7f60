"""undistort and unproject of every lens and lens camera: a whole image at once
gives the bits of one pixel at a time, NaN rows included, and lets other
threads run Python meanwhile."""

import numpy as np
import pytest

import orbitview as ov
from conftest import bits, steps_of_another_thread

WIDTH, HEIGHT = 320, 240
K = np.array([[200.0, 0.0, 160.3], [0.0, 198.0, 119.6], [0.0, 0.0, 1.0]])
RVEC = np.array([0.1, -0.2, 0.3])
TVEC = np.array([0.3, -0.1, 0.5])

# (camera class, lens parameters, focal length): a focal length short enough that the image
# reaches past each lens's region, where rows are NaN.
CAMERAS = {
    "DistortedPinhole": ([-0.28, 0.07, 0.0008, -0.0005, -0.004, 0.02, 0.01, 0.001], 1.0),
    "DistortedPinhole, folds": ([-0.5, 0.25, 0.001, -0.002, -0.05], 1.0),
    "DistortedPinhole, tilted": ([-0.1, 0.01, 0.001, 0.002, 0, 0, 0, 0, 0, 0, 0, 0, 0.05, -0.03], 1.0),
    "FisheyeCamera": ([0.05, -0.01, 0.002, -0.0005], 0.4),
    "ThinPrismFisheyeCamera": ([0.03, -0.004, 0.01, -0.015, 0.0004, -0.00002, 0.02, -0.01], 0.4),
    "RadTanThinPrismFisheyeCamera": ([0.02, -0.003, 0.0004, -0.00002, 0.000001, -1e-8, 0.01, -0.015,
                                      0.02, -0.001, -0.01, 0.002], 0.4),
    "DivisionCamera": ([-0.1], 1.0),
    "EucmCamera": ([0.6, 1.1], 0.4),
    "FovCamera": ([0.9], 0.4),
    "EquirectangularCamera": (None, 0.3),
}


def camera_of(name):
    parameters, focal = CAMERAS[name]
    k = K.copy()
    k[:2, :2] *= focal
    return getattr(ov, name.split(",")[0])(k, parameters, RVEC, TVEC, WIDTH, HEIGHT)


def lens_of(camera):
    return camera.lens if hasattr(camera, "lens") else camera.distortion


def whole_image():
    """Every pixel corner of the image, then pixels that reach the special cases: an odd
    count, so that every vector build has a tail."""
    y, x = np.mgrid[0 : HEIGHT + 1, 0 : WIDTH + 1]
    grid = np.column_stack([x.ravel(), y.ravel()]).astype(np.float64)
    special = [[160.8, 120.1], [-1e6, 3e6], [np.nan, 1.0], [1.0, np.inf], [-np.inf, np.inf],
               [1e308, 0.0], [-0.0, -0.0]]
    return np.vstack([grid, special])


def one_at_a_time(call, rows):
    """call of each row alone, the results stacked as call gives them for all rows."""
    each = [call(rows[i : i + 1]) for i in range(len(rows))]
    return tuple(np.concatenate([e[j] for e in each]) for j in range(len(each[0])))


def assert_same_bits(batch, single):
    assert len(batch) == len(single)
    for b, s in zip(batch, single):
        assert b.shape == s.shape and b.dtype == s.dtype
        if b.dtype == np.bool_:
            np.testing.assert_array_equal(b, s)
        else:
            np.testing.assert_array_equal(bits(b), bits(s))


@pytest.mark.parametrize("name", CAMERAS)
def test_the_camera_gives_one_pixels_bits_for_a_whole_image(name):
    camera = camera_of(name)
    pixels = whole_image()
    undistorted = camera.undistort(pixels)
    assert_same_bits(undistorted, one_at_a_time(camera.undistort, pixels))
    assert_same_bits(camera.unproject(pixels), one_at_a_time(camera.unproject, pixels))
    # Some rows of every lens are valid, and some beyond its region are NaN.
    assert undistorted[1].any() and not undistorted[1].all()
    assert np.isnan(undistorted[0][~undistorted[1]]).all()


@pytest.mark.parametrize("name", CAMERAS)
def test_the_lens_gives_one_points_bits_for_a_whole_image(name):
    camera = camera_of(name)
    lens = lens_of(camera)
    k = camera.to_pinhole()[0]
    pixels = whole_image()
    normalised = np.column_stack([(pixels[:, 0] - 0.5 - k[0, 2]) / k[0, 0],
                                  (pixels[:, 1] - 0.5 - k[1, 2]) / k[1, 1]])
    if isinstance(lens, (ov.Distortion, ov.Fisheye)):
        assert_same_bits(lens.undistort(normalised), one_at_a_time(lens.undistort, normalised))
    else:
        assert_same_bits(lens.unproject(normalised), one_at_a_time(lens.unproject, normalised))


@pytest.mark.parametrize("make", [
    lambda p: p.tolist(),
    lambda p: np.asfortranarray(p),
    lambda p: p.astype(np.float32),
    lambda p: p[::-1][::-1],
])
def test_other_layouts_and_types_give_the_same_bits(make):
    camera = camera_of("DistortedPinhole")
    pixels = whole_image()[:1001].astype(np.float32).astype(np.float64)
    assert_same_bits(camera.undistort(make(pixels)), camera.undistort(pixels))
    assert_same_bits(camera.distortion.undistort(make(pixels / 256)),
                     camera.distortion.undistort(pixels / 256))


def test_no_rows_give_empty_results():
    camera = camera_of("FisheyeCamera")
    points, valid = camera.undistort(np.empty((0, 2)))
    assert points.shape == (0, 2) and valid.shape == (0,)
    origins, directions, valid = camera.unproject(np.empty((0, 2)))
    assert origins.shape == (0, 3) and directions.shape == (0, 3) and valid.shape == (0,)


# (camera, the inverse of a batch of pixels of its image, or of normalised points within it)
INVERSES = {
    "DistortedPinhole.undistort": ("DistortedPinhole", lambda c, p: c.undistort(p)),
    "DistortedPinhole.unproject": ("DistortedPinhole", lambda c, p: c.unproject(p)),
    "Distortion.undistort": ("DistortedPinhole", lambda c, p: c.distortion.undistort(p / 500)),
    "FisheyeCamera.undistort": ("FisheyeCamera", lambda c, p: c.undistort(p)),
    "Fisheye.undistort": ("FisheyeCamera", lambda c, p: c.distortion.undistort(p / 500)),
    "EucmCamera.unproject": ("EucmCamera", lambda c, p: c.unproject(p)),
    "Eucm.unproject": ("EucmCamera", lambda c, p: c.lens.unproject(p / 500)),
}


@pytest.mark.parametrize("name", INVERSES)
def test_another_thread_runs_python_during_an_inverse(name):
    camera_name, inverse = INVERSES[name]
    camera = camera_of(camera_name)
    pixels = np.random.default_rng(0).uniform(0, HEIGHT, size=(400_000, 2))
    assert steps_of_another_thread(lambda: inverse(camera, pixels)) > 10
