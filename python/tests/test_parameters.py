"""The package's lists of parameters, all made from the extension's one table."""

from __future__ import annotations

import numpy as np
import pytest

import orbclone
from orbclone import _parameters, check
from conftest import SOURCE_DIR

# What a user of the package relies on, written out: the element lines of the
# input file, the records' fields, and what each covariance size varies.
ELEMENTS = ("e", "a", "q", "i", "node", "w", "m0", "tp", "a1", "a2", "a3")
FIELDS = ("e", "q", "tp", "node", "w", "i", "a1", "a2", "a3")
VARIED = {6: FIELDS[:6], 7: FIELDS[:6] + ("a2",), 8: FIELDS[:8], 9: FIELDS}
SAMPLES = {6: "eros_6", 7: "apophis_7", 8: "halley_8", 9: "67p_9"}


def test_the_public_lists_are_the_tables() -> None:
    # Guards an order of the table that changes what the names mean.
    assert orbclone.ELEMENT_NAMES == ELEMENTS
    assert orbclone.CLONE_FIELDS == FIELDS
    assert check.FIELDS == FIELDS
    assert orbclone.clone_dtype().names == ("code", "dist2") + FIELDS
    for n, names in VARIED.items():
        assert _parameters.varied_names(n) == names
    with pytest.raises(KeyError):
        _parameters.varied_names(10)
    assert [_parameters.LABELS[f] for f in FIELDS] == ["e", "q", "Tp", "node", "w", "i", "A1", "A2", "A3"]


@pytest.mark.parametrize("n", sorted(SAMPLES))
def test_the_extension_and_the_package_vary_the_same_parameters(n: int) -> None:
    # read_input names the varied parameters in C++, draw checks them in Python:
    # both from the table, so a sample's solution draws as it is read.
    solution = orbclone.read_input(SOURCE_DIR / "samples" / f"{SAMPLES[n]}.txt")
    assert solution.varied == VARIED[n]
    assert tuple(solution.elements) == ELEMENTS
    records = orbclone.draw(solution, 2, clock="12:00:00.000", threads=1)
    for name in FIELDS:
        varies = not np.all(records[name] == records[name][0])
        assert varies == (name in VARIED[n]), name

