"""Bad input raises ValueError or TypeError naming what was expected and what
came; nothing crashes the interpreter."""

import os
import subprocess
import sys

import numpy as np
import pytest

import orbitview as ov
from conftest import look_at_camera

camera = look_at_camera()
K = np.array([[500.0, 0.0, 320.0], [0.0, 500.0, 240.0], [0.0, 0.0, 1.0]])
rvec, tvec = np.zeros(3), np.array([0.0, 0.0, 5.0])

# (call, exception, words the message must hold: what was expected, what came)
BAD_INPUT = {
    "points of two columns": (
        lambda: camera.project(np.zeros((4, 2))), ValueError, ["(N, 3)", "(4, 2)"]),
    "one point, not a list of them": (
        lambda: camera.project(np.zeros(3)), ValueError, ["(N, 3)", "(3,)"]),
    "points of three axes": (
        lambda: camera.project(np.zeros((2, 1, 3))), ValueError, ["(N, 3)", "(2, 1, 3)"]),
    "a scalar": (lambda: camera.project(5.0), ValueError, ["(N, 3)", "()"]),
    "strings": (
        lambda: camera.project([["1", "2", "3"]]), TypeError, ["(N, 3)", "<U1"]),
    "complex numbers": (
        lambda: camera.project(np.zeros((2, 3), complex)), TypeError, ["(N, 3)", "complex128"]),
    "booleans": (
        lambda: camera.project(np.zeros((2, 3), bool)), TypeError, ["(N, 3)", "bool"]),
    "objects": (
        lambda: camera.project(np.array([[None] * 3], dtype=object)), TypeError, ["(N, 3)", "object"]),
    "no array at all": (lambda: camera.project(object()), TypeError, ["(N, 3)", "object"]),
    "ragged rows": (
        lambda: camera.project([[1, 2, 3], [4, 5]]), ValueError, ["(N, 3)", "list"]),
    "pixels of three columns": (
        lambda: camera.unproject(np.zeros((2, 3))), ValueError, ["(N, 2)", "(2, 3)"]),
    "a Vec3 of two numbers": (
        lambda: camera.project_point((1.0, 2.0)), ValueError, ["3 numbers", "got 2"]),
    "a Vec3 of four numbers": (
        lambda: ov.Vec3(np.zeros((2, 2))), ValueError, ["3 numbers", "(2, 2)"]),
    "a Vec3 of text": (lambda: ov.Vec3("xyz"), TypeError, ["3 numbers", "str"]),
    "a Vec3 that is a number": (lambda: camera.project_point(4), TypeError, ["3 numbers", "int"]),
    "a Vec3 that is None": (
        lambda: ov.Camera.look_at(None, (0, 0, 0), (0, 1, 0)), TypeError, ["3 numbers", "None"]),
    "a zero-width image": (
        lambda: look_at_camera().set_field_of_view(0, 480, 60.0), ValueError, ["positive", "0 x 480"]),
    "a negative height": (
        lambda: ov.Camera.central((0, 0, 5), (0, 0, 0), (1, 0, 0), (0, 1, 0), 640, -1),
        ValueError, ["positive", "640 x -1"]),
    "a sub-window of no pixels": (
        lambda: look_at_camera().set_sub_window(10, 0, 0, 0), ValueError, ["positive", "10 x 0"]),
    "a width beyond 32 bits": (
        lambda: look_at_camera().set_field_of_view(2**31, 480, 60.0),
        ValueError, ["32-bit", "2147483648"]),
    "out with strided xy": (
        lambda: camera.project(np.zeros((4, 3)), out=(np.zeros((4, 4))[:, ::2], np.zeros(4))),
        ValueError, ["(4, 2)", "C-contiguous"]),
    "out of float32 depth": (
        lambda: camera.project(np.zeros((4, 3)), out=(np.zeros((2, 4)).T, np.zeros(4, np.float32))),
        ValueError, ["float64", "(4,)", "float32"]),
    "out without z_over_w": (
        lambda: camera.project(np.zeros((4, 3)), z_over_w=True, out=(np.zeros((2, 4)).T, np.zeros(4))),
        ValueError, ["3 arrays", "got"]),
    "out of strided depth": (
        lambda: camera.project(np.zeros((4, 3)), out=(np.zeros((2, 4)).T, np.zeros((4, 3))[:, 0])),
        ValueError, ["contiguous", "(4,)"]),
    "out overlapping points": (
        lambda: (lambda p: camera.project(p, out=(np.zeros((2, 4)).T, p.ravel()[:4])))(np.zeros((4, 3))),
        ValueError, ["share no memory"]),
    "out sharing memory": (
        lambda: (lambda xy: camera.project(np.zeros((4, 3)), out=(xy, xy[:, 0])))(np.zeros((2, 4)).T),
        ValueError, ["share no memory"]),
    "out that is read-only": (
        lambda: camera.project(np.zeros((4, 3)), out=(np.zeros((2, 4)).T, np.broadcast_to(0.0, (4,)))),
        ValueError, ["writeable", "(4,)"]),
    "six distortion coefficients": (
        lambda: ov.Distortion(np.zeros((1, 6))), ValueError, ["4, 5, 8, 12 or 14", "got 6"]),
    "distortion coefficients as text": (
        lambda: ov.DistortedPinhole(K, "k1", rvec, tvec, 640, 480), TypeError, ["coefficients", "str"]),
    "a distorted camera's points of two columns": (
        lambda: ov.DistortedPinhole(K, None, rvec, tvec, 640, 480).project(np.zeros((3, 2))),
        ValueError, ["(N, 3)", "(3, 2)"]),
    "a K of shape (2, 3)": (
        lambda: ov.Camera.from_pinhole(K[:2], rvec, tvec, 640, 480), ValueError, ["(3, 3)", "(2, 3)"]),
    "a K whose last row is not (0, 0, 1)": (
        lambda: ov.Camera.from_pinhole(K * 2, rvec, tvec, 640, 480), ValueError, ["[0, 0, 1]", "2.0"]),
    "a rotation of four values": (
        lambda: ov.Camera.from_pinhole(K, np.zeros(4), tvec, 640, 480), ValueError, ["(3, 3)", "(4,)"]),
    "a tvec of two values": (
        lambda: ov.Camera.from_pinhole(K, rvec, tvec[:2], 640, 480), ValueError, ["3 values", "got 2"]),
    "a zero-height pinhole image": (
        lambda: ov.Camera.from_pinhole(K, rvec, tvec, 640, 0), ValueError, ["positive", "640 x 0"]),
    "a GL matrix of shape (3, 4)": (
        lambda: ov.Camera.from_gl(np.zeros((3, 4)), np.eye(4), 640, 480), ValueError, ["(4, 4)", "(3, 4)"]),
    "a zero GL viewport": (
        lambda: ov.Camera.from_gl(np.eye(4), np.eye(4), 0, 0), ValueError, ["positive", "0 x 0"]),
    "a rotation matrix of shape (3, 2)": (
        lambda: ov.rodrigues_from_rotation(np.eye(3)[:, :2]), ValueError, ["(3, 3)", "(3, 2)"]),
    "a width that is not an integer": (
        lambda: look_at_camera().set_field_of_view(640.0, 480, 60.0), TypeError, ["int", "640.0"]),
}


