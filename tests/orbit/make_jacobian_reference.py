#!/usr/bin/python3
"""Writes tests/data/orbit/jacobian_reference.txt: the Jacobian of the heliocentric
state with respect to e q tp node w i for a table of conics, and the covariance of
the state it makes of the sample solutions' covariances, computed with mpmath.

    /usr/bin/python3 tests/orbit/make_jacobian_reference.py > tests/data/orbit/jacobian_reference.txt

The state is the classical solution of each kind of conic of make_conic_reference.py
(Kepler's equation for ellipses and hyperbolas, Barker's for the parabola),
independent of the universal variables the program uses; each derivative is its
central difference, f(p + h) - f(p - h) over 2h, with h = 1e-50 (times q for q) at 250
digits, and again with h = 1e-60 at 320 digits: the two must agree to 40 digits of
each column's length (the difference's error is about h^2, the digits lost near
e = 1, where the classical equations cancel, about 2 log10(1 / |1 - e|), are what
the precision is for). At e = 1 exactly the two points lie on an ellipse and a
hyperbola: the state is analytic in e across e = 1, so the difference is the
derivative there.

Every input is the nearest Real of its decimal, written as its exact hex text, so
the C++ test reads the very operands the reference used; the results are exact for
those operands, to 22 significant digits. python/tests/test_conic_reference.py
checks that the committed file is what this script writes.
"""

from __future__ import annotations

import pathlib
import sys
from fractions import Fraction
from typing import List, Sequence, Tuple

import mpmath as mp

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_conic_reference as base  # noqa: E402  (the classical state, the rounding to Reals)

SETTINGS = ((250, 50), (320, 60))  # (digits, h = 10^-k)
PARAMETERS = ("e", "q", "tp", "node", "w", "i")
STATE = ("x", "y", "z", "vx", "vy", "vz")


def state(p: Sequence[mp.mpf], epoch: mp.mpf, gm: mp.mpf) -> List[mp.mpf]:
    """The J2000 ecliptic state of the elements p = (e, q, tp, node, w, i) at epoch."""
    e, q, tp, node, w, i = p
    x, y, vx, vy = base.perifocal_state(e, q, epoch - tp, gm)
    pv, qv = base.rotation_pqw(node, w, i)
    return [x * pv[k] + y * qv[k] for k in range(3)] + [vx * pv[k] + vy * qv[k] for k in range(3)]


def equatorial(s: Sequence[mp.mpf]) -> List[mp.mpf]:
    eps = base.mpf(base.ARCSEC_OBLIQUITY) / 3600 * mp.pi / 180
    ce, se = mp.cos(eps), mp.sin(eps)
    return [s[0], ce * s[1] - se * s[2], se * s[1] + ce * s[2], s[3], ce * s[4] - se * s[5], se * s[4] + ce * s[5]]


def jacobian(row: base.Row, dps: int, k: int) -> Tuple[List[List[mp.mpf]], List[List[mp.mpf]]]:
    """The columns d state / d parameter (ecliptic, then equatorial), per unit of each
    parameter (angles per degree)."""
    with mp.workdps(dps):
        point = [base.mpf(v) for v in (row.e, row.q, row.tp, row.node, row.w, row.i)]
        epoch, gm = base.mpf(row.epoch), base.mpf(row.gm)
        ecliptic = []
        for n in range(6):
            h = mp.mpf(10) ** -k * (point[1] if n == 1 else 1)
            up, down = list(point), list(point)
            up[n] += h
            down[n] -= h
            f_up, f_down = state(up, epoch, gm), state(down, epoch, gm)
            ecliptic.append([(a - b) / (2 * h) for a, b in zip(f_up, f_down)])
        return ecliptic, [equatorial(c) for c in ecliptic]


def agree(a: Sequence[Sequence[mp.mpf]], b: Sequence[Sequence[mp.mpf]]) -> bool:
    for ca, cb in zip(a, b):
        length = mp.sqrt(sum(x * x for x in ca[0:3])) + mp.sqrt(sum(x * x for x in ca[3:6]))
        if any(abs(x - y) > mp.mpf(10) ** -40 * length for x, y in zip(ca, cb)):
            return False
    return True


def digits(x: mp.mpf) -> str:
    return mp.nstr(x, 22, strip_zeros=False) if x != 0 else "0"


# ---------------------------------------------------------------------------
# The table.

