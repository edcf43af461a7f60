"""A wide lens as pinhole views sharing its centre: a 180-degree fisheye's every pixel lands
in one of the cube's five faces, and the command writes a model of the views whose rig and
frames read back, each view's image the source's through that view's map."""

import subprocess
import sys

import numpy as np
import pytest

import orbitview as ov
from test_undistort import synthetic_model


def fisheye_180():
    # Equidistant, its image's corners 90 degrees from the axis.
    f = 200.0 * np.sqrt(2.0) / (np.pi / 2)
    k = np.array([[f, 0.0, 199.5], [0.0, f, 199.5], [0.0, 0.0, 1.0]])
    return ov.FisheyeCamera(k, [0.0, 0.0, 0.0, 0.0], np.array([0.1, -0.2, 0.3]), np.array([1.0, 2.0, 3.0]), 400, 400)


@pytest.mark.parametrize("faces", [5, 6])
def test_every_pixel_of_a_180_degree_fisheye_lands_in_a_view(faces):
    source = fisheye_180()
    cols, rows = np.meshgrid(np.arange(400) + 0.5, np.arange(400) + 0.5)
    centres = np.stack([cols.ravel(), rows.ravel()], axis=1)
    seen = np.isfinite(ov.transfer_points(source, source, centres)[:, 0])
    held = np.zeros(len(centres), bool)
    views = ov.pinhole_views(source, faces=faces)
    assert [name for name, _ in views][:5] == ["front", "right", "left", "down", "up"]
    for _, view in views:
        held |= np.isfinite(ov.transfer_points(source, view, centres)[:, 0])
    assert seen.sum() > 150000
    assert not (seen & ~held).any()


def test_the_command_writes_views_whose_rig_reads_back(tmp_path):
    model, model_dir, images_dir = synthetic_model(tmp_path, np.random.default_rng(31))
    run = subprocess.run([sys.executable, "-m", "orbitview.undistort", str(model_dir), str(images_dir),
                          str(tmp_path / "out"), "--views", "6", "--view-size", "64", "--threads", "2", "--quiet"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "out" / "sparse" / "rigs.bin").is_file()
    assert (tmp_path / "out" / "sparse" / "frames.bin").is_file()
    written = ov.read_colmap_model(tmp_path / "out" / "sparse")
    assert len(written.cameras) == 6 * len(model.cameras)
    assert len(written.images) == 6 * len(model.images)
    first = model.images[0]
    source = model.image_camera(first.id)
    photo = ov.read_image(images_dir / first.name)
    for j, name in enumerate(["front", "right", "left", "down", "up", "back"]):
        image = written.images[j]
        assert image.name == f"{name}/{first.name}"
        K, R, t = written.image_camera(image.id).to_pinhole()
        view = ov.Camera.from_pinhole(K, R, t, 64, 64)
        pixels = ov.read_image(tmp_path / "out" / "images" / image.name)
        assert pixels.shape == (64, 64, 3)
        # The view's pose comes back through the file's quaternion: its map may differ in the
        # last bits, its pixels by a level.
        expected = ov.remap(photo, ov.build_map(source, view))
        assert np.abs(pixels.astype(int) - expected).max() <= 1, name
        assert (pixels == expected).mean() > 0.99, name


@pytest.mark.parametrize("call", [
    lambda: ov.pinhole_views(fisheye_180(), faces=4),
    lambda: ov.pinhole_views(fisheye_180(), rotations=[np.diag([1.0, 1.0, -1.0])]),
    lambda: ov.pinhole_views(fisheye_180(), rotations=np.eye(3)),
    lambda: ov.pinhole_views(fisheye_180(), size=2),
])
def test_bad_view_choices_are_value_errors(call):
    with pytest.raises(ValueError):
        call()


@pytest.mark.parametrize("part", [["--shard", "1/2"], ["--image-list", "names.txt"], ["--scheduler", "tcp://127.0.0.1:1"]])
def test_views_with_a_part_or_a_cluster_are_refused_before_anything_is_written(tmp_path, part):
    # A job array's task given --views would otherwise undistort the whole model.
    model, model_dir, images_dir = synthetic_model(tmp_path, np.random.default_rng(31))
    run = subprocess.run([sys.executable, "-m", "orbitview.undistort", str(model_dir), str(images_dir),
                          str(tmp_path / "out"), "--views", "5", "--quiet", *part],
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 2, run.stderr
    assert "--views" in run.stderr and "--shard" in run.stderr
    assert not (tmp_path / "out").exists()
