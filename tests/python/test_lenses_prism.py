"""The thin-prism fisheye lenses from Python against their formulas written in
NumPy: projection over the whole valid region (past 90 degrees where the lens
sees there), and a dense pixel grid that undistorts and projects back up to the
region's edge."""

import numpy as np
import pytest

import orbitview as ov


def equidistant(p):
    r = np.hypot(p[:, 0], p[:, 1])
    theta = np.arctan2(r, p[:, 2])
    with np.errstate(invalid="ignore", divide="ignore"):
        scale = np.where(r > 0, theta / r, 1.0)
    return p[:, :2] * scale[:, None]


def thin_prism(c, e):
    k1, k2, p1, p2, k3, k4, sx1, sy1 = c
    a, b = e[:, 0], e[:, 1]
    rho2 = a**2 + b**2
    g = 1 + k1 * rho2 + k2 * rho2**2 + k3 * rho2**3 + k4 * rho2**4
    return np.column_stack([a * g + 2 * p1 * a * b + p2 * (rho2 + 2 * a**2) + sx1 * rho2,
                            b * g + 2 * p2 * a * b + p1 * (rho2 + 2 * b**2) + sy1 * rho2])


def rad_tan(c, e):
    theta2 = e[:, 0] ** 2 + e[:, 1] ** 2
    g = 1 + sum(c[i] * theta2 ** (i + 1) for i in range(6))
    m, n = g * e[:, 0], g * e[:, 1]
    p0, p1, s0, s1, s2, s3 = c[6:]
    q = m**2 + n**2
    return np.column_stack([m + 2 * p1 * m * n + p0 * (q + 2 * m**2) + s0 * q + s1 * q**2,
                            n + 2 * p0 * m * n + p1 * (q + 2 * n**2) + s2 * q + s3 * q**2])


MILD_THIN = [0.03, -0.004, 0.001, -0.0015, 0.0004, -0.00002, 0.002, -0.001]
MILD_RAD_TAN = [0.02, -0.003, 0.0004, -0.00002, 0.000001, -1e-8, 0.001, -0.0015, 0.002, -0.0001,
                -0.001, 0.0002]

# (lens, parameters, NumPy formula of the equidistant point, valid angle): the angles where
# the radial map turns (1 + 3 k s = 0), where the prism terms alone fold (1 / (2 |S|)), or
# pi where the lens sees all round.
LENSES = {
    "thin, barrel": ("ThinPrismFisheye", [-0.1, 0, 0, 0, 0, 0, 0, 0], thin_prism,
                     np.sqrt(10 / 3)),
    "thin, prism alone": ("ThinPrismFisheye", [0, 0, 0, 0, 0, 0, 0.24, -0.18], thin_prism,
                          1 / 0.6),
    "thin, mild past 90 degrees": ("ThinPrismFisheye", MILD_THIN, thin_prism, np.pi),
    "rad-tan, barrel": ("RadTanThinPrismFisheye", [-0.1] + [0] * 11, rad_tan, np.sqrt(10 / 3)),
    "rad-tan, prism alone": ("RadTanThinPrismFisheye", [0] * 8 + [0.24, 0, -0.18, 0], rad_tan,
                             1 / 0.6),
    "rad-tan, mild past 90 degrees": ("RadTanThinPrismFisheye", MILD_RAD_TAN, rad_tan, np.pi),
}


def formula(name, points):
    _, parameters, distort, _ = LENSES[name]
    return distort(parameters, equidistant(points))


def edge_of(name, steps=8192):
    _, parameters, distort, angle = LENSES[name]
    phi = np.linspace(-np.pi, np.pi, steps + 1)
    return distort(parameters, angle * np.column_stack([np.cos(phi), np.sin(phi)]))


def camera_of(name):
    """A camera in the world's frame whose image holds the region's image in 4/5 of its height."""
    lens, parameters, _, _ = LENSES[name]
    f = 0.8 * 240 / np.hypot(*edge_of(name).T).max()
    k = np.array([[f, 0.2, 319.5], [0, 1.01 * f, 239.5], [0, 0, 1]])
    return getattr(ov, lens + "Camera")(k, parameters, np.zeros(3), np.zeros(3), 640, 480), k


def pixels_of(k, distorted):
    return distorted @ k[:2, :2].T + k[:2, 2] + 0.5


def directions(rng, count, largest):
    theta = np.concatenate([[largest], rng.uniform(0, largest, count - 1)])
    phi = rng.uniform(-np.pi, np.pi, count)
    unit = np.column_stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi),
                            np.cos(theta)])
    return unit * rng.uniform(0.05, 50, (count, 1))


