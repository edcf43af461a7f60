"""Depth and index images of point clouds: against NumPy's z-buffer bit for bit,
against Open3D's depth image where the conventions agree, and colour sampling
against OpenCV's remap."""

import cv2
import numpy as np
import open3d as o3d
import pytest
from conftest import bits, points_in_front, random_pinhole

import orbitview as ov

WIDTH, HEIGHT = 640, 480


def numpy_zbuffer(xy, depth, in_view, width, height):
    """The rule written with NumPy: pixel floor(x), floor(y); the nearest point,
    ties to the lowest index of the points at the winning depth."""
    inside = in_view & np.all((xy >= 0) & (xy < (width, height)), axis=1)
    pixel = np.full(len(xy), -1)
    pixel[inside] = np.floor(xy[inside, 1]).astype(int) * width + np.floor(xy[inside, 0]).astype(int)
    zbuffer = np.full(width * height, np.inf)
    np.minimum.at(zbuffer, pixel[inside], depth[inside])
    winners = np.flatnonzero(inside)
    winners = winners[depth[winners] == zbuffer[pixel[winners]]]
    lowest = np.full(width * height, np.iinfo(np.int64).max)
    np.minimum.at(lowest, pixel[winners], winners)
    index = np.where(np.isinf(zbuffer), -1, lowest)
    visible = inside & (depth <= np.where(inside, zbuffer[np.maximum(pixel, 0)], np.inf))
    return zbuffer.reshape(height, width), index.reshape(height, width), visible


def identical(a, b):
    """Same values, and for float64 the same bits."""
    if a.dtype == np.float64:
        return np.array_equal(bits(a), bits(b))
    return a.dtype == b.dtype and np.array_equal(a, b)


def seeded_scene(seed, count):
    rng = np.random.default_rng(seed)
    K, rvec, tvec = random_pinhole(rng, WIDTH, HEIGHT)
    points = points_in_front(rng, K, rvec, tvec, count, WIDTH, HEIGHT)
    points[::50] = points[1::50]  # equal depths
    points[-20_000:] = points[:20_000]  # and in the parts of different threads
    points[::97, 0] = np.nan
    eye = np.array(ov.Camera.from_pinhole(K, rvec, tvec, WIDTH, HEIGHT).eye)
    points[::89] = 2 * eye - points[::89]  # behind the camera, mirrored into the image
    return K, rvec, tvec, points


@pytest.mark.parametrize("threads", [1, 2])
def test_matches_a_numpy_zbuffer_bit_for_bit(threads):
    K, rvec, tvec, points = seeded_scene(1, 300_000)
    camera = ov.Camera.from_pinhole(K, rvec, tvec, WIDTH, HEIGHT)
    xy, depth = camera.project(points)
    expected = numpy_zbuffer(xy, depth, depth > 0, WIDTH, HEIGHT)
    got = ov.rasterise(camera, points, threads=threads)
    assert np.array_equal(bits(got[0]), bits(expected[0]))
    assert np.array_equal(got[1], expected[1])
    assert np.array_equal(got[2], expected[2])
    assert got[2].sum() > 10_000 and (~got[2]).sum() > 10_000


def test_distorted_pinhole_leaves_out_points_beyond_the_valid_radius():
    rng = np.random.default_rng(2)
    K, rvec, tvec = random_pinhole(rng, WIDTH, HEIGHT)
    lens = ov.DistortedPinhole(K, [-0.45, 0.0, 0.0, 0.0], rvec, tvec, WIDTH, HEIGHT)
    points = points_in_front(rng, K, rvec, tvec, 50_000, WIDTH, HEIGHT)
    eye = np.array(lens.camera.eye)
    points = np.vstack([points, (points - eye) * 3.0 + eye])
    xy, depth = lens.project(points)
    camera_xyz = points @ ov.rotation_from_rodrigues(rvec).T + tvec
    modelled = lens.distortion.within_valid_radius(camera_xyz[:, :2] / camera_xyz[:, 2:])
    assert (~modelled & np.all((xy >= 0) & (xy < (WIDTH, HEIGHT)), axis=1)).sum() > 100
    expected = numpy_zbuffer(xy, depth, (depth > 0) & modelled, WIDTH, HEIGHT)
    got = ov.rasterise(lens, points)
    assert np.array_equal(bits(got[0]), bits(expected[0]))
    assert np.array_equal(got[1], expected[1])
    assert np.array_equal(got[2], expected[2])


