"""The pip route's build: the extension orbclone._core is built by this project's
CMake build, for the interpreter that runs pip (the layout of pybind11's CMake
example: a CMakeExtension and a build_ext that runs CMake).

Only the extension is built (no program, no tests): CMake configures the project
with ORBCLONE_TESTS=OFF and builds the target orbclone_core, and the shared object
it makes is copied to where setuptools packs it. The metadata is in pyproject.toml;
the version is the one CMakeLists.txt gives the project, so the two builds of the
package can never name different versions.

CMAKE_ARGS in the environment adds arguments to the configure step, and
CMAKE_BUILD_PARALLEL_LEVEL the build's job count, as for any CMake build.

Nothing is written in the source tree: the CMake build, setuptools' build folders
and the egg-info go to a temporary folder outside it, removed when the build is
done, so a read-only checkout installs too (and the tree's build/, the CMake
presets' folder, is left alone).
"""

from __future__ import annotations

import os
import re
import atexit
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent

# Where this build writes (build_temp, build_lib, bdist, the egg-info): outside
# the source tree, whoever may write there.
OUTSIDE = tempfile.mkdtemp(prefix="orbclone-build-")
atexit.register(shutil.rmtree, OUTSIDE, ignore_errors=True)


def project_version() -> str:
    """The version in CMakeLists.txt's project() call."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*orbclone\s+VERSION\s+([0-9][0-9.]*)", text)
    if match is None:
        raise RuntimeError("CMakeLists.txt names no project(orbclone VERSION ...)")
    return match.group(1)


class CMakeExtension(Extension):
    """An extension that CMake builds from the project in sourcedir."""

    def __init__(self, name: str, sourcedir: Path) -> None:
        super().__init__(name, sources=[])
        self.sourcedir = os.fspath(sourcedir.resolve())


class CMakeBuild(build_ext):
    """Configures and builds the project's target orbclone_core with CMake."""

    def build_extension(self, ext: Extension) -> None:
        if not isinstance(ext, CMakeExtension):
            super().build_extension(ext)
            return
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = Path(self.build_temp).resolve() / ext.name
        build_dir.mkdir(parents=True, exist_ok=True)

        configure = [
            "cmake", "-S", ext.sourcedir, "-B", os.fspath(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            # The interpreter that runs pip, so that its headers, its numpy and
            # its extension suffix are the ones used.
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DORBCLONE_PYTHON=ON",
            "-DORBCLONE_TESTS=OFF",
            "-DORBCLONE_BENCH=OFF",
            "-DORBCLONE_FUZZ=OFF",
        ]
        try:  # pybind11 installed as a Python package (pip, conda) has its CMake files inside
            import pybind11

            cmake_dir = Path(pybind11.get_cmake_dir())
            if (cmake_dir / "pybind11Config.cmake").exists():
                configure.append(f"-Dpybind11_DIR={cmake_dir}")
        except (ImportError, AttributeError):
            pass  # CMake's own search (Debian: pybind11-dev)
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)

        build = ["cmake", "--build", os.fspath(build_dir), "--target", "orbclone_core"]
        if self.parallel:
            build += ["--parallel", str(self.parallel)]
        subprocess.run(build, check=True)

        # python/CMakeLists.txt puts the extension in the build tree's package folder.
        built = build_dir / "python" / "orbclone" / target.name
        if not built.exists():
            raise RuntimeError(f"the CMake build made no {built}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("orbclone._core", ROOT)],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": OUTSIDE}, "egg_info": {"egg_base": OUTSIDE}},
    zip_safe=False,
)
