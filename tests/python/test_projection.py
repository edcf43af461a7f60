"""The batch projection from NumPy, bit for bit against the single-point
projection of the C++ library, for any dtype and layout."""

import tracemalloc

import numpy as np
import pytest

import orbitview as ov
from conftest import bits, look_at_camera


def awkward_points(camera):
    """Ordinary points and every case where the division decides the result."""
    eye = np.asarray(camera.eye)
    inf, nan = np.inf, np.nan
    return np.array(
        [
            (0.0, 0.0, 0.0),
            (1.5, -0.25, 3.0),
            (0.1, 0.3, 12.0),  # behind the eye: the mirror image
            eye + 100 * np.asarray(camera.u),  # on the eye's plane: infinities
            eye,  # the eye itself: NaN
            (nan, 0.0, 0.0),
            (inf, 0.0, 0.0),
            (-inf, inf, 0.0),
            (1e308, -1e308, 1e308),
            (5e-324, -0.0, 0.0),
            (-0.0, -0.0, -0.0),
        ]
    )


def cameras():
    central = look_at_camera()
    parallel = look_at_camera()
    parallel.make_orthographic()
    window = look_at_camera()
    window.set_sub_window(64, 48, -10, 600)
    return [central, parallel, window]


@pytest.mark.parametrize("camera", cameras(), ids=["central", "parallel", "sub-window"])
def test_batch_gives_the_bits_of_the_single_point_projection(camera):
    points = np.concatenate([awkward_points(camera), np.random.default_rng(7).normal(size=(61, 3)) * 5])

    xy, depth, z_over_w = camera.project(points, z_over_w=True)

    singles = np.array([tuple(camera.project_point(p)) for p in points])
    assert np.array_equal(bits(xy), bits(singles[:, :2]))
    assert np.array_equal(bits(depth), bits(singles[:, 2]))
    assert np.array_equal(bits(z_over_w), bits(singles[:, 3]))


def layouts(points):
    """The same points in other dtypes and memory layouts than C-contiguous float64."""
    return {
        "fortran": np.asfortranarray(points),
        "every other row": np.repeat(points, 2, axis=0)[::2],
        "float32": points.astype(np.float32),
        "int32": np.round(points).astype(np.int32),
        "big-endian": points.astype(">f8"),
        "list": points.tolist(),
    }


@pytest.mark.parametrize("layout", layouts(np.zeros((1, 3))).keys())
def test_other_dtypes_and_layouts_give_the_bits_of_their_float64_values(layout):
    camera = look_at_camera()
    points = np.random.default_rng(3).normal(size=(100, 3)) * 3
    given = layouts(points)[layout]

    xy, depth = camera.project(given)

    expected_xy, expected_depth = camera.project(np.array(given, dtype=np.float64))
    assert np.array_equal(bits(xy), bits(expected_xy))
    assert np.array_equal(bits(depth), bits(expected_depth))


def peak_traced_bytes(function):
    tracemalloc.start()
    try:
        function()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def test_reads_a_c_contiguous_float64_array_in_place_and_converts_others_once():
    camera = look_at_camera()
    points = np.random.default_rng(5).normal(size=(1_000_000, 3))
    results = points.shape[0] * 3 * 8  # x, y and depth
    copy = points.nbytes

    in_place = peak_traced_bytes(lambda: camera.project(points))
    converted = peak_traced_bytes(lambda: camera.project(np.asfortranarray(points)))

    assert in_place < results + copy // 4
    # The Fortran copy made by the caller, then one conversion.
    assert converted < results + 2 * copy + copy // 4


def test_out_receives_the_same_bits_without_allocating():
    camera = look_at_camera()
    points = np.random.default_rng(6).normal(size=(200_000, 3))
    expected = camera.project(points, z_over_w=True)
    out = tuple(np.full_like(a, np.nan) for a in expected[1:])
    out = (np.full((2, len(points)), np.nan).T,) + out

    allocated = peak_traced_bytes(lambda: camera.project(points, z_over_w=True, out=out))
    returned = camera.project(points, z_over_w=True, out=out)

    assert all(r is o for r, o in zip(returned, out))
    assert all(np.array_equal(bits(r), bits(e)) for r, e in zip(returned, expected))
    assert allocated < 10_000


