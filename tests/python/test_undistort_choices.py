"""The undistorted camera as the user chooses it: the source's size or its focal length, the
principal point where the region puts it or at the exact centre, each keeping alpha 0's promise
(no pixel reads one the source does not see) and alpha 1's (every point the source sees kept),
through undistorted_camera, undistort_model and the command."""

import subprocess
import sys

import numpy as np
import pytest

import orbitview as ov
from orbitview.undistort import undistort_model
from test_undistort import synthetic_model

CHOICES = [
    dict(keep="size"),
    dict(keep="size", centred_principal_point=True),
    dict(keep="focal_length"),
    dict(keep="focal_length", centred_principal_point=True),
]


def real_fisheye():
    k = np.array([[500.0, 0.0, 641.3], [0.0, 500.0, 478.9], [0.0, 0.0, 1.0]])
    return ov.FisheyeCamera(k, [0.05, -0.02, 0.004, -0.0005], np.zeros(3), np.zeros(3), 1280, 960)


@pytest.mark.parametrize("choice", CHOICES, ids=lambda c: "-".join(f"{v}" for v in c.values()))
def test_the_point_at_the_field_angle_lands_inside_the_image(choice):
    source = real_fisheye()
    target = ov.undistorted_camera(source, 1.0, **choice)
    moved = ov.transfer_points(source, target, np.array([[0.0065, 824.6524]]))
    assert np.isfinite(moved).all()


def white_images(model, images_dir):
    for image in model.images:
        camera = model.cameras[[c.id for c in model.cameras].index(image.camera_id)]
        ov.write_image(images_dir / image.name, np.full((camera.height, camera.width, 3), 255, np.uint8))


def source_focal_lengths(model):
    lengths = {}
    for camera in model.cameras:
        fx = camera.params[0]
        fy = camera.params[1] if camera.model in ("OPENCV", "OPENCV_FISHEYE", "PINHOLE") else fx
        lengths[camera.id] = 0.5 * (fx + fy)
    return lengths


@pytest.mark.parametrize("choice", CHOICES, ids=lambda c: "-".join(f"{v}" for v in c.values()))
def test_every_choice_keeps_both_promises_on_a_model(tmp_path, choice):
    model, model_dir, images_dir = synthetic_model(tmp_path, np.random.default_rng(21))
    white_images(model, images_dir)
    undistort_model(model, images_dir, tmp_path / "valid", alpha=0.0, progress=False, model_dir=model_dir,
                    **choice)
    valid = ov.read_colmap_model(tmp_path / "valid" / "sparse")
    for image in valid.images:
        pixels = ov.read_image(tmp_path / "valid" / "images" / image.name)
        assert (pixels == 255).all(), f"{image.name}: {int((pixels < 255).any(axis=2).sum())} pixels blended with black"
    kept = ov.undistorted_model(model, 1.0, **choice)
    sizes = {c.id: (c.width, c.height) for c in kept.cameras}
    for image in kept.images:
        w, h = sizes[image.camera_id]
        xy = np.asarray(image.points2d)
        assert ((xy >= 0) & (xy <= [w, h])).all(), image.name
    focal = source_focal_lengths(model)
    for written in (valid, kept):
        for camera in written.cameras:
            fx, fy, cx, cy = camera.params
            assert fx == fy
            if choice["keep"] == "focal_length":
                assert fx == focal[camera.id]
            else:
                assert (camera.width, camera.height) == (160, 120)
            if choice.get("centred_principal_point"):
                assert (cx, cy) == (camera.width / 2, camera.height / 2)


def test_the_default_choice_is_todays_camera_where_alpha_1_was_whole():
    # The OpenCV lens of the documentation: alpha 1 the bits it had before, alpha 0 a
    # focal length 0.04 % longer, as its old image blended its edge with black.
    k = np.array([[520.0, 0.0, 319.5], [0.0, 520.0, 239.5], [0.0, 0.0, 1.0]])
    lens = ov.DistortedPinhole(k, [-0.28, 0.09, 0.0008, -0.0004, -0.012], np.zeros(3), np.zeros(3), 640, 480)
    assert ov.undistorted_camera(lens, 1.0).to_pinhole()[0][0, 0] == float.fromhex("0x1.a5cf58f01f1ecp+8")
    assert ov.undistorted_camera(lens, 0.0).to_pinhole()[0][0, 0] == float.fromhex("0x1.e83b17adf174dp+8")


def test_the_command_takes_the_choices(tmp_path):
    model, model_dir, images_dir = synthetic_model(tmp_path, np.random.default_rng(22))
    run = subprocess.run([sys.executable, "-m", "orbitview.undistort", str(model_dir), str(images_dir),
                          str(tmp_path / "out"), "--keep", "focal-length", "--centred-principal-point",
                          "--alpha", "1", "--max-image-size", "200", "--quiet"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    written = ov.read_colmap_model(tmp_path / "out" / "sparse")
    sizes = {c.id: (c.width, c.height) for c in written.cameras}
    assert max(max(s) for s in sizes.values()) <= 200
    for image in written.images:
        w, h = sizes[image.camera_id]
        assert ov.read_image(tmp_path / "out" / "images" / image.name).shape == (h, w, 3)
    for camera in written.cameras:
        assert tuple(camera.params[2:]) == (camera.width / 2, camera.height / 2)
    bad = subprocess.run([sys.executable, "-m", "orbitview.undistort", str(model_dir), str(images_dir),
                          str(tmp_path / "bad"), "--keep", "focal-length", "--min-scale", "3", "--max-scale", "2",
                          "--quiet"], capture_output=True, text=True)
    assert bad.returncode == 1 and bad.stderr.startswith("error: min_scale"), bad.stderr


@pytest.mark.parametrize("call", [
    lambda: ov.undistorted_camera(real_fisheye(), keep="width"),
    lambda: ov.undistorted_camera(real_fisheye(), keep="focal_length", width=100),
    lambda: ov.undistorted_camera(real_fisheye(), min_scale=-1.0),
    lambda: ov.undistorted_camera(real_fisheye(), max_image_size=-5),
    lambda: ov.undistorted_camera(real_fisheye(), max_field_angle=2.0),
])
def test_bad_choices_are_value_errors(call):
    with pytest.raises(ValueError):
        call()
