"""The out-of-core example projects a file of points larger than the memory it
is given, chunk by chunk, to the bits of one in-memory call; given the whole
file as one chunk under the same limit, it cannot, and says so."""

import importlib.util
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from conftest import bits

SCRIPT = Path(__file__).resolve().parents[2] / "docs" / "project_file.py"
ROWS = 2_000_000  # 48 MB of points, 48 MB of results
MEMORY = "16"  # MiB


def example():
    spec = importlib.util.spec_from_file_location("project_file", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def points(tmp_path_factory):
    path = tmp_path_factory.mktemp("points") / "points.npy"
    values = np.random.default_rng(5).uniform(-10.0, 10.0, size=(ROWS, 3))
    values[7] = (np.nan, -0.0, np.inf)
    np.save(path, values)
    return path


def run(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)],
                          capture_output=True, text=True)


def test_a_file_larger_than_the_memory_given_is_projected_to_the_bits_of_one_call(points, tmp_path):
    target = tmp_path / "pixels.npy"
    done = run(points, target, "--memory", MEMORY, "--chunk", 99_991)
    assert done.returncode == 0, done.stderr
    assert "million points per second" in done.stdout and "pt/s" in done.stderr

    xy, depth = example().camera().project(np.load(points))
    assert np.array_equal(bits(np.load(target)), bits(np.column_stack([xy, depth])))


def test_the_whole_file_as_one_chunk_does_not_fit_in_that_memory(points, tmp_path):
    done = run(points, tmp_path / "pixels.npy", "--memory", MEMORY, "--chunk", ROWS, "--quiet")
    assert done.returncode == 1
    assert f"a chunk of {ROWS} points does not fit in --memory {MEMORY} MiB" in done.stderr
