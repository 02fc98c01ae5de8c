"""The package installed with pip, offline, from Debian's setuptools: into a virtual
environment that sees Debian's numpy, and then used from there; from the source tree, and from
the build's copy that carries the library."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import lunvex
from conftest import LIBRARY, PYTHON_TREE

SOURCE = Path(__file__).resolve().parents[1]


def _venv_with(tmp_path, tree):
    """A virtual environment that sees Debian's numpy, with the package pip built from a copy
    of `tree` (so that the build leaves nothing beside the original); returns its Python and
    an environment with nothing that names the library."""
    pytest.importorskip("pip")
    source = tmp_path / "source"
    shutil.copytree(tree, source, ignore=shutil.ignore_patterns(
        "tests", "__pycache__", "build", "*.egg-info"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, timeout=120)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "LUNVEX_LIBRARY", "LD_LIBRARY_PATH")}
    env["PIP_NO_INDEX"] = "1"  # offline: nothing may come from a package index
    installed = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation",
                                str(source)], capture_output=True, text=True, timeout=300,
                               env=env, cwd=str(tmp_path))
    assert installed.returncode == 0, installed.stdout + installed.stderr
    return venv, python, env


def test_pip_install_offline(tmp_path):
    venv, python, env = _venv_with(tmp_path, SOURCE)
    if LIBRARY:
        env["LUNVEX_LIBRARY"] = LIBRARY
    used = subprocess.run([str(python), "-c", "import lunvex, numpy; print(lunvex.__file__); "
                           "print(lunvex.library_version() if %r else '')" % bool(LIBRARY)],
                          capture_output=True, text=True, timeout=60, env=env,
                          cwd=str(tmp_path))
    assert used.returncode == 0, used.stderr
    where, version = used.stdout.splitlines()
    assert where.startswith(str(venv)) and (version or not LIBRARY)
    typed = list(venv.glob("lib/python3*/site-packages/lunvex/py.typed"))
    assert typed, "the package's type marker was not installed"


def test_pip_install_of_the_build_copy_carries_its_library(tmp_path):
    if not PYTHON_TREE or not Path(PYTHON_TREE, "lunvex").is_dir():
        pytest.skip("no build copy of the package: set LUNVEX_BUILD or LUNVEX_PYTHON_TREE")
    venv, python, env = _venv_with(tmp_path, PYTHON_TREE)
    used = subprocess.run([str(python), "-c", "import lunvex; print(lunvex.load_library()); "
                           "print(lunvex.library_version())"],
                          capture_output=True, text=True, timeout=60, env=env,
                          cwd=str(tmp_path))
    assert used.returncode == 0, used.stderr
    loaded, version = used.stdout.splitlines()
    assert Path(loaded).parent == next(venv.glob("lib/python3*/site-packages/lunvex"))
    assert version == lunvex.library_version()
