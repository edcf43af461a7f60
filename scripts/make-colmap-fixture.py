#!/usr/bin/python3
"""Writes tests/camera/formats/data/colmap-3.8: a small sparse model that the reconstruction
tool itself triangulated, bundle-adjusted and wrote, error column included.

Known cameras (PINHOLE, OPENCV, OPENCV_FISHEYE) and poses look at known 3-D points; the
keypoints are their projections plus noise. The tool imports them as features and inlier
matches, then point_triangulator triangulates and bundle-adjusts the points with the poses
and cameras held fixed, and writes the model (text and binary). Needs Debian's `colmap`
(3.8-1), numpy and cv2; not run by the tests, which read the committed files.

Usage: /usr/bin/python3 scripts/make-colmap-fixture.py [OUTPUT_FOLDER]
The same input gives the same bytes on every run. The tool's log stays in a folder under the
system's temporary folder when a command fails.
"""

import math
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

WIDTH, HEIGHT = 640, 480
# (model, params) per camera, in COLMAP's parameter order.
CAMERAS = [
    ("PINHOLE", [520.0, 515.0, 321.5, 238.25]),
    ("OPENCV", [500.0, 505.0, 318.0, 242.0, -0.12, 0.03, 0.0015, -0.0008]),
    ("OPENCV_FISHEYE", [300.0, 302.0, 320.5, 239.5, 0.05, -0.01, 0.004, -0.001]),
]
IMAGES_PER_CAMERA = 3
POINTS = 200
NOISE = 0.7  # pixels, standard deviation of the keypoints around the projections
OUTLIERS = 0.03  # the share of keypoints moved 6 to 9 pixels away, for the tool to filter


def rotation(yaw, pitch):
    cy, sy, cp, sp = math.cos(yaw), math.sin(yaw), math.cos(pitch), math.sin(pitch)
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rx = np.array([[1, 0, 0], [0, cp, -sp], [0, sp, cp]])
    return rx @ ry


def quaternion(r):
    w = math.sqrt(max(0.0, 1 + r[0, 0] + r[1, 1] + r[2, 2])) / 2
    return [w, (r[2, 1] - r[1, 2]) / (4 * w), (r[0, 2] - r[2, 0]) / (4 * w),
            (r[1, 0] - r[0, 1]) / (4 * w)]


def project(model, params, xc):
    fx, fy, cx, cy = params[:4]
    u, v = xc[0] / xc[2], xc[1] / xc[2]
    if model == "OPENCV":
        k1, k2, p1, p2 = params[4:]
        r2 = u * u + v * v
        radial = 1 + k1 * r2 + k2 * r2 * r2
        u, v = (u * radial + 2 * p1 * u * v + p2 * (r2 + 2 * u * u),
                v * radial + 2 * p2 * u * v + p1 * (r2 + 2 * v * v))
    elif model == "OPENCV_FISHEYE":
        k1, k2, k3, k4 = params[4:]
        r = math.hypot(u, v)
        t = math.atan(r)
        s = t * (1 + k1 * t**2 + k2 * t**4 + k3 * t**6 + k4 * t**8) / r if r > 1e-12 else 1
        u, v = u * s, v * s
    return fx * u + cx, fy * v + cy


def scene(rng):
    points = rng.uniform([-4.2, -3.0, -1.2], [4.2, 3.0, 1.2], size=(POINTS, 3))
    images = []
    for c in range(len(CAMERAS)):
        for k in range(IMAGES_PER_CAMERA):
            yaw = -0.5 + 0.12 * (c * IMAGES_PER_CAMERA + k)
            pitch = 0.08 * (k - 1)
            r = rotation(yaw, pitch)
            centre = r.T @ np.array([0.0, 0.0, -6.0 if c == 2 else -7.0])
            images.append((c, r, -r @ centre))
    return points, images


def observations(rng, points, images):
    """Per image: the keypoints (x, y) and the point each belongs to."""
    out = []
    for c, r, t in images:
        model, params = CAMERAS[c]
        keypoints, owners = [], []
        for i, p in enumerate(points):
            xc = r @ p + t
            x, y = project(model, params, xc)
            x += rng.normal(0, NOISE)
            y += rng.normal(0, NOISE)
            if rng.uniform() < OUTLIERS:
                a, d = rng.uniform(0, 2 * math.pi), rng.uniform(6, 9)
                x, y = x + d * math.cos(a), y + d * math.sin(a)
            if 2 <= x < WIDTH - 2 and 2 <= y < HEIGHT - 2:
                keypoints.append((x, y))
                owners.append(i)
        out.append((keypoints, owners))
    return out


