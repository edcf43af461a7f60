"""Maps between cameras, the undistorted camera and remap, against OpenCV's own
maps and remap and against a NumPy float64 formula."""

import os
import sys

import cv2
import numpy as np
import pytest

import orbitview as ov
from conftest import bits

W, H = 640, 480
K = np.array([[520.0, 0.0, 322.7], [0.0, 515.0, 236.1], [0.0, 0.0, 1.0]])
# Lenses as cv2 takes them: (name, 8 coefficients or fisheye 4, strong?)
OPENCV_LENSES = [
    ("mild", [-0.21, 0.07, 0.0012, -0.0009, -0.01, 0.0, 0.0, 0.0]),
    ("rational", [0.4, -0.1, 0.001, 0.002, 0.02, 0.5, 0.05, 0.01]),
    ("barrel", [-0.45, 0.12, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]),
    ("pincushion", [0.35, 0.25, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]),
]
FISHEYE_LENSES = [
    ("fisheye", [0.06, -0.02, 0.004, -0.0005], 300.0),
    ("fisheye_strong", [-0.05, 0.01, 0.0, 0.0], 210.0),
]


def opencv_camera(coefficients):
    return ov.DistortedPinhole(K, coefficients, np.zeros(3), np.zeros(3), W, H)


def fisheye_camera(coefficients, f):
    k = K.copy()
    k[0, 0] = k[1, 1] = f
    return ov.FisheyeCamera(k, np.array(coefficients), np.zeros(3), np.zeros(3), W, H), k


def pinhole_k(camera):
    return camera.to_pinhole()[0]


def within_float32(ours, theirs):
    """ours (float64) rounds to theirs (float32) within a float32 step."""
    step = np.spacing(np.abs(theirs).astype(np.float32)).astype(np.float64)
    return np.abs(ours - theirs.astype(np.float64)) <= step


@pytest.mark.parametrize("name,coefficients", OPENCV_LENSES)
def test_map_matches_opencv_and_the_formula(name, coefficients):
    source = opencv_camera(coefficients)
    target = ov.undistorted_camera(source, 0.5, 600, 450)
    new_k = pinhole_k(target)
    ours = ov.build_map(source, target, threads=2)
    assert ours.shape == (450, 600, 2)
    finite = np.isfinite(ours[..., 0])
    assert finite.mean() > 0.5
    mx, my = cv2.initUndistortRectifyMap(K, np.array(coefficients), None, new_k, (600, 450),
                                         cv2.CV_32FC1)
    assert within_float32(ours[..., 0][finite] - 0.5, mx[finite]).all()
    assert within_float32(ours[..., 1][finite] - 0.5, my[finite]).all()
    # The formula: K^-1 of the pixel centre, the distortion, K and the half pixel.
    cols, rows = np.meshgrid(np.arange(600.0), np.arange(450.0))
    x = (cols - new_k[0, 2]) / new_k[0, 0]
    y = (rows - new_k[1, 2]) / new_k[1, 1]
    k1, k2, p1, p2, k3, k4, k5, k6 = coefficients
    s = x * x + y * y
    radial = (1 + k1 * s + k2 * s**2 + k3 * s**3) / (1 + k4 * s + k5 * s**2 + k6 * s**3)
    xd = x * radial + 2 * p1 * x * y + p2 * (s + 2 * x * x)
    yd = y * radial + p1 * (s + 2 * y * y) + 2 * p2 * x * y
    u = K[0, 0] * xd + K[0, 2] + 0.5
    v = K[1, 1] * yd + K[1, 2] + 0.5
    np.testing.assert_allclose(ours[..., 0][finite], u[finite], rtol=0, atol=1e-9)
    np.testing.assert_allclose(ours[..., 1][finite], v[finite], rtol=0, atol=1e-9)
    # Where the formula lands inside the image and the lens's valid radius, the map is finite.
    r_valid = source.distortion.valid_radius
    inside = (u > 0.001) & (u < W - 0.001) & (v > 0.001) & (v < H - 0.001) & (np.sqrt(s) < r_valid * 0.999)
    assert finite[inside].all()


