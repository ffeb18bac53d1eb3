"""The import's provider reference is what its generator writes: the synthetic
files of tests/data/providers and reference.txt are made by
tests/import/make_provider_reference.py (mpmath), never edited by hand, and a
change to the generator shows here before the C++ test reads stale values."""

from __future__ import annotations

import importlib.util
import shutil

import pytest

from conftest import SOURCE_DIR, TEST_DATA

GENERATOR = SOURCE_DIR / "tests" / "import" / "make_provider_reference.py"
PROVIDERS = TEST_DATA / "providers"


def test_committed_files_are_the_generators_output(tmp_path) -> None:
    try:
        import mpmath  # noqa: F401
    except ImportError:
        pytest.fail("mpmath is missing: apt-get install python3-mpmath (bash tools/deps.sh test)")
    found = importlib.util.spec_from_file_location("make_provider_reference", GENERATOR)
    module = importlib.util.module_from_spec(found)
    assert found.loader is not None
    found.loader.exec_module(module)
    for name in module.REAL_FILES:
        shutil.copy(PROVIDERS / name, tmp_path / name)
    module.main(tmp_path)
    made = sorted(p.name for p in tmp_path.iterdir())
    committed = sorted(p.name for p in PROVIDERS.iterdir() if p.name != "README.md")
    assert made == committed, "a file made by the generator is missing, or one is not made"
    for name in made:
        assert (tmp_path / name).read_text() == (PROVIDERS / name).read_text(), (
            f"{name} differs from the generator's output (regenerate: /usr/bin/python3 "
            f"{GENERATOR.relative_to(SOURCE_DIR)})")
