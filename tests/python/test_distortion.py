"""Lens distortion from Python: the forward model against cv2.projectPoints,
and an inverse that flags what it cannot invert."""

import numpy as np
import pytest

import orbitview as ov
from conftest import bits, opencv_projection, points_in_front, random_distortion, random_pinhole


def normalised(points, rvec, tvec):
    camera = points @ ov.rotation_from_rodrigues(rvec).T + tvec
    return camera[:, :2] / camera[:, 2:]


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("count", [4, 5, 8, 12, 14])
def test_projects_as_cv2_project_points_with_distortion(count, seed):
    rng = np.random.default_rng(1000 * count + seed)
    K, rvec, tvec = random_pinhole(rng)
    coefficients = random_distortion(rng, count)
    camera = ov.DistortedPinhole(K, coefficients, rvec, tvec, 1000, 700)
    points = points_in_front(rng, K, rvec, tvec, 2000)
    points = points[camera.distortion.within_valid_radius(normalised(points, rvec, tvec))]
    expected = opencv_projection(points, K, rvec, tvec, coefficients)
    inside = np.all((expected > -0.5) & (expected < (999.5, 699.5)), axis=1)
    assert inside.sum() > 100

    xy, depth = camera.project(points[inside])

    assert np.all(depth > 0)
    np.testing.assert_allclose(xy - 0.5, expected[inside], rtol=0, atol=1e-9)


def test_batch_gives_the_bits_of_the_single_point_projection():
    rng = np.random.default_rng(9)
    K, rvec, tvec = random_pinhole(rng)
    camera = ov.DistortedPinhole(K, random_distortion(rng, 8), rvec, tvec, 1000, 700)
    points = np.concatenate([points_in_front(rng, K, rvec, tvec, 50),
                             rng.normal(size=(50, 3)) * 10, [[np.nan, 0, 0], [np.inf, 1, 2]]])

    xy, depth, z_over_w = camera.project(points, z_over_w=True)

    singles = np.array([tuple(camera.project_point(p)) for p in points])
    assert np.array_equal(bits(np.column_stack([xy, depth, z_over_w])), bits(singles))


@pytest.mark.parametrize("k1", [-0.4, 0.4], ids=["barrel", "pincushion"])
def test_every_pixel_reported_valid_distorts_back_onto_itself(k1):
    K = np.array([[600.0, 0, 499.5], [0, 600, 349.5], [0, 0, 1]])
    camera = ov.DistortedPinhole(K, [k1, 0.1 * k1, 0.001, -0.002, 0.0], np.zeros(3),
                                 np.zeros(3), 1000, 700)
    x, y = np.meshgrid(np.linspace(0, 1000, 101), np.linspace(0, 700, 71))
    pixels = np.column_stack([x.ravel(), y.ravel()])

    origins, directions, valid = camera.unproject(pixels)

    assert valid.mean() > 0.5
    assert np.isnan(directions[~valid]).all()
    xy, depth = camera.project(origins[valid] + 3.0 * directions[valid])
    assert np.all(depth > 0)
    np.testing.assert_allclose(xy, pixels[valid], rtol=0, atol=1e-9)


def test_beyond_the_valid_radius_nothing_is_returned_as_a_point():
    # Strong barrel distortion folds over at a radius of sqrt(2/3): a distorted point
    # three focal lengths off axis, or the image of one, has no valid preimage.
    distortion = ov.Distortion([-0.5, 0.0, 0.0, 0.0])
    folded = distortion.distort([[3.0, 0.0]])
    points, valid = distortion.undistort(np.vstack([[[3.0, 0.0]], folded, [[0.1, 0.2]]]))
    assert valid.tolist() == [False, False, True]
    assert np.isnan(points[:2]).all()
    assert distortion.valid_radius == pytest.approx(np.sqrt(2 / 3), rel=1e-12)
    assert distortion.within_valid_radius([[0.8, 0.0], [0.82, 0.0]]).tolist() == [True, False]


def test_the_coefficients_keep_opencv_order_and_shape_does_not_matter():
    given = np.arange(1, 9, dtype=np.float64) / 100
    for shaped in (given, given.reshape(1, 8), given.reshape(8, 1), list(given)):
        coefficients = ov.Distortion(shaped).coefficients
        assert coefficients.shape == (14,)
        assert np.array_equal(coefficients, np.concatenate([given, np.zeros(6)]))
    assert np.array_equal(ov.Distortion().coefficients, np.zeros(14))
