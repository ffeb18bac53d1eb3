"""The installed package: `cmake --install` into a prefix, then the system's
python3 imports it from another folder and draws the reference clones."""

from __future__ import annotations

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

from conftest import REFERENCE_RUNS, SOURCE_DIR


def test_installed_package_imports_and_draws(tmp_path) -> None:
    build = os.environ.get("ORBCLONE_BUILD_DIR")
    site = os.environ.get("ORBCLONE_PYTHON_INSTALL_DIR")
    if not build or not site:
        pytest.skip("ORBCLONE_BUILD_DIR is not set (run through ctest)")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)],
                   check=True, capture_output=True)
    package = prefix / site / "orbclone"
    # Every .py and .pyi file of the package and its typing marker are installed,
    # with the extension.
    sources = (SOURCE_DIR / "python" / "orbclone").iterdir()
    wanted = {p.name for p in sources if p.suffix in (".py", ".pyi") or p.name == "py.typed"}
    installed = {p.name for p in package.iterdir()}
    assert wanted <= installed, wanted - installed
    assert any(name.startswith("_core.") and name.endswith(".so") for name in installed)

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    run = REFERENCE_RUNS[0]
    script = textwrap.dedent(f"""
        import orbclone
        print(orbclone.__file__)
        s = orbclone.read_input({str(run.input_path)!r})
        r = orbclone.draw(s, {run.count}, clock={run.clock!r})
        k = orbclone.read_krt({str(run.clone_file)!r})
        assert (r["code"] == k["code"]).all()
        # The installed metadata names the package, its version and its licence.
        import importlib.metadata as md
        meta = md.metadata("orbclone")
        assert meta["Name"] == "orbclone", meta["Name"]
        assert meta["Version"] == orbclone.__version__, (meta["Version"], orbclone.__version__)
        assert meta["License"] == "BSD-3-Clause" == orbclone.__license__, meta["License"]
        assert md.distribution("orbclone").read_text("LICENSE").startswith("BSD 3-Clause License")
        print("ok")
    """)
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["PYTHONPATH"] = str(prefix / site)
    python = "/usr/bin/python3" if pathlib.Path("/usr/bin/python3").exists() else sys.executable
    result = subprocess.run([python, "-c", script], capture_output=True, text=True,
                            cwd=elsewhere, env=env)
    assert result.returncode == 0, result.stderr
    where, ok = result.stdout.split()
    assert pathlib.Path(where).resolve().is_relative_to(prefix.resolve()) and ok == "ok"


def test_the_default_prefix_is_where_the_system_python_looks() -> None:
    # With the default prefix /usr/local, the package lands in a folder that the
    # system's python3 searches without PYTHONPATH.
    site = os.environ.get("ORBCLONE_PYTHON_INSTALL_DIR")
    if not site or not pathlib.Path("/usr/bin/python3").exists():
        pytest.skip("ORBCLONE_PYTHON_INSTALL_DIR is not set (run through ctest)")
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run(["/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))"],
                            capture_output=True, text=True, env=env, check=True)
    assert str(pathlib.Path("/usr/local") / site) in result.stdout.splitlines()
