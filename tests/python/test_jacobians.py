"""camera.project_jacobians on every camera class, held to OpenCV's own Jacobians:
cv2.projectPoints (columns rvec, tvec, fx, fy, cx, cy, then the distortion's
coefficients) and cv2.fisheye.projectPoints (columns f, c, k, rvec, tvec, alpha),
in every column OpenCV has; xy is project's, bit for bit."""

import cv2
import numpy as np
import pytest

import orbitview as ov
from conftest import bits

RVEC = np.array([0.3, -0.2, 0.25])
TVEC = np.array([0.1, -0.2, 0.3])


def camera_points(count, max_angle, seed):
    """Camera-frame points up to max_angle from the axis, at depths 0.5 to 20, turned into
    the world through (RVEC, TVEC)."""
    rng = np.random.default_rng(seed)
    theta = rng.uniform(0, max_angle, count)
    phi = rng.uniform(-np.pi, np.pi, count)
    local = np.column_stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi),
                             np.cos(theta)]) * rng.uniform(0.5, 20, (count, 1))
    r, _ = cv2.Rodrigues(RVEC)
    return (local - TVEC) @ r


def expect_close(ours, theirs, tolerance=1e-9):
    """Each entry within tolerance of OpenCV's, relative to the larger of the entry and a
    millionth of the largest entry of its row."""
    scale = np.max(np.abs(theirs), axis=-1, keepdims=True)
    bound = tolerance * np.maximum(np.abs(theirs), 1e-6 * scale)
    worst = np.max(np.abs(ours - theirs) - bound)
    assert worst <= 0, f"off by {np.max(np.abs(ours - theirs) / np.maximum(np.abs(theirs), 1e-300))}"


# OpenCV's distortion vectors of every length, the strong 14-coefficient one with a tilt.
DISTORTIONS = {
    "4": [0.2, -0.1, 0.003, -0.002],
    "5": [-0.35, 0.15, 0.001, -0.0005, -0.03],
    "8": [0.4, -0.25, 0.01, -0.02, 0.08, 0.3, -0.1, 0.05],
    "12": [0.4, -0.25, 0.01, -0.02, 0.08, 0.3, -0.1, 0.05, 0.01, -0.02, 0.015, -0.005],
    "14": [0.4, -0.25, 0.01, -0.02, 0.08, 0.3, -0.1, 0.05, 0.01, -0.02, 0.015, -0.005, 0.05,
           -0.03],
}


@pytest.mark.parametrize("name", list(DISTORTIONS))
def test_distorted_pinhole_matches_opencv_project_points(name):
    d = np.array(DISTORTIONS[name])
    K = np.array([[520.0, 0.0, 321.5], [0.0, 505.0, 243.25], [0.0, 0.0, 1.0]])
    camera = ov.DistortedPinhole(K, d, RVEC, TVEC, 640, 480)
    points = camera_points(400, np.arctan(0.9 * camera.distortion.valid_radius), 3)
    assert camera.in_view(points).all()
    xy, d_point, d_pose, d_params = camera.project_jacobians(points)
    pixels, jacobian = cv2.projectPoints(points, RVEC, TVEC, K, d)
    assert np.allclose(xy - 0.5, pixels.reshape(-1, 2), rtol=0, atol=1e-9)
    j = jacobian.reshape(-1, 2, jacobian.shape[1])
    n = len(d)
    assert j.shape[2] == 10 + n
    expect_close(d_pose, j[:, :, :6])
    expect_close(d_params[:, :, :4], j[:, :, 6:10])
    expect_close(d_params[:, :, 5:5 + n], j[:, :, 10:])
    # The coefficients OpenCV's vector leaves out are the camera's too (zero), with their own
    # derivatives; ours has all fourteen.
    assert d_params.shape[2] == 19


