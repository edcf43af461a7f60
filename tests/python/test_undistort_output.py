"""The undistorter never writes into its inputs: the output folder lies apart from the model and
the images, holds nothing unless overwritten, names from the model stay inside their folders,
cameras that cannot make an image are refused, and no half-written file is left under a final
name. The real command runs as a subprocess; every input file is checksummed before and after."""

import hashlib
import os
import resource
import signal
import subprocess
import sys

import numpy as np
import pytest

import orbitview as ov
from orbitview.undistort import undistort_model
from test_undistort import synthetic_model


def checksums(folder):
    """Every file and link under folder by its relative name: a digest of its bytes, or where
    the link points."""
    sums = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                sums[key] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    sums[key] = hashlib.sha256(f.read()).hexdigest()
    return sums


def run_cli(model_dir, images_dir, out_dir, *flags, **kwargs):
    return subprocess.run([sys.executable, "-m", "orbitview.undistort", str(model_dir), str(images_dir), str(out_dir),
                           "--quiet", "--threads", "2", *flags], capture_output=True, text=True, **kwargs)


def one_error_line(run):
    assert run.returncode == 1, (run.stdout, run.stderr)
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("error: "), run.stderr
    return lines[0]


@pytest.fixture
def project(tmp_path):
    """P/model (text), P/images, and a folder P/keep of the user's with a file in it."""
    model, model_dir, images_dir = synthetic_model(tmp_path, np.random.default_rng(21))
    (tmp_path / "keep").mkdir()
    (tmp_path / "keep" / "notes.png").write_bytes(b"the user's own file")
    return model, model_dir, images_dir


# (case, the output folder from P, the input folder its error names, what it says)
PLACES = [
    ("the project", ".", "images", "holds the images folder"),
    ("the images folder", "images", "images", "is the images folder"),
    ("inside the images folder", "images/out", "images", "lies inside the images folder"),
    ("inside the model folder", "model/out", "model", "lies inside the model folder"),
    ("the images folder through a link", "link-to-images", "images", "is the images folder"),
    ("inside the model folder through a link", "link-to-project/model/new", "model", "lies inside the model folder"),
]


@pytest.mark.parametrize("case,out,input_name,words", PLACES, ids=[p[0] for p in PLACES])
@pytest.mark.parametrize("overwrite", [False, True])
def test_an_output_over_an_input_is_refused_before_anything_is_written(project, tmp_path, case, out, input_name,
                                                                       words, overwrite):
    model, model_dir, images_dir = project
    os.symlink(images_dir, tmp_path / "link-to-images")
    os.symlink(tmp_path, tmp_path / "link-to-project")
    before = checksums(tmp_path)
    out_dir = tmp_path / out
    flags = ["--overwrite"] if overwrite else []
    line = one_error_line(run_cli(model_dir, images_dir, out_dir, *flags))
    assert line == (f"error: {out_dir}: the output folder {words} {tmp_path / input_name}, whose files it would "
                    "write over; choose an output folder apart from the inputs")
    with pytest.raises(ValueError, match=words):
        undistort_model(model, images_dir, out_dir, model_dir=model_dir, overwrite=overwrite, progress=False)
    assert checksums(tmp_path) == before


# (name of image 3 in images.txt, the fault, or None where it is written under the output)
NAMES = [
    ("{keep}/notes.png", "an absolute path, not a name under its folder"),
    ("../../keep/notes.png", 'a ".." in the name, which may lead out of its folder'),
    ("sub/../../../keep/notes.png", 'a ".." in the name, which may lead out of its folder'),
    ("sub/../img3.png", 'a ".." in the name, which may lead out of its folder'),
    ("sub/", "the name of a folder, not of a file"),
    ("sub/deeper/img3.png", None),
]


@pytest.mark.parametrize("name,fault", NAMES, ids=[n[0] for n in NAMES])
def test_an_image_name_that_leaves_its_folder_is_refused(project, tmp_path, name, fault):
    _, model_dir, images_dir = project
    name = name.format(keep=tmp_path / "keep")
    images_txt = model_dir / "images.txt"
    images_txt.write_text(images_txt.read_text().replace(" img3.png\n", f" {name}\n"))
    if fault is None:
        (images_dir / name).parent.mkdir(parents=True)
        os.rename(images_dir / "img3.png", images_dir / name)
    before = checksums(tmp_path)
    out_dir = tmp_path / "out"
    run = run_cli(model_dir, images_dir, out_dir)
    if fault is None:
        assert run.returncode == 0, run.stderr
        assert ov.read_image(out_dir / "images" / name).shape == (120, 160, 3)
        return
    assert one_error_line(run) == f'error: {images_txt}: image 3 "{name}": {fault}'
    assert not out_dir.exists()
    assert checksums(tmp_path) == before


