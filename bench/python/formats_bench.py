#!/usr/bin/env python3
"""Reading and writing a binary sparse model of one million points and 1,000
images, orbitview against plain NumPy readers of the same files.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/formats_bench.py \\
        [--folder /tmp/formats_bench] [--rounds 3]

The model is made here with NumPy: 1,000 images of 4,000 keypoints each, one in
four without a 3-D point, every point seen by 3 images,, one PINHOLE camera.
Contenders, each timed once per round in turn (wall time, files in the page
cache after the first round), the table giving medians:
  orbitview read   read_colmap_model: all three files, every check, NumPy views.
  NumPy per-record the reader users write: struct headers, np.frombuffer for each
                   keypoint list and each track, record after record.
  NumPy fixed-size np.frombuffer of images.bin and points3D.bin, each with one
                   structured dtype: only possible here because every image has
                   as many keypoints and as long a name, and every track the same
                   length; a floor for what any reader of these bytes can do.
  orbitview write  ColmapModel.write of the model read.
  NumPy write      tobytes of those structured arrays, the same shortcut.
Every reader's arrays are checked against orbitview's.
"""

import argparse
import os
import statistics
import struct
import time

import numpy as np

import orbitview as ov

POINTS = 1_000_000
IMAGES = 1_000
TRACK = 3
KEYPOINTS = 4_000  # per image: 3,000 with a 3-D point, 1,000 without
NO_POINT = 2**64 - 1

POINT_DTYPE = np.dtype([("id", "<u8"), ("xyz", "<f8", 3), ("rgb", "u1", 3), ("error", "<f8"),
                        ("length", "<u8"), ("track", "<u4", (TRACK, 2))])
KEYPOINT_DTYPE = np.dtype([("xy", "<f8", 2), ("id", "<u8")])
NAME = "images/frame_{:05d}.jpg"
IMAGE_DTYPE = np.dtype([("id", "<u4"), ("q", "<f8", 4), ("t", "<f8", 3), ("camera", "<u4"),
                        ("name", f"S{len(NAME.format(0)) + 1}"), ("count", "<u8"),
                        ("keypoints", KEYPOINT_DTYPE, KEYPOINTS)])


def make_model(folder):
    rng = np.random.default_rng(1)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "cameras.bin"), "wb") as f:
        f.write(struct.pack("<QIiQQ4d", 1, 1, 1, 4000, 3000, 3000.0, 3000.0, 2000.0, 1500.0))
    # Observation j of point i is keypoint slot of image (i * TRACK + j) % IMAGES.
    observation = np.arange(POINTS * TRACK)
    image_index = observation % IMAGES
    slot = observation // IMAGES
    keypoints = np.zeros((IMAGES, KEYPOINTS), KEYPOINT_DTYPE)
    keypoints["xy"] = rng.uniform(0, 4000, (IMAGES, KEYPOINTS, 2))
    keypoints["id"] = NO_POINT
    # Keypoint index of each observation: slots spread so that every fourth keypoint has no point.
    index = slot + slot // 3
    keypoints["id"][image_index, index] = observation // TRACK
    points = np.zeros(POINTS, POINT_DTYPE)
    points["id"] = np.arange(POINTS)
    points["xyz"] = rng.normal(size=(POINTS, 3))
    points["rgb"] = rng.integers(0, 256, (POINTS, 3))
    points["error"] = rng.uniform(0, 2, POINTS)
    points["length"] = TRACK
    points["track"][:, :, 0] = (image_index + 1).reshape(POINTS, TRACK)
    points["track"][:, :, 1] = index.reshape(POINTS, TRACK)
    with open(os.path.join(folder, "images.bin"), "wb") as f:
        f.write(struct.pack("<Q", IMAGES))
        for i in range(IMAGES):
            angle = 2 * np.pi * i / IMAGES
            f.write(struct.pack("<I7dI", i + 1, np.cos(angle / 2), 0.0, np.sin(angle / 2), 0.0,
                                0.0, 0.0, 5.0, 1))
            f.write(NAME.format(i).encode() + b"\0")
            f.write(struct.pack("<Q", KEYPOINTS))
            f.write(keypoints[i].tobytes())
    with open(os.path.join(folder, "points3D.bin"), "wb") as f:
        f.write(struct.pack("<Q", POINTS))
        f.write(points.tobytes())


