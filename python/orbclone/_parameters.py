"""The parameters of the input and clone files, as the extension's table has them.

The one table is the library's (``kParameters`` in the C++ core): for each
parameter its name, its label, its input-file line, its clone-file line and
word, and its covariance row for n = 6 to 9. Every list of parameters in the
package is made from it here.
"""

from __future__ import annotations

from typing import NamedTuple, Optional, Tuple

from . import _core


class Parameter(NamedTuple):
    """One parameter of an orbit solution, as the files carry it."""

    name: str
    """Its name: the key of ``Solution.elements``, the records' field."""
    label: str
    """As messages and figures show it (``Tp``, ``A1``)."""
    input_line: int
    """Its line of the input file (2 to 12)."""
    clone_line: Optional[int]
    """Its line of a clone record (2 to 4); None when a clone file does not carry it."""
    clone_word: Optional[int]
    """Its blank-separated word of that line, from 0."""
    rows: Tuple[Optional[int], ...]
    """Its 0-based covariance row for n = 6, 7, 8, 9; None where n does not vary it."""


#: The table, in the library's order (the varied parameters first).
PARAMETERS: Tuple[Parameter, ...] = tuple(
    Parameter(name=e["name"], label=e["label"], input_line=e["input_line"],
              clone_line=e["clone_line"], clone_word=e["clone_word"], rows=tuple(e["rows"]))
    for e in _core.PARAMETERS)

#: The names of the input file's element lines, in their order.
ELEMENT_NAMES: Tuple[str, ...] = tuple(
    p.name for p in sorted(PARAMETERS, key=lambda p: p.input_line))

#: The values a clone record carries, in the covariance's order for n = 9.
CLONE_FIELDS: Tuple[str, ...] = tuple(
    p.name for p in sorted((p for p in PARAMETERS if p.clone_line is not None),
                           key=lambda p: p.rows[-1]))

#: The label of each parameter, by name.
LABELS = {p.name: p.label for p in PARAMETERS}

#: The fewest and the most parameters a covariance varies.
FEWEST_VARIED = 6
MOST_VARIED = FEWEST_VARIED + len(PARAMETERS[0].rows) - 1


def varied_names(n: int) -> Tuple[str, ...]:
    """The names of the parameters an n x n covariance varies, in its order.

    Raises ``KeyError`` for an n outside 6 to 9.
    """
    if not FEWEST_VARIED <= n <= MOST_VARIED:
        raise KeyError(n)
    rows = [(p.rows[n - FEWEST_VARIED], p.name) for p in PARAMETERS
            if p.rows[n - FEWEST_VARIED] is not None]
    return tuple(name for _, name in sorted(rows))
