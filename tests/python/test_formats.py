"""Sparse models from Python: files written here byte by byte from the format's
layout read into NumPy arrays, written back unchanged, and projected by each
image's camera onto the keypoints the format's own formulas put there."""

import struct

import numpy as np
import pytest

import orbitview as ov

NO_POINT = 2**64 - 1


def rotation(q):
    """The rotation matrix of a unit quaternion (w, x, y, z), Hamilton's."""
    w, x, y, z = q
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def model_pixel(model, params, camera_point):
    """PINHOLE (fx, fy, cx, cy), OPENCV (.., k1, k2, p1, p2) or OPENCV_FISHEYE
    (.., k1, k2, k3, k4), corner-origin pixels."""
    u, v = camera_point[0] / camera_point[2], camera_point[1] / camera_point[2]
    fx, fy, cx, cy = params[:4]
    if model == 5:
        r = np.hypot(u, v)
        theta = np.arctan(r)
        t2 = theta * theta
        k1, k2, k3, k4 = params[4:]
        scale = theta * (1 + t2 * (k1 + t2 * (k2 + t2 * (k3 + t2 * k4)))) / r if r > 0 else 1.0
        u, v = scale * u, scale * v
    elif model == 4:
        k1, k2, p1, p2 = params[4:]
        r2 = u * u + v * v
        radial = 1 + k1 * r2 + k2 * r2 * r2
        u, v = (u * radial + 2 * p1 * u * v + p2 * (r2 + 2 * u * u),
                v * radial + 2 * p2 * u * v + p1 * (r2 + 2 * v * v))
    return fx * u + cx, fy * v + cy


CAMERAS = {1: (1, [500.0, 510.0, 320.0, 240.0]),
           2: (4, [480.0, 490.0, 330.5, 235.25, -0.12, 0.03, 0.001, -0.002])}
VIEWS = [(4, 1, 0.0), (9, 2, 0.4), (12, 1, -0.3), (20, 2, 0.2)]
FISHEYE_CAMERAS = {3: (5, [300.0, 305.0, 320.5, 240.0, 0.05, -0.01, 0.002, -0.0005])}
FISHEYE_VIEWS = [(25, 3, 0.1), (26, 3, -0.5)]


def write_model(folder, seed=3, cameras=CAMERAS, views=VIEWS):
    """cameras.bin, images.bin, points3D.bin of images looking at 50 points."""
    rng = np.random.default_rng(seed)
    points = rng.uniform(-1, 1, (50, 3))
    point_ids = np.arange(50, dtype=np.uint64) * 3 + 11
    images = []
    for image_id, camera_id, angle in views:
        half = angle / 2
        q = np.array([np.cos(half), 0.0, np.sin(half), 0.0])
        t = np.array([0.1, -0.2, 6.0])
        model, params = cameras[camera_id]
        keypoints = []
        for point_id, world in zip(point_ids, points):
            x, y = model_pixel(model, params, rotation(q) @ world + t)
            keypoints.append((x, y, int(point_id)))
            if point_id % 2:
                keypoints.append((rng.uniform(0, 640), rng.uniform(0, 480), NO_POINT))
        images.append((image_id, q, t, camera_id, f"img_{image_id}.png", keypoints))

    camera_data = struct.pack("<Q", len(cameras))
    for camera_id, (model, params) in cameras.items():
        camera_data += struct.pack(f"<IiQQ{len(params)}d", camera_id, model, 640, 480, *params)
    data = struct.pack("<Q", len(images))
    tracks = {int(i): [] for i in point_ids}
    for image_id, q, t, camera_id, name, keypoints in images:
        data += struct.pack("<I7dI", image_id, *q, *t, camera_id) + name.encode() + b"\0"
        data += struct.pack("<Q", len(keypoints))
        for index, (x, y, point_id) in enumerate(keypoints):
            data += struct.pack("<ddQ", x, y, point_id)
            if point_id != NO_POINT:
                tracks[point_id].append((image_id, index))
    cloud = struct.pack("<Q", len(points))
    for point_id, world in zip(point_ids, points):
        track = tracks[int(point_id)]
        cloud += struct.pack("<Q3d3BdQ", int(point_id), *world, 10, 200, 30, 0.5, len(track))
        for image_id, index in track:
            cloud += struct.pack("<II", image_id, index)
    for name, content in [("cameras.bin", camera_data), ("images.bin", data),
                          ("points3D.bin", cloud)]:
        (folder / name).write_bytes(content)
    return points, point_ids


def test_model_reads_into_arrays_of_the_file(tmp_path):
    points, point_ids = write_model(tmp_path)
    model = ov.read_colmap_model(tmp_path)
    assert model.points.dtype == np.float64 and model.points.shape == (50, 3)
    np.testing.assert_array_equal(model.points, points)
    np.testing.assert_array_equal(model.point_ids, point_ids)
    assert model.colors.dtype == np.uint8
    np.testing.assert_array_equal(model.colors, np.tile([10, 200, 30], (50, 1)))
    assert [c.model for c in model.cameras] == ["PINHOLE", "OPENCV"]
    np.testing.assert_array_equal(model.cameras[1].params, CAMERAS[2][1])
    assert [i.id for i in model.images] == [4, 9, 12, 20]
    image = model.images[0]
    assert image.name == "img_4.png" and image.camera_id == 1
    assert image.points2d.shape == (75, 2)
    assert image.point3d_ids.dtype == np.int64 and (image.point3d_ids == -1).sum() == 25
    starts = model.track_starts
    assert starts[0] == 0 and starts[-1] == len(model.track_image_ids) == 200


