"""The undistorter as a job array runs it: the real command over --shard parts and image lists into
one shared folder, merged by its merge command into the bytes of one run; a retried part writes the
same bytes; PINHOLE photos come out as they went in; the default thread count follows the
processor affinity that taskset sets."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import orbitview as ov
from orbitview import _core
from orbitview.undistort import merge_model_parts, undistort_model
from test_undistort import synthetic_model
from test_undistort_output import checksums, one_error_line


def command(*args, **kwargs):
    return subprocess.run([sys.executable, "-m", "orbitview.undistort", *map(str, args)], capture_output=True,
                          text=True, **kwargs)


def run_part(model_dir, images_dir, out_dir, *flags):
    return command(model_dir, images_dir, out_dir, "--quiet", "--threads", "2", *flags)


def whole_files(folder):
    """The files one run writes (images and sparse), without the parts' own models."""
    return {name: digest for name, digest in checksums(folder).items() if not name.startswith("parts")}


@pytest.fixture
def project(tmp_path):
    """P/model (text, OPENCV, fisheye and SIMPLE_RADIAL cameras, five images), P/images (PNG)."""
    return synthetic_model(tmp_path, np.random.default_rng(31))


@pytest.fixture
def whole(project, tmp_path):
    _, model_dir, images_dir = project
    out = tmp_path / "whole"
    run = run_part(model_dir, images_dir, out)
    assert run.returncode == 0, run.stderr
    return whole_files(out)


@pytest.mark.parametrize("count", [1, 3, 7])
def test_shards_into_one_folder_merge_into_the_bytes_of_one_run(project, tmp_path, whole, count):
    _, model_dir, images_dir = project
    shared = tmp_path / "shared"
    for i in range(1, count + 1):
        run = run_part(model_dir, images_dir, shared, "--shard", f"{i}/{count}")
        assert run.returncode == 0, run.stderr
    assert sorted(os.listdir(shared / "parts")) == sorted(f"shard-{i}-of-{count}" for i in range(1, count + 1))
    assert not (shared / "sparse").exists()
    merged = command("merge", model_dir, shared)
    assert merged.returncode == 0, merged.stderr
    assert whole_files(shared) == whole


def test_a_retried_shard_writes_the_same_bytes(project, tmp_path):
    _, model_dir, images_dir = project
    shared = tmp_path / "shared"
    for i in (1, 2, 3):
        assert run_part(model_dir, images_dir, shared, "--shard", f"{i}/3").returncode == 0
    before = checksums(shared)
    # Without --overwrite the retry is refused and writes nothing; with it, the same bytes, also
    # over what a stopped first try left (an image missing, the part's model half written).
    line = one_error_line(run_part(model_dir, images_dir, shared, "--shard", "2/3"))
    assert line.startswith(f"error: {shared / 'parts' / 'shard-2-of-3'}: the part's model is there already")
    assert checksums(shared) == before
    part = shared / "parts" / "shard-2-of-3"
    images = ov.read_colmap_model(part).images
    (part / "points3D.bin").unlink()
    (shared / "images" / images[0].name).unlink()
    run = run_part(model_dir, images_dir, shared, "--shard", "2/3", "--overwrite")
    assert run.returncode == 0, run.stderr
    assert checksums(shared) == before


def test_image_lists_and_shards_of_them_merge_into_one_run(project, tmp_path, whole):
    model, model_dir, images_dir = project
    names = [image.name for image in model.images]
    first, second = tmp_path / "batch-a.txt", tmp_path / "batch-b.txt"
    first.write_text(f"{names[3]}\r\n\n{names[0]}\n")
    second.write_text("\n".join(names[i] for i in (1, 2, 4)))
    shared = tmp_path / "shared"
    assert run_part(model_dir, images_dir, shared, "--image-list", first).returncode == 0
    for i in (1, 2):
        assert run_part(model_dir, images_dir, shared, "--image-list", second, "--shard", f"{i}/2").returncode == 0
    assert sorted(os.listdir(shared / "parts")) == ["list-batch-a.txt", "list-batch-b.txt-shard-1-of-2",
                                                    "list-batch-b.txt-shard-2-of-2"]
    assert command("merge", model_dir, shared).returncode == 0
    assert whole_files(shared) == whole
    # The same through the functions.
    again = tmp_path / "again"
    for i in (1, 2):
        undistort_model(model, images_dir, again, shard=(i, 2), model_dir=model_dir, progress=False)
    merged = merge_model_parts(model, again, model_dir=model_dir)
    assert [image.name for image in merged.images] == names
    assert whole_files(again) == whole