def k_with(row, column, value):
    bad = K.copy()
    bad[row, column] = value
    return bad


# Every entry of K's last two rows that the check reads, each wrong on its own, the
# one below the diagonal of the second row included, through both constructors.
for row, column, value in [(1, 0, 1e-3), (2, 0, -0.5), (2, 1, 2.0), (2, 2, 0.0),
                           (2, 2, 1.0 + 2**-52), (2, 2, np.nan)]:
    bad = k_with(row, column, value)
    BAD_INPUT[f"a K with {value} at [{row}, {column}]"] = (
        lambda bad=bad: ov.Camera.from_pinhole(bad, rvec, tvec, 640, 480),
        ValueError, ["[0, 0, 1]", str(value)])
    BAD_INPUT[f"a distorted camera's K with {value} at [{row}, {column}]"] = (
        lambda bad=bad: ov.DistortedPinhole(bad, None, rvec, tvec, 640, 480),
        ValueError, ["[0, 0, 1]", str(value)])


@pytest.mark.parametrize("case", BAD_INPUT.keys())
def test_bad_input_raises_a_message_naming_what_was_expected_and_what_came(case):
    call, exception, words = BAD_INPUT[case]
    with pytest.raises(exception) as raised:
        call()
    for word in words:
        assert word in str(raised.value)


def test_non_finite_values_pass_through_without_error():
    xy, depth = camera.project([[np.nan, 0, 0], [np.inf, -np.inf, 0]])
    assert np.isnan(xy).all() and np.isnan(depth[0])
    tilted = ov.Camera.central((0, 0, 5), (0, 0, 0), (1, 0, 0), (2, 0, 0), 4, 4)  # u parallel to v
    assert np.isnan(tilted.world_to_image).any()
    assert np.isnan(look_at_camera().to_gl_projection(1.0, 1.0)).any()