@pytest.mark.parametrize("name", LENSES)
def test_projects_as_the_formula_over_the_valid_region(name):
    angle = LENSES[name][3]
    camera, k = camera_of(name)
    points = directions(np.random.default_rng(1), 20000, angle * (1 - 1e-9))

    xy, _ = camera.project(points)

    expected = pixels_of(k, formula(name, points))
    error = np.hypot(*(xy - expected).T)
    allowed = np.maximum(1e-9, 1e-13 * np.hypot(*(expected - k[:2, 2]).T))
    assert (error <= allowed).all(), error.max()
    assert camera.in_view(points).all()
    np.testing.assert_array_equal(camera.project(np.array([[0.0, 0, 2]]))[0][0], k[:2, 2] + 0.5)
    if angle > np.pi / 2:
        assert (points[:, 2] < 0).sum() > 1000


@pytest.mark.parametrize("name", LENSES)
def test_projects_as_the_formula_beyond_the_region(name):
    # The formula holds all round, out of view too; the equidistant point is at most pi long,
    # so nothing lies far out, and the allowance is relative only where the image is large.
    camera, k = camera_of(name)
    points = directions(np.random.default_rng(4), 20000, np.pi * (1 - 1e-12))
    xy, _ = camera.project(points)
    expected = pixels_of(k, formula(name, points))
    allowed = np.maximum(1e-9, 1e-13 * np.hypot(*(expected - k[:2, 2]).T))
    assert (np.hypot(*(xy - expected).T) <= allowed).all()


@pytest.mark.parametrize("name", LENSES)
def test_in_view_ends_at_the_valid_angle(name):
    angle = LENSES[name][3]
    camera, _ = camera_of(name)
    assert camera.in_view(directions(np.random.default_rng(2), 200, angle * (1 - 1e-9))).all()
    if angle < np.pi:
        theta = angle * (1 + 1e-6)
        outside = np.array([[np.sin(theta), 0, np.cos(theta)]])
    else:
        outside = np.array([[0.0, 0.0, -1.0]])
    assert not camera.in_view(outside).any()


@pytest.mark.parametrize("name", LENSES)
def test_dense_grid_comes_back_to_the_regions_edge(name):
    angle = LENSES[name][3]
    camera, k = camera_of(name)
    x, y = np.meshgrid(np.arange(641) + 0.25, np.arange(481) + 0.75)
    pixels = np.column_stack([x.ravel(), y.ravel()])

    origins, rays, valid = camera.unproject(pixels)

    assert np.isnan(rays[~valid]).all()
    # The camera is the world's frame: the eye at the origin, the ray the lens's direction.
    assert (origins[valid] == 0).all()
    back, _ = camera.project(rays[valid])
    assert np.abs(back - pixels[valid]).max() <= 1e-9
    # Every pixel inside the region's image is valid: the image is star-shaped about its
    # centre here, so a pixel is inside where it is nearer the centre than the edge is in its
    # direction (with a margin for the polygon's chords and rounding).
    edge = pixels_of(k, edge_of(name))
    centre = edge.mean(axis=0)
    at = np.arctan2(*(edge - centre).T[::-1])
    order = np.argsort(at)
    offset = pixels - centre
    reach = np.interp(np.arctan2(offset[:, 1], offset[:, 0]), at[order],
                      np.hypot(*(edge - centre).T)[order], period=2 * np.pi)
    distance = np.hypot(*offset.T)
    inside = distance < reach - 1e-3
    assert valid[inside].all()
    assert not valid[distance > reach + 1e-3].any()
    # The grid reaches the edge, and past it.
    theta = np.arctan2(np.hypot(rays[valid, 0], rays[valid, 1]), rays[valid, 2])
    assert theta.max() > angle * (1 - 2e-3)
    assert (~valid).sum() > 1000
    if angle > np.pi / 2:
        assert (rays[valid, 2] < 0).sum() > 1000


@pytest.mark.parametrize("name", LENSES)
def test_lens_undistorts_its_own_normalised_points(name):
    lens, parameters, _, angle = LENSES[name]
    lens = getattr(ov, lens)(parameters)
    points = directions(np.random.default_rng(3), 5000, angle * (1 - 1e-6))
    distorted = lens.project(points)
    np.testing.assert_allclose(distorted, formula(name, points), rtol=0, atol=1e-12)
    unit, valid = lens.unproject(distorted)
    assert valid.all()
    np.testing.assert_allclose(lens.project(unit), distorted, rtol=0, atol=1e-12)


@pytest.mark.parametrize("lens, count", [("ThinPrismFisheye", 8), ("RadTanThinPrismFisheye", 12)])
def test_parameters_come_back(lens, count):
    parameters = [0.001 * (i + 1) for i in range(count)]
    assert list(getattr(ov, lens)(parameters).parameters) == parameters
    with pytest.raises(ValueError):
        getattr(ov, lens)(parameters[:-1])