@pytest.mark.parametrize("name,coefficients,f", FISHEYE_LENSES)
def test_fisheye_map_matches_opencv_and_the_formula(name, coefficients, f):
    source, k = fisheye_camera(coefficients, f)
    target = ov.undistorted_camera(source, 0.5)
    new_k = pinhole_k(target)
    ours = ov.build_map(source, target)
    finite = np.isfinite(ours[..., 0])
    assert finite.mean() > 0.5
    mx, my = cv2.fisheye.initUndistortRectifyMap(k, np.array(coefficients), np.eye(3), new_k,
                                                 (W, H), cv2.CV_32FC1)
    assert within_float32(ours[..., 0][finite] - 0.5, mx[finite]).all()
    assert within_float32(ours[..., 1][finite] - 0.5, my[finite]).all()
    cols, rows = np.meshgrid(np.arange(float(W)), np.arange(float(H)))
    x = (cols - new_k[0, 2]) / new_k[0, 0]
    y = (rows - new_k[1, 2]) / new_k[1, 1]
    r = np.hypot(x, y)
    theta = np.arctan(r)
    k1, k2, k3, k4 = coefficients
    theta_d = theta * (1 + k1 * theta**2 + k2 * theta**4 + k3 * theta**6 + k4 * theta**8)
    scale = np.where(r > 0, theta_d / np.where(r > 0, r, 1), 1.0)
    u = k[0, 0] * x * scale + k[0, 2] + 0.5
    v = k[1, 1] * y * scale + k[1, 2] + 0.5
    np.testing.assert_allclose(ours[..., 0][finite], u[finite], rtol=0, atol=1e-9)
    np.testing.assert_allclose(ours[..., 1][finite], v[finite], rtol=0, atol=1e-9)


def test_map_bits_do_not_depend_on_threads():
    source = opencv_camera(OPENCV_LENSES[1][1])
    target = ov.undistorted_camera(source, 0.3)
    one = ov.build_map(source, target, threads=1)
    for threads in (2, 5):
        assert (bits(ov.build_map(source, target, threads=threads)) == bits(one)).all()


@pytest.mark.parametrize("kind", ["opencv", "fisheye"])
def test_opencv_maps_built_directly_are_the_maps_of_the_map_and_opencvs(kind):
    if kind == "opencv":
        source = opencv_camera(OPENCV_LENSES[1][1])
        target = ov.undistorted_camera(source, 0.5)
        cv = cv2.initUndistortRectifyMap(K, np.array(OPENCV_LENSES[1][1]), None, pinhole_k(target), (W, H),
                                         cv2.CV_32FC1)
    else:
        coefficients, f = FISHEYE_LENSES[0][1], FISHEYE_LENSES[0][2]
        source, k = fisheye_camera(coefficients, f)
        target = ov.undistorted_camera(source, 0.5)
        cv = cv2.fisheye.initUndistortRectifyMap(k, np.array(coefficients), np.eye(3), pinhole_k(target), (W, H),
                                                 cv2.CV_32FC1)
    mx, my = ov.build_opencv_maps(source, target, threads=3)
    assert mx.dtype == np.float32 and mx.shape == (H, W)
    ex, ey = ov.opencv_maps(ov.build_map(source, target, threads=1))
    assert (mx.view(np.uint32) == ex.view(np.uint32)).all() and (my.view(np.uint32) == ey.view(np.uint32)).all()
    valid = mx != ov.opencv_maps(np.full((1, 1, 2), np.nan))[0][0, 0]
    assert valid.mean() > 0.5
    for ours, theirs in ((mx, cv[0]), (my, cv[1])):
        step = np.spacing(np.abs(theirs[valid]))
        assert (np.abs(ours[valid] - theirs[valid]) <= step).all()


def undistort_case(name):
    """(source, (K, D, cv2 function), new_k, size) of the lens called name, to a new camera of
    another size than the source's, its pixels not square."""
    for lens, coefficients in OPENCV_LENSES:
        if lens == name:
            source = opencv_camera(coefficients)
            new_k = pinhole_k(ov.undistorted_camera(source, 0.5, 600, 450)) * [[1.0], [1.04], [1.0]]
            return source, (K, np.array(coefficients), cv2.initUndistortRectifyMap, None), new_k, (600, 450)
    for lens, coefficients, f in FISHEYE_LENSES:
        if lens == name:
            source, k = fisheye_camera(coefficients, f)
            new_k = pinhole_k(ov.undistorted_camera(source, 0.5, 600, 450)) * [[1.0], [1.04], [1.0]]
            return source, (k, np.array(coefficients), cv2.fisheye.initUndistortRectifyMap, np.eye(3)), new_k, (600, 450)
    raise KeyError(name)