def test_results_have_the_documented_shapes_including_no_points():
    camera = look_at_camera()
    for count in (0, 1, 5):
        xy, depth, z_over_w = camera.project(np.zeros((count, 3)), z_over_w=True)
        assert (xy.shape, depth.shape, z_over_w.shape) == ((count, 2), (count,), (count,))
        assert xy.dtype == depth.dtype == z_over_w.dtype == np.float64
    assert len(camera.project(np.zeros((3, 3)))) == 2


@pytest.mark.parametrize("camera", cameras(), ids=["central", "parallel", "sub-window"])
def test_unprojected_rays_project_back_to_their_pixels(camera):
    rng = np.random.default_rng(11)
    pixels = rng.uniform(0, 1, size=(200, 2)) * (camera.width, camera.height)

    origins, directions = camera.unproject(pixels)

    for i in (0, 57, 199):
        ray = camera.unproject_point(*pixels[i])
        assert np.array_equal(bits(origins[i]), bits(ray.origin))
        assert np.array_equal(bits(directions[i]), bits(ray.direction))
    xy, depth = camera.project(origins + 0.75 * directions)
    assert np.all(depth > 0)
    np.testing.assert_allclose(xy, pixels, rtol=0, atol=1e-9)


@pytest.mark.parametrize("kind", ["camera", "distorted", "fisheye"])
def test_xy_is_c_contiguous_and_out_takes_that_layout_too(kind):
    K = np.array([[500.0, 0, 319.5], [0, 500, 239.5], [0, 0, 1]])
    camera = {"camera": look_at_camera(),
              "distorted": ov.DistortedPinhole(K, [-0.2, 0.05, 0.001, 0, 0], (0.1, 0, 0),
                                               (0, 0, 5), 640, 480),
              "fisheye": ov.FisheyeCamera(K, [0.02, 0, 0, 0], (0.1, 0, 0), (0, 0, 5), 640, 480)}[kind]
    points = np.random.default_rng(8).normal(size=(100_003, 3))

    xy, depth = camera.project(points)

    assert xy.flags["C_CONTIGUOUS"] and xy.shape == (len(points), 2)
    singles = np.array([tuple(camera.project_point(p))[:2] for p in points[::997]])
    assert np.array_equal(bits(xy[::997]), bits(singles))
    for out_xy in (np.full((len(points), 2), np.nan), np.full((2, len(points)), np.nan).T):
        returned = camera.project(points, out=(out_xy, np.empty(len(points))))
        assert returned[0] is out_xy
        assert np.array_equal(bits(out_xy), bits(xy))


@pytest.mark.parametrize("kind", ["camera", "distorted", "fisheye"])
def test_out_of_another_size_or_layout_is_refused_and_left_as_it_was(kind):
    K = np.array([[500.0, 0, 319.5], [0, 500, 239.5], [0, 0, 1]])
    camera = {"camera": look_at_camera(),
              "distorted": ov.DistortedPinhole(K, [-0.2, 0.05, 0.001, 0, 0], (0.1, 0, 0),
                                               (0, 0, 5), 640, 480),
              "fisheye": ov.FisheyeCamera(K, [0.02, 0, 0, 0], (0.1, 0, 0), (0, 0, 5), 640, 480)}[kind]
    n = 10
    points = np.random.default_rng(9).normal(size=(n, 3))
    # (N, 2) holds 2 N values: an array of N values, or of another count of rows, is no xy.
    for xy in (np.full((n // 2, 2), -7.0), np.full((n - 1, 2), -7.0), np.full((n + 1, 2), -7.0),
               np.full(2 * n, -7.0), np.full((n, 1), -7.0), np.full((n, 3), -7.0),
               np.full((2, n), -7.0), np.full((n, 2), -7.0, dtype=np.float32)):
        depth = np.full(n, -7.0)
        with pytest.raises(ValueError, match="out: expected xy"):
            camera.project(points, out=(xy, depth))
        assert np.all(xy == -7.0) and np.all(depth == -7.0)
    for depth in (np.full(n - 1, -7.0), np.full(n + 1, -7.0), np.full((n, 2), -7.0)):
        xy = np.full((n, 2), -7.0)
        with pytest.raises(ValueError, match="out: expected depth"):
            camera.project(points, out=(xy, depth))
        assert np.all(xy == -7.0) and np.all(depth == -7.0)
