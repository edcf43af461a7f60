"""A camera model fitted to a camera: the differences it reports, measured again through
OpenCV's own undistortion and projection, and its errors."""

import cv2
import numpy as np
import pytest

import orbitview as ov

# A strong barrel lens with tangential terms, 160 by 120 pixels, at a pose off the axes.
K = np.array([[120.0, 0.0, 78.5], [0.0, 116.0, 61.0], [0.0, 0.0, 1.0]])
D = np.array([-0.28, 0.09, 0.003, -0.002])
RVEC = np.array([0.2, -0.35, 0.1])
TVEC = np.array([0.3, -0.2, 1.5])


def barrel():
    return ov.DistortedPinhole(K, D, RVEC, TVEC, 160, 120)


def opencv_errors(model, params):
    """|target pixel - pixel| at every pixel centre, through cv2 alone: the camera's rays by
    cv2.undistortPointsIter, the target's pixels by cv2.projectPoints."""
    ys, xs = np.mgrid[0:120, 0:160]
    pixels = np.stack([xs.ravel(), ys.ravel()], axis=1).astype(np.float64)  # OpenCV's centres
    criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 200, 1e-15)
    rays = cv2.undistortPointsIter(pixels.reshape(-1, 1, 2), K, D, None, None, criteria)
    points = np.concatenate([rays.reshape(-1, 2), np.ones((len(pixels), 1))], axis=1)
    single = model in ("SIMPLE_PINHOLE", "SIMPLE_RADIAL", "RADIAL")
    fx, fy = (params[0], params[0]) if single else (params[0], params[1])
    c = 1 if single else 2
    # A sparse model's principal point is OpenCV's plus half a pixel.
    target_k = np.array([[fx, 0, params[c] - 0.5], [0, fy, params[c + 1] - 0.5], [0, 0, 1]])
    coefficients = np.zeros(4)
    lens = params[c + 2:]
    coefficients[: min(len(lens), 2)] = lens[:2]
    coefficients[2:2 + len(lens[2:])] = lens[2:]
    projected, _ = cv2.projectPoints(points, np.zeros(3), np.zeros(3), target_k, coefficients)
    return np.linalg.norm(projected.reshape(-1, 2) - pixels, axis=1)


@pytest.mark.parametrize("model", ["PINHOLE", "SIMPLE_RADIAL", "RADIAL", "OPENCV"])
def test_reported_errors_are_opencvs(model):
    fit = ov.fit_lens(barrel(), model)
    assert fit.converged
    assert isinstance(fit.camera, ov.DistortedPinhole)
    assert fit.model == model and fit.colmap_camera.model == model
    assert fit.unseen_fraction == 0.0 and fit.seen_pixels == fit.valid_pixels == 160 * 120
    errors = opencv_errors(model, fit.params)
    assert fit.max_error == pytest.approx(errors.max(), rel=1e-6, abs=1e-9)
    assert fit.rms_error == pytest.approx(np.sqrt(np.mean(errors**2)), rel=1e-6, abs=1e-9)


def test_a_pinhole_leaves_out_a_fisheye_past_90_degrees():
    k = np.array([[52.0, 0.0, 80.5], [0.0, 50.0, 58.5], [0.0, 0.0, 1.0]])
    fisheye = ov.FisheyeCamera(k, [0.05, -0.01, 0.002, -0.0002], RVEC, TVEC, 160, 120)
    wide = ov.fit_lens(fisheye, "EUCM")
    assert isinstance(wide.camera, ov.EucmCamera) and wide.unseen_fraction == 0.0
    narrow = ov.fit_lens(fisheye, "PINHOLE", max_field_angle=np.radians(60))
    assert 0.4 < narrow.unseen_fraction < 0.5
    assert narrow.seen_pixels < narrow.valid_pixels


def test_a_camera_without_a_lens_gives_its_pinhole_back():
    camera = ov.Camera.from_pinhole(K, RVEC, TVEC, 160, 120)
    fit = ov.fit_lens(camera, "PINHOLE")
    assert fit.converged and fit.max_error < 1e-9
    # A sparse model's principal point is OpenCV's plus half a pixel.
    expected = [K[0, 0], K[1, 1], K[0, 2] + 0.5, K[1, 2] + 0.5]
    np.testing.assert_allclose(fit.params, expected, rtol=1e-12)


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: ov.fit_lens(barrel(), "OPENCV_TYPO"), ValueError, ["OPENCV_TYPO"]),
        (lambda: ov.fit_lens(K, "PINHOLE"), TypeError, ["camera", "ndarray"]),
        (lambda: ov.fit_lens(barrel(), "PINHOLE", grid_columns=-1), ValueError, ["grid"]),
        (
            lambda: ov.fit_lens(
                ov.Camera.parallel([0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], 16, 12), "PINHOLE"
            ),
            ValueError,
            ["parallel"],
        ),
    ],
)
def test_errors(call, error, words):
    with pytest.raises(error) as raised:
        call()
    for word in words:
        assert word in str(raised.value)