@pytest.mark.parametrize("threads", [1, 2])
def test_fisheye_camera_draws_what_its_lens_sees_in_front_of_it(threads):
    rng = np.random.default_rng(3)
    K = np.array([[150.0, 0, 319.5], [0, 150, 239.5], [0, 0, 1]])
    camera = ov.FisheyeCamera(K, [-0.06, 0, 0, 0], rng.uniform(-1, 1, 3), np.zeros(3),
                              WIDTH, HEIGHT)
    points = rng.uniform(-5, 5, (100_000, 3))
    points[::40] = points[1::40]  # equal depths
    xy, depth = camera.project(points)
    seen = camera.in_view(points)
    assert (seen & (depth <= 0)).sum() > 1000  # beside the camera: seen, but not in front
    expected = numpy_zbuffer(xy, depth, seen & (depth > 0), WIDTH, HEIGHT)
    got = ov.rasterise(camera, points, threads=threads)
    assert np.array_equal(bits(got[0]), bits(expected[0]))
    assert np.array_equal(got[1], expected[1])
    assert np.array_equal(got[2], expected[2])


def camera_frame_range(camera, points):
    """|R X + t| as sqrt(x^2 + y^2) and then with z, each product and sum rounded on its
    own in the library's order."""
    _, R, t = camera.to_pinhole()
    t = np.ravel(t)
    xyz = [(points[:, 0] * R[i, 0] + points[:, 1] * R[i, 1]) + points[:, 2] * R[i, 2] + t[i]
           for i in range(3)]
    xy = np.sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1])
    return np.sqrt(xy * xy + xyz[2] * xyz[2])


def wide_fisheye(rng):
    K = np.array([[110.0, 0, 319.5], [0, 110, 239.5], [0, 0, 1]])
    return ov.FisheyeCamera(K, [-0.06, 0, 0, 0], rng.uniform(-1, 1, 3), rng.uniform(-0.5, 0.5, 3),
                            WIDTH, HEIGHT)


def panorama(rng):
    K = np.array([[WIDTH / (2 * np.pi), 0, WIDTH / 2 - 0.5], [0, HEIGHT / np.pi, HEIGHT / 2 - 0.5],
                  [0, 0, 1]])
    return ov.EquirectangularCamera(K, [], rng.uniform(-1, 1, 3), rng.uniform(-0.5, 0.5, 3),
                                    WIDTH, HEIGHT)


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("make", [wide_fisheye, panorama])
def test_range_draws_what_the_lens_sees_beside_and_behind(make, threads):
    rng = np.random.default_rng(5)
    camera = make(rng)
    points = rng.uniform(-5, 5, (150_000, 3))
    points[::40] = points[1::40]  # equal ranges
    points[-20_000:] = points[:20_000]  # and in the parts of different threads
    points[::97, 1] = np.nan
    xy, depth = camera.project(points)
    rng_ = camera_frame_range(camera, points)
    seen = camera.in_view(points)
    expected = numpy_zbuffer(xy, rng_, seen & (rng_ > 0) & np.isfinite(rng_), WIDTH, HEIGHT)
    got = ov.rasterise(camera, points, threads=threads, depth="range")
    assert np.array_equal(bits(got[0]), bits(expected[0]))
    assert np.array_equal(got[1], expected[1])
    assert np.array_equal(got[2], expected[2])
    drawn = got[1][got[1] >= 0]
    assert (depth[drawn] <= 0).sum() > 5000  # beside and behind the camera's plane
    default = ov.rasterise(camera, points, threads=threads)
    as_z = ov.rasterise(camera, points, threads=threads, depth="z")
    assert all(identical(a, b) for a, b in zip(default, as_z))
    assert not (depth[default[1][default[1] >= 0]] <= 0).any()


