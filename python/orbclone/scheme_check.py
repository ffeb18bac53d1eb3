"""Clone files of the deterministic schemes: recognised from their points, and
checked against the formulas instead of being tested as random samples.

A file written by ``--method sigma`` or ``--method lov`` holds no mark of its
scheme; its points show it:

* sigma points: 2n clones, n the parameters that vary; clone i (1 to n) holds
  the nominal value, exactly, in every parameter before the i-th (its offsets
  are s L[:, i], and L is lower triangular) and differs in the i-th, and clone
  n + i is its mirror image about the nominal (offsets -s L[:, i]);
* the line of variations: two or more clones whose offsets all lie on one line
  through the nominal (or one clone at the nominal itself: one point, at sigma
  0).

Random clones do neither: an offset that is exactly 0 in the 18 digits of the
file, or two random vectors on one line, has no chance worth the name. The
tolerances are those of the file's digits (18 significant digits for the
masked values, 15 for A1 to A3).

With the solution (``--input``), the points are compared with the scheme's
formulas: the records the library makes for the solution with the scheme's
parameters found from the file (s for the sigma points; the scaling, the
spacing and S_max for the line of variations), value by value within the file's
digits and the precision of the parameters found. The weights file ``NAME.WTS``
beside ``NAME.KRT`` is read when it is there and checked against the points
(2n + 1 lines of finite weights, both weights of records 1 to 2n one value w,
which is 1 / (2 s^2), mean weights summing to 1); without the solution s is
known from the points' codes alone, and 1 / (2 w) must give those codes. Wc0
is Wm0 + 1 - alpha^2 + beta, any finite number for some beta: the points fix
no more of it.

``python3 -m orbclone check`` takes this path for such a file; :func:`check_scheme`
is the same for records in Python. Nothing here prints or exits; errors are
``ValueError``.
"""

from __future__ import annotations

import dataclasses
import os
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np

from . import _parameters

__all__ = ["SchemeCheck", "check_scheme", "format_scheme_report", "read_weights", "recognise"]

FIELDS: Tuple[str, ...] = _parameters.CLONE_FIELDS
#: The parameters the file writes as plain numbers (15 significant digits); the
#: others are masked numbers of 18.
PLAIN_FIELDS = frozenset({"a1", "a2", "a3"})
#: How many units of the file's last digit a value may be from the formula's
#: (the print, the offsets' own rounding, the parameters found from the points).
DIGITS_SLACK = 8.0
#: Above this many clones a file is no sigma points' (2n <= 18) and is first
#: looked at in its first HEAD_CLONES clones (``recognise``).
SMALL_FILE = 64
HEAD_CLONES = 8


@dataclasses.dataclass
class SchemeCheck:
    """What the check of a deterministic file found; ``to_dict`` gives its JSON form."""

    name: Optional[str]
    scheme: str
    """``"sigma"`` or ``"lov"``."""
    records: int
    """The records after the nominal."""
    n: int
    varied: Tuple[str, ...]
    with_input: bool
    found: List[str] = dataclasses.field(default_factory=list)
    """What was found, one line each (the scheme's parameters, the weights)."""
    failures: List[str] = dataclasses.field(default_factory=list)
    consistent: Optional[bool] = None
    """True when the points are the scheme's for the input; None without input."""

    def _repr_html_(self) -> str:
        """The report as a notebook shows it, the verdict in bold (every text from a
        file HTML-escaped)."""
        from . import _html
        return _html.blocks(format_scheme_report(self).splitlines(), strong=("verdict: ",))

    def to_dict(self) -> dict[str, Any]:
        return {"file": self.name, "random_sample": False, "scheme": self.scheme,
                "records": self.records, "n": self.n, "varied": list(self.varied),
                "with_input": self.with_input, "found": list(self.found),
                "failures": list(self.failures), "consistent": self.consistent}


