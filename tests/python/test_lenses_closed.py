"""The division, EUCM and FOV lenses from Python against their formulas written
in NumPy: projection over the whole valid region (past 90 degrees where the
model sees there), the region itself, and a dense pixel grid that undistorts and
projects back up to the region's edge."""

import numpy as np
import pytest

import orbitview as ov

K = np.array([[120.0, 0, 319.5], [0, 118.0, 239.5], [0, 0, 1]])


def division(k, p):
    rho2 = p[:, 0] ** 2 + p[:, 1] ** 2
    d = p[:, 2] ** 2 - 4 * k * rho2
    with np.errstate(invalid="ignore", divide="ignore"):
        # Behind the camera Z + sqrt(D) cancels: there 2 / (Z + sqrt(D)) is written as
        # (sqrt(D) - Z) / (-2 k rho^2), the same number.
        s = np.where(p[:, 2] > 0, 2 / (p[:, 2] + np.sqrt(d)), (np.sqrt(d) - p[:, 2]) / (-2 * k * rho2))
    return p[:, :2] * s[:, None]


def eucm(alpha, beta, p):
    rho = np.sqrt(beta * (p[:, 0] ** 2 + p[:, 1] ** 2) + p[:, 2] ** 2)
    d = alpha * rho + (1 - alpha) * p[:, 2]
    return p[:, :2] / d[:, None]


def fov(omega, p):
    rxy = np.hypot(p[:, 0], p[:, 1])
    rd = np.arctan2(2 * np.tan(omega / 2) * rxy, p[:, 2]) / omega
    return p[:, :2] * (rd / rxy)[:, None]


# (camera class, lens parameters, NumPy formula, valid angle, radius of the image of the region)
LENSES = {
    "division k > 0": ("DivisionCamera", [0.3], lambda p: division(0.3, p),
                       np.arctan(0.5 / np.sqrt(0.3)), 1 / np.sqrt(0.3)),
    "division k < 0": ("DivisionCamera", [-0.2], lambda p: division(-0.2, p), np.pi, np.inf),
    "eucm alpha > 1/2": ("EucmCamera", [0.7, 1.2], lambda p: eucm(0.7, 1.2, p),
                         np.arctan2(np.sqrt(1 - (0.3 / 0.7) ** 2), -(0.3 / 0.7) * np.sqrt(1.2)),
                         1 / np.sqrt(0.4 * 1.2)),
    "eucm alpha < 1/2": ("EucmCamera", [0.4, 0.9], lambda p: eucm(0.4, 0.9, p),
                         np.arctan2(np.sqrt(1 - (0.4 / 0.6) ** 2), -(0.4 / 0.6) * np.sqrt(0.9)),
                         np.inf),
    "fov": ("FovCamera", [1.1], lambda p: fov(1.1, p), np.pi, np.pi / 1.1),
}


def camera_of(name):
    cls, parameters, *_ = LENSES[name]
    return getattr(ov, cls)(K, parameters, np.zeros(3), np.zeros(3), 640, 480)


def directions(rng, count, largest):
    theta = np.concatenate([[0.0, largest], rng.uniform(0, largest, count - 2)])
    phi = rng.uniform(-np.pi, np.pi, count)
    unit = np.column_stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi),
                            np.cos(theta)])
    return unit * rng.uniform(0.05, 50, (count, 1))


def pixels_of(distorted):
    return distorted @ K[:2, :2].T + K[:2, 2] + 0.5


@pytest.mark.parametrize("name", LENSES)
def test_projects_as_the_formula_over_the_valid_region(name):
    _, _, formula, angle, _ = LENSES[name]
    camera = camera_of(name)
    points = directions(np.random.default_rng(1), 5000, angle - 1e-3)
    points[0] = [0.0, 0.0, 1.0]

    xy, _ = camera.project(points)

    expected = formula(points[1:])
    scale = 1 + np.hypot(*expected.T)[:, None]
    error = np.abs(xy[1:] - pixels_of(expected))
    assert (error <= 1e-9 * scale).all(), error.max()
    np.testing.assert_array_equal(xy[0], K[:2, 2] + 0.5)
    assert camera.in_view(points).all()
    if angle > np.pi / 2:
        assert (points[:, 2] < 0).sum() > 100


@pytest.mark.parametrize("name", LENSES)
def test_in_view_ends_at_the_valid_angle(name):
    angle = LENSES[name][3]
    camera = camera_of(name)
    inside = directions(np.random.default_rng(2), 100, angle * (1 - 1e-9))
    assert camera.in_view(inside).all()
    if angle < np.pi:
        theta = angle * (1 + 1e-6)
        outside = np.array([[np.sin(theta), 0, np.cos(theta)]])
        assert not camera.in_view(outside).any()
    else:
        assert not camera.in_view(np.array([[0.0, 0.0, -1.0]])).any()


@pytest.mark.parametrize("name", LENSES)
def test_dense_grid_comes_back_to_the_regions_edge(name):
    _, _, _, angle, radius = LENSES[name]
    camera = camera_of(name)
    x, y = np.meshgrid(np.linspace(0, 640, 641), np.linspace(0, 480, 481))
    pixels = np.column_stack([x.ravel(), y.ravel()])
    m = (pixels - 0.5 - K[:2, 2]) / np.diag(K)[:2]
    r = np.hypot(*m.T)

    origins, directions_, valid = camera.unproject(pixels)

    clear = np.abs(r / radius - 1) > 1e-12
    assert np.array_equal(valid[clear], (r < radius)[clear])
    assert np.isnan(directions_[~valid]).all()
    back, _ = camera.project(origins[valid] + 3.0 * directions_[valid])
    error = np.hypot(*(back - pixels[valid]).T)
    if name == "division k > 0":
        # The forward map's slope grows without bound at the disc's edge.
        k = 0.3
        rv = r[valid]
        error = error - 120 * rv * (1 + k * rv**2) / np.abs(1 - k * rv**2) * 1e-15
    assert error.max() <= 1e-9
    if np.isfinite(radius):
        assert (r[valid] > radius * (1 - 2e-3)).sum() > 10
        assert (~valid).sum() > 1000
    if angle > np.pi / 2:
        assert (directions_[valid, 2] < 0).sum() > 1000


@pytest.mark.parametrize("lens, parameters", [("Division", [0.1]), ("Eucm", [0.6, 1.1]),
                                              ("Fov", [0.9])])
def test_parameters_come_back(lens, parameters):
    assert list(getattr(ov, lens)(parameters).parameters) == parameters