def test_range_on_a_camera_without_a_lens_draws_only_in_front():
    K, rvec, tvec, points = seeded_scene(6, 100_000)
    camera = ov.Camera.from_pinhole(K, rvec, tvec, WIDTH, HEIGHT)
    xy, depth = camera.project(points)
    eye = np.array(camera.eye)
    d = points - eye
    xy_norm = np.sqrt(d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1])
    rng_ = np.sqrt(xy_norm * xy_norm + d[:, 2] * d[:, 2])
    expected = numpy_zbuffer(xy, rng_, depth > 0, WIDTH, HEIGHT)
    got = ov.rasterise(camera, points, depth="range", threads=2)
    assert all(identical(a, b) for a, b in zip(got, expected))


def test_agrees_with_open3d_where_the_conventions_agree():
    """Open3D's pixel (u, v) has its centre at integer coordinates, as OpenCV's,
    and it takes the nearest integer, halves away from zero: for u >= -0.5 that
    is floor(u + 0.5), our floor(x) with x = u + 0.5, except u = -0.5 exactly,
    which it leaves out. It computes in float32 and keeps depths as float32, 0
    where empty, and drops depths beyond depth_max. So the cloud is given in
    float32 to both, points whose pixel float32 rounding could move (within
    1e-3 of a pixel border) are left out, and depths agree to float32."""
    K, rvec, tvec, points = seeded_scene(3, 200_000)
    points = points.astype(np.float32).astype(np.float64)
    camera = ov.Camera.from_pinhole(K, rvec, tvec, WIDTH, HEIGHT)
    xy, depth = camera.project(points)
    with np.errstate(invalid="ignore"):
        clear = np.all(np.abs(xy - np.round(xy)) > 1e-3, axis=1) | ~np.isfinite(xy).all(axis=1)
    points = points[clear]
    depth_image, _, _ = ov.rasterise(camera, points)

    extrinsics = np.eye(4)
    extrinsics[:3, :3] = ov.rotation_from_rodrigues(rvec)
    extrinsics[:3, 3] = tvec
    cloud = o3d.t.geometry.PointCloud(o3d.core.Tensor(points.astype(np.float32)))
    image = cloud.project_to_depth_image(WIDTH, HEIGHT, o3d.core.Tensor(K), o3d.core.Tensor(extrinsics),
                                         depth_scale=1.0, depth_max=1e9)
    theirs = np.asarray(image.as_tensor().numpy())[..., 0]
    assert np.array_equal(theirs > 0, np.isfinite(depth_image))
    drawn = np.isfinite(depth_image)
    assert drawn.sum() > 50_000
    np.testing.assert_allclose(theirs[drawn], depth_image[drawn], rtol=1e-6)


