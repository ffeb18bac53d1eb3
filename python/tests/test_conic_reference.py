"""The orbit layer's reference tables are what their generators write: nobody edits
tests/data/orbit/conic_reference.txt or jacobian_reference.txt by hand, and a change
to a generator (or to mpmath's answers) shows here before the C++ tests read stale
values."""

from __future__ import annotations

import importlib.util
import io
import os
import pathlib
from fractions import Fraction

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ORBCLONE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))

GENERATOR = SOURCE_DIR / "tests" / "orbit" / "make_conic_reference.py"
TABLE = SOURCE_DIR / "tests" / "data" / "orbit" / "conic_reference.txt"
JACOBIAN_GENERATOR = SOURCE_DIR / "tests" / "orbit" / "make_jacobian_reference.py"
JACOBIAN_TABLE = SOURCE_DIR / "tests" / "data" / "orbit" / "jacobian_reference.txt"


def _need_mpmath() -> None:
    try:
        import mpmath  # noqa: F401
    except ImportError:
        pytest.fail("mpmath is missing: apt-get install python3-mpmath (bash tools/deps.sh test)")


def _generator():
    _need_mpmath()
    return _load(GENERATOR)


def _load(path: pathlib.Path):
    found = importlib.util.spec_from_file_location(path.stem, path)
    module = importlib.util.module_from_spec(found)
    assert found.loader is not None
    found.loader.exec_module(module)
    return module


def _expect_generators_output(generator: pathlib.Path, table: pathlib.Path) -> None:
    _need_mpmath()
    out = io.StringIO()
    _load(generator).main(out)
    made = out.getvalue()
    committed = table.read_text()
    if made != committed:
        made_lines, committed_lines = made.splitlines(), committed.splitlines()
        first = next((k for k, (a, b) in enumerate(zip(made_lines, committed_lines)) if a != b),
                     min(len(made_lines), len(committed_lines)))
        pytest.fail(f"{table.name} differs from the generator's output from line {first + 1} "
                    f"(regenerate: /usr/bin/python3 {generator.relative_to(SOURCE_DIR)} > "
                    f"{table.relative_to(SOURCE_DIR)})")


def test_committed_table_is_the_generators_output() -> None:
    _expect_generators_output(GENERATOR, TABLE)


def test_committed_jacobian_table_is_the_generators_output() -> None:
    _expect_generators_output(JACOBIAN_GENERATOR, JACOBIAN_TABLE)


def test_nearest_real_rounds_to_even() -> None:
    """The rounding every input goes through: to 64 bits, ties to even."""
    gen = _generator()
    one = Fraction(1)
    unit = Fraction(1, 2 ** 63)  # the last place of a Real in [1, 2)
    cases = [
        (one + unit / 2, one),                  # a tie goes to the even significand
        (one + 3 * unit / 2, one + 2 * unit),   # a tie goes up to the even one
        (one + unit / 2 + unit / 2 ** 20, one + unit),
        (Fraction(-3, 7), -gen.nearest_real(Fraction(3, 7))),
    ]
    for value, expected in cases:
        assert gen.nearest_real(value) == expected
    assert gen.hex_text(Fraction(1)) == "0x8000000000000000p-63"
    assert gen.hex_text(Fraction(-3, 2)) == "-0xC000000000000000p-63"