# (what is wrong, the flags, the error after "error: ")
BAD_PARTS = [
    ("a shard out of range", ["--shard", "4/3"], 'shard "4/3": expected I/N with 1 <= I <= N, such as 3/10'),
    ("a shard of no form", ["--shard", "2"], 'shard "2": expected I/N with 1 <= I <= N, such as 3/10'),
    ("a name the model lacks", ["--image-list", "{list}"], '{list}:2: no image of the model is named "img9.png"'),
    ("a name that leaves its folder", ["--image-list", "{escape}"],
     '{escape}:1: "../img1.png": a ".." in the name, which may lead out of its folder'),
    ("a missing list", ["--image-list", "{missing}"], "{missing}: cannot read the image list"),
]


@pytest.mark.parametrize("case,flags,error", BAD_PARTS, ids=[b[0] for b in BAD_PARTS])
def test_a_bad_part_is_one_error_and_writes_nothing(project, tmp_path, case, flags, error):
    _, model_dir, images_dir = project
    files = {"list": tmp_path / "list.txt", "escape": tmp_path / "escape.txt", "missing": tmp_path / "none.txt"}
    files["list"].write_text("img1.png\nimg9.png\n")
    files["escape"].write_text("../img1.png\n")
    flags = [f.format(**files) for f in flags]
    out = tmp_path / "out"
    assert one_error_line(run_part(model_dir, images_dir, out, *flags)) == "error: " + error.format(**files)
    assert not out.exists()


def test_a_merge_of_parts_that_do_not_make_up_the_model_is_refused(project, tmp_path):
    model, model_dir, images_dir = project
    shared = tmp_path / "shared"
    # Nothing there yet, then one shard of three.
    no_parts = f"error: {shared / 'parts'}: no part's model is there"
    assert one_error_line(command("merge", model_dir, shared)) == no_parts
    assert run_part(model_dir, images_dir, shared, "--shard", "1/3").returncode == 0
    assert run_part(model_dir, images_dir, shared, "--shard", "3/3").returncode == 0
    missing = model.images[1]
    line = one_error_line(command("merge", model_dir, shared))
    assert line == f'error: {shared / "parts"}: image {missing.id} "{missing.name}" is in no part'
    # Another alpha's shard: its cameras differ.
    assert run_part(model_dir, images_dir, shared, "--shard", "2/3", "--alpha", "1").returncode == 0
    line = one_error_line(command("merge", model_dir, shared))
    assert line == (f"error: {shared / 'parts'}: part shard-3-of-3: camera 2 differs from part shard-2-of-3's: "
                    "the parts were made with other options")
    assert not (shared / "sparse").exists()
    shutil.rmtree(shared / "parts" / "shard-2-of-3")
    assert run_part(model_dir, images_dir, shared, "--shard", "2/3", "--overwrite").returncode == 0
    assert command("merge", model_dir, shared).returncode == 0
    # An earlier merge is not written over without --overwrite.
    assert one_error_line(command("merge", model_dir, shared)).startswith(
        f"error: {shared / 'sparse'}: the output folder is not empty")
    assert command("merge", model_dir, shared, "--overwrite").returncode == 0