GM_SUN = base.GM_SUN
GAUSS_K2 = base.GAUSS_K2
TP0 = base.TP0

# kind, e, q (au), t - tp (days), i, node, w (degrees), GM: every conic, the hard ones
# of the states' tests (e = 1 +- 1e-6, hyperbolas, i = 0 and 180, q down to 1e-6 au),
# and ellipses whose reduction takes off whole turns (the period's share of d/de).
CONICS = [
    ("circular", "0", "1", "100", "30", "40", "50", GM_SUN),
    ("circular", "0", "30", "-2000", "0", "0", "0", GM_SUN),
    ("elliptic", "1e-3", "2", "5", "5", "75", "123.4", GM_SUN),
    ("elliptic", "0.1", "2.5", "-400", "45", "200", "333.3", GAUSS_K2),
    ("elliptic", "0.5", "1", "30", "120", "359.5", "90", GM_SUN),
    ("elliptic", "0.5", "1e-6", "0.01", "60", "10", "20", GM_SUN),
    ("elliptic", "0.9", "0.5", "10000", "5", "-40", "270", GM_SUN),
    ("elliptic", "0.99", "0.01", "-3650", "90", "725", "-10", GM_SUN),
    ("elliptic", "0.2", "1", "1e5", "180", "30", "60", GM_SUN),
    ("near-parabolic", "0.9999", "1", "30", "179.99999", "75", "200", GM_SUN),
    ("near-parabolic", "0.9999", "0.05", "-1e4", "0", "10", "300", GAUSS_K2),
    ("near-parabolic", "0.999999", "1", "-365.25", "50", "30", "40", GM_SUN),
    ("near-parabolic", "0.999999", "1e-6", "0.5", "180", "100", "10", GM_SUN),
    ("near-parabolic", "0.999999", "30", "1e5", "1e-7", "250", "80", GM_SUN),
    ("near-parabolic", "0.9999999999", "1", "1", "90", "45", "45", GM_SUN),
    ("near-parabolic", "0.9999999999", "0.01", "-1000", "30", "300", "170", GM_SUN),
    ("parabolic", "1", "1", "365.25", "0", "80", "20", GM_SUN),
    ("parabolic", "1", "1e-6", "-0.5", "180", "200", "100", GM_SUN),
    ("parabolic", "1", "30", "1e4", "70", "15", "290", GAUSS_K2),
    ("parabolic", "1", "0.3", "0.000694444", "135", "5", "5", GM_SUN),
    ("near-parabolic", "1.0000000001", "1", "-30", "10", "190", "260", GM_SUN),
    ("near-parabolic", "1.0000000001", "1e-6", "1e3", "0", "60", "60", GM_SUN),
    ("near-parabolic", "1.000001", "1", "30", "45", "100", "250", GM_SUN),
    ("near-parabolic", "1.000001", "1e-6", "-1", "180", "330", "30", GM_SUN),
    ("near-parabolic", "1.000001", "5", "1e5", "100", "20", "200", GM_SUN),
    ("near-parabolic", "1.0001", "0.1", "-100", "89", "70", "140", GAUSS_K2),
    ("hyperbolic", "1.1", "1", "1e4", "160", "230", "30", GM_SUN),
    ("hyperbolic", "1.1", "1e-6", "-0.01", "0", "0", "90", GM_SUN),
    ("hyperbolic", "2", "0.5", "-1e5", "25", "300", "320", GM_SUN),
    ("hyperbolic", "5", "30", "365.25", "180", "45", "135", GM_SUN),
    ("hyperbolic", "5", "1", "0.000694444", "75", "120", "0", GM_SUN),
]


def conic_rows() -> List[Tuple[str, base.Row]]:
    rows = []
    for k, (kind, e, q, dt, i, node, w, gm) in enumerate(CONICS):
        tp = TP0 + Fraction(k, 7)
        name = f"e={e},q={q},dt={dt},i={i}"
        rows.append((kind, base.Row(name, e, q, tp, node, w, i, tp + Fraction(dt), gm)))
    return rows


def read_covariance(path: pathlib.Path) -> List[List[Fraction]]:
    """The covariance of an input file: the lines after the one that starts with
    "Covariance", each its row of numbers."""
    lines = path.read_bytes().decode("ascii").replace("\r\n", "\n").replace("\r", "\n").split("\n")
    start = next(k for k, line in enumerate(lines) if line.strip().startswith("Covariance"))
    rows = [[Fraction(v.replace("E", "e")) for v in line.split()] for line in lines[start + 1:] if line.strip()]
    assert all(len(r) == len(rows) for r in rows), path
    return rows