def _resolution(records: np.ndarray, field: str) -> np.ndarray:
    """One unit of the file's last digit of each record's value (longdouble)."""
    values = np.abs(np.asarray(records[field], dtype=np.longdouble))
    unit = np.longdouble(1e-14 if field in PLAIN_FIELDS else 1e-17)
    size = np.maximum(values, abs(np.longdouble(records[field][0])))
    # A value of 0 is written exactly; the smallest positive longdouble keeps
    # the divisions by a resolution finite.
    return np.maximum(size * unit, np.finfo(np.longdouble).smallest_subnormal)


def _offsets(records: np.ndarray, varied: Sequence[str]) -> Tuple[np.ndarray, np.ndarray]:
    """The clones' offsets from record 0 (longdouble, N x k) and their resolution."""
    nominal = records[0]
    offsets = np.stack([np.asarray(records[f][1:], dtype=np.longdouble) - nominal[f] for f in varied], axis=1)
    resolution = np.stack([_resolution(records, f)[1:] for f in varied], axis=1)
    return offsets, resolution


def _varied(records: np.ndarray) -> Tuple[str, ...]:
    names = records.dtype.names or ()
    return tuple(f for f in FIELDS if f in names and np.any(records[f][1:] != records[f][0]))


def recognise(records: np.ndarray) -> Optional[Tuple[str, Tuple[str, ...]]]:
    """``("sigma" | "lov", varied)`` when the records are a deterministic scheme's, else None.

    A file of more than ``SMALL_FILE`` clones can be no sigma points (2n <= 18
    clones) and is first looked at in its first ``HEAD_CLONES`` clones only
    (``_may_be_on_one_line``): a random file is told from a line of variations
    there, and only a file whose first clones do lie on one line has every
    record looked at. ``_recognise_every_record`` is the plain form, which looks
    at every record of every file (python/tests/test_schemes.py compares them).
    """
    names = records.dtype.names or ()
    if any(f not in names for f in FIELDS) or records.shape[0] < 2:
        return None
    if records.ndim == 1 and records.shape[0] - 1 > SMALL_FILE \
            and not _may_be_on_one_line(records[:HEAD_CLONES + 1]):
        return None
    return _recognise_every_record(records)


def _may_be_on_one_line(head: np.ndarray) -> bool:
    """False only when the clones of ``head`` (record 0 and a file's first clones)
    prove that the whole file fails ``_on_one_line``.

    Why that holds: ``_on_one_line`` passes when every clone's row x_i (its offsets
    in units of clone 1's last digit) is within T_i (its allowed, per component) of
    the line through the origin along the unit vector d of the widest row. Then
    |e_i| <= |T_i| + c |x_i| for the exact residual e_i = x_i - (x_i . d) d, where
    c |x_i| (c = 1e-12, far above the double rounding of the test's own sums of 9
    terms) covers what the test's rounding may have hidden. Take s, the widest row
    of ``head``, and any row a of it: the distance of a from the line through s is
    at most |e_a| + |a| sin(theta), theta the angle between the lines through d and
    s, and sin(theta) = |e_s| / |s|, |a| <= |s|; so it is at most |T_a| + |T_s| +
    c (|a| + |s|). A row more than twice that far from the line through s (the
    factor for this test's own rounding) proves that no d fits. The rows span all
    nine fields: a field that varies in no row of the file is 0 in every row and
    only widens |T|, one that varies only later is 0 in the head's rows. A random
    clone is some 10^8 digits or more off any other clone's line.
    """
    offsets = np.stack([np.asarray(head[f][1:], dtype=np.longdouble) - head[f][0] for f in FIELDS], axis=1)
    resolution = np.stack([_resolution(head, f)[1:] for f in FIELDS], axis=1)
    scaled = (offsets / resolution[0]).astype(np.float64)
    allowed = DIGITS_SLACK * (resolution / resolution[0]).astype(np.float64) * 2
    norms = np.linalg.norm(scaled, axis=1)
    widest = int(np.argmax(norms))
    if not norms[widest] > 0:
        return True  # every clone of the head at the nominal: nothing to tell from
    direction = scaled[widest] / norms[widest]
    off_line = np.linalg.norm(scaled - np.outer(scaled @ direction, direction), axis=1)
    bound = np.linalg.norm(allowed, axis=1) + np.linalg.norm(allowed[widest]) + 1e-12 * (norms + norms[widest])
    return not bool(np.any(off_line > 2 * bound))


