"""The package as pip gives it. A wheel built by `python3 -m build` installs into
a fresh virtual environment, whose interpreter then passes the module's tests
from outside the source tree, and `pip install .` builds for the interpreter of
the environment it installs into. Nothing comes from a package index: NumPy,
pytest and the rest are Debian's, seen through --system-site-packages."""

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from conftest import build_dir

if os.environ.get("ORBITVIEW_SANITIZE"):
    pytest.skip("the wheel's module is a release build of its own, not sanitized; this build's "
                "sanitized module is what the other Python tests check", allow_module_level=True)

SOURCE = Path(__file__).resolve().parents[2]
TESTS = Path(__file__).resolve().parent
# The tests of the module's behaviour; those of the build tree itself (install,
# stubs, threads, memory) stay with the build tree.
SUITE = ["conftest.py", "test_projection.py", "test_pinhole.py", "test_distortion.py",
         "test_values.py", "test_errors.py", "test_pickling.py", "test_parallel.py"]
WHERE = "import orbitview; print(orbitview._core.__file__); print(orbitview.__version__)"


def wheel_build_tree():
    """Kept between runs, so that only what changed is compiled again."""
    return Path(build_dir()) / "python-wheel"


def environment():
    """This process's environment without the build tree on Python's path, with
    no pip configuration of the machine, and the CMake arguments of this build."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env.update(PYTHONDONTWRITEBYTECODE="1", PIP_CONFIG_FILE=os.devnull,
               PIP_DISABLE_PIP_VERSION_CHECK="1", CMAKE_ARGS=os.environ.get("ORBITVIEW_WHEEL_CMAKE_ARGS", ""))
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    return env


def run(command, **options):
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          env=environment(), **options)
    assert done.returncode == 0, f"{command}\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}"
    return done


def fresh_environment(path):
    run([sys.executable, "-m", "venv", "--system-site-packages", path])
    return path / "bin" / "python"


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    dist = tmp_path_factory.mktemp("dist")
    run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", dist,
         "-C", f"build-dir={wheel_build_tree()}", SOURCE], cwd=dist)
    [built] = dist.glob("orbitview-*.whl")
    return built


def test_the_wheel_holds_the_module_its_stubs_and_the_projects_version(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        version = os.environ["ORBITVIEW_VERSION"]
        metadata = archive.read(f"orbitview-{version}.dist-info/METADATA").decode()
    assert {"orbitview/__init__.py", "orbitview/_core.pyi", "orbitview/py.typed"} <= names
    assert any(name.startswith("orbitview/_core.cpython-") for name in names)
    assert f"\nVersion: {version}\n" in metadata and "\nRequires-Dist: numpy\n" in metadata


def test_the_wheel_passes_the_tests_installed_in_a_fresh_environment(wheel, tmp_path):
    python = fresh_environment(tmp_path / "env")
    run([python, "-m", "pip", "install", "--no-index", wheel])
    suite = tmp_path / "tests"
    suite.mkdir()
    for name in SUITE:
        shutil.copy(TESTS / name, suite)

    where = run([python, "-c", WHERE], cwd=tmp_path).stdout.split()
    assert where[0].startswith(str(tmp_path / "env" / "lib")), where
    assert where[1] == os.environ["ORBITVIEW_VERSION"]
    run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider", suite], cwd=tmp_path)


def test_pip_install_builds_for_the_interpreter_of_the_environment(tmp_path):
    python = fresh_environment(tmp_path / "env")
    run([python, "-m", "pip", "install", "--no-index", "--config-settings",
         f"build-dir={wheel_build_tree()}", SOURCE], cwd=tmp_path)

    cache = (wheel_build_tree() / "CMakeCache.txt").read_text()
    assert f"ORBITVIEW_PYTHON_EXECUTABLE:FILEPATH={python}\n" in cache
    where = run([python, "-c", WHERE], cwd=tmp_path).stdout.split()
    assert where[0].startswith(str(tmp_path / "env" / "lib")), where