def undistort_formula(source_k, coefficients, fisheye, new_k, size):
    """The map in float64 NumPy: K^-1 of OpenCV's pixel (col, row) at unit depth, the lens, K
    and the half pixel (before bounds and the valid region)."""
    cols, rows = np.meshgrid(np.arange(float(size[0])), np.arange(float(size[1])))
    y = (rows - new_k[1, 2]) / new_k[1, 1]
    x = ((cols - new_k[0, 2]) - new_k[0, 1] * y) / new_k[0, 0]
    if fisheye:
        r = np.hypot(x, y)
        theta = np.arctan(r)
        k1, k2, k3, k4 = coefficients
        theta_d = theta * (1 + k1 * theta**2 + k2 * theta**4 + k3 * theta**6 + k4 * theta**8)
        scale = np.where(r > 0, theta_d / np.where(r > 0, r, 1), 1.0)
        xd, yd = x * scale, y * scale
    else:
        k1, k2, p1, p2, k3, k4, k5, k6 = coefficients
        s = x * x + y * y
        radial = (1 + k1 * s + k2 * s**2 + k3 * s**3) / (1 + k4 * s + k5 * s**2 + k6 * s**3)
        xd = x * radial + 2 * p1 * x * y + p2 * (s + 2 * x * x)
        yd = y * radial + p1 * (s + 2 * y * y) + 2 * p2 * x * y
    u = source_k[0, 0] * xd + source_k[0, 1] * yd + source_k[0, 2] + 0.5
    v = source_k[1, 1] * yd + source_k[1, 2] + 0.5
    return u, v


UNDISTORT_LENSES = [name for name, _ in OPENCV_LENSES] + [name for name, _, _ in FISHEYE_LENSES]


@pytest.mark.parametrize("name", UNDISTORT_LENSES)
def test_undistort_map_matches_opencv_the_formula_and_the_general_map(name):
    source, (k, coefficients, opencv, R), new_k, size = undistort_case(name)
    ours = ov.build_undistort_map(source, new_k, size, threads=1)
    assert ours.shape == (450, 600, 2) and ours.dtype == np.float64
    finite = np.isfinite(ours[..., 0])
    assert (finite == np.isfinite(ours[..., 1])).all()
    assert finite.mean() > 0.5
    # OpenCV's maps, within a float32 step where we see the pixel.
    mx, my = ov.build_undistort_opencv_maps(source, new_k, size, threads=1)
    assert mx.dtype == np.float32 and mx.shape == (450, 600) and mx.flags.c_contiguous and my.flags.c_contiguous
    cx, cy = opencv(k, coefficients, R, new_k, size, cv2.CV_32FC1)
    assert within_float32(ours[..., 0][finite] - 0.5, cx[finite]).all()
    assert within_float32(ours[..., 1][finite] - 0.5, cy[finite]).all()
    # The float32 maps are the maps of the float64 one, bit for bit.
    ex, ey = ov.opencv_maps(ours)
    assert (mx.view(np.uint32) == ex.view(np.uint32)).all() and (my.view(np.uint32) == ey.view(np.uint32)).all()
    # The formula.
    u, v = undistort_formula(k, coefficients, R is not None, new_k, size)
    np.testing.assert_allclose(ours[..., 0][finite], u[finite], rtol=0, atol=1e-9)
    np.testing.assert_allclose(ours[..., 1][finite], v[finite], rtol=0, atol=1e-9)
    # Inside the image and (for the OpenCV lens) the valid radius, every pixel is seen.
    inside = (u > 0.001) & (u < W - 0.001) & (v > 0.001) & (v < H - 0.001)
    if R is None:
        x = (np.arange(600.0)[None, :] - new_k[0, 2]) / new_k[0, 0]
        y = (np.arange(450.0)[:, None] - new_k[1, 2]) / new_k[1, 1]
        inside &= np.hypot(x, y) < source.distortion.valid_radius * 0.999
    assert finite[inside].all()
    # The general map to the pinhole of new_k with the source's pose: the same points to
    # rounding, the same pixels seen except next to the edge of what is seen.
    target = ov.Camera.from_pinhole(new_k, np.zeros(3), np.zeros(3), 600, 450)
    general = ov.build_map(source, target, threads=2)
    both = finite & np.isfinite(general[..., 0])
    np.testing.assert_allclose(ours[both], general[both], rtol=0, atol=1e-9)
    differ = finite != np.isfinite(general[..., 0])
    g = np.pad(np.isfinite(general[..., 0]), 1, mode="edge")
    edge = (g[1:-1, 1:-1] != g[:-2, 1:-1]) | (g[1:-1, 1:-1] != g[2:, 1:-1]) | (g[1:-1, 1:-1] != g[1:-1, :-2]) | (g[1:-1, 1:-1] != g[1:-1, 2:])
    assert (edge[differ]).all() and differ.sum() <= 4