def run(args, log):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    log.write("$ colmap " + " ".join(args) + "\n")
    log.flush()
    if subprocess.run(["colmap"] + args, env=env, stdout=log, stderr=log).returncode != 0:
        sys.exit(f"colmap {args[0]} failed: see {log.name}")


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "tests", "camera", "formats", "data", "colmap-3.8"))
    rng = np.random.RandomState(20270103)
    points, images = scene(rng)
    obs = observations(rng, points, images)
    names = [f"cam{c}_{k}.png" for c in range(len(CAMERAS)) for k in range(IMAGES_PER_CAMERA)]

    work = tempfile.mkdtemp(prefix="colmap-fixture-")
    log = open(os.path.join(work, "colmap.log"), "w")
    started = time.monotonic()
    imgdir, featdir = os.path.join(work, "images"), os.path.join(work, "features")
    os.makedirs(imgdir)
    os.makedirs(featdir)
    # Smooth colours, so that each point gets its own from where it is seen.
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH]
    for n, (name, (keypoints, _)) in enumerate(zip(names, obs)):
        bgr = np.dstack([np.full_like(xs, 60 + 20 * n), ys * 255 // HEIGHT, xs * 255 // WIDTH])
        cv2.imwrite(os.path.join(imgdir, name), bgr.astype(np.uint8))
        with open(os.path.join(featdir, name + ".txt"), "w") as f:
            f.write(f"{len(keypoints)} 128\n")
            for x, y in keypoints:
                f.write(f"{x:.9g} {y:.9g} 1 0 " + " ".join(["0"] * 128) + "\n")
    db = os.path.join(work, "database.db")
    run(["database_creator", "--database_path", db], log)
    for c, (model, params) in enumerate(CAMERAS):
        lst = os.path.join(work, f"list{c}.txt")
        with open(lst, "w") as f:
            f.write("".join(n + "\n" for n in names if n.startswith(f"cam{c}_")))
        run(["feature_importer", "--database_path", db, "--image_path", imgdir,
             "--import_path", featdir, "--image_list_path", lst,
             "--ImageReader.single_camera", "1", "--ImageReader.camera_model", model,
             "--ImageReader.camera_params", ",".join(repr(p) for p in params)], log)

    # Every pair of images: the keypoints of the same point.
    matches = os.path.join(work, "matches.txt")
    with open(matches, "w") as f:
        for a in range(len(names)):
            for b in range(a + 1, len(names)):
                index_b = {p: j for j, p in enumerate(obs[b][1])}
                pairs = [(i, index_b[p]) for i, p in enumerate(obs[a][1]) if p in index_b]
                f.write(f"{names[a]} {names[b]}\n")
                f.write("".join(f"{i} {j}\n" for i, j in pairs) + "\n")
    run(["matches_importer", "--database_path", db, "--match_list_path", matches,
         "--match_type", "inliers"], log)

    # The known model, with the ids the database gave.
    con = sqlite3.connect(db)
    image_ids = dict(con.execute("SELECT name, image_id FROM images"))
    camera_of = dict(con.execute("SELECT name, camera_id FROM images"))
    con.close()
    known = os.path.join(work, "known")
    os.makedirs(known)
    with open(os.path.join(known, "cameras.txt"), "w") as f:
        for c, (model, params) in enumerate(CAMERAS):
            cid = camera_of[names[c * IMAGES_PER_CAMERA]]
            f.write(f"{cid} {model} {WIDTH} {HEIGHT} " + " ".join(repr(p) for p in params) + "\n")
    with open(os.path.join(known, "images.txt"), "w") as f:
        for name, (c, r, t) in zip(names, images):
            q = quaternion(r)
            f.write(f"{image_ids[name]} " + " ".join(repr(float(v)) for v in q + list(t)) +
                    f" {camera_of[name]} {name}\n\n")
    open(os.path.join(known, "points3D.txt"), "w").close()

    binary = os.path.join(work, "binary")
    os.makedirs(binary)
    tool_started = time.monotonic()
    run(["point_triangulator", "--database_path", db, "--image_path", imgdir,
         "--input_path", known, "--output_path", binary], log)
    text = os.path.join(work, "text")
    os.makedirs(text)
    run(["model_converter", "--input_path", binary, "--output_path", text,
         "--output_type", "TXT"], log)
    finished = time.monotonic()

    shutil.rmtree(out, ignore_errors=True)
    for form, folder in (("binary", binary), ("text", text)):
        os.makedirs(os.path.join(out, form))
        for f in sorted(os.listdir(folder)):
            shutil.copy(os.path.join(folder, f), os.path.join(out, form, f))
    log.close()
    shutil.rmtree(work)
    print(f"colmap took {finished - started:.2f} s in all, point_triangulator and "
          f"model_converter {finished - tool_started:.2f} s; written to {out}")


if __name__ == "__main__":
    main()
