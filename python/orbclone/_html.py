"""The HTML that notebooks show for a ``Solution`` and a check's result
(``_repr_html_``), beside their text ``repr``.

Every text is shown as messages show a name (control characters as ``?``,
bytes that are not UTF-8 as ``\\xNN``: a name with surrogate escapes could not
go into a notebook's JSON) and then HTML-escaped, for names, labels and
words come from files: a file named ``<b>.txt`` shows as that name, never as
markup. Nothing here raises for a solution made by hand with odd values: what
cannot be shown is left blank.
"""

from __future__ import annotations

import html
import os
from typing import Any, Iterable, List, Sequence, Union

import numpy as np

from . import _core, _parameters

#: The unit of each of a solution's elements.
UNITS = {"e": "", "a": "au", "q": "au", "i": "deg", "node": "deg", "w": "deg", "m0": "deg",
         "tp": "JD (TDB)", "a1": "au/d^2", "a2": "au/d^2", "a3": "au/d^2"}

_LEFT = ' style="text-align:left"'
_RIGHT = ' style="text-align:right"'


def text(value: object) -> str:
    """Any text as HTML: shown as messages show names, then escaped."""
    raw = value if isinstance(value, str) else str(value)
    try:
        data = os.fsencode(raw)
    except UnicodeEncodeError:  # a surrogate that no file name's byte gives
        data = raw.encode("utf-8", "surrogatepass")
    return html.escape(_core.shown_name(data), quote=True)


def table(header: Sequence[str], rows: Iterable[Sequence[str]], right: Sequence[bool]) -> str:
    """A table of text cells; the columns marked in ``right`` right-aligned."""
    def cells(tag: str, row: Sequence[str]) -> str:
        return "".join(f"<{tag}{_RIGHT if r else _LEFT}>{text(c)}</{tag}>" for c, r in zip(row, right))
    body = "".join(f"<tr>{cells('td', row)}</tr>" for row in rows)
    return f"<table><thead><tr>{cells('th', header)}</tr></thead><tbody>{body}</tbody></table>"


def blocks(parts: Sequence[Union[str, tuple]], strong: Sequence[str] = ()) -> str:
    """A report's lines and tables: lines in paragraphs (a blank line ends one),
    tables as tables; a line that starts with one of ``strong`` in bold."""
    out: List[str] = []
    lines: List[str] = []

    def paragraph() -> None:
        if lines:
            out.append("<p>" + "<br>".join(lines) + "</p>")
            lines.clear()

    for part in parts:
        if isinstance(part, str):
            if not part:
                paragraph()
            elif part.startswith(tuple(strong)):
                lines.append(f"<strong>{text(part)}</strong>")
            else:
                lines.append(text(part))
        else:
            paragraph()
            out.append(table(*part))
    paragraph()
    return "<div>" + "".join(out) + "</div>"


def _number(value: Any) -> str:
    """A value as numpy shows it (every digit a longdouble holds), or blank."""
    try:
        return str(np.longdouble(value))
    except (TypeError, ValueError):
        return ""


def _sigmas(solution: Any) -> dict:
    """The sigma of each varied parameter, from the covariance's diagonal; none
    when the covariance does not fit ``varied``."""
    try:
        covariance = np.asarray(solution.covariance, dtype=np.longdouble)
        varied = tuple(solution.varied)
        if covariance.shape != (len(varied), len(varied)):
            return {}
        with np.errstate(invalid="ignore"):
            return {name: np.sqrt(covariance[k, k]) for k, name in enumerate(varied)}
    except (TypeError, ValueError):
        return {}


def solution(solution: Any) -> str:
    """A solution as HTML: where it comes from, its epoch, and its elements with
    their sigmas and units."""
    source = getattr(solution, "source", "")
    varied = tuple(getattr(solution, "varied", ()))
    title = (f"Solution of {source}" if source else "Solution (made by hand, or changed)")
    facts = [f"epoch JD {_number(getattr(solution, 'epoch', None))} (TDB)",
             f"n = {len(varied)}: " + " ".join(str(v) for v in varied),
             f"H {_number(getattr(solution, 'magnitude', None))}, "
             f"diameter {_number(getattr(solution, 'diameter', None))} km"]
    sigmas = _sigmas(solution)
    elements = getattr(solution, "elements", {}) or {}
    names = [n for n in _parameters.ELEMENT_NAMES if n in elements]
    names += [n for n in elements if n not in names]
    rows = []
    for name in names:
        sigma = sigmas.get(name)
        rows.append([_parameters.LABELS.get(name, str(name)), _number(elements[name]),
                     "not varied" if sigma is None else f"{float(sigma):.6E}", UNITS.get(name, "")])
    return ("<div>" + f"<p><strong>{text(title)}</strong><br>" + "<br>".join(text(f) for f in facts) + "</p>"
            + table(["parameter", "value", "sigma", "unit"], rows, [False, True, True, False]) + "</div>")