def _recognise_every_record(records: np.ndarray) -> Optional[Tuple[str, Tuple[str, ...]]]:
    """``recognise`` by every record of every file: its plain form."""
    clones = records.shape[0] - 1
    varied = _varied(records)
    if not varied:
        # Every clone is the nominal orbit: one point of a line of variations at
        # sigma 0; more than one such point is no scheme's.
        return ("lov", ()) if clones == 1 else None
    offsets, resolution = _offsets(records, varied)
    if _is_sigma_points(offsets, resolution, varied):
        return "sigma", varied
    if clones >= 2 and _on_one_line(offsets, resolution):
        return "lov", varied
    return None


def _is_sigma_points(offsets: np.ndarray, resolution: np.ndarray, varied: Sequence[str]) -> bool:
    n = len(varied)
    try:
        if tuple(varied) != _parameters.varied_names(n):
            return False
    except KeyError:
        return False
    if offsets.shape[0] != 2 * n:
        return False
    for i in range(n):
        plus, minus = offsets[i], offsets[n + i]
        if np.any(plus[:i] != 0) or np.any(minus[:i] != 0) or plus[i] == 0:
            return False
        if np.any(np.abs(plus + minus) > DIGITS_SLACK * (resolution[i] + resolution[n + i])):
            return False
    return True


def _on_one_line(offsets: np.ndarray, resolution: np.ndarray) -> bool:
    """Every row of ``offsets`` a multiple of one direction, within the digits."""
    scaled = (offsets / resolution[0]).astype(np.float64)  # in units of the file's last digit
    norms = np.linalg.norm(scaled, axis=1)
    widest = int(np.argmax(norms))
    if not norms[widest] > 0:
        return False
    direction = scaled[widest] / norms[widest]
    along = scaled @ direction
    rest = scaled - np.outer(along, direction)
    allowed = DIGITS_SLACK * (resolution / resolution[0]).astype(np.float64) * 2
    return bool(np.all(np.abs(rest) <= allowed)) and int(np.count_nonzero(norms > 0)) >= 2


def check_scheme(records: np.ndarray, solution: Any = None, name: Optional[str] = None,
                 weights_path: Optional[str] = None) -> SchemeCheck:
    """Check the records of a deterministic scheme (see :func:`recognise`).

    Without ``solution`` the scheme is named and the weights file (when
    ``weights_path`` names one that exists) is checked for its shape; with it,
    the points are compared with the scheme's formulas for the solution.
    Raises ``ValueError`` when the records are no scheme's.
    """
    recognised = recognise(records)
    if recognised is None:
        raise ValueError("the records are not the points of a deterministic scheme")
    scheme, varied = recognised
    if not varied and solution is not None:  # one point, at the nominal: the input says what varies
        varied = tuple(solution.varied)
    result = SchemeCheck(name=name, scheme=scheme, records=records.shape[0] - 1, n=len(varied),
                         varied=varied, with_input=solution is not None)
    if scheme == "sigma":
        _check_sigma(records, solution, weights_path, result)
    else:
        _check_lov(records, solution, weights_path, result)
    if solution is not None:
        result.consistent = not result.failures
    return result


def _best(offsets: np.ndarray, resolution: np.ndarray) -> Tuple[int, int]:
    """The entry of ``offsets`` known to the most digits."""
    with np.errstate(divide="ignore", invalid="ignore"):
        digits = np.abs(offsets) / resolution
    flat = int(np.nanargmax(digits))
    return flat // offsets.shape[1], flat % offsets.shape[1]


def _compare(records: np.ndarray, made: np.ndarray, varied: Sequence[str], relative: float) -> float:
    """The largest distance of the file's values from those made, in units of what
    is allowed (the file's digits and `relative` of each offset): at most 1 fits."""
    worst = 0.0
    nominal = records[0]
    for f in FIELDS:
        there = np.asarray(records[f], dtype=np.longdouble)
        wanted = np.asarray(made[f], dtype=np.longdouble)
        offset = np.abs(wanted - nominal[f]) if f in varied else np.zeros(len(wanted), dtype=np.longdouble)
        allowed = DIGITS_SLACK * _resolution(records, f) + np.longdouble(relative) * offset
        allowed = np.where(allowed > 0, allowed, np.longdouble(1e-300))
        worst = max(worst, float(np.max(np.abs(there - wanted) / allowed)))
    return worst


