"""The pip route: `pip install --no-build-isolation --no-index .` in a virtual
environment of the system's python3 builds the extension with the project's CMake
build and installs the package, from a read-only checkout, writing nothing in it.
From another folder, the environment's python imports it, finds its metadata,
licence, stubs and typing marker, writes the same clone file as the program, byte
for byte (so the pip build computes the same digits), draws what the file holds,
and checks it."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

SOURCE_DIR = pathlib.Path(
    os.environ.get("ORBCLONE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SYSTEM_PYTHON = "/usr/bin/python3" if pathlib.Path("/usr/bin/python3").exists() else sys.executable

# What is not part of the source: builds, environments, what runs leave behind.
NOT_SOURCE = shutil.ignore_patterns(".git", "build", ".venv", "*.egg-info", "__pycache__",
                                    "*.KRT", "JPLDAT.TMP", "*.png", "*.svg")


def missing_tools() -> list:
    """What the route needs and this machine lacks (Debian: python3-venv, python3-pip,
    python3-setuptools, python3-wheel, cmake; tools/deps.sh test installs them)."""
    missing = [tool for tool in ("cmake",) if shutil.which(tool) is None]
    for module in ("ensurepip", "venv", "pip", "setuptools", "wheel"):
        found = subprocess.run([SYSTEM_PYTHON, "-c", f"import {module}"],
                               capture_output=True).returncode == 0
        if not found:
            missing.append(f"the module {module} of {SYSTEM_PYTHON}")
    return missing


def tree(folder: pathlib.Path) -> list:
    """Every name under `folder`, with its size for a file."""
    return sorted((str(p.relative_to(folder)), p.stat().st_size if p.is_file() else -1)
                  for p in folder.rglob("*"))


def read_only(folder: pathlib.Path, command: list) -> list:
    """`command` run with `folder` read-only: its modes without write bits, and
    for root (whom modes do not stop), where the system allows it, in a mount
    namespace of its own in which the folder is mounted read-only."""
    for path in [folder, *folder.rglob("*")]:
        if not path.is_symlink():
            path.chmod(path.stat().st_mode & ~0o222)
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return command
    remount = ('mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" || exit 98; '
               'if touch "$0/.writable" 2>/dev/null; then exit 99; fi; exec "$@"')
    probe = subprocess.run(["unshare", "-m", "sh", "-c", remount, str(folder), "true"], capture_output=True)
    return ["unshare", "-m", "sh", "-c", remount, str(folder), *command] if probe.returncode == 0 else command


def test_pip_install_builds_and_installs_the_package(tmp_path: pathlib.Path) -> None:
    program = os.environ.get("ORBCLONE_BINARY")
    if not program:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    missing = missing_tools()
    if missing:
        # Exit status 77: CTest reports the test as skipped, with this reason.
        pytest.exit("skipped: the pip route needs " + ", ".join(missing), returncode=77)

    # A copy of the working tree, read-only: the build once wrote build/ into it
    # ("could not create 'build'" from a read-only checkout).
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR, source, ignore=NOT_SOURCE, symlinks=True)
    before = tree(source)
    env = {key: value for key, value in os.environ.items()
           if key not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    env.update(PYTHONNOUSERSITE="1", PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    venv = tmp_path / "venv"
    subprocess.run([SYSTEM_PYTHON, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, env=env)
    python = venv / "bin" / "python"
    try:
        result = subprocess.run(
            read_only(source, [str(python), "-m", "pip", "install", "-v", "--no-build-isolation",
                               "--no-index", "."]),
            cwd=source, env=env, capture_output=True, text=True)
    finally:
        for path in [source, *source.rglob("*")]:
            if not path.is_symlink():
                path.chmod(path.stat().st_mode | 0o200)
    assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
    assert tree(source) == before, "the build wrote into the source tree"

    # Only the extension was built (the CMake build's own lines): no program, no tests.
    output = result.stdout + result.stderr
    assert "Linking CXX executable" not in output, output[-4000:]
    assert "Linking CXX shared module python/orbclone/_core" in output, output[-4000:]

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    sample = SOURCE_DIR / "samples" / "67p_9.txt"
    by_program = tmp_path / "by_program"
    by_program.mkdir()
    subprocess.run([program, "-i", str(sample), "-o", "clones", "-n", "300",
                    "--clock", "12:00:00.000", "-q"], cwd=by_program, check=True,
                   capture_output=True)
    # Every .py and .pyi file of the package and its typing marker.
    wanted = sorted(p.name for p in (source / "python" / "orbclone").iterdir()
                    if p.suffix in (".py", ".pyi") or p.name == "py.typed")
    script = textwrap.dedent(f"""
        import importlib.metadata as md
        import pathlib, sys
        import numpy as np
        import orbclone

        package = pathlib.Path(orbclone.__file__).parent
        print(package)
        # The package, its stubs and typing marker, the extension.
        names = {{p.name for p in package.iterdir()}}
        for name in {wanted!r} + ["py.typed", "_core.pyi"]:
            assert name in names, (name, names)
        assert any(n.startswith("_core.") and n.endswith(".so") for n in names), names
        # The metadata with the licence.
        meta = md.metadata("orbclone")
        assert meta["Name"] == "orbclone", meta["Name"]
        assert meta["Version"] == orbclone.__version__, (meta["Version"], orbclone.__version__)
        assert meta["License"] == "BSD-3-Clause" == orbclone.__license__, meta["License"]
        assert "numpy" in meta.get_all("Requires-Dist"), meta.get_all("Requires-Dist")
        assert md.distribution("orbclone").read_text("LICENSE").startswith("BSD 3-Clause License")
        # The same clone file as the program, and the records it holds.
        orbclone.run({str(sample)!r}, "clones", 300, clock="12:00:00.000")
        solution = orbclone.read_input({str(sample)!r})
        drawn = orbclone.draw(solution, 300, clock="12:00:00.000")
        back = orbclone.read_krt("clones.KRT")
        assert (drawn["code"] == back["code"]).all()
        for field in ("e", "q", "tp", "node", "w", "i"):
            assert np.allclose(drawn[field], back[field], rtol=1e-17, atol=0), field
        for field in ("a1", "a2", "a3"):
            assert np.allclose(drawn[field], back[field], rtol=1e-14, atol=0), field
        print("ok")
    """)
    result = subprocess.run([str(python), "-c", script], cwd=elsewhere, env=env,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    where, ok = result.stdout.split()
    assert pathlib.Path(where).resolve().is_relative_to(venv.resolve()) and ok == "ok", where
    assert (elsewhere / "clones.KRT").read_bytes() == (by_program / "clones.KRT").read_bytes()

    # The check, as a command of the installed package.
    result = subprocess.run([str(python), "-m", "orbclone", "check", "clones.KRT",
                             "--input", str(sample)], cwd=elsewhere, env=env,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.rstrip().endswith("verdict: consistent"), result.stdout
