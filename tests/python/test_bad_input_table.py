"""Bad input, as users hand it over, through every door: the viewer, the undistorter's command
line and the module's readers. Each case must end in ONE clear line (a process's one line of
stderr and exit status, or a Python exception's message) that names the file and the fault,
must leave every file the user gave exactly as it was, and must stay small: the process runs
under an address-space limit of 3,000,000 KiB and its peak resident memory stays under 100 MB.

The table comes first; the machinery that builds the inputs and runs the cases follows it.
`pytest -s` prints each case's outcome, peak memory and wall time at the end."""

import hashlib
import json
import os
import re
import resource
import signal
import stat
import struct
import subprocess
import sys
import time
import zlib
from dataclasses import dataclass, field
from functools import partial
from pathlib import Path
from typing import Callable

import cv2
import numpy as np
import pytest

import orbitview as ov
from conftest import build_dir

# Where a case goes in:
VIEWER = "viewer"  # the orbitview binary, no display: loading fails before any window
VIEWER_X = "viewer in Xvfb"  # the binary looking through image 1 to a screenshot
CLI = "undistort command"  # python3 -m orbitview.undistort MODEL IMAGES OUT --quiet
READ_MODEL = "read_colmap_model"
READ_TRANSFORMS = "read_transforms_json"
READ_IMAGE = "read_image"
UNDISTORT_MODEL = "undistort_model"  # orbitview.undistort.undistort_model(model, images, out)

# The faults, as the message must say them (regular expressions, case ignored).
NOT_REGULAR = r"not a regular file|is a device|a character device|a FIFO|a pipe|is a (folder|directory)"
TOO_LARGE = r"after the last record|too large|too big|larger than|more than|exceeds"
CUT_SHORT = r"ends (inside|before)|cut short|truncated|premature|damaged|incomplete"
SIZE_60000 = r"60000 ?(x|by|×) ?60000"
OWN_INPUT = r"overwrite|inside|its own|the (model|images?) folder|same folder|input"
OUTSIDE = r"outside|leaves|escapes|not inside|stays inside|lead out of|not a name under"


@dataclass
class Given:
    """What a case hands its entry point: the arguments, paths the run may create or change (a
    fresh output folder, or one to overwrite), and what must not appear in the message."""

    args: list
    creates: tuple = ()
    not_named: tuple = ()
    unreadable: tuple = ()  # folders of mode 000, given back their mode after the run


@dataclass(frozen=True)
class Case:
    name: str
    build: Callable[[str, Path], Given]  # makes the input for the entry in a fresh folder
    entry: str
    expect: object  # exit status, or the names of the exceptions that may come; 0: a quiet success
    fault: str  # how the message names the fault; "" for a run that must work
    names: str = ""  # the file the message names: a path in the case's folder, or a name as
    # the model gives it ("../..."), checked as written


def B(spoil, **kw):
    """A builder: the fixture project spoiled by `spoil`, handed over as the entry wants it."""
    return lambda entry, root: _given(spoil, kw, entry, root)


CAMERAS = "project/sparse/cameras.bin"
IMAGES = "project/sparse/images.bin"
POINTS = "project/sparse/points3D.bin"
PHOTO = "project/images/photo.png"
JPEG = "project/images/photo.jpg"
TRANSFORMS = "project/transforms.json"
NO_SUCH = r"no such|does not exist|missing|not found"
SIZES = r"32 ?(x|by) ?24.*64 ?(x|by) ?48|64 ?(x|by) ?48.*32 ?(x|by) ?24"
FOCAL_OF_CAMERA_1 = r"camera 1\b.*focal|focal.*camera 1\b"