def _codes_fit(codes: np.ndarray, dist2: np.ndarray, n: int) -> int:
    """How many codes are more than one step of b from the squared distances."""
    from .check import code_of_scaled_distance, scaled_distance
    b = scaled_distance(np.asarray(dist2, dtype=np.float64), n)
    written = np.asarray(codes, dtype=np.int64)
    agree = np.zeros(len(written), dtype=bool)
    for step in (-1, 0, 1):
        agree |= code_of_scaled_distance(b + step) == written
    return int(np.count_nonzero(~agree))


def read_weights(path: str) -> np.ndarray:
    """The lines of a weights file, ``index mean-weight covariance-weight``, as an
    (N, 3) longdouble array; ``ValueError`` naming the line that is not such a line."""
    rows = []
    with open(path, "rb") as stream:
        for number, line in enumerate(stream.read().split(b"\r\n"), start=1):
            if not line:
                continue
            words = line.decode("ascii", "replace").split(" ")
            try:
                if len(words) != 3:
                    raise ValueError
                rows.append((np.longdouble(int(words[0])), np.longdouble(words[1]), np.longdouble(words[2])))
            except ValueError:
                raise ValueError(f"{path}: line {number} is not 'index mean-weight covariance-weight'") from None
    return np.array(rows, dtype=np.longdouble).reshape(-1, 3)


def _digits(relative: float) -> int:
    """The significant digits a value found to `relative` of itself is shown with."""
    return int(max(3, min(17, np.floor(-np.log10(max(relative, 1e-17))))))


