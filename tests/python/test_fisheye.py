"""The fisheye lens from Python: the forward model against cv2.fisheye, an
inverse that finds every pixel inside the valid angle, and a view past 180
degrees."""

import cv2
import numpy as np
import pytest

import orbitview as ov
from conftest import bits


def random_fisheye(rng):
    """A seeded random fisheye camera in OpenCV's terms, with skew."""
    fx = rng.uniform(200.0, 600.0)
    alpha = rng.uniform(-0.01, 0.01)
    K = np.array([[fx, alpha * fx, rng.uniform(300, 340)],
                  [0, fx * rng.uniform(0.9, 1.1), rng.uniform(220, 260)], [0, 0, 1]])
    D = rng.uniform(-1, 1, 4) * [0.05, 0.01, 0.002, 0.0005]
    return K, D, rng.uniform(-1, 1, 3), rng.uniform(-2, 2, 3), alpha


def points_at_angles(rng, rvec, tvec, count, largest):
    theta = rng.uniform(0, largest, count)
    phi = rng.uniform(-np.pi, np.pi, count)
    unit = np.column_stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi),
                            np.cos(theta)])
    camera = unit * rng.uniform(0.2, 30, (count, 1))
    return (camera - tvec) @ ov.rotation_from_rodrigues(rvec)


@pytest.mark.parametrize("seed", range(5))
def test_projects_as_cv2_fisheye_project_points(seed):
    rng = np.random.default_rng(seed)
    K, D, rvec, tvec, alpha = random_fisheye(rng)
    camera = ov.FisheyeCamera(K, D.reshape(4, 1), rvec, tvec, 640, 480)
    points = points_at_angles(rng, rvec, tvec, 2000, np.radians(89.9))

    xy, depth = camera.project(points)

    expected, _ = cv2.fisheye.projectPoints(points.reshape(-1, 1, 3), rvec, tvec, K, D,
                                            alpha=alpha)
    np.testing.assert_allclose(xy - 0.5, expected.reshape(-1, 2), rtol=0, atol=1e-9)
    assert camera.in_view(points).all()
    assert np.all(depth > 0)


def test_batch_gives_the_bits_of_the_single_point_projection():
    rng = np.random.default_rng(7)
    K, D, rvec, tvec, _ = random_fisheye(rng)
    camera = ov.FisheyeCamera(K, D, rvec, tvec, 640, 480)
    points = np.concatenate([points_at_angles(rng, rvec, tvec, 100, np.pi),
                             [[np.nan, 0, 0], [np.inf, 1, 2]]])

    xy, depth = camera.project(points)

    singles = np.array([tuple(camera.project_point(p))[:3] for p in points])
    assert np.array_equal(bits(np.column_stack([xy, depth])), bits(singles))


def test_sees_past_180_degrees_and_rays_come_back():
    lens = ov.Fisheye([-0.03, 0.001, 0, 0])
    assert lens.valid_angle > np.radians(110)
    K = np.array([[160.0, 0, 319.5], [0, 160, 239.5], [0, 0, 1]])
    camera = ov.FisheyeCamera(K, lens, np.zeros(3), np.zeros(3), 640, 480)
    x, y = np.meshgrid(np.linspace(0, 640, 161), np.linspace(0, 480, 121))
    pixels = np.column_stack([x.ravel(), y.ravel()])

    origins, directions, valid = camera.unproject(pixels)

    assert (directions[valid, 2] < 0).sum() > 100
    assert np.isnan(directions[~valid]).all()
    points = origins[valid] + 2.0 * directions[valid]
    xy, _ = camera.project(points)
    np.testing.assert_allclose(xy, pixels[valid], rtol=0, atol=1e-9)
    assert camera.in_view(points).all()


def test_inverse_finds_what_cv2_fisheye_undistort_points_finds_and_more():
    lens = ov.Fisheye([0.1, 0, 0, 0])
    grid = np.stack(np.meshgrid(np.linspace(-3, 3, 112), np.linspace(-3, 3, 112)), -1)
    grid = grid.reshape(-1, 2)

    ours, valid = lens.undistort(grid)
    theirs = cv2.fisheye.undistortPoints(grid.reshape(-1, 1, 2), np.eye(3), np.array(
        [0.1, 0, 0, 0]), criteria=(cv2.TERM_CRITERIA_MAX_ITER + cv2.TERM_CRITERIA_EPS, 10,
                                   1e-8)).reshape(-1, 2)
    theirs_found = np.hypot(*(lens.distort(theirs) - grid).T) <= 1e-9

    assert np.all(valid[theirs_found])
    assert valid.sum() > theirs_found.sum()
    np.testing.assert_allclose(lens.distort(ours[valid]), grid[valid], rtol=0, atol=1e-12)


@pytest.mark.parametrize("coefficients", [[0.1, 0.2, 0.3], np.zeros(5), np.zeros((2, 3))])
def test_other_than_four_coefficients_raise(coefficients):
    with pytest.raises(ValueError, match="4 fisheye coefficients"):
        ov.Fisheye(coefficients)
    with pytest.raises(ValueError, match="4 fisheye coefficients"):
        ov.FisheyeCamera(np.eye(3), coefficients, np.zeros(3), np.zeros(3), 10, 10)