# fmt: off
CASES = [
    # name                                       how the input is made             entry            expected                 fault           the file named
    # --- the good project: the limits and checks let a sound run through
    Case("the good project",                     B("good"),                        VIEWER_X,        0,                       ""),
    Case("the good project",                     B("good"),                        READ_MODEL,      0,                       ""),
    Case("the good project",                     B("good"),                        CLI,             0,                       ""),
    # --- the viewer's own readers: PLY, transforms.json, sparse models
    Case("ply is a symlink to /dev/zero",        B("ply_dev_zero"),                VIEWER,          1,                       NOT_REGULAR,    "cloud.ply"),
    Case("transforms ply_file_path /dev/zero",   B("transforms_ply_dev_zero"),     VIEWER,          1,                       OUTSIDE,        TRANSFORMS),
    Case("transforms ply_file_path a link to /dev/zero", B("transforms_ply_link_dev_zero"), VIEWER,   1,                       NOT_REGULAR,    "project/zero.ply"),
    Case("transforms ply_file_path ../outside.ply", B("transforms_ply_climbs_out"), VIEWER,          1,                       OUTSIDE,        TRANSFORMS),
    Case("ascii ply with list count -7",         B("ply_negative_list"),           VIEWER,          1,                       r"negative|-7", "cloud.ply"),
    Case("empty ply",                            B("ply_empty"),                   VIEWER,          1,                       r"empty",       "cloud.ply"),
    Case("binary ply cut in half",               B("ply_binary_half"),             VIEWER,          1,                       CUT_SHORT + "|" + TOO_LARGE, "cloud.ply"),
    Case("binary ply counting 10**12 vertices",  B("ply_binary_count_huge"),       VIEWER,          1,                       CUT_SHORT + "|" + TOO_LARGE, "cloud.ply"),
    Case("transforms.json that is not JSON",     B("transforms_not_json"),         VIEWER,          1,                       r"JSON",        TRANSFORMS),
    Case("empty transforms.json",                B("transforms_empty"),            VIEWER,          1,                       r"empty|JSON",  TRANSFORMS),
    Case("points3D.bin sparse 100 GB",           B("points_sparse_100g"),          VIEWER,          1,                       TOO_LARGE,      POINTS),
    Case("points3D.bin 2 GB of zeros",           B("points_zero_2g"),              VIEWER,          1,                       TOO_LARGE,      POINTS),
    Case("cameras.bin is a symlink to /dev/zero", B("cameras_dev_zero"),           VIEWER,          1,                       NOT_REGULAR,    CAMERAS),
    Case("cameras.bin is a FIFO",                B("cameras_fifo"),                VIEWER,          1,                       NOT_REGULAR,    CAMERAS),
    Case("missing model folder",                 B("model_missing"),               VIEWER,          1,                       NO_SUCH,        "project/sparse-2"),
    Case("look through a PNG said 60000x60000",  B("photo_png_60000"),             VIEWER_X,        1,                       SIZE_60000,     PHOTO),
    # --- the module's readers, each call in a process of its own
    Case("missing model folder",                 B("model_missing"),               READ_MODEL,      ("OSError",),            NO_SUCH,        "project/sparse-2"),
    Case("unreadable model folder",              B("model_unreadable"),            READ_MODEL,      ("OSError",),            r"permission denied|cannot read|unreadable", "project/sparse"),
    Case("cameras.bin is a symlink to /dev/null", B("cameras_dev_null"),           READ_MODEL,      ("OSError",),            NOT_REGULAR,    CAMERAS),
    Case("cameras.bin is a symlink to /dev/zero", B("cameras_dev_zero"),           READ_MODEL,      ("OSError",),            NOT_REGULAR,    CAMERAS),
    Case("cameras.bin is a folder",              B("cameras_folder"),              READ_MODEL,      ("OSError",),            NOT_REGULAR,    CAMERAS),
    Case("cameras.bin is a FIFO",                B("cameras_fifo"),                READ_MODEL,      ("OSError",),            NOT_REGULAR,    CAMERAS),
    Case("cameras.bin cut in half",              B("cameras_truncated"),           READ_MODEL,      ("ValueError",),         CUT_SHORT,      CAMERAS),
    Case("images.bin counts 2**40 images",       B("images_count_huge"),           READ_MODEL,      ("ValueError",),         TOO_LARGE,      IMAGES),
    Case("images.bin counts 10**12 keypoints",   B("keypoints_count_huge"),        READ_MODEL,      ("ValueError",),         TOO_LARGE,      IMAGES),
    Case("points3D.bin sparse 100 GB",           B("points_sparse_100g"),          READ_MODEL,      ("ValueError", "OSError"), TOO_LARGE,    POINTS),
    Case("points3D.bin 2 GB of zeros",           B("points_zero_2g"),              READ_MODEL,      ("ValueError", "OSError"), TOO_LARGE,    POINTS),
    Case("empty cameras.bin",                    B("empty_file", file="cameras.bin"), READ_MODEL,   ("ValueError",),         r"empty",       CAMERAS),
    Case("empty images.bin",                     B("empty_file", file="images.bin"), READ_MODEL,    ("ValueError",),         r"empty",       IMAGES),
    Case("empty points3D.bin",                   B("empty_file", file="points3D.bin"), READ_MODEL,  ("ValueError",),         r"empty",       POINTS),
    Case("points3D.bin missing beside the others", B("points_missing"),            READ_MODEL,      ("OSError",),            NO_SUCH,        POINTS),
    Case("transforms.json that is not JSON",     B("transforms_not_json"),         READ_TRANSFORMS, ("ValueError",),         r"JSON",        TRANSFORMS),
    Case("empty transforms.json",                B("transforms_empty"),            READ_TRANSFORMS, ("ValueError",),         r"empty|JSON",  TRANSFORMS),
    Case("PNG said 60000x60000",                 B("photo_png_60000"),             READ_IMAGE,      ("ValueError", "OSError"), SIZE_60000,   PHOTO),
    Case("PNG cut in half",                      B("photo_png_half"),              READ_IMAGE,      ("ValueError", "OSError"), CUT_SHORT,    PHOTO),
    Case("JPEG cut in half",                     B("photo_jpeg_half"),             READ_IMAGE,      ("ValueError", "OSError"), CUT_SHORT,    JPEG),
    Case("empty PNG",                            B("photo_empty"),                 READ_IMAGE,      ("ValueError", "OSError"), r"empty|neither a PNG nor a JPEG", PHOTO),
    # --- the undistorter: its inputs, and where it writes
    Case("PNG said 60000x60000",                 B("photo_png_60000"),             CLI,             1,                       SIZE_60000,     PHOTO),
    Case("32x24 photo for a 64x48 camera",       B("photo_wrong_size"),            CLI,             1,                       SIZES,          PHOTO),
    Case("32x24 photo for a 64x48 camera",       B("photo_wrong_size"),            UNDISTORT_MODEL, ("OSError",),            SIZES,          PHOTO),
    Case("JPEG cut in half",                     B("photo_jpeg_half"),             CLI,             1,                       CUT_SHORT,      JPEG),
    Case("PNG cut in half",                      B("photo_png_half"),              CLI,             1,                       CUT_SHORT,      PHOTO),
    Case("empty PNG",                            B("photo_empty"),                 CLI,             1,                       r"empty|neither a PNG nor a JPEG", PHOTO),
    Case("photo is a symlink to /dev/zero",      B("photo_dev_zero"),              CLI,             1,                       NOT_REGULAR + r"|neither a PNG nor a JPEG", PHOTO),
    Case("photo is a FIFO",                      B("photo_fifo"),                  CLI,             1,                       NOT_REGULAR,    PHOTO),
    Case("photo missing",                        B("photo_missing"),               CLI,             1,                       r"no such|cannot open|missing|not found", PHOTO),
    Case("camera with focal length 0",           B("focal_zero"),                  CLI,             1,                       FOCAL_OF_CAMERA_1, CAMERAS),
    Case("missing model folder",                 B("model_missing"),               CLI,             1,                       NO_SUCH,        "project/sparse-2"),
    Case("cameras.bin is a symlink to /dev/zero", B("cameras_dev_zero"),           CLI,             1,                       NOT_REGULAR,    CAMERAS),
    Case("into its own project",                 B("out_project"),                 CLI,             1,                       OWN_INPUT,      "project"),
    Case("into its images folder",               B("out_images"),                  CLI,             1,                       OWN_INPUT,      "project/images"),
    Case("into a folder inside the model folder", B("out_in_model"),               CLI,             1,                       OWN_INPUT,      "project/sparse/undistorted"),
    Case("into a symlink to its project",        B("out_link_to_project"),         CLI,             1,                       OWN_INPUT,      "link"),
    Case("image named by an absolute path",      B("name_absolute"),               CLI,             1,                       OUTSIDE,        "elsewhere/abs.png"),
    Case("image named ../../keep/notes.png",     B("name_parent"),                 CLI,             1,                       OUTSIDE,        "../../keep/notes.png"),
    Case("image named ../../keep/notes.png",     B("name_parent"),                 UNDISTORT_MODEL, ("ValueError", "OSError"), OUTSIDE,      "../../keep/notes.png"),
    Case("output folder is a file",              B("out_is_file"),                 CLI,             1,                       r"not a folder|not a directory|is a file", "out"),
    Case("non-empty output folder",              B("out_not_empty"),               CLI,             1,                       r"not empty|--overwrite", "out"),
    Case("non-empty output folder, --overwrite", B("out_not_empty", overwrite=True), CLI,           0,                       ""),
]
# fmt: on