@pytest.mark.parametrize("name", ["mild", "fisheye"])
def test_undistort_map_with_skew_size_and_threads(name):
    source, (k, coefficients, _, R), new_k, _ = undistort_case(name)
    skewed = new_k.copy()
    skewed[0, 1] = 9.5
    size = (211, 157)
    ours = ov.build_undistort_map(source, skewed, size, threads=1)
    assert ours.shape == (157, 211, 2)
    finite = np.isfinite(ours[..., 0])
    assert finite.mean() > 0.5
    u, v = undistort_formula(k, coefficients, R is not None, skewed, size)
    np.testing.assert_allclose(ours[..., 0][finite], u[finite], rtol=0, atol=1e-9)
    np.testing.assert_allclose(ours[..., 1][finite], v[finite], rtol=0, atol=1e-9)
    for threads in (0, 2, 5):
        assert (bits(ov.build_undistort_map(source, skewed, size, threads=threads)) == bits(ours)).all()
        mx, my = ov.build_undistort_opencv_maps(source, skewed, size, threads=threads)
        ex, ey = ov.opencv_maps(ours)
        assert (mx.view(np.uint32) == ex.view(np.uint32)).all() and (my.view(np.uint32) == ey.view(np.uint32)).all()
    # The source's size by default; the maps work in cv2.remap.
    mx, my = ov.build_undistort_opencv_maps(source, new_k)
    assert mx.shape == (H, W)
    image = np.full((H, W), 200, np.uint8)
    out = cv2.remap(image, mx, my, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT)
    assert out[H // 2, W // 2] == 200


@pytest.mark.parametrize(
    "call,error",
    [
        (lambda: ov.build_undistort_map(ov.Camera.from_pinhole(K, np.zeros(3), np.zeros(3), W, H), K), TypeError),
        (lambda: ov.build_undistort_opencv_maps("camera", K), TypeError),
        (lambda: ov.build_undistort_map(opencv_camera(OPENCV_LENSES[0][1]), K[:2]), ValueError),
        (lambda: ov.build_undistort_map(opencv_camera(OPENCV_LENSES[0][1]), K * 2.0), ValueError),
        (lambda: ov.build_undistort_map(opencv_camera(OPENCV_LENSES[0][1]), np.diag([0.0, 500.0, 1.0])), ValueError),
        (lambda: ov.build_undistort_map(opencv_camera(OPENCV_LENSES[0][1]), np.diag([500.0, np.inf, 1.0])), ValueError),
        (lambda: ov.build_undistort_map(opencv_camera(OPENCV_LENSES[0][1]), K, (0, 10)), ValueError),
        (lambda: ov.build_undistort_map(opencv_camera(OPENCV_LENSES[0][1]), K, (10.5, 10)), ValueError),
        (lambda: ov.build_undistort_map(opencv_camera(OPENCV_LENSES[0][1]), K, (10, 10, 3)), ValueError),
        (lambda: ov.build_undistort_opencv_maps(opencv_camera(OPENCV_LENSES[0][1]), K, threads=-1), ValueError),
    ],
)
def test_undistort_map_errors(call, error):
    with pytest.raises(error):
        call()


def test_remap_through_a_strided_map_is_through_its_copy():
    source = opencv_camera(OPENCV_LENSES[1][1])
    m = ov.build_map(source, ov.undistorted_camera(source, 0.5))
    image = np.random.default_rng(3).integers(0, 256, (H, W, 3), dtype=np.uint8)
    strided = np.asfortranarray(m)[::2, 1::3]
    assert (ov.remap(image, strided) == ov.remap(image, np.ascontiguousarray(strided))).all()


def test_world_point_through_the_target_lands_on_its_source_pixel():
    rng = np.random.default_rng(7)
    rvec, tvec = np.array([0.2, -0.1, 0.05]), np.array([0.4, 0.1, 3.0])
    cameras = [ov.DistortedPinhole(K, OPENCV_LENSES[0][1], rvec, tvec, W, H)]
    k = K.copy()
    k[0, 0] = k[1, 1] = 300.0
    cameras.append(ov.FisheyeCamera(k, np.array(FISHEYE_LENSES[0][1]), rvec, tvec, W, H))
    for source in cameras:
        target = ov.undistorted_camera(source, 1.0)
        R = cv2.Rodrigues(rvec)[0]
        cam = np.column_stack([rng.uniform(-0.6, 0.6, 500), rng.uniform(-0.45, 0.45, 500), np.ones(500)])
        world = ((cam * rng.uniform(0.5, 50.0, (500, 1))) - tvec) @ R
        t_xy = target.project(world)[0]
        s_xy = source.project(world)[0]
        seen = source.in_view(world) & (s_xy[:, 0] >= 0) & (s_xy[:, 0] <= W) & (s_xy[:, 1] >= 0) & (s_xy[:, 1] <= H)
        moved = ov.transfer_points(target, source, t_xy)
        assert seen.sum() > 300
        np.testing.assert_allclose(moved[seen], s_xy[seen], rtol=0, atol=1e-9)
        assert np.isnan(moved[~seen]).all()


def opencv_optimal(source_k, coefficients, alpha):
    return cv2.getOptimalNewCameraMatrix(source_k, np.array(coefficients), (W, H), alpha, (W, H))[0]


def dense_edge(step=1.0 / 5):
    t = np.arange(0.0, W + 1e-9, step)
    s = np.arange(0.0, H + 1e-9, step)
    return np.concatenate([np.column_stack([t, np.zeros_like(t)]), np.column_stack([t, np.full_like(t, H)]),
                           np.column_stack([np.zeros_like(s), s]), np.column_stack([np.full_like(s, W), s])])


def lost_edge_points(source, target):
    edge = dense_edge()
    seen = np.isfinite(ov.transfer_points(source, source, edge)[:, 0])
    moved = ov.transfer_points(source, target, edge)
    return int((seen & np.isnan(moved[:, 0])).sum())


def invalid_pixels(source, target):
    return int(np.isnan(ov.build_map(source, target)[..., 0]).sum())


@pytest.mark.parametrize("name,coefficients", OPENCV_LENSES)
def test_new_camera_conditions_hold_where_opencvs_may_fail(name, coefficients):
    source = opencv_camera(coefficients)
    assert invalid_pixels(source, ov.undistorted_camera(source, 0.0)) == 0
    assert lost_edge_points(source, ov.undistorted_camera(source, 1.0)) == 0
    # OpenCV's choice from its coarse grid, as a pinhole camera of the same pose.
    cv_inner = ov.Camera.from_pinhole(opencv_optimal(K, coefficients, 0.0), np.zeros(3), np.zeros(3), W, H)
    cv_outer = ov.Camera.from_pinhole(opencv_optimal(K, coefficients, 1.0), np.zeros(3), np.zeros(3), W, H)
    failures = (invalid_pixels(source, cv_inner), lost_edge_points(source, cv_outer))
    if name in ("barrel", "rational"):
        # Its 9 by 9 grid misses where the edge bends most: invalid pixels, or lost edge points.
        assert failures != (0, 0), "OpenCV's choice was expected to fail on this strong lens"


def test_remap_matches_opencv_within_one_grey_level():
    rng = np.random.default_rng(3)
    yy, xx = np.mgrid[0:120, 0:160]
    smooth = (127 + 100 * np.sin(xx / 9.0) * np.cos(yy / 7.0)).astype(np.uint8)
    sharp = rng.integers(0, 256, (120, 160, 4), dtype=np.uint8)
    grid_map = np.stack([rng.integers(-64, 162 * 32, (90, 100)) / 32.0,
                         rng.integers(-64, 122 * 32, (90, 100)) / 32.0], axis=-1)
    # Anywhere among the pixel centres of a smooth image: OpenCV's 1/32-pixel rounding of the
    # point moves the value by less than half a level there.
    any_map = np.stack([rng.uniform(0.5, 159.5, (90, 100)), rng.uniform(0.5, 119.5, (90, 100))], axis=-1)
    cases = [(smooth, any_map, 17.0)]
    for channels in (1, 2, 3, 4):
        cases.append((np.ascontiguousarray(sharp[..., :channels]) if channels > 1 else sharp[..., 0].copy(), grid_map, 200.0))
    for image, m, border in cases:
        mx, my = ov.opencv_maps(m)
        channels = 1 if image.ndim == 2 else image.shape[2]
        theirs = cv2.remap(image, mx, my, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                           borderValue=(border,) * 4)
        ours = ov.remap(image, m, "bilinear", border)
        assert ours.shape == theirs.shape and ours.dtype == np.uint8
        diff = np.abs(ours.astype(int) - theirs.astype(int))
        assert diff.max() <= 1, (channels, diff.max())
    # float32 on OpenCV's 1/32-pixel grid: its weights are then exact too.
    image = rng.uniform(-1, 1, (120, 160, 3)).astype(np.float32)
    mx, my = ov.opencv_maps(grid_map)
    theirs = cv2.remap(image, mx, my, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=(0.5,) * 4)
    np.testing.assert_allclose(ov.remap(image, grid_map, "bilinear", 0.5), theirs, rtol=0, atol=2e-6)


def test_remap_nearest_matches_opencv_away_from_ties():
    rng = np.random.default_rng(5)
    image = rng.integers(0, 256, (50, 70, 3), dtype=np.uint8)
    m = np.stack([rng.uniform(-2, 72, (40, 60)), rng.uniform(-2, 52, (40, 60))], axis=-1)
    m[np.abs(m - np.round(m)) < 0.01] += 0.05  # OpenCV rounds; ties at whole image coordinates
    m[5, 7] = np.nan
    mx, my = ov.opencv_maps(m)
    theirs = cv2.remap(image, mx, my, cv2.INTER_NEAREST, borderMode=cv2.BORDER_CONSTANT, borderValue=(9, 8, 7))
    ours = ov.remap(image, m, "nearest", [9, 8, 7])
    assert (ours == theirs).all()
    assert (ours[5, 7] == [9, 8, 7]).all()


def test_undistorted_image_through_opencv_maps():
    source = opencv_camera(OPENCV_LENSES[0][1])
    target = ov.undistorted_camera(source, 0.0)
    m = ov.build_map(source, target)
    image = np.random.default_rng(1).integers(0, 256, (H, W), dtype=np.uint8)
    mx, my = ov.opencv_maps(m)
    diff = np.abs(cv2.remap(image, mx, my, cv2.INTER_LINEAR).astype(int) - ov.remap(image, m).astype(int))
    # A sharp image differs by OpenCV's rounding of the point to 1/32 pixel, no more.
    assert np.percentile(diff, 99) <= 8


@pytest.mark.parametrize(
    "call,error",
    [
        (lambda: ov.build_map("camera", ov.Camera.from_pinhole(K, np.zeros(3), np.zeros(3), W, H)), TypeError),
        (lambda: ov.build_opencv_maps(ov.Camera.from_pinhole(K, np.zeros(3), np.zeros(3), W, H), None), TypeError),
        (lambda: ov.remap(np.zeros((4, 4), np.int32), np.zeros((2, 2, 2))), TypeError),
        (lambda: ov.remap(np.zeros((4, 4, 5), np.uint8), np.zeros((2, 2, 2))), ValueError),
        (lambda: ov.remap(np.zeros((4, 4), np.uint8), np.zeros((2, 2, 3))), ValueError),
        (lambda: ov.remap(np.zeros((4, 4), np.uint8), np.zeros((2, 2, 2)), "cubic"), ValueError),
        (lambda: ov.remap(np.zeros((4, 4, 3), np.uint8), np.zeros((2, 2, 2)), border_value=[1, 2]), ValueError),
        (lambda: ov.undistorted_camera(opencv_camera(OPENCV_LENSES[0][1]), 1.5), ValueError),
        (lambda: ov.transfer_points(opencv_camera(OPENCV_LENSES[0][1]), opencv_camera(OPENCV_LENSES[0][1]), np.zeros((3, 3))), ValueError),
    ],
)
def test_errors(call, error):
    with pytest.raises(error):
        call()


# A whole sparse model: synthetic, with keypoints that are the exact projections of its points.
def synthetic_model(tmp_path, rng, extension=".png"):
    model_dir = tmp_path / "model"
    images_dir = tmp_path / "images"
    model_dir.mkdir()
    (images_dir / "sub").mkdir(parents=True)
    w, h = 160, 120
    cameras = [
        (1, "OPENCV", [150.0, 148.0, 80.3, 60.1, -0.3, 0.09, 0.001, -0.002]),
        (2, "OPENCV_FISHEYE", [90.0, 90.0, 79.6, 60.4, 0.05, -0.01, 0.002, 0.0]),
        (3, "SIMPLE_RADIAL", [140.0, 80.0, 60.0, 0.2]),
    ]
    points = rng.uniform([-2, -2, 4], [2, 2, 8], (60, 3))
    poses = []
    lines = []
    tracks = {i: [] for i in range(len(points))}
    for image_id in range(1, 6):
        camera_id = cameras[(image_id - 1) % 3][0]
        rvec = rng.normal(scale=0.05, size=3)
        tvec = rng.normal(scale=0.1, size=3)
        poses.append((image_id, camera_id, rvec, tvec))
    text_cameras = "".join(f"{cid} {name} {w} {h} {' '.join(repr(p) for p in params)}\n" for cid, name, params in cameras)
    (model_dir / "cameras.txt").write_text(text_cameras)
    (model_dir / "points3D.txt").write_text("# no points yet\n")
    for image_id, camera_id, rvec, tvec in poses:
        R = cv2.Rodrigues(rvec)[0]
        quat = rotation_to_quaternion(R)
        # The camera of the image, made from the model itself, projects the points.
        (model_dir / "images.txt").write_text(
            f"{image_id} {' '.join(repr(float(v)) for v in quat)} {' '.join(repr(float(v)) for v in tvec)} {camera_id} x.png\n\n")
        camera = ov.read_colmap_model(model_dir).image_camera(image_id)
        xy = camera.project(points)[0]
        seen = camera.in_view(points) & (xy[:, 0] > 0) & (xy[:, 0] < w) & (xy[:, 1] > 0) & (xy[:, 1] < h)
        keypoints = []
        for i in np.flatnonzero(seen):
            tracks[i].append((image_id, len(keypoints)))
            keypoints.append(f"{float(xy[i, 0])!r} {float(xy[i, 1])!r} {i + 1}")
        name = f"sub/img{image_id}{extension}" if image_id == 2 else f"img{image_id}{extension}"
        lines.append(f"{image_id} {' '.join(repr(float(v)) for v in quat)} {' '.join(repr(float(v)) for v in tvec)} {camera_id} {name}\n"
                     + " ".join(keypoints) + "\n")
        image = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
        ov.write_image(images_dir / name, image)
    (model_dir / "images.txt").write_text("".join(lines))
    (model_dir / "points3D.txt").write_text("".join(
        f"{i + 1} {' '.join(repr(float(v)) for v in points[i])} 10 20 30 0.5 " + " ".join(f"{a} {b}" for a, b in tracks[i]) + "\n"
        for i in range(len(points)) if tracks[i]))
    return ov.read_colmap_model(model_dir), model_dir, images_dir


def rotation_to_quaternion(R):
    w = np.sqrt(max(0.0, 1 + R[0, 0] + R[1, 1] + R[2, 2])) / 2
    return [w, (R[2, 1] - R[1, 2]) / (4 * w), (R[0, 2] - R[2, 0]) / (4 * w), (R[1, 0] - R[0, 1]) / (4 * w)]


def test_undistorted_model_reprojects_its_observations_onto_the_moved_keypoints(tmp_path):
    from orbitview.undistort import undistort_model

    model, _, images_dir = synthetic_model(tmp_path, np.random.default_rng(11))
    out = undistort_model(model, images_dir, tmp_path / "out", threads=2, progress=False)
    written = ov.read_colmap_model(tmp_path / "out" / "sparse")
    assert [c.model for c in written.cameras] == ["PINHOLE"] * 3
    starts = written.track_starts
    checked = 0
    for image in written.images:
        camera = written.image_camera(image.id)
        for k, point_id in enumerate(image.point3d_ids):
            if point_id < 0:
                continue
            X = written.points[np.flatnonzero(written.point_ids == point_id)[0]]
            np.testing.assert_allclose(camera.project(X[None])[0][0], image.points2d[k], rtol=0, atol=1e-9)
            checked += 1
        assert np.isfinite(image.points2d).all()
    assert checked > 50
    assert len(out.images) == len(model.images)
    assert len(starts) == len(written.point_ids) + 1


def test_model_on_a_dask_cluster_is_byte_identical_to_one_process(tmp_path):
    from distributed import Client, LocalCluster

    from orbitview.undistort import undistort_model

    model, _, images_dir = synthetic_model(tmp_path, np.random.default_rng(12), ".jpg")
    undistort_model(model, images_dir, tmp_path / "one", threads=1, progress=False)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            undistort_model(model, images_dir, tmp_path / "dask", client=client, progress=False)
    one = sorted(p.relative_to(tmp_path / "one") for p in (tmp_path / "one").rglob("*") if p.is_file())
    dask = sorted(p.relative_to(tmp_path / "dask") for p in (tmp_path / "dask").rglob("*") if p.is_file())
    assert one == dask and len(one) == 3 + len(model.images)
    for name in one:
        assert (tmp_path / "one" / name).read_bytes() == (tmp_path / "dask" / name).read_bytes(), name


def test_command_line_and_its_errors(tmp_path):
    import subprocess

    model, model_dir, images_dir = synthetic_model(tmp_path, np.random.default_rng(13))
    env = dict(os.environ)
    run = subprocess.run([sys.executable, "-m", "orbitview.undistort", str(model_dir), str(images_dir),
                          str(tmp_path / "out"), "--alpha", "0.5", "--quiet"], env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    image = ov.read_image(tmp_path / "out" / "images" / model.images[0].name)
    assert image.shape == (120, 160, 3)
    # The pixels are the source image through the undistorted camera's map.
    written = ov.read_colmap_model(tmp_path / "out" / "sparse")
    first = model.images[0]
    source = model.image_camera(first.id)
    K, R, t = written.image_camera(first.id).to_pinhole()
    target = ov.Camera.from_pinhole(K, R, t, 160, 120)
    expected = ov.remap(ov.read_image(images_dir / first.name), ov.build_map(source, target))
    assert (image == expected).all()
    # ... which for a lens camera is its own undistortion map to the new K, bit for bit.
    own = ov.build_undistort_map(source, K, (160, 120))
    assert (ov.remap(ov.read_image(images_dir / first.name), own) == image).all()
    missing = subprocess.run([sys.executable, "-m", "orbitview.undistort", str(model_dir), str(tmp_path / "nowhere"),
                              str(tmp_path / "out2"), "--quiet"], env=env, capture_output=True, text=True)
    assert missing.returncode == 1 and "cannot open" in missing.stderr


def test_the_figure_script_draws_both_pictures(tmp_path):
    import subprocess
    from pathlib import Path

    script = Path(__file__).parents[2] / "docs" / "undistort_figures.py"
    run = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    for name in ("undistort-choices.png", "python-undistort.png"):
        assert ov.read_image(tmp_path / name).shape[2] in (3, 4)


# An OPENCV camera with strong barrel distortion, looking along +z from the origin, and a
# keypoint near each corner and one in the middle, each observing a 3-D point of its own. The
# undistorted image (alpha 0, every pixel valid) is cropped: the corner keypoints move outside
# it, where the lens still sees them, and keep their points.
BARREL = [-0.3, 0.08, 0.0, 0.0]
BARREL_K = [150.0, 148.0, 80.3, 60.1]  # fx, fy, cx, cy, the model's (corner-origin) convention
CORNER_KEYPOINTS = np.array([[5.0, 5.0], [155.0, 5.0], [155.0, 115.0], [5.0, 115.0], [80.0, 60.0]])


def barrel_model(tmp_path):
    folder = tmp_path / "barrel"
    folder.mkdir()
    params = " ".join(repr(p) for p in BARREL_K + BARREL)
    (folder / "cameras.txt").write_text(f"1 OPENCV 160 120 {params}\n")
    keypoints = " ".join(f"{x!r} {y!r} {10 + k}" for k, (x, y) in enumerate(CORNER_KEYPOINTS))
    (folder / "images.txt").write_text(f"1 1 0 0 0 0 0 0 1 a.png\n{keypoints}\n")
    (folder / "points3D.txt").write_text(
        "".join(f"{10 + k} {k}.0 1.0 5.0 200 100 50 0.5 1 {k}\n" for k in range(len(CORNER_KEYPOINTS))))
    return ov.read_colmap_model(folder)


def test_undistorted_model_keeps_corner_keypoints_the_lens_sees_outside_the_cropped_image(tmp_path):
    undistorted = ov.undistorted_model(barrel_model(tmp_path))
    assert [c.model for c in undistorted.cameras] == ["PINHOLE"]
    fx, fy, cx, cy = undistorted.cameras[0].params
    image = undistorted.images[0]
    np.testing.assert_array_equal(image.point3d_ids, [10, 11, 12, 13, 14])
    track = list(zip(undistorted.track_image_ids, undistorted.track_point2d))
    assert track == [(1, k) for k in range(5)]
    moved = np.array(image.points2d)
    # Cropped: the corner keypoints land outside the new image, the middle one inside.
    outside = (moved[:, 0] < 0) | (moved[:, 0] > 160) | (moved[:, 1] < 0) | (moved[:, 1] > 120)
    assert outside.tolist() == [True, True, True, True, False], moved

    # OpenCV's pixels are the model's minus half a pixel.
    source_k = np.array([[BARREL_K[0], 0, BARREL_K[2] - 0.5], [0, BARREL_K[1], BARREL_K[3] - 0.5], [0, 0, 1]])
    target_k = np.array([[fx, 0, cx - 0.5], [0, fy, cy - 0.5], [0, 0, 1]])
    dist = np.array(BARREL)
    expected = cv2.undistortPointsIter(
        (CORNER_KEYPOINTS - 0.5).reshape(-1, 1, 2), source_k, dist, None, target_k,
        (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 100, 1e-15)).reshape(-1, 2) + 0.5
    np.testing.assert_allclose(moved, expected, rtol=0, atol=1e-6)
    # Each moved keypoint's ray, through OpenCV's lens, comes back to the original keypoint.
    rays = np.column_stack([(moved[:, 0] - cx) / fx, (moved[:, 1] - cy) / fy, np.ones(5)])
    back, _ = cv2.projectPoints(rays.reshape(-1, 1, 3), np.zeros(3), np.zeros(3), source_k, dist)
    np.testing.assert_allclose(back.reshape(-1, 2) + 0.5, CORNER_KEYPOINTS, rtol=0, atol=1e-9)