def _check_sigma(records: np.ndarray, solution: Any, weights_path: Optional[str], result: SchemeCheck) -> None:
    n = result.n
    offsets, resolution = _offsets(records, result.varied)
    scale = None  # s, when the solution gives L
    relative = 0.0
    if solution is not None:
        from . import sigma_points
        if tuple(solution.varied) != tuple(result.varied):
            result.failures.append("the input varies " + " ".join(solution.varied) + ", the file "
                                   + " ".join(result.varied))
            return
        unit, _ = sigma_points(solution)  # s = sqrt(n): the columns of L times sqrt(n)
        unit_offsets, _ = _offsets(unit, result.varied)
        r, j = _best(offsets, resolution)
        ratio = offsets[r, j] / unit_offsets[r, j]
        relative = float(DIGITS_SLACK * resolution[r, j] / abs(offsets[r, j]))
        alpha = np.longdouble(ratio)  # kappa 0: s = alpha sqrt(n)
        made, _ = sigma_points(solution, alpha=alpha)
        scale = alpha * np.sqrt(np.longdouble(n))
        worst = _compare(records, made, result.varied, 2 * relative)
        digits = _digits(relative)
        result.found.append(f"s = {float(scale):.{digits}g} (n + lambda = s^2 = {float(scale * scale):.{digits}g}), "
                            f"from clone {r + 1}, to {digits} digits")
        if worst <= 1:
            result.found.append(f"every value is the formula's x0 +- s L[:, i] within the file's digits "
                                f"(largest {worst:.2g} of what is allowed)")
        else:
            result.failures.append(f"the points are not the sigma points of the input (a value is {worst:.3g} "
                                   "times as far from the formula's as the file's digits allow)")
        bad = _codes_fit(records["code"][1:], made["dist2"][1:], n)
        if bad:
            result.failures.append(f"{bad} codes disagree with the points' squared distances")
    if weights_path is None or not os.path.exists(weights_path):
        result.found.append("no weights file beside it: the weights are not checked")
        return
    shown = os.path.basename(weights_path)
    try:
        weights = read_weights(weights_path)
    except (OSError, ValueError) as error:
        result.failures.append(f"{shown}: {error}")
        return
    problems = []
    by_codes = ""
    if weights.shape[0] != 2 * n + 1 or np.any(weights[:, 0] != np.arange(2 * n + 1)):
        problems.append(f"{weights.shape[0]} lines, not records 0 to {2 * n}")
    else:
        # Every weight is checked: both columns of records 1 to 2n are one value,
        # which fixes Wm0 (the mean weights sum to 1); Wc0 = Wm0 + 1 - alpha^2 +
        # beta is any finite number for some beta, so the points fix no more of it
        # than that it is finite.
        not_finite = [int(i) for i in np.flatnonzero(~np.all(np.isfinite(weights[:, 1:]), axis=1))]
        if not_finite:
            problems.append(f"the weights of record {not_finite[0]} are not finite numbers")
        rest = weights[1:, 1:]
        if np.any(rest != rest[0, 0]):
            problems.append("the weights of records 1 to 2n are not all equal")
        total = np.sum(weights[:, 1])
        if not abs(total - 1) <= 1e-15 * (abs(weights[0, 1]) + 1):
            problems.append(f"the mean weights sum to {float(total):.17g}, not 1")
        if scale is not None and not problems:
            wanted = 1 / (2 * scale * scale)
            if not abs(rest[0, 0] - wanted) <= (4 * relative + 1e-18) * wanted:
                problems.append(f"their weight {float(rest[0, 0]):.17g} is not 1 / (2 s^2) = {float(wanted):.17g}")
        if scale is None and not problems:
            # Without the input the points' squared distance s^2 is known from
            # their codes alone (to a step of b = round(100 s^2 / n)): the weight
            # of the others is 1 / (2 s^2), so 1 / (2 w) must give those codes.
            with np.errstate(divide="ignore", over="ignore", invalid="ignore"):
                implied = np.full(2 * n, 1 / (2 * rest[0, 0]), dtype=np.float64)
            bad = _codes_fit(records["code"][1:], implied, n)
            if bad:
                problems.append(f"1 / (2 w) = {implied[0]:.6g}, w the weight of records 1 to 2n, is not the "
                                f"squared distance the codes of {bad} of the {2 * n} points give")
            else:
                by_codes = f"; 1 / (2 w) = {implied[0]:.6g}, the squared distance the points' codes give"
    if problems:
        result.failures.append(f"{shown} does not fit the points: " + "; ".join(problems))
    else:
        result.found.append(f"{shown}: {2 * n + 1} weights that fit the points "
                            f"(Wm0 = {float(weights[0, 1]):.17g}, Wc0 = {float(weights[0, 2]):.17g}, "
                            f"the others {float(weights[1, 1]):.17g}{by_codes})")


def _probability_grid(count: int, s_max: float) -> np.ndarray:
    from scipy import special
    k = np.arange(1, count + 1, dtype=np.float64)
    low = special.ndtr(-s_max)
    return special.ndtri(low + (k - 0.5) * (special.ndtr(s_max) - low) / count)


