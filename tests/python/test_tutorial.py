"""The tutorial's scripts run as the documentation shows them and draw their pictures."""

import subprocess
import sys
from pathlib import Path

DOCS = Path(__file__).resolve().parents[2] / "docs"
SCRIPT = DOCS / "python_tutorial.py"


def test_the_tutorial_runs_and_draws_its_picture(tmp_path):
    picture = tmp_path / "projection.png"
    done = subprocess.run([sys.executable, str(SCRIPT), str(picture)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "points behind the camera" in done.stdout
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


FISHEYE = SCRIPT.with_name("fisheye_tutorial.py")


def test_the_fisheye_example_sees_behind_the_cameras_plane(tmp_path):
    picture = tmp_path / "fisheye.png"
    done = subprocess.run([sys.executable, str(FISHEYE), str(picture)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "valid angle 135.0 degrees" in done.stdout
    behind = int(done.stdout.split(" of them behind")[0].split(", ")[-1])
    assert behind > 0
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_depth_image_example_runs_and_draws_its_pictures(tmp_path):
    done = subprocess.run([sys.executable, str(DOCS / "python_raster.py"), str(tmp_path)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "points seen" in done.stdout
    for name in ("python-depth.png", "python-occlusion.png"):
        assert (tmp_path / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