def test_model_written_back_is_byte_identical(tmp_path):
    write_model(tmp_path)
    out = tmp_path / "out"
    out.mkdir()
    ov.read_colmap_model(tmp_path).write(out)
    for name in ["cameras.bin", "images.bin", "points3D.bin"]:
        assert (out / name).read_bytes() == (tmp_path / name).read_bytes(), name


def test_text_round_trip_and_edits_through_the_views(tmp_path):
    write_model(tmp_path)
    model = ov.read_colmap_model(tmp_path)
    model.points[:, 2] += 1.0
    out = tmp_path / "text"
    out.mkdir()
    model.write(out, binary=False)
    again = ov.read_colmap_model(out)
    np.testing.assert_array_equal(again.points, model.points)
    for a, b in zip(again.images, model.images):
        np.testing.assert_array_equal(a.points2d, b.points2d)
        np.testing.assert_array_equal(a.rotation, b.rotation)


def test_each_image_camera_projects_the_cloud_onto_its_keypoints(tmp_path):
    write_model(tmp_path)
    model = ov.read_colmap_model(tmp_path)
    index = {int(i): n for n, i in enumerate(model.point_ids)}
    for image in model.images:
        seen = image.point3d_ids >= 0
        rows = [index[int(i)] for i in image.point3d_ids[seen]]
        xy, depth = model.image_camera(image.id).project(model.points[rows])
        assert (depth > 0).all()
        np.testing.assert_allclose(xy, image.points2d[seen], rtol=0, atol=1e-9)


def test_a_fisheye_image_camera_projects_as_cv2_fisheye(tmp_path):
    import cv2

    write_model(tmp_path, cameras=FISHEYE_CAMERAS, views=FISHEYE_VIEWS)
    model = ov.read_colmap_model(tmp_path)
    fx, fy, cx, cy, *D = FISHEYE_CAMERAS[3][1]
    # COLMAP's pixels are OpenCV's plus half a pixel, as ours are.
    K = np.array([[fx, 0, cx - 0.5], [0, fy, cy - 0.5], [0, 0, 1]])
    for image in model.images:
        camera = model.image_camera(image.id)
        assert isinstance(camera, ov.FisheyeCamera)
        xy, _ = camera.project(model.points)
        rvec = cv2.Rodrigues(rotation(image.rotation))[0]
        expected, _ = cv2.fisheye.projectPoints(model.points.reshape(-1, 1, 3), rvec,
                                                image.translation, K, np.array(D))
        np.testing.assert_allclose(xy, expected.reshape(-1, 2) + 0.5, rtol=0, atol=1e-9)
        seen = image.point3d_ids >= 0
        index = {int(i): n for n, i in enumerate(model.point_ids)}
        rows = [index[int(i)] for i in image.point3d_ids[seen]]
        np.testing.assert_allclose(xy[rows], image.points2d[seen], rtol=0, atol=1e-9)


# The equidistant models are OpenCV's fisheye with the terms they lack zero: (model id, their
# parameters) for the same lens as OPENCV_FISHEYE's (fx, fy, cx, cy, k1, k2, 0, 0) or less.
FISHEYE_FAMILY = [(8, [300.0, 320.5, 240.0, 0.05], [300.0, 300.0, 320.5, 240.0, 0.05, 0, 0, 0]),
                  (9, [300.0, 320.5, 240.0, 0.05, -0.01],
                   [300.0, 300.0, 320.5, 240.0, 0.05, -0.01, 0, 0]),
                  (14, [300.0, 320.5, 240.0], [300.0, 300.0, 320.5, 240.0, 0, 0, 0, 0]),
                  (15, [300.0, 305.0, 320.5, 240.0], [300.0, 305.0, 320.5, 240.0, 0, 0, 0, 0])]


@pytest.mark.parametrize("model_id, params, as_opencv_fisheye", FISHEYE_FAMILY)
def test_every_fisheye_model_gives_a_fisheye_camera(tmp_path, model_id, params,
                                                    as_opencv_fisheye):
    write_model(tmp_path, cameras={3: (5, as_opencv_fisheye)}, views=FISHEYE_VIEWS)
    # The same camera under its own model: the keypoints stay where they are.
    (tmp_path / "cameras.bin").write_bytes(
        struct.pack(f"<QIiQQ{len(params)}d", 1, 3, model_id, 640, 480, *params))
    model = ov.read_colmap_model(tmp_path)
    index = {int(i): n for n, i in enumerate(model.point_ids)}
    for image in model.images:
        camera = model.image_camera(image.id)
        assert isinstance(camera, ov.FisheyeCamera)
        seen = image.point3d_ids >= 0
        xy, _ = camera.project(model.points[[index[int(i)] for i in image.point3d_ids[seen]]])
        np.testing.assert_allclose(xy, image.points2d[seen], rtol=0, atol=1e-9)


