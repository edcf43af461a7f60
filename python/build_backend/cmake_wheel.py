"""The PEP 517 build backend of orbitview, of Python's standard library alone.

CMake keeps the one description of the build: this backend runs it for the
interpreter that calls the hook (the one pip or `python3 -m build` runs, a
virtual environment's included), builds the `orbitview_python` target alone,
and zips the compiled module with the package's files into a wheel. Needing no
other package, it builds in pip's isolated environment with no package index.

Config settings (pip's --config-settings, build's -C):
  build-dir=PATH   a CMake build tree to keep and reuse; a temporary one otherwise.
The environment variable CMAKE_ARGS adds arguments to CMake's configure step,
and CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs.
"""

import base64
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
PACKAGE = SOURCE / "python" / "orbitview"
PACKAGE_FILES = ("__init__.py", "_core.pyi", "py.typed", "undistort.py", "adjust.py")
# Entries of the archives get this time, so that a wheel's bytes depend on its contents only.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def project_version():
    """The VERSION of project() in CMakeLists.txt: the one place it is written."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*orbitview\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        raise RuntimeError(f"no project(orbitview VERSION ...) in {SOURCE / 'CMakeLists.txt'}")
    return found.group(1)


def project_table():
    with open(SOURCE / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def metadata():
    project = project_table()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project_version()}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    return "\n".join(lines) + "\n"


def wheel_tag():
    """cp311-cp311-linux_x86_64 and the like: the interpreter that runs this hook."""
    if sys.implementation.name != "cpython":
        raise RuntimeError(f"orbitview builds for CPython, not {sys.implementation.name}")
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = python + ("d" if sysconfig.get_config_var("Py_DEBUG") else "")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{abi}-{platform}"


def dist_info_name():
    return f"orbitview-{project_version()}.dist-info"


def wheel_file():
    return f"Wheel-Version: 1.0\nGenerator: orbitview cmake_wheel\nRoot-Is-Purelib: false\nTag: {wheel_tag()}\n"


def run(command):
    try:
        subprocess.run([str(part) for part in command], check=True)
    except FileNotFoundError as missing:
        raise RuntimeError(
            f"building orbitview needs {command[0]}: on Debian, "
            "apt-get install cmake ninja-build g++ python3-dev pybind11-dev") from missing


def build_extension(build):
    """Configures and builds the module for this interpreter; the path of _core."""
    configure = [
        "cmake", "-S", SOURCE, "-B", build,
        "-DCMAKE_BUILD_TYPE=Release",
        f"-DORBITVIEW_PYTHON_EXECUTABLE={sys.executable}",
        "-DORBITVIEW_PYTHON_REQUIRED=ON",
        "-DORBITVIEW_BUILD_PYTHON=ON",
        "-DORBITVIEW_BUILD_VIEWER=OFF",
        "-DORBITVIEW_BUILD_TESTS=OFF",
        "-DORBITVIEW_BUILD_BENCH=OFF",
        "-DORBITVIEW_BUILD_FUZZ=OFF",
    ]
    if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
        configure += ["-G", "Ninja"]
    configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
    run(configure)
    jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["--parallel", os.cpu_count() or 1]
    run(["cmake", "--build", build, "--target", "orbitview_python", *jobs])
    module = build / "python" / "orbitview" / ("_core" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not module.is_file():
        raise RuntimeError(f"CMake built no {module.name} for {sys.executable} in {module.parent}")
    return module


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}\n"


def write_wheel(directory, module):
    files = {f"orbitview/{module.name}": (module.read_bytes(), 0o755)}
    for name in PACKAGE_FILES:
        files[f"orbitview/{name}"] = ((module.parent / name).read_bytes(), 0o644)
    dist_info = dist_info_name()
    files[f"{dist_info}/METADATA"] = (metadata().encode(), 0o644)
    files[f"{dist_info}/WHEEL"] = (wheel_file().encode(), 0o644)
    record = "".join(record_line(path, data) for path, (data, _) in files.items())
    files[f"{dist_info}/RECORD"] = ((record + f"{dist_info}/RECORD,,\n").encode(), 0o644)

    name = f"orbitview-{project_version()}-{wheel_tag()}.whl"
    with zipfile.ZipFile(Path(directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, (data, mode) in files.items():
            entry = zipfile.ZipInfo(path, ZIP_TIME)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return name


# The hooks of PEP 517.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    target = Path(metadata_directory) / dist_info_name()
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(metadata())
    (target / "WHEEL").write_text(wheel_file())
    return target.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    build_dir = (config_settings or {}).get("build-dir")
    if build_dir:
        return write_wheel(wheel_directory, build_extension(Path(build_dir).resolve()))
    with tempfile.TemporaryDirectory(prefix="orbitview-build-") as scratch:
        return write_wheel(wheel_directory, build_extension(Path(scratch)))


# What a source distribution leaves out: build trees, the repository, caches.
SDIST_SKIPPED = {".git", "build", "out", "__pycache__", ".cache"}


def build_sdist(sdist_directory, config_settings=None):
    base = f"orbitview-{project_version()}"
    name = f"{base}.tar.gz"

    def keep(entry):
        if set(Path(entry.name).parts) & SDIST_SKIPPED:
            return None
        entry.uid = entry.gid = 0
        entry.uname = entry.gname = ""
        entry.mtime = 0
        return entry

    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for path in sorted(SOURCE.iterdir()):
            sdist.add(path, arcname=f"{base}/{path.name}", filter=keep)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = metadata().encode()
        info.size = len(data)
        sdist.addfile(info, fileobj=io.BytesIO(data))
    return name