@pytest.mark.parametrize("alpha", [0.0, 0.01])
def test_fisheye_matches_opencv_fisheye_project_points(alpha):
    k = np.array([0.05, -0.01, 0.002, -3e-4])
    K = np.array([[400.0, alpha * 400.0, 330.0], [0.0, 410.0, 250.0], [0.0, 0.0, 1.0]])
    camera = ov.FisheyeCamera(K, k, RVEC, TVEC, 640, 480)
    # OpenCV's fisheye divides by the depth: in front of the camera only.
    points = camera_points(400, 1.4, 4)
    xy, d_point, d_pose, d_params = camera.project_jacobians(points)
    pixels, jacobian = cv2.fisheye.projectPoints(points.reshape(-1, 1, 3), RVEC, TVEC, K, k,
                                                 alpha=alpha)
    assert np.allclose(xy - 0.5, pixels.reshape(-1, 2), rtol=0, atol=1e-9)
    j = jacobian.reshape(-1, 2, 15)
    # x = fx (xd + alpha yd) + cx holds alpha where the camera holds skew = alpha fx: there
    # d / d fx is ours plus alpha d / d skew, and d / d alpha is fx d / d skew.
    expect_close(d_params[:, :, 0:1] + alpha * d_params[:, :, 4:5], j[:, :, 0:1])
    expect_close(d_params[:, :, 1:4], j[:, :, 1:4])  # fy, cx, cy
    expect_close(d_params[:, :, 5:9], j[:, :, 4:8])  # k1..k4
    expect_close(d_pose, j[:, :, 8:14])
    expect_close(400.0 * d_params[:, :, 4:5], j[:, :, 14:15])


K = np.array([[500.0, 1.5, 321.3], [0, 480.0, 238.9], [0, 0, 1]])

# (class, lens parameters, the lens's names, largest angle of the points taken)
CAMERAS = {
    "DistortedPinhole": (ov.DistortedPinhole, [-0.3, 0.1, 1e-3, -5e-4, -0.02],
                         ("k1", "k2", "p1", "p2", "k3", "k4", "k5", "k6", "s1", "s2", "s3", "s4",
                          "tauX", "tauY"), 0.9),
    "FisheyeCamera": (ov.FisheyeCamera, [0.05, -0.01, 0.002, -3e-4], ("k1", "k2", "k3", "k4"),
                      2.0),
    "ThinPrismFisheyeCamera": (ov.ThinPrismFisheyeCamera,
                               [0.05, -0.01, 1e-4, -2e-4, 0.002, -3e-4, 1e-4, -1e-4],
                               ov.ThinPrismFisheye.parameter_names, 2.0),
    "RadTanThinPrismFisheyeCamera": (ov.RadTanThinPrismFisheyeCamera,
                                     [0.05, -0.01, 0.002, -3e-4, 1e-5, -1e-6, 1e-4, -2e-4,
                                      1e-4, -1e-4, 2e-5, -2e-5],
                                     ov.RadTanThinPrismFisheye.parameter_names, 2.0),
    "DivisionCamera": (ov.DivisionCamera, [-0.2], ("k",), 2.0),
    "EucmCamera": (ov.EucmCamera, [0.6, 1.1], ("alpha", "beta"), 2.5),
    "FovCamera": (ov.FovCamera, [1.2], ("omega",), 2.5),
    "EquirectangularCamera": (ov.EquirectangularCamera, None, (), 3.0),
}


def camera_of(name):
    if name == "Camera":
        return ov.Camera.from_pinhole(K, RVEC, TVEC, 640, 480), (), 1.3
    cls, lens, names, angle = CAMERAS[name]
    return cls(K, lens, RVEC, TVEC, 640, 480), names, angle