def pinhole_project(tmp_path, rng):
    """A model whose cameras are PINHOLE (fx != fy, the centre off the middle) and
    SIMPLE_PINHOLE, with JPEG photos of quality 80 and a PNG one, and an OPENCV camera's JPEG."""
    model, model_dir, images_dir = synthetic_model(tmp_path, rng, extension=".jpg")
    cameras = model_dir / "cameras.txt"
    cameras.write_text("1 PINHOLE 160 120 150.0 148.0 80.3 60.1\n"
                       "2 SIMPLE_PINHOLE 160 120 140.0 79.6 60.4\n"
                       "3 OPENCV 160 120 140.0 140.0 80.0 60.0 0.2 0.0 0.0 0.0\n")
    for image in model.images:
        ov.write_image(images_dir / image.name, rng.integers(0, 256, (120, 160, 3), dtype=np.uint8), jpeg_quality=80)
    png = images_dir / "img4.png"
    ov.write_image(png, rng.integers(0, 256, (120, 160, 3), dtype=np.uint8))
    (images_dir / "img4.jpg").unlink()
    images_txt = model_dir / "images.txt"
    images_txt.write_text(images_txt.read_text().replace(" img4.jpg\n", " img4.png\n"))
    return ov.read_colmap_model(model_dir), model_dir, images_dir


def test_pinhole_photos_come_out_byte_identical_and_jpeg_quality_is_an_option(tmp_path):
    model, model_dir, images_dir = pinhole_project(tmp_path, np.random.default_rng(5))
    outputs = {}
    for quality in (95, 50):
        out = tmp_path / f"q{quality}"
        run = run_part(model_dir, images_dir, out, "--jpeg-quality", str(quality))
        assert run.returncode == 0, run.stderr
        outputs[quality] = out
    written = ov.read_colmap_model(outputs[95] / "sparse")
    for image in model.images:
        source = (images_dir / image.name).read_bytes()
        high, low = ((outputs[q] / "images" / image.name).read_bytes() for q in (95, 50))
        if image.camera_id in (1, 2):
            assert high == source and low == source, image.name
        else:
            assert high != source and len(low) < len(high), image.name
            assert high[:3] == b"\xff\xd8\xff"
    assert [c.model for c in written.cameras] == ["PINHOLE"] * 3
    assert list(written.cameras[0].params) == [150.0, 148.0, 80.3, 60.1]
    assert list(written.cameras[1].params) == [140.0, 140.0, 79.6, 60.4]
    for bad in ("0", "101", "high"):
        run = run_part(model_dir, images_dir, tmp_path / "bad", "--jpeg-quality", bad)
        assert run.returncode == 2 and "--jpeg-quality: expected a whole number from 1 to 100" in run.stderr
    with pytest.raises(ValueError, match="jpeg_quality"):
        undistort_model(model, images_dir, tmp_path / "bad", jpeg_quality=0, progress=False)
    assert not (tmp_path / "bad").exists()


def test_a_copied_photo_never_replaces_a_file_without_overwrite(tmp_path):
    model, model_dir, images_dir = pinhole_project(tmp_path, np.random.default_rng(6))
    shared = tmp_path / "shared"
    (shared / "images").mkdir(parents=True)
    (shared / "images" / "img1.jpg").write_bytes(b"mine")
    line = one_error_line(run_part(model_dir, images_dir, shared, "--shard", "1/2"))
    assert line == (f"error: {shared / 'images' / 'img1.jpg'}: the file exists; nothing is written over it unless "
                    "asked to overwrite")
    assert (shared / "images" / "img1.jpg").read_bytes() == b"mine"


def affinity_of(*cpus):
    code = "import orbitview.undistort as u; print(u.default_threads(), u._core.processor_count())"
    return subprocess.run(["taskset", "-c", ",".join(map(str, cpus)), sys.executable, "-c", code],
                          capture_output=True, text=True, check=True).stdout.split()


@pytest.mark.skipif(shutil.which("taskset") is None, reason="needs taskset (util-linux)")
def test_the_default_thread_count_is_the_processors_taskset_allows():
    allowed = sorted(os.sched_getaffinity(0))
    assert affinity_of(*allowed[:1]) == ["1", "1"]
    if len(allowed) >= 2:
        assert affinity_of(*allowed[:2]) == ["2", "2"]
    assert _core.processor_count() == len(allowed)
