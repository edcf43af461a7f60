"""`cmake --install` puts the package into the prefix's site-packages, where
the interpreter imports it with no help from the build tree."""

import os
import subprocess
import sys
import sysconfig

from conftest import build_dir

CHECK = """
import numpy as np, orbitview
camera = orbitview.Camera.look_at((0, 0, 5), (0, 0, 0), (0, 1, 0))
camera.set_field_of_view(640, 480, 90.0)
xy, depth = camera.project(np.zeros((1, 3)))
print(orbitview.__file__, xy.tolist(), depth.tolist())
"""


def run_elsewhere(path, cwd):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env["PYTHONPATH"] = path
    return subprocess.run([sys.executable, "-c", CHECK], capture_output=True, text=True,
                          env=env, cwd=cwd)


def test_installed_package_imports_from_the_prefix_site_packages(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build_dir(), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = sysconfig.get_path("platlib", "posix_prefix",
                              vars={"base": str(prefix), "platbase": str(prefix)})
    package = os.path.join(site, "orbitview")
    assert {"__init__.py", "_core.pyi", "py.typed"} <= set(os.listdir(package))

    done = run_elsewhere(site, tmp_path)

    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[0].startswith(package)
    assert done.stdout.split(maxsplit=1)[1].strip() == "[[320.0, 240.0]] [5.0]"


def test_build_tree_package_imports_from_anywhere(tmp_path):
    done = run_elsewhere(os.path.join(build_dir(), "python"), tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(os.path.join(build_dir(), "python", "orbitview"))