@pytest.mark.parametrize("name", ["Camera"] + list(CAMERAS))
def test_every_camera_class(name):
    camera, lens_names, angle = camera_of(name)
    assert camera.parameter_names == ("fx", "fy", "cx", "cy", "skew") + tuple(lens_names)
    # Past the valid region and behind the eye too, for the rows out of view, then straight
    # behind and a NaN point.
    r, _ = cv2.Rodrigues(RVEC)
    behind = (np.array([[0.0, 0.0, -2.0], [np.nan, 0.0, 1.0]]) - TVEC) @ r
    points = np.vstack([camera_points(298, angle, 5), camera_points(50, np.pi, 6), behind])
    xy, d_point, d_pose, d_params = camera.project_jacobians(points)
    p = len(camera.parameter_names)
    for array, shape in [(xy, (350, 2)), (d_point, (350, 2, 3)), (d_pose, (350, 2, 6)),
                         (d_params, (350, 2, p))]:
        assert array.shape == shape and array.dtype == np.float64
        assert array.flags["C_CONTIGUOUS"]
    assert np.array_equal(bits(xy), bits(camera.project(points)[0]))
    seen = camera.in_view(points) if hasattr(camera, "in_view") else camera.project(points)[1] > 0
    assert 0 < seen.sum() < len(points)
    for d in (d_point, d_pose, d_params):
        assert np.isfinite(d[seen]).all()
        assert np.isnan(d[~seen]).all()
    # A single point is its row of the batch.
    one = camera.project_jacobians(points[7:8])
    for a, b in zip(one, (xy, d_point, d_pose, d_params)):
        assert np.array_equal(bits(a[0]), bits(b[7]))


@pytest.mark.parametrize("name", ["Camera"] + list(CAMERAS))
def test_many_points_are_the_single_point_forms_bit_for_bit(name):
    # Enough points that the arrays, past 8 MiB, are written past the cache; each row is the
    # single-point form's, which fewer points than a vector's lanes get, with every special
    # case: out of view, behind, on the axis, NaN and overflowing coordinates.
    camera, _, angle = camera_of(name)
    r, _ = cv2.Rodrigues(RVEC)
    special = (np.array([[0.0, 0.0, 2.0], [0.0, 0.0, -2.0], [0.0, 0.0, 0.0], [np.nan, 0.0, 1.0],
                         [np.inf, 0.5, 1.0], [1e300, -1e300, 1.0]]) - TVEC) @ r
    special = np.vstack([special, [[0.0, 0.0, 0.0], [1.5e308, 1.5e308, 1.5e308]]])
    sample = np.vstack([special, camera_points(293, angle, 9), camera_points(40, np.pi, 10)])
    points = np.ascontiguousarray(np.tile(sample, (120, 1))[:40_001])
    many = camera.project_jacobians(points)
    assert many[0].nbytes + many[1].nbytes + many[2].nbytes + many[3].nbytes > 8 << 20
    singles = [camera.project_jacobians(sample[i:i + 7]) for i in range(0, len(sample), 7)]
    for k, array in enumerate(many):
        single = np.concatenate([s[k] for s in singles])
        assert np.array_equal(bits(array[:len(sample)]), bits(single))
        # The sample's copies are its bits again, wherever they fall in the blocks.
        copies = array[:len(points) // len(sample) * len(sample)].reshape(
            -1, len(sample), *array.shape[1:])
        assert np.array_equal(bits(copies), bits(np.broadcast_to(single, copies.shape)))


def test_world_point_columns_are_minus_the_translations_through_the_rotation():
    # x_cam = R X + t: d/dX = d/dt R, whatever the lens.
    camera, _, angle = camera_of("FovCamera")
    points = camera_points(100, angle, 8)
    _, d_point, d_pose, _ = camera.project_jacobians(points)
    r, _ = cv2.Rodrigues(RVEC)
    assert np.allclose(d_point, d_pose[:, :, 3:] @ r, rtol=1e-12, atol=1e-9)


@pytest.mark.parametrize("points", [np.zeros((3, 2)), np.zeros(3), np.zeros((2, 3, 1))])
def test_other_shapes_raise_value_error(points):
    camera, _, _ = camera_of("DistortedPinhole")
    with pytest.raises(ValueError, match="points"):
        camera.project_jacobians(points)


def test_empty():
    camera, _, _ = camera_of("EucmCamera")
    xy, d_point, d_pose, d_params = camera.project_jacobians(np.zeros((0, 3)))
    assert xy.shape == (0, 2) and d_params.shape == (0, 2, 7)
