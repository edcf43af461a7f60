"""Image files from Python: errors naming the file, and photos of another size than their camera."""

import os
import subprocess
import sys

import cv2
import numpy as np
import pytest

import orbitview as ov
from test_undistort import synthetic_model


def put(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("make, message", [
    (lambda d: d, "a folder, not an image file"),
    (lambda d: "/dev/zero", "not a regular file"),
    (lambda d: put(d / "cut.jpg", cv2.imencode(".jpg", np.full((40, 50, 3), 90, np.uint8))[1][:300].tobytes()),
     "Premature end of JPEG file"),
    (lambda d: d / "missing.png", "cannot open"),
])
def test_a_file_that_is_no_image_is_an_os_error_naming_it(tmp_path, make, message):
    path = make(tmp_path)
    with pytest.raises(OSError, match=message) as raised:
        ov.read_image(path)
    assert str(path) in str(raised.value)


def test_a_header_claiming_60000_square_fails_before_any_pixel_buffer(tmp_path):
    # A real process under an address-space limit far below the 10 GiB such a picture needs
    # (none under the sanitizers, whose shadow memory no limit allows).
    import zlib

    ihdr = b"IHDR" + (60000).to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])
    head = b"\x89PNG\r\n\x1a\n" + (13).to_bytes(4, "big") + ihdr + zlib.crc32(ihdr).to_bytes(4, "big")
    (tmp_path / "huge.png").write_bytes(head + (1 << 20).to_bytes(4, "big") + b"IDAT" + bytes(64))
    script = ("import orbitview, sys\n"
              "try:\n    orbitview.read_image(sys.argv[1])\nexcept OSError as e:\n    print(e)\n")
    limit = "true" if os.environ.get("ORBITVIEW_SANITIZE") else "ulimit -v 2000000"
    run = subprocess.run(["bash", "-c", limit + ' && exec "$0" -c "$1" "$2"', sys.executable, script,
                          str(tmp_path / "huge.png")],
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1"), capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert "is 60000 by 60000 pixels, more than" in run.stdout
    assert run.stderr == ""


@pytest.mark.parametrize("interlace, message", [
    (0, "not a readable PNG: Not enough image data"),
    (1, "an interlaced PNG that claims 16000 by 16000 pixels, more than its "),
])
def test_a_small_file_claiming_16000_square_fails_within_the_memory_of_what_it_holds(tmp_path, interlace, message):
    # Some 200 bytes whose header says 16000 by 16000 RGB (768 MB) and whose data holds three
    # black rows: read by a real process under an address-space limit, whose peak resident
    # memory stays far below the claim (not measured under the sanitizers, whose shadow
    # memory no limit allows).
    import zlib

    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")

    ihdr = (16000).to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, interlace])
    path = put(tmp_path / "claim.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
               + chunk(b"IDAT", zlib.compress(bytes(3 * (1 + 16000 * 3)), 9)) + chunk(b"IEND", b""))
    assert path.stat().st_size < 300
    # The reader's process is bash's child, not this one's: a process forked from this one
    # would count this one's memory as its own from the start.
    script = ("import orbitview, resource, sys\n"
              "try:\n    orbitview.read_image(sys.argv[1])\nexcept OSError as e:\n    print(e)\n"
              "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n")
    sanitized = bool(os.environ.get("ORBITVIEW_SANITIZE"))
    limit = "true" if sanitized else "ulimit -v 3000000"
    run = subprocess.run(["bash", "-c", limit + ' && "$0" -c "$1" "$2"; exit $?', sys.executable, script, str(path)],
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1"), capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    error, max_resident_kib = run.stdout.splitlines()
    assert message in error and error.startswith(str(path) + ": ")
    assert run.stderr == ""
    if not sanitized:
        assert int(max_resident_kib) < 100 * 1024, f"{max_resident_kib} KiB at most"


def photo_of_another_size(tmp_path, seed):
    """The synthetic model (160 by 120 cameras) with its first image replaced by an 80 by 90 photo."""
    model, model_dir, images_dir = synthetic_model(tmp_path, np.random.default_rng(seed))
    photo = np.random.default_rng(seed).integers(0, 256, (90, 80, 3), dtype=np.uint8)
    ov.write_image(images_dir / model.images[0].name, photo)
    return model, model_dir, images_dir, photo


def test_a_photo_of_another_size_is_an_error_naming_both_sizes_unless_scaled(tmp_path):
    model, _, images_dir, photo = photo_of_another_size(tmp_path, 21)
    undistorted = ov.undistorted_model(model)
    name = model.images[0].name
    with pytest.raises(OSError, match="is 80 by 90 pixels, its camera 160 by 120") as raised:
        ov.undistort_image_file(model, undistorted, 0, images_dir, tmp_path / "out")
    assert str(images_dir / name) in str(raised.value)
    assert not (tmp_path / "out" / name).exists()

    ov.undistort_image_file(model, undistorted, 0, images_dir, tmp_path / "out", scale_images=True)
    source = model.image_camera(model.images[0].id)
    K = undistorted.image_camera(model.images[0].id).to_pinhole()[0]
    camera_map = ov.build_undistort_map(source, K, (160, 120))
    # Pixel centres kept: x_photo = (x + 0.5) 80 / 160 - 0.5 in indices, x 80 / 160 in image
    # coordinates, the map's.
    scaled = camera_map.copy()
    scaled[..., 0] = camera_map[..., 0] * 80 / 160
    scaled[..., 1] = camera_map[..., 1] * 90 / 120
    written = ov.read_image(tmp_path / "out" / name)
    assert written.shape == (120, 160, 3)
    assert (written == ov.remap(photo, scaled)).all()


def test_the_command_line_scales_photos_only_when_asked(tmp_path):
    model, model_dir, images_dir, photo = photo_of_another_size(tmp_path, 22)
    command = [sys.executable, "-m", "orbitview.undistort", str(model_dir), str(images_dir)]
    refused = subprocess.run(command + [str(tmp_path / "a"), "--quiet"], capture_output=True, text=True)
    assert refused.returncode == 1 and "its camera 160 by 120" in refused.stderr
    scaled = subprocess.run(command + [str(tmp_path / "b"), "--quiet", "--scale-images"], capture_output=True,
                            text=True)
    assert scaled.returncode == 0, scaled.stderr
    assert ov.read_image(tmp_path / "b" / "images" / model.images[0].name).shape == (120, 160, 3)
