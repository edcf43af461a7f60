"""The type stubs: mypy accepts ordinary use, rejects misuse, and stubtest
finds the stubs in step with the compiled module."""

import os
import subprocess
import sys
import textwrap

GOOD = """
import numpy as np
import numpy.typing as npt
import orbitview as ov

camera = ov.Camera.look_at((0, 0, 5), ov.Vec3(0, 0, 0), np.array([0.0, 1.0, 0.0]))
camera.set_field_of_view_flipped(640, 480, 60.0)
xy, depth = camera.project(np.zeros((10, 3)))
xy2, depth2, z_over_w = camera.project([[0.0, 0.0, 0.0]], z_over_w=True)
visible: npt.NDArray[np.float64] = xy[depth > 0]
point: ov.ImagePoint = camera.project_point((1, 2, 3))
pixel: float = point.x + camera.unproject_point(1.0, 2.0).direction.x
gl: npt.NDArray[np.float64] = camera.to_gl_projection(0.1, 100.0)
plane: ov.Plane = camera.border_plane(0)
frame = ov.OrbitFrame()
frame.rotate(0.01, 0.0)
length: float = (frame.back * 2.0 + (1, 0, 0)).length()
depth_image, index_image, seen = ov.rasterise(camera, np.zeros((10, 3)), threads=2)
depth_only, index_only = ov.rasterise(camera, np.zeros((10, 3)), visibility=False)
colours: npt.NDArray[np.float32] = ov.sample_colours(np.zeros((480, 640, 3)), xy, seen)
version: str = ov.__version__
state: tuple[int, bytes] = camera.__getstate__()
"""

# Each line must draw an error from mypy.
BAD = [
    "xy, depth, z_over_w = camera.project(np.zeros((10, 3)))",
    "camera.set_field_of_view(640.0, 480, 60.0)",
    "ov.Camera.look_at((0, 0, 5), (0, 0, 0))",
    "size: str = camera.width",
    "camera.project_point('abc')",
    "ov.rasterise(camera, np.zeros((10, 3)), 2)",
    "a, b, c = ov.rasterise(camera, np.zeros((10, 3)), visibility=False)",
    "ov.sample_colours(np.zeros((4, 4)), xy, mode='cubic')",
]


def run_mypy(tmp_path, source):
    path = tmp_path / "use.py"
    path.write_text(textwrap.dedent(source))
    env = dict(os.environ, MYPYPATH=os.environ["PYTHONPATH"])
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--cache-dir", str(tmp_path / "cache"), str(path)],
        capture_output=True, text=True, env=env)


def test_mypy_accepts_ordinary_use(tmp_path):
    done = run_mypy(tmp_path, GOOD)
    assert done.returncode == 0, done.stdout + done.stderr


def test_mypy_rejects_misuse(tmp_path):
    prelude = GOOD.count("\n") + 1
    done = run_mypy(tmp_path, GOOD + "\n".join(BAD) + "\n")
    assert done.returncode == 1, done.stdout + done.stderr
    flagged = {int(line.split(":")[1]) for line in done.stdout.splitlines() if ": error:" in line}
    assert flagged == set(range(prelude, prelude + len(BAD))), done.stdout


def test_stubs_match_the_compiled_module(tmp_path):
    env = dict(os.environ, MYPYPATH=os.environ["PYTHONPATH"])
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "orbitview",
         "--allowlist",
         os.path.join(os.environ["ORBITVIEW_BUILD_DIR"], "python", "stubtest-allowlist.txt")],
        capture_output=True, text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
