"""The package installed with pip, offline, from Debian's setuptools: into a virtual
environment that sees Debian's numpy, and then used from there."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import LIBRARY

SOURCE = Path(__file__).resolve().parents[1]


def test_pip_install_offline(tmp_path):
    pytest.importorskip("pip")
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "source"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, timeout=120)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LUNVEX_LIBRARY")}
    env["PIP_NO_INDEX"] = "1"  # offline: nothing may come from a package index
    installed = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation",
                                str(source)], capture_output=True, text=True, timeout=300,
                               env=env, cwd=str(tmp_path))
    assert installed.returncode == 0, installed.stdout + installed.stderr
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
