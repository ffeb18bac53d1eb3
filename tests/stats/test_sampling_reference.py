"""The committed reference values of the sampling core are what
sampling_reference.py makes now: none typed by hand, none left behind by a change
to the generator or to the sample files."""

from __future__ import annotations

import pathlib

import sampling_reference

REFERENCE = pathlib.Path(__file__).resolve().parents[1] / "data" / "sampling" / "reference.txt"


def test_reference_file_is_what_the_generator_makes() -> None:
    made = sampling_reference.lines()
    committed = REFERENCE.read_text().splitlines()
    for number, (new, old) in enumerate(zip(made, committed), start=1):
        assert new == old, "line %d differs; remake the file (see sampling_reference.py)" % number
    assert len(made) == len(committed), "the file has %d lines, the generator makes %d" % (
        len(committed), len(made))


def test_the_real_format_rounds_to_nearest_even() -> None:
    """r80, on which every reference rests: ties to even at 64 bits, and the
    subnormals' fixed quantum below 2^-16382."""
    mp = sampling_reference.mp
    one = mp.mpf(1)
    assert sampling_reference.r80(one + mp.ldexp(1, -64)) == one  # tie, to the even 1
    assert sampling_reference.r80(one + mp.ldexp(3, -64)) == one + mp.ldexp(1, -62)  # tie, up to even
    assert sampling_reference.r80(one + mp.ldexp(5, -66)) == one + mp.ldexp(1, -63)  # above the tie
    tiny = mp.ldexp(1, -16445)
    assert sampling_reference.r80(tiny * mp.mpf("0.5")) == 0  # tie with 0
    assert sampling_reference.r80(tiny * mp.mpf("1.5")) == 2 * tiny
    assert sampling_reference.r80(tiny * 1000 + tiny / 3) == tiny * 1000