def test_a_storm_of_bad_calls_leaves_the_interpreter_alive():
    script = """
import numpy as np, orbitview as ov
rng = np.random.default_rng(0)
camera = ov.Camera.look_at((0, 0, 5), (0, 0, 0), (0, 1, 0))
junk = [None, 1, 'x', b'x', [], [[]], [[1, 2, 3], [4]], np.zeros((0,)), np.zeros((5, 0)),
        np.zeros((2, 3))[:, ::2], np.zeros((3, 3)).T, np.empty((1, 3), dtype='V24'),
        {'a': 1}, object(), np.zeros((1, 3), 'datetime64[s]'), float('nan')]
for thing in junk:
    for call in (camera.project, camera.unproject, camera.project_point, ov.Vec3):
        try:
            call(thing)
        except (TypeError, ValueError):
            pass
print('alive')
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "alive"


GIB = 1 << 30

# A reader of a file in a fresh interpreter, under a 3 GB address-space limit when asked: it
# prints the exception's class and message, or "read".
READER = """
import resource, sys
kind, path, limited = sys.argv[1:]
if limited == "1":
    resource.setrlimit(resource.RLIMIT_AS, (3000000 * 1024,) * 2)
import orbitview as ov
read = {"model": ov.read_colmap_model, "json": ov.read_transforms_json, "image": ov.read_image}
try:
    read[kind](path)
    print("read")
except Exception as error:
    print(type(error).__name__, error)
"""


def empty_model(folder):
    for name in ("cameras.bin", "images.bin", "points3D.bin"):
        (folder / name).write_bytes(bytes(8))


def sparse_in_model(name, size, count=0):
    """A model folder whose file `name` is `size` bytes of zeros after its first count."""
    def make(folder):
        empty_model(folder)
        with open(folder / name, "wb") as f:
            f.write(count.to_bytes(8, "little"))
            f.truncate(size)
        return "model", folder, folder / name
    return make


def in_model(name, make_entry):
    def make(folder):
        empty_model(folder)
        (folder / name).unlink()
        make_entry(folder / name)
        return "model", folder, folder / name
    return make


def png_claiming(width, height):
    """A PNG whose header claims width x height RGB pixels, with one row of data."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    def make(folder):
        path = folder / "huge.png"
        header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
        path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                         chunk(b"IDAT", zlib.compress(bytes(1 + 3 * 16))) + chunk(b"IEND", b""))
        return "image", path, path
    return make


def huge_json_array(folder):
    """A transforms.json of 200 MB that is one array of zeros: a document far bigger in
    memory than on disk."""
    path = folder / "transforms.json"
    with open(path, "w") as f:
        f.write("[" + "0," * (100 << 20) + "0]")
    return "json", path, path


# (what to read, exceptions allowed, what the message says, read under the 3 GB limit)
MODEL_FILES = {
    "a sparse 100 GiB points3D.bin": (
        sparse_in_model("points3D.bin", 100 * GIB), OSError,
        "cannot map its 107374182400 bytes", True),
    "a sparse 100 GiB points3D.bin, unlimited": (
        sparse_in_model("points3D.bin", 100 * GIB), ValueError,
        "107374182392 bytes after the last record", False),
    "a 2 GiB points3D.bin of zeros": (
        sparse_in_model("points3D.bin", 2 * GIB), ValueError,
        "2147483640 bytes after the last record", True),
    "as many zero points as 2 GiB hold": (
        sparse_in_model("points3D.bin", 2 * GIB, (2 * GIB - 8) // 51), OSError,
        "not enough memory to read the file", True),
    "an image count of the file's size": (
        sparse_in_model("images.bin", 2 * GIB, 2 * GIB // 74), ValueError,
        "the quaternion is zero", True),
    "cameras.bin that is /dev/zero": (
        in_model("cameras.bin", lambda p: p.symlink_to("/dev/zero")), OSError,
        "not a regular file: a character device", True),
    "cameras.bin that is a FIFO": (
        in_model("cameras.bin", os.mkfifo), OSError, "not a regular file: a FIFO", False),
    "cameras.bin that is a folder": (
        in_model("cameras.bin", lambda p: p.mkdir()), OSError, "not a regular file: a folder",
        False),
    "a missing folder": (
        lambda folder: ("model", folder / "absent", folder / "absent"), OSError,
        "the folder does not exist", False),
    "a PNG claiming a million by a million pixels": (
        png_claiming(1000000, 1000000), OSError, "the image is 1000000 by 1000000 pixels, more than", True),
    "a transforms.json too big for memory as a document": (
        huge_json_array, (OSError, ValueError), "", True),
}


@pytest.mark.parametrize("case", MODEL_FILES.keys())
def test_a_file_that_cannot_be_read_raises_os_or_value_error_naming_it(case, tmp_path):
    make, allowed, words, limited = MODEL_FILES[case]
    if limited and "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("AddressSanitizer reserves more address space than the 3 GB limit")
    kind, target, named = make(tmp_path)
    done = subprocess.run(
        [sys.executable, "-c", READER, kind, str(target), "1" if limited else "0"],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    allowed = allowed if isinstance(allowed, tuple) else (allowed,)
    name, _, message = done.stdout.strip().partition(" ")
    assert name in [e.__name__ for e in allowed], done.stdout
    assert message.startswith(str(named) + ":"), done.stdout
    assert words in message, done.stdout