def test_rigs_and_frames_survive_pickling_and_writing(tmp_path):
    import pickle

    write_model(tmp_path)
    # Cameras 1 and 2 on rig 7, camera 2 with a pose; images 4 and 9 one frame.
    rigs = struct.pack("<QIIiIiIB7d", 1, 7, 2, 0, 1, 0, 2, 1, 1, 0, 0, 0, 0.5, 0, 0)
    frames = struct.pack("<QII7dIiIQiIQ", 1, 3, 7, 1, 0, 0, 0, 0.1, -0.2, 6.0, 2,
                         0, 1, 4, 0, 2, 9)
    (tmp_path / "rigs.bin").write_bytes(rigs)
    (tmp_path / "frames.bin").write_bytes(frames)
    model = pickle.loads(pickle.dumps(ov.read_colmap_model(tmp_path)))
    out = tmp_path / "out"
    out.mkdir()
    model.write(out)
    assert (out / "rigs.bin").read_bytes() == rigs
    assert (out / "frames.bin").read_bytes() == frames


def test_transforms_json_round_trip_keeps_poses_and_intrinsics(tmp_path):
    write_model(tmp_path)
    model = ov.read_colmap_model(tmp_path)
    model.write_transforms_json(tmp_path / "transforms.json")
    back = ov.read_transforms_json(tmp_path / "transforms.json")
    assert len(back.points) == 0
    for a, b in zip(model.images, back.images):
        assert (a.id, a.name) == (b.id, b.name)
        sign = np.sign(a.rotation[0] * b.rotation[0])
        np.testing.assert_allclose(sign * b.rotation, a.rotation, rtol=0, atol=1e-12)
        np.testing.assert_allclose(b.translation, a.translation, rtol=0, atol=1e-12)
        camera_a = next(c for c in model.cameras if c.id == a.camera_id)
        camera_b = next(c for c in back.cameras if c.id == b.camera_id)
        assert camera_a.model == camera_b.model
        np.testing.assert_array_equal(camera_a.params, camera_b.params)


def test_views_keep_the_model_alive(tmp_path):
    write_model(tmp_path)
    points = ov.read_colmap_model(tmp_path).points
    image = ov.read_colmap_model(tmp_path).images[2]
    assert points.sum() == points.sum() and image.points2d.shape[1] == 2


def test_errors_name_the_file_and_place(tmp_path):
    with pytest.raises(OSError, match=r"missing: the folder does not exist"):
        ov.read_colmap_model(tmp_path / "missing")
    write_model(tmp_path)
    data = bytearray((tmp_path / "cameras.bin").read_bytes())
    data[12:16] = struct.pack("<i", 42)
    (tmp_path / "cameras.bin").write_bytes(bytes(data))
    with pytest.raises(ValueError, match=r"cameras\.bin: byte 12: camera 1: unknown camera model id 42"):
        ov.read_colmap_model(tmp_path)
    with pytest.raises(ValueError, match="no image 5"):
        ov.ColmapModel.image_camera(_model(tmp_path), 5)


def _model(tmp_path):
    folder = tmp_path / "fresh"
    folder.mkdir()
    write_model(folder)
    return ov.read_colmap_model(folder)


@pytest.mark.parametrize("how", ["copy", "deepcopy"] + [f"protocol {p}" for p in range(6)])
def test_a_model_pickles_and_copies_bit_for_bit(tmp_path, how):
    import copy
    import pickle

    write_model(tmp_path)
    model = ov.read_colmap_model(tmp_path)
    model.points[0] = [-0.0, 5e-324, 1e308]
    copied = {"copy": copy.copy, "deepcopy": copy.deepcopy}.get(how) or (
        lambda m: pickle.loads(pickle.dumps(m, protocol=int(how.split()[1]))))
    again = copied(model)

    assert again is not model
    assert np.array_equal(again.points.view(np.uint64), model.points.view(np.uint64))
    np.testing.assert_array_equal(again.colors, model.colors)
    np.testing.assert_array_equal(again.track_starts, model.track_starts)
    for a, b in zip(again.images, model.images):
        assert a.name == b.name and a.camera_id == b.camera_id
        assert np.array_equal(a.points2d.view(np.uint64), b.points2d.view(np.uint64))
        np.testing.assert_array_equal(a.point3d_ids, b.point3d_ids)
    again.points[1] = 7.0
    assert not np.array_equal(again.points, model.points)


def test_a_model_state_of_another_version_or_cut_short_is_refused(tmp_path):
    write_model(tmp_path)
    model = ov.read_colmap_model(tmp_path)
    version, state = model.__getstate__()
    fresh = ov.ColmapModel.__new__(ov.ColmapModel)
    with pytest.raises(ValueError, match="version 2"):
        fresh.__setstate__((version + 1, state))
    with pytest.raises(ValueError, match="cut short"):
        fresh.__setstate__((version, state[:-9]))