def solution_rows() -> List[Tuple[base.Row, List[List[Fraction]]]]:
    """The sample solutions at their epochs, with their covariances as the nearest Reals."""
    rows = []
    reference = base.SOURCE_DIR / "tests" / "data" / "reference"
    for folder in sorted(p for p in reference.iterdir() if p.is_dir()):
        (path,) = [p for p in folder.glob("*.txt")]
        s = base.read_solution(path)
        row = base.Row(f"solution:{path.name}", s["e"], s["q"], s["Tp"], s["node"], s["w"], s["i"], s["epoch"], GM_SUN)
        covariance = [[base.nearest_real(v) for v in r] for r in read_covariance(path)]
        rows.append((row, covariance))
    return rows


def state_covariance(columns: Sequence[Sequence[mp.mpf]], covariance: Sequence[Sequence[Fraction]]):
    """J C J^T with J the state's Jacobian extended by the identity for the A rows."""
    n = len(covariance)
    j = [[columns[c][r] if c < 6 else mp.mpf(0) for c in range(n)] for r in range(6)]
    j += [[mp.mpf(1) if c == r else mp.mpf(0) for c in range(n)] for r in range(6, n)]
    cm = [[base.mpf(v) for v in r] for r in covariance]
    jc = [[mp.fsum(j[a][k] * cm[k][b] for k in range(n)) for b in range(n)] for a in range(n)]
    return [[mp.fsum(jc[a][k] * j[b][k] for k in range(n)) for b in range(n)] for a in range(n)]


def main(out=sys.stdout) -> None:
    w = out.write
    w("# The Jacobian of the heliocentric state and the covariance of the state, for a table of conics.\n")
    w("# Made by tests/orbit/make_jacobian_reference.py (mpmath); do not edit by hand.\n")
    w("#\n")
    w("# jacobian KIND NAME e q tp node w i epoch gm | ecliptic | equatorial\n")
    w("#   inputs: exact hex texts of Reals (angles in degrees, tp and epoch Julian dates, GM au^3/d^2);\n")
    w("#   each frame: 36 numbers, d(x y z vx vy vz)/d(e q tp node w i), row by row (x's six first),\n")
    w("#   per unit of e, au, day, degree; exact for the inputs, to 22 significant digits.\n")
    w("# covariance NAME N | C | ecliptic | equatorial\n")
    w("#   the solution of the jacobian row NAME: C, its N x N covariance (e q tp node w i and the\n")
    w("#   A1..A3 it varies) as exact hex texts of Reals, row by row; then J C J^T in each frame\n")
    w("#   (x y z vx vy vz and the same A rows), N x N, to 22 significant digits.\n")
    solutions = solution_rows()
    made_jacobians = {}
    for kind, row in conic_rows() + [("solution", r) for r, _ in solutions]:
        values = [jacobian(row, dps, k) for dps, k in SETTINGS]
        made_jacobians[row.name] = values[1]
        with mp.workdps(SETTINGS[-1][0]):
            assert agree(values[0][0], values[1][0]) and agree(values[0][1], values[1][1]), row.name
        inputs = " ".join(base.hex_text(v) for v in (row.e, row.q, row.tp, row.node, row.w, row.i, row.epoch, row.gm))
        frames = []
        with mp.workdps(SETTINGS[-1][0]):
            for columns in values[1]:
                frames.append(" ".join(digits(columns[c][r]) for r in range(6) for c in range(6)))
        w(f"jacobian {kind} {row.name} {inputs} | {frames[0]} | {frames[1]}\n")
    for row, covariance in solutions:
        n = len(covariance)
        ecliptic, equatorial_columns = made_jacobians[row.name]
        with mp.workdps(SETTINGS[-1][0]):
            made = [state_covariance(columns, covariance) for columns in (ecliptic, equatorial_columns)]
            texts = [" ".join(digits(v) for r in m for v in r) for m in made]
        c_text = " ".join(base.hex_text(v) for r in covariance for v in r)
        w(f"covariance {row.name} {n} | {c_text} | {texts[0]} | {texts[1]}\n")


if __name__ == "__main__":
    main()