# Peak resident memory that a case may reach, and the address space it runs in.
MEMORY_LIMIT_KIB = 3_000_000
MAX_RSS_BYTES = 100 * 1024 * 1024
# A run still going after this long is stuck (a FIFO read blocks forever): it is ended and fails.
STUCK_AFTER_SECONDS = 30


# ---------------------------------------------------------------------------------------------
# The fixture project: root/project/sparse (binary, by the module's writer), root/project/images
# with one 64x48 photo by OpenCV, root/out for the undistorter, root/keep for the user's other
# files.

WIDTH, HEIGHT = 64, 48
LENS = [60.0, 61.0, 32.0, 24.0, -0.1, 0.01, 0.0, 0.0]  # OPENCV fx fy cx cy k1 k2 p1 p2


@dataclass
class Project:
    root: Path
    model: Path = field(init=False)
    images: Path = field(init=False)
    out: Path = field(init=False)
    unreadable: tuple = field(default=(), init=False)

    def __post_init__(self):
        self.model = self.root / "project" / "sparse"
        self.images = self.root / "project" / "images"
        self.out = self.root / "out"


def photo_pixels(width=WIDTH, height=HEIGHT, seed=1):
    return np.random.default_rng(seed).integers(0, 256, (height, width, 3), dtype=np.uint8)