def test_threads_out_and_tolerance():
    K, rvec, tvec, points = seeded_scene(4, 200_000)
    camera = ov.Camera.from_pinhole(K, rvec, tvec, WIDTH, HEIGHT)
    one = ov.rasterise(camera, points, relative_tolerance=0.05)
    out = (np.empty((HEIGHT, WIDTH)), np.empty((HEIGHT, WIDTH), dtype=np.int64),
           np.empty(len(points), dtype=bool))
    three = ov.rasterise(camera, points, threads=3, relative_tolerance=0.05, out=out)
    assert all(a is b for a, b in zip(three, out))
    assert all(identical(a, b) for a, b in zip(one, three))
    images = ov.rasterise(camera, points, visibility=False, out=out[:2])
    assert len(images) == 2 and np.array_equal(images[1], one[1])
    strict = ov.rasterise(camera, points)[2]
    assert (one[2] & ~strict).sum() > 0 and not (strict & ~one[2]).any()


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda c: ov.rasterise(c, np.zeros((5, 2))), ValueError),
        (lambda c: ov.rasterise(c, np.zeros((5, 3)), threads=0), ValueError),
        (lambda c: ov.rasterise(c, np.zeros((5, 3)), depth="distance"), ValueError),
        (lambda c: ov.rasterise(c, np.zeros((5, 3)), depth=1), TypeError),
        (lambda c: ov.rasterise(c, [["a", "b", "c"]]), TypeError),
        (lambda c: ov.rasterise(c, np.zeros((5, 3)), out=(np.empty((480, 640)),)), ValueError),
        (lambda c: ov.rasterise(c, np.zeros((5, 3)), out=(
            np.empty((480, 640), np.float32), np.empty((480, 640), np.int64), np.empty(5, bool))),
         ValueError),
        (lambda c: ov.sample_colours(np.zeros((4, 4)), np.zeros((3, 2)), mode="cubic"), ValueError),
        (lambda c: ov.sample_colours(np.zeros(4), np.zeros((3, 2))), ValueError),
        (lambda c: ov.sample_colours(np.zeros((4, 4)), np.zeros((3, 2)), np.ones(2, bool)), ValueError),
    ],
)
def test_raises_clear_errors(call, error):
    camera = ov.Camera.from_pinhole(np.array([[500.0, 0, 320], [0, 500, 240], [0, 0, 1]]),
                                    np.zeros(3), np.zeros(3), WIDTH, HEIGHT)
    with pytest.raises(error):
        call(camera)


@pytest.mark.parametrize("dtype", [np.uint8, np.float32])
def test_bilinear_sampling_matches_opencv_remap(dtype):
    """cv2.remap with a map of x - 0.5 and a replicated border is our bilinear
    sampling; its weights are quantised to 1/32 of a pixel, so the points lie
    on that grid, where the two agree to float32 (float) or to OpenCV's
    rounding of its result to an integer (uint8)."""
    rng = np.random.default_rng(5)
    image = rng.integers(0, 256, size=(48, 64, 3)).astype(dtype)
    xy = np.column_stack([rng.integers(0, 64 * 32, 5000), rng.integers(0, 48 * 32, 5000)]) / 32.0
    ours = ov.sample_colours(image, xy)
    maps = (xy - 0.5).astype(np.float32).reshape(-1, 1, 2)
    theirs = cv2.remap(image, maps, None, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    theirs = theirs.reshape(-1, 3).astype(np.float32)
    np.testing.assert_allclose(ours, theirs, atol=0.5 if dtype == np.uint8 else 1e-3)
    nearest = ov.sample_colours(image, xy, mode="nearest")
    assert np.array_equal(nearest, image[xy[:, 1].astype(int), xy[:, 0].astype(int)].astype(np.float32))


def test_sampling_masks_points_that_are_not_visible_or_outside():
    image = np.arange(12, dtype=np.float32).reshape(3, 4)
    xy = np.array([[0.5, 0.5], [3.5, 2.5], [4.0, 1.0], [np.nan, 1.0], [1.5, 1.5]])
    got = ov.sample_colours(image, xy, visible=[True, True, True, True, False])
    assert got.shape == (5,)
    assert got[0] == 0 and got[1] == 11
    assert np.isnan(got[2:]).all()


def test_python_threads_rasterise_at_once():
    """Each Python thread keeps its own scratch images: two rasterising at once, with the GIL
    released, give what one gives alone."""
    from concurrent.futures import ThreadPoolExecutor

    K, rvec, tvec, points = seeded_scene(6, 150_000)
    camera = ov.Camera.from_pinhole(K, rvec, tvec, WIDTH, HEIGHT)
    lens = ov.DistortedPinhole(K, [-0.1, 0.01, 0, 0], rvec, tvec, WIDTH, HEIGHT)
    cameras = [camera, lens] * 3
    alone = [ov.rasterise(c, points, threads=2) for c in cameras[:2]]
    with ThreadPoolExecutor(max_workers=2) as pool:
        together = list(pool.map(lambda c: ov.rasterise(c, points, threads=2), cameras))
    for k, images in enumerate(together):
        assert all(identical(a, b) for a, b in zip(images, alone[k % 2]))
