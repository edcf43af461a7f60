"""Cameras in from and out to OpenCV's K, R, t and OpenGL's matrices, as NumPy
arrays in those libraries' own shapes, checked against cv2 itself."""

import cv2
import numpy as np
import pytest

import orbitview as ov
from conftest import opencv_projection, points_in_front, random_pinhole


@pytest.mark.parametrize("seed", range(12))
@pytest.mark.parametrize("rotation", ["rvec", "column rvec", "matrix"])
def test_projects_as_cv2_project_points_half_a_pixel_apart(seed, rotation):
    rng = np.random.default_rng(seed)
    K, rvec, tvec = random_pinhole(rng)
    given = {"rvec": rvec, "column rvec": rvec.reshape(3, 1),
             "matrix": cv2.Rodrigues(rvec)[0]}[rotation]
    camera = ov.Camera.from_pinhole(K, given, tvec.reshape(3, 1), 1000, 700)
    points = points_in_front(rng, K, rvec, tvec, 500)

    xy, depth = camera.project(points)

    assert np.all(depth > 0)
    np.testing.assert_allclose(xy - 0.5, opencv_projection(points, K, rvec, tvec),
                               rtol=0, atol=1e-9)


@pytest.mark.parametrize("seed", range(8))
def test_to_pinhole_gives_k_r_and_t_back_in_opencv_shapes(seed):
    rng = np.random.default_rng(100 + seed)
    K, rvec, tvec = random_pinhole(rng)
    K[0, 1] = rng.uniform(-5, 5)  # skew, which projectPoints would ignore
    R = cv2.Rodrigues(rvec)[0]

    K2, R2, t2 = ov.Camera.from_pinhole(K, R, tvec, 1000, 700).to_pinhole()

    assert (K2.shape, R2.shape, t2.shape) == ((3, 3), (3, 3), (3, 1))
    np.testing.assert_allclose(K2, K, rtol=1e-12, atol=1e-12 * np.abs(K).max())
    np.testing.assert_allclose(R2, R, rtol=0, atol=1e-12)
    np.testing.assert_allclose(t2.ravel(), tvec, rtol=0, atol=1e-12 * np.abs(tvec).max())


@pytest.mark.parametrize("angle", [0.0, 1e-12, 1e-6, 0.5, 2.0, np.pi - 1e-6, np.pi])
def test_rodrigues_both_ways_matches_cv2(angle):
    axis = np.array([0.3, -0.8, 0.52])
    rvec = axis / np.linalg.norm(axis) * angle

    R = ov.rotation_from_rodrigues(rvec)
    back = ov.rodrigues_from_rotation(R)

    np.testing.assert_allclose(R, cv2.Rodrigues(rvec)[0], rtol=0, atol=1e-15)
    assert back.shape == (3, 1)
    if angle < np.pi:
        # cv2 rounds angles below about 1e-5 to zero; the rotation vector itself is the truth.
        np.testing.assert_allclose(back.ravel(), rvec, rtol=1e-9, atol=1e-15)
    else:
        # At pi, r and -r are the same rotation; the sign is OpenCV's choice.
        opencv = cv2.Rodrigues(R)[0].ravel()
        np.testing.assert_allclose(back.ravel(), np.sign(opencv @ rvec) * rvec, rtol=0, atol=1e-12)


@pytest.mark.parametrize("layout", ["(4, 4)", "flat"])
@pytest.mark.parametrize("parallel", [False, True])
def test_camera_from_its_own_gl_matrices_projects_alike(layout, parallel):
    camera = ov.Camera.look_at((2.0, -1.0, 6.0), (0.2, 0.1, 0.0), (0.1, 1.0, 0.2))
    camera.set_field_of_view(640, 480, 55.0)
    if parallel:
        camera.make_orthographic()
    projection = camera.to_gl_projection(0.5, 50.0)
    if layout == "flat":
        projection = projection.ravel()

    again = ov.Camera.from_gl(projection, np.eye(4), 640, 480)

    points = np.random.default_rng(4).uniform(-2, 2, size=(300, 3))
    assert again.perspective != parallel
    np.testing.assert_allclose(again.project(points)[0], camera.project(points)[0],
                               rtol=0, atol=1e-12 * 640)


def test_vertical_field_of_view_spans_the_image_height():
    camera = ov.Camera.look_at((1.0, 2.0, 7.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0))
    camera.set_vertical_field_of_view(640, 480, 50.0)
    top = np.asarray(camera.unproject_point(320, 0).direction)
    bottom = np.asarray(camera.unproject_point(320, 480).direction)
    cosine = top @ bottom / np.linalg.norm(top) / np.linalg.norm(bottom)
    assert np.degrees(np.arccos(cosine)) == pytest.approx(50.0, abs=1e-9)


def test_the_usability_query_says_why_not():
    K = np.array([[500.0, 0, 320], [0, 500, 240], [0, 0, 1]])
    good = ov.Camera.from_pinhole(K, np.zeros(3), (0, 0, 5), 640, 480)
    assert good.is_usable() and good.unusable_reason() is None
    cameras = {
        "no size yet": ov.Camera.look_at((0, 0, 5), (0, 0, 0), (0, 1, 0)),
        "singular K": ov.Camera.from_pinhole(K * (0, 1, 1), np.zeros(3), (0, 0, 5), 640, 480),
        "NaN rotation": ov.Camera.from_pinhole(K, [np.nan, 0, 0], (0, 0, 5), 640, 480),
    }
    for name, camera in cameras.items():
        assert not camera.is_usable(), name
        assert isinstance(camera.unusable_reason(), str) and camera.unusable_reason(), name