def write_model(project, name="photo.png", params=LENS):
    """One OPENCV camera, one image looking at five points, each seen once: made as text,
    read and written as the binary model by the module itself."""
    text = project.root / "text-model"
    text.mkdir()
    points = [(-0.5, -0.3, 5.0), (0.4, -0.2, 5.5), (0.0, 0.0, 6.0), (-0.2, 0.3, 4.5), (0.3, 0.35, 5.2)]
    keypoints = " ".join(f"{params[0] * x / z + params[2]!r} {params[1] * y / z + params[3]!r} {i + 1}"
                         for i, (x, y, z) in enumerate(points))
    (text / "cameras.txt").write_text(f"1 OPENCV {WIDTH} {HEIGHT} {' '.join(map(repr, params))}\n")
    (text / "images.txt").write_text(f"1 1 0 0 0 0 0 0 1 {name}\n{keypoints}\n")
    (text / "points3D.txt").write_text("".join(f"{i + 1} {x} {y} {z} 200 100 50 0.5 1 {i}\n"
                                               for i, (x, y, z) in enumerate(points)))
    project.model.mkdir(parents=True)
    ov.read_colmap_model(text).write(project.model)
    for f in text.iterdir():
        f.unlink()
    text.rmdir()


def make_project(root, name="photo.png", params=LENS):
    project = Project(root)
    write_model(project, name, params)
    project.images.mkdir(parents=True)
    if not os.path.isabs(name) and ".." not in name:
        assert cv2.imwrite(str(project.images / name), photo_pixels())
    return project


def png_claiming(width, height):
    """A real 8x8 PNG by OpenCV whose header then claims width x height (its CRC made good)."""
    data = bytearray(cv2.imencode(".png", photo_pixels(8, 8))[1].tobytes())
    assert data[12:16] == b"IHDR"
    data[16:24] = struct.pack(">II", width, height)
    data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])))
    return bytes(data)