def _probability_s_max(count: int, last: float) -> float:
    """S_max whose probability grid ends at `last` (the grid's last point grows with S_max)."""
    lo, hi = last, max(2 * last, last + 40)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if _probability_grid(count, mid)[-1] < last:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def _check_lov(records: np.ndarray, solution: Any, weights_path: Optional[str], result: SchemeCheck) -> None:
    if weights_path is not None and os.path.exists(weights_path):
        result.found.append(f"{os.path.basename(weights_path)} beside the file belongs to no line of "
                            "variations (left from a sigma-point run?): not read")
    if solution is None:
        return
    from . import lov
    count = result.records
    varied = tuple(solution.varied)
    if result.varied and not set(result.varied) <= set(varied):
        result.failures.append("the file varies " + " ".join(result.varied) + ", the input only "
                               + " ".join(varied))
        return
    offsets, resolution = _offsets(records, varied)
    best: Optional[Tuple[float, str, str, float, float]] = None
    for scaling in ("sigma", "none"):
        unit, _ = lov(solution, 2, sigma=1.0, scaling=scaling)  # records 1, 2 at -d, +d
        direction = (np.asarray([unit[f][2] for f in varied], dtype=np.longdouble)
                     - np.asarray([unit[f][1] for f in varied], dtype=np.longdouble)) / 2
        with np.errstate(divide="ignore", invalid="ignore"):
            digits = np.abs(direction) / resolution[0]
        j = int(np.nanargmax(digits))
        sigma_values = offsets[:, j] / direction[j]
        sigmas = sigma_values.astype(np.float64)
        error = float(DIGITS_SLACK * np.max(resolution[:, j]) / abs(direction[j]))  # a sigma's uncertainty
        # The points along this scaling's direction: offsets = sigma_k d, every
        # component (the grid alone cannot tell the scalings apart: the points of
        # the one lie on a line in the other's units too).
        along = np.outer(sigma_values, direction)
        allowed = DIGITS_SLACK * resolution + np.longdouble(2 * error) * np.abs(direction)
        if float(np.max(np.abs(offsets - along) / allowed)) > 1:
            continue
        for spacing in ("uniform", "probability"):
            if count == 1:
                s_max = 3.0
                grid = np.zeros(1)
            elif spacing == "uniform":
                s_max = float(sigmas[-1])
                grid = -s_max + 2 * s_max * np.arange(count) / (count - 1)
            else:
                s_max = _probability_s_max(count, float(sigmas[-1]))
                grid = _probability_grid(count, s_max)
            if not s_max > 0:
                continue
            miss = float(np.max(np.abs(sigmas - grid)) / (error + 1e-12 * s_max))
            if best is None or miss < best[0]:
                best = (miss, scaling, spacing, s_max, error / s_max)
    if best is None:
        result.failures.append("the points are not along the input's line of variations (in neither scaling)")
        return
    miss, scaling, spacing, s_max, relative = best
    if miss > 4:
        result.failures.append("the points are not on the input's line of variations at a uniform or "
                               f"probability grid (closest: scaling {scaling}, spacing {spacing}, "
                               f"{miss:.3g} times as far as the digits allow)")
        return
    made, sigma_made = lov(solution, count, sigma=s_max, spacing=spacing, scaling=scaling)
    # S_max is found from the points: the values made with it may differ from the
    # file's by its uncertainty, relative to each offset.
    worst = _compare(records, made, varied, 4 * relative + 1e-14)
    result.found.append(f"the line of variations of the input: scaling {scaling}, spacing {spacing}, "
                        f"S_max = {s_max:.{_digits(relative)}g}, {count} points")
    if worst <= 1:
        result.found.append(f"every value is the formula's x0 + sigma_k d within the file's digits "
                            f"(largest {worst:.2g} of what is allowed)")
    else:
        result.failures.append(f"the points are not the input's line of variations (a value is {worst:.3g} "
                               "times as far from the formula's as the file's digits allow)")
    bad = _codes_fit(records["code"][1:], np.asarray(sigma_made[1:], dtype=np.float64) ** 2, len(varied))
    if bad:
        result.failures.append(f"{bad} codes disagree with sigma_k^2, the points' squared distances")


def format_scheme_report(result: SchemeCheck) -> str:
    """The check of a deterministic file as text (ends with a newline)."""
    title = result.name or "clone file"
    what = ("the sigma points of the scaled unscented transform" if result.scheme == "sigma"
            else "points on the line of variations")
    out = [f"{title}: {result.records} records after the nominal, n = {result.n}"
           + (f": {' '.join(result.varied)}" if result.varied else ""),
           f"these are {what}: a deterministic set, not a random sample; the statistical tests "
           "(KS, covariance z, code bands) do not apply to it."]
    out += result.found
    if not result.with_input:
        out += result.failures  # what the file alone shows to be wrong (its weights file)
        out.append("no input given: the points are not checked against the formulas")
        return "\n".join(out) + "\n"
    out.append("verdict: " + ("the points are the scheme's for the input" if not result.failures else
                              "inconsistent: " + "; ".join(result.failures)))
    return "\n".join(out) + "\n"