def numpy_per_record(folder):
    with open(os.path.join(folder, "images.bin"), "rb") as f:
        data = f.read()
    count, = struct.unpack_from("<Q", data, 0)
    at = 8
    images = []
    for _ in range(count):
        image_id, qw, qx, qy, qz, tx, ty, tz, camera_id = struct.unpack_from("<I7dI", data, at)
        at += 64
        end = data.index(b"\0", at)
        name = data[at:end].decode()
        at = end + 1
        n, = struct.unpack_from("<Q", data, at)
        at += 8
        rows = np.frombuffer(data, KEYPOINT_DTYPE, n, at)
        at += 24 * n
        images.append((image_id, (qw, qx, qy, qz), (tx, ty, tz), camera_id, name,
                       rows["xy"], rows["id"].view(np.int64)))
    with open(os.path.join(folder, "points3D.bin"), "rb") as f:
        data = f.read()
    count, = struct.unpack_from("<Q", data, 0)
    at = 8
    ids = np.empty(count, np.uint64)
    xyz = np.empty((count, 3))
    rgb = np.empty((count, 3), np.uint8)
    errors = np.empty(count)
    tracks = []
    head = struct.Struct("<Q3d3BdQ")
    for i in range(count):
        point_id, x, y, z, r, g, b, error, length = head.unpack_from(data, at)
        at += 51
        ids[i] = point_id
        xyz[i] = (x, y, z)
        rgb[i] = (r, g, b)
        errors[i] = error
        tracks.append(np.frombuffer(data, "<u4", 2 * length, at).reshape(-1, 2))
        at += 8 * length
    return images, ids, xyz, rgb, errors, tracks


def numpy_fixed_size(folder):
    with open(os.path.join(folder, "images.bin"), "rb") as f:
        images = np.frombuffer(f.read(), IMAGE_DTYPE, offset=8)
    with open(os.path.join(folder, "points3D.bin"), "rb") as f:
        points = np.frombuffer(f.read(), POINT_DTYPE, offset=8)
    return images, points


def numpy_fixed_size_write(folder, images, points):
    with open(os.path.join(folder, "images_numpy.bin"), "wb") as f:
        f.write(struct.pack("<Q", len(images)) + images.tobytes())
    with open(os.path.join(folder, "points_numpy.bin"), "wb") as f:
        f.write(struct.pack("<Q", len(points)) + points.tobytes())


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", default="/tmp/orbitview_formats_bench")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    make_model(args.folder)
    out = args.folder + "_written"
    os.makedirs(out, exist_ok=True)
    sizes = sum(os.path.getsize(os.path.join(args.folder, f))
                for f in ["cameras.bin", "images.bin", "points3D.bin"])
    print(f"model: {POINTS} points, {IMAGES} images, {IMAGES * KEYPOINTS} keypoints, "
          f"{sizes / 1e6:.0f} MB")

    times = {k: [] for k in ["orbitview read", "NumPy per-record read", "NumPy fixed-size read",
                             "orbitview write", "NumPy write (fixed-size)"]}
    for _ in range(args.rounds):
        t, model = timed(lambda: ov.read_colmap_model(args.folder))
        times["orbitview read"].append(t)
        t, plain = timed(lambda: numpy_per_record(args.folder))
        times["NumPy per-record read"].append(t)
        t, fixed = timed(lambda: numpy_fixed_size(args.folder))
        times["NumPy fixed-size read"].append(t)
        t, _ = timed(lambda: model.write(out))
        times["orbitview write"].append(t)
        t, _ = timed(lambda: numpy_fixed_size_write(out, *fixed))
        times["NumPy write (fixed-size)"].append(t)

        images, ids, xyz, rgb, errors, tracks = plain
        assert np.array_equal(model.points, xyz) and np.array_equal(model.colors, rgb)
        assert np.array_equal(model.point_ids, ids) and np.array_equal(model.errors, errors)
        assert np.array_equal(model.points, fixed[1]["xyz"])
        assert np.array_equal(model.track_image_ids.reshape(-1, TRACK), fixed[1]["track"][:, :, 0])
        assert np.array_equal(model.images[7].points2d, fixed[0]["keypoints"][7]["xy"])
        last = model.images[-1]
        assert np.array_equal(last.points2d, images[-1][5])
        assert np.array_equal(last.point3d_ids, images[-1][6])
        with open(os.path.join(args.folder, "points3D.bin"), "rb") as a, \
                open(os.path.join(out, "points3D.bin"), "rb") as b:
            assert a.read() == b.read()
        del model, plain

    reference = statistics.median(times["orbitview read"])
    print(f"{'contender':28} {'median s':>9} {'vs orbitview read':>18}")
    for name, values in times.items():
        median = statistics.median(values)
        print(f"{name:28} {median:9.3f} {median / reference:17.2f}x")


if __name__ == "__main__":
    main()