# (focal length in cameras.txt, the error after the file's name): the reader itself refuses
# what is not a number.
FOCALS = [
    ("0", ": camera 1: focal length 0 cannot make an image"),
    ("-150.0", ": camera 1: focal length -150 cannot make an image"),
    ("nan", ":1: a camera parameter 'nan' is not finite"),
]


@pytest.mark.parametrize("focal,error", FOCALS, ids=[f[0] for f in FOCALS])
def test_a_camera_that_cannot_make_an_image_is_refused_with_its_input_file(project, tmp_path, focal, error):
    _, model_dir, images_dir = project
    cameras_txt = model_dir / "cameras.txt"
    cameras_txt.write_text(cameras_txt.read_text().replace("1 OPENCV 160 120 150.0 ", f"1 OPENCV 160 120 {focal} "))
    before = checksums(tmp_path)
    assert one_error_line(run_cli(model_dir, images_dir, tmp_path / "out")) == f"error: {cameras_txt}{error}"
    assert not (tmp_path / "out").exists()
    assert checksums(tmp_path) == before


def test_a_folder_that_holds_files_is_written_only_with_overwrite_and_then_as_a_fresh_one(project, tmp_path):
    _, model_dir, images_dir = project
    fresh, earlier, mine = tmp_path / "fresh", tmp_path / "earlier", tmp_path / "mine"
    inputs = checksums(model_dir), checksums(images_dir)
    assert run_cli(model_dir, images_dir, fresh).returncode == 0
    assert run_cli(model_dir, images_dir, earlier).returncode == 0
    written = checksums(fresh)
    assert checksums(earlier) == written and len(written) == 3 + 5
    mine.mkdir()
    (mine / "notes.txt").write_text("mine")
    for out in (earlier, mine):
        before = checksums(out)
        line = one_error_line(run_cli(model_dir, images_dir, out))
        assert line.startswith(f"error: {out}: the output folder is not empty")
        assert checksums(out) == before
    # An earlier output, its files changed since, comes back byte for byte; the user's file stays.
    (earlier / "images" / "img1.png").write_bytes(b"changed")
    (earlier / "sparse" / "cameras.bin").write_bytes(b"changed")
    for out in (earlier, mine):
        run = run_cli(model_dir, images_dir, out, "--overwrite")
        assert run.returncode == 0, run.stderr
    assert checksums(earlier) == written
    assert checksums(mine) == {**written, "notes.txt": checksums(mine)["notes.txt"]}
    assert (mine / "notes.txt").read_text() == "mine"
    assert (checksums(model_dir), checksums(images_dir)) == inputs


def limited_file_size(size):
    """In the child: files may grow to `size` bytes; a write beyond fails (EFBIG) rather than
    killing the process."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


@pytest.mark.parametrize("stopped", ["an image", "a model file"])
def test_a_write_that_fails_half_way_leaves_no_file_under_its_name(project, tmp_path, stopped):
    _, model_dir, images_dir = project
    reference = tmp_path / "reference"
    assert run_cli(model_dir, images_dir, reference).returncode == 0
    expected = checksums(reference)
    sizes = {name: (reference / name).stat().st_size for name in expected}
    # Room for every model file but no image, or for the cameras' file alone: the next write
    # stops half way.
    limit = (max(s for n, s in sizes.items() if n.startswith("sparse")) if stopped == "an image"
             else sizes["sparse/cameras.bin"]) + 1
    assert sorted(s for s in sizes.values() if s > limit)
    out = tmp_path / "out"
    run = run_cli(model_dir, images_dir, out, preexec_fn=limited_file_size(limit))
    # (libpng says "Write Error" on lines of its own before the error)
    assert run.returncode == 1
    error = run.stderr.splitlines()[-1]
    assert error.startswith("error: ") and ".partial-" not in error, run.stderr
    assert "File too large" in error or "cannot write the PNG file" in error, run.stderr
    left = checksums(out)
    assert not [n for n in left if ".partial-" in n], left
    # Every file under its name is whole, and none that outgrows the limit is there.
    assert left == {n: expected[n] for n in left}
    assert not [n for n in left if sizes[n] > limit]
    assert "sparse/cameras.bin" in left