def cut_in_half(path):
    data = path.read_bytes()
    path.write_bytes(data[: len(data) // 2])


def sparse_file(path, size):
    path.unlink()
    with open(path, "wb") as f:
        f.truncate(size)


# Spoilers: each makes its fault in a fresh project and returns the project and the scene or
# file to hand over to the viewer or a reader (the undistorter takes the project's folders).
def good(root):
    p = make_project(root)
    return p, p.model


def ply_dev_zero(root):
    p = make_project(root)
    ply = p.root / "cloud.ply"
    ply.symlink_to("/dev/zero")
    return p, ply


def binary_ply(p, count, vertices):
    ply = p.root / "cloud.ply"
    header = ("ply\nformat binary_little_endian 1.0\nelement vertex {}\nproperty float x\n"
              "property float y\nproperty float z\nend_header\n").format(count)
    ply.write_bytes(header.encode() + np.asarray(vertices, "<f4").tobytes())
    return ply


def ply_binary_half(root):
    p = make_project(root)
    ply = binary_ply(p, 1000, np.random.default_rng(4).uniform(-1, 1, (1000, 3)))
    cut_in_half(ply)
    return p, ply


def ply_binary_count_huge(root):
    p = make_project(root)
    return p, binary_ply(p, 10**12, [[0, 0, 0], [1, 0, 0], [0, 1, 0]])


def transforms_file(p):
    path = p.root / "project" / "transforms.json"
    ov.read_colmap_model(p.model).write_transforms_json(path)
    return path


def transforms_naming_ply(root, ply_file_path, make=lambda folder: None):
    """A transforms.json whose ply_file_path is the text given, after make(its folder)."""
    p = make_project(root)
    path = transforms_file(p)
    make(path.parent)
    data = json.loads(path.read_text())
    data["ply_file_path"] = ply_file_path
    path.write_text(json.dumps(data, indent=1))
    return p, path


def transforms_ply_dev_zero(root):
    return transforms_naming_ply(root, "/dev/zero")


def transforms_ply_link_dev_zero(root):
    return transforms_naming_ply(root, "zero.ply", lambda folder: (folder / "zero.ply").symlink_to("/dev/zero"))


def transforms_ply_climbs_out(root):
    one_point = ("ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                 "property float z\nend_header\n0 0 0\n")
    return transforms_naming_ply(root, "../outside.ply",
                                 lambda folder: (folder.parent / "outside.ply").write_text(one_point))


def ply_negative_list(root):
    p = make_project(root)
    ply = p.root / "cloud.ply"
    ply.write_text("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                   "property float z\nelement face 1\nproperty list int int vertex_indices\n"
                   "end_header\n0 0 0\n1 0 0\n0 1 0\n-7 0 1 2\n")
    return p, ply


def ply_empty(root):
    p = make_project(root)
    ply = p.root / "cloud.ply"
    ply.write_bytes(b"")
    return p, ply


def transforms_not_json(root):
    p = make_project(root)
    path = transforms_file(p)
    path.write_text(path.read_text()[:-40] + "\n,]}")
    return p, path


def transforms_empty(root):
    p = make_project(root)
    path = transforms_file(p)
    path.write_bytes(b"")
    return p, path


def points_sparse_100g(root):
    p = make_project(root)
    sparse_file(p.model / "points3D.bin", 100 * 1024**3)
    return p, p.model


def points_zero_2g(root):
    p = make_project(root)
    sparse_file(p.model / "points3D.bin", 2 * 1024**3)
    return p, p.model


def cameras_link(target, root):
    p = make_project(root)
    (p.model / "cameras.bin").unlink()
    (p.model / "cameras.bin").symlink_to(target)
    return p, p.model


cameras_dev_zero = partial(cameras_link, "/dev/zero")
cameras_dev_null = partial(cameras_link, "/dev/null")


def cameras_folder(root):
    p = make_project(root)
    (p.model / "cameras.bin").unlink()
    (p.model / "cameras.bin").mkdir()
    return p, p.model


def cameras_fifo(root):
    p = make_project(root)
    (p.model / "cameras.bin").unlink()
    os.mkfifo(p.model / "cameras.bin")
    return p, p.model


def cameras_truncated(root):
    p = make_project(root)
    cut_in_half(p.model / "cameras.bin")
    return p, p.model


def patch(path, offset, packed):
    data = bytearray(path.read_bytes())
    data[offset: offset + len(packed)] = packed
    path.write_bytes(bytes(data))


def images_count_huge(root):
    p = make_project(root)
    patch(p.model / "images.bin", 0, struct.pack("<Q", 2**40))
    return p, p.model


def keypoints_count_huge(root):
    p = make_project(root)
    # count, then image id, quaternion, translation, camera id, the name and its zero byte
    patch(p.model / "images.bin", 8 + 4 + 56 + 4 + len("photo.png") + 1, struct.pack("<Q", 10**12))
    return p, p.model


def empty_file(root, file):
    p = make_project(root)
    (p.model / file).write_bytes(b"")
    return p, p.model


def points_missing(root):
    p = make_project(root)
    (p.model / "points3D.bin").unlink()
    return p, p.model


def model_missing(root):
    p = make_project(root)
    p.model = p.root / "project" / "sparse-2"
    return p, p.model


def model_unreadable(root):
    if os.geteuid() == 0:
        pytest.skip("root reads a folder of mode 000: the permission cannot be denied to this user")
    p = make_project(root)
    p.model.chmod(0)
    p.unreadable = (p.model,)
    return p, p.model


def photo_png_60000(root):
    p = make_project(root)
    (p.images / "photo.png").write_bytes(png_claiming(60000, 60000))
    return p, p.images / "photo.png"


def photo_png_half(root):
    p = make_project(root)
    cut_in_half(p.images / "photo.png")
    return p, p.images / "photo.png"


def photo_jpeg_half(root):
    p = make_project(root, name="photo.jpg")
    cut_in_half(p.images / "photo.jpg")
    return p, p.images / "photo.jpg"


def photo_empty(root):
    p = make_project(root)
    (p.images / "photo.png").write_bytes(b"")
    return p, p.images / "photo.png"


def photo_wrong_size(root):
    p = make_project(root)
    assert cv2.imwrite(str(p.images / "photo.png"), photo_pixels(32, 24))
    return p, p.images / "photo.png"


def photo_dev_zero(root):
    p = make_project(root)
    (p.images / "photo.png").unlink()
    (p.images / "photo.png").symlink_to("/dev/zero")
    return p, p.images / "photo.png"


def photo_fifo(root):
    p = make_project(root)
    (p.images / "photo.png").unlink()
    os.mkfifo(p.images / "photo.png")
    return p, p.images / "photo.png"


def photo_missing(root):
    p = make_project(root)
    (p.images / "photo.png").unlink()
    return p, p.images / "photo.png"


def focal_zero(root):
    p = make_project(root, params=[0.0] + LENS[1:])
    return p, p.model


def out_at(where, root):
    p = make_project(root)
    p.out = where(p)
    return p, p.model


out_project = partial(out_at, lambda p: p.root / "project")
out_images = partial(out_at, lambda p: p.images)
out_in_model = partial(out_at, lambda p: p.model / "undistorted")


def out_link_to_project(root):
    p = make_project(root)
    p.out = p.root / "link"
    p.out.symlink_to(p.root / "project", target_is_directory=True)
    return p, p.model


def name_absolute(root):
    elsewhere = root / "elsewhere" / "abs.png"
    elsewhere.parent.mkdir()
    assert cv2.imwrite(str(elsewhere), photo_pixels())
    p = make_project(root, name=str(elsewhere))
    return p, p.model


def name_parent(root):
    # images/../../keep/notes.png is root/keep/notes.png; out/images/../../keep the same file.
    notes = root / "keep" / "notes.png"
    notes.parent.mkdir()
    assert cv2.imwrite(str(notes), photo_pixels(seed=2))
    p = make_project(root, name="../../keep/notes.png")
    return p, p.model


def out_is_file(root):
    p = make_project(root)
    p.out.write_text("the user's notes\n")
    return p, p.model


def out_not_empty(root):
    p = make_project(root)
    p.out.mkdir()
    (p.out / "earlier-run.txt").write_text("the user's notes\n")
    return p, p.model


def _given(spoil, kw, entry, root):
    kw = dict(kw)
    overwrite = kw.pop("overwrite", False)
    p, handed = globals()[spoil](root, **kw)
    given = _handed_over(entry, p, handed, spoil, overwrite)
    given.unreadable = p.unreadable
    return given


def _handed_over(entry, p, handed, spoil, overwrite):
    if entry == VIEWER_X:
        shot = p.root / "shot.png"
        return Given([str(p.model), "--camera", "1", "--screenshot", str(shot)], creates=(shot,))
    if entry in (VIEWER, READ_MODEL, READ_TRANSFORMS, READ_IMAGE):
        return Given([str(handed)])
    # Only a fresh output folder is the run's to fill, or one it was told to overwrite.
    fresh = () if (p.out.exists() or p.out.is_symlink()) and not overwrite else (p.out,)
    # The focal length lives in the input's cameras.bin: the output's must not be blamed.
    not_named = (str(p.out / "sparse" / "cameras.bin"),) if spoil == "focal_zero" else ()
    args = [str(p.model), str(p.images), str(p.out)] + (["--overwrite"] if overwrite else [])
    return Given(args, creates=fresh, not_named=not_named)


# ---------------------------------------------------------------------------------------------
# Running a case: a process under the limits, its peak memory from wait4, its stderr and status.

PYTHON_CALL = r"""
import json, sys
import orbitview as ov
from orbitview.undistort import undistort_model
call, args = sys.argv[1], sys.argv[2:]
try:
    if call == "undistort_model":
        undistort_model(ov.read_colmap_model(args[0]), args[1], args[2], threads=1, progress=False)
    else:
        getattr(ov, call)(*args)
except Exception as error:
    print(json.dumps({"type": type(error).__name__, "message": str(error)}))
else:
    print(json.dumps({"type": None, "message": ""}))
"""


@dataclass
class Ran:
    status: int
    stdout: str
    stderr: str
    max_rss: int  # bytes
    seconds: float
    stuck: bool


def limit_memory():
    limit = MEMORY_LIMIT_KIB * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


# A child's peak RSS, as wait4 gives it, counts the pages that it shared with its parent when it
# was forked: a case forked from pytest (with NumPy and OpenCV loaded) would start at 60 MB. So the
# case runs as the child of this small launcher, forked from an interpreter without site packages.
LAUNCHER = r"""
import os, sys
report, command = sys.argv[1], sys.argv[2:]
pid = os.fork()
if pid == 0:
    try:
        os.execvp(command[0], command)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
with open(report, "w") as f:
    f.write(f"{os.waitstatus_to_exitcode(status)} {usage.ru_maxrss}\n")
"""


def run_limited(command, cwd, env):
    """The command under RLIMIT_AS in a session of its own, its exit status, its peak RSS (its
    own and its descendants') and its wall time; ended if it gets stuck."""
    out, err, report = cwd / "case.stdout", cwd / "case.stderr", cwd / "case.rusage"
    launch = [sys.executable, "-I", "-S", "-c", LAUNCHER, str(report), *command]
    start = time.monotonic()
    with open(out, "wb") as o, open(err, "wb") as e:
        process = subprocess.Popen(launch, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=o,
                                   stderr=e, preexec_fn=limit_memory, start_new_session=True)
    try:
        process.wait(STUCK_AFTER_SECONDS)
        stuck = False
    except subprocess.TimeoutExpired:
        stuck = True
        os.killpg(process.pid, signal.SIGKILL)  # the session this case started
        process.wait()
    seconds = time.monotonic() - start
    status, max_rss = (int(v) for v in report.read_text().split()) if report.exists() else (-9, 0)
    ran = Ran(status, out.read_text(errors="replace"), err.read_text(errors="replace"),
              max_rss * 1024, seconds, stuck)
    for f in (out, err, report):
        f.unlink(missing_ok=True)
    return ran


def command_of(entry, args):
    python = sys.executable
    if entry == VIEWER:
        return [os.path.join(build_dir(), "src", "viewer", "orbitview"), *args]
    if entry == VIEWER_X:
        xvfb = Path(__file__).parents[1] / "viewer" / "run-in-xvfb.sh"
        return ["bash", str(xvfb), os.path.join(build_dir(), "src", "viewer", "orbitview"), *args]
    if entry == CLI:
        return [python, "-m", "orbitview.undistort", *args, "--quiet", "--threads", "1"]
    return [python, "-c", PYTHON_CALL, entry, *args]


def environment():
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # no window on the developer's screen; Xvfb sets its own
    return env


# The user's files: every path under the case's folder, with what it is and, for a regular file,
# a checksum of its data (the extents that hold data, so a sparse 100 GB file costs nothing).
def checksum(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        at = 0
        while at < size:
            try:
                begin = os.lseek(f.fileno(), at, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(f.fileno(), begin, os.SEEK_HOLE)
            f.seek(begin)
            digest.update(struct.pack("<Q", begin))
            left = end - begin
            while left:
                chunk = f.read(min(left, 1 << 20))
                digest.update(chunk)
                left -= len(chunk)
            at = end
    return size, digest.hexdigest()


def snapshot(root):
    seen = {}
    for folder, dirs, files in os.walk(root, followlinks=False):
        for name in dirs + files:
            path = Path(folder) / name
            info = path.lstat()
            if stat.S_ISLNK(info.st_mode):
                seen[path] = ("link", os.readlink(path))
            elif stat.S_ISREG(info.st_mode):
                seen[path] = ("file", stat.S_IMODE(info.st_mode), *checksum(path))
            else:
                seen[path] = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode))
    return seen


def changed_files(before, after, creates):
    def created_ok(path):
        return any(path == c or c in path.parents for c in creates)

    changed = [str(p) for p in before if after.get(p) != before[p] and not created_ok(p)]
    added = [str(p) for p in after if p not in before and not created_ok(p)]
    return changed, added


def observed(ran, entry):
    """(what came: exit status or exception type, the message)."""
    if entry in (VIEWER, VIEWER_X, CLI):
        return ran.status, ran.stderr.strip()
    if ran.status != 0 or not ran.stdout.strip():
        return f"exit {ran.status}", ran.stderr.strip()
    result = json.loads(ran.stdout.strip().splitlines()[-1])
    return result["type"], result["message"]


SUMMARY = []


@pytest.fixture(scope="module", autouse=True)
def summary():
    yield
    print("\n\nbad input table: case | entry | came | peak RSS | wall time | message")
    for name, entry, came, rss, seconds, message in SUMMARY:
        line = message.splitlines()[0] if message else ""
        more = f" (+{len(message.splitlines()) - 1} lines)" if len(message.splitlines()) > 1 else ""
        print(f"  {name:42} | {entry:20} | {str(came):12} | {rss / 2**20:7.1f} MB | {seconds:6.2f} s | {line[:160]}{more}")


@pytest.mark.parametrize("case", CASES, ids=[f"{c.entry}: {c.name}" for c in CASES])
def test_bad_input(case, tmp_path):
    viewer = Path(build_dir()) / "src" / "viewer" / "orbitview"
    assert viewer.is_file(), f"the viewer is not built: {viewer}"
    root = tmp_path / "case"
    root.mkdir()
    given = case.build(case.entry, root)
    before = snapshot(root)
    try:
        ran = run_limited(command_of(case.entry, given.args), tmp_path, environment())
        after = snapshot(root)
    finally:
        for folder in given.unreadable:
            folder.chmod(0o755)
    came, message = observed(ran, case.entry)
    SUMMARY.append((case.name, case.entry, "stuck" if ran.stuck else came, ran.max_rss, ran.seconds, message))
    changed, added = changed_files(before, after, given.creates)

    assert not ran.stuck, f"still running after {STUCK_AFTER_SECONDS} s, ended; stderr: {ran.stderr!r}"
    assert not changed and not added, f"the user's files changed: {changed}, appeared: {added}"
    assert ran.max_rss < MAX_RSS_BYTES, f"peak resident memory {ran.max_rss / 2**20:.0f} MB"
    if case.expect == 0:
        quiet = (0, "") if case.entry in (VIEWER, VIEWER_X, CLI) else (None, "")
        assert (came, message) == quiet, f"expected a quiet success, got {came}: {message!r}"
        assert not ran.stderr, f"a quiet success printed on stderr: {ran.stderr!r}"
        missing = [str(c) for c in given.creates if not c.exists()]
        assert not missing, f"a success that did not write {missing}"
        return
    if isinstance(case.expect, tuple):
        assert came in case.expect, f"expected {case.expect}, got {came}: {message!r}"
        assert not ran.stderr, f"the call printed on stderr: {ran.stderr!r}"
    else:
        assert came == case.expect, f"expected exit status {case.expect}, got {came}: {message!r}"
        lines = ran.stderr.splitlines()
        assert len(lines) == 1 and lines[0].strip(), f"expected one line on stderr, got {ran.stderr!r}"
    named = case.names if case.names.startswith("../") else str(root / case.names)
    assert named in message, f"the message does not name {named}: {message!r}"
    # The fault in the words of the message, not in the names of the case's files.
    words = re.sub(re.escape(str(root)) + r"[^\s:'\"]*", "<path>", message)
    assert re.search(case.fault, words, re.IGNORECASE), f"the message does not say /{case.fault}/: {message!r}"
    for wrong in given.not_named:
        assert wrong not in message, f"the message blames {wrong}: {message!r}"
