#!/usr/bin/python3
"""Writes tests/data/orbit/conic_reference.txt: heliocentric states of a table of
conics computed with mpmath, from the classical equations of each kind of conic
(Kepler's equation E - e sin E = M for ellipses, e sinh H - H = M for hyperbolas,
Barker's cubic for the parabola), independent of the universal-variable form the
program uses; and the orbit layer's constants recomputed.

    /usr/bin/python3 tests/orbit/make_conic_reference.py > tests/data/orbit/conic_reference.txt

Every input is first rounded to the nearest Real (64-bit significand, ties to even)
and written as the exact hexadecimal text of that Real, so the C++ test reads the
very operands the reference used; the results are the exact values for those
operands, to 25 significant digits. Each result is computed at 60 digits and again
at 90, and the two must agree to 40 digits (a check of the reference itself).
python/tests/test_conic_reference.py checks that the committed file is what this
script writes.
"""

from __future__ import annotations

import pathlib
import sys
from fractions import Fraction
from typing import Dict, List, Sequence, Tuple

import mpmath as mp

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]

Exact = Fraction  # an exact rational (every Real is one)


def nearest_real(x: Fraction) -> Fraction:
    """x rounded to the nearest Real: 64-bit significand, ties to even."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    k = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** k > x:
        k -= 1
    # 2^k <= x < 2^(k+1): the significand's unit is 2^(k-63).
    scaled = x / Fraction(2) ** (k - 63)
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    return sign * m * Fraction(2) ** (k - 63)


def nearest_real_of_mpf(x: mp.mpf) -> Fraction:
    """An irrational value known to many digits, rounded to the nearest Real; it must
    not lie within 2^-40 units of a tie (it never does for these constants)."""
    sign, man, exp, _ = x._mpf_ if isinstance(x, mp.mpf) else mp.mpf(x)._mpf_
    exact = Fraction(int(man)) * Fraction(2) ** int(exp) if exp >= 0 else Fraction(int(man), 2 ** -int(exp))
    if sign:
        exact = -exact
    r = nearest_real(exact)
    unit = abs(r) * Fraction(1, 2 ** 63)
    assert abs(abs(exact - r) - unit / 2) > unit * Fraction(1, 2 ** 40), "too close to a tie"
    return r


def hex_text(x: Fraction) -> str:
    """The exact text of a Real: 0x<16 hex digits>p<exponent>, read alike by strtold."""
    if x == 0:
        return "0x0p+0"
    sign = "-" if x < 0 else ""
    x = abs(x)
    exp = 0
    while x.denominator != 1 or x.numerator >= 2 ** 64:
        if x.denominator != 1:
            x *= 2
            exp -= 1
        else:
            assert x.numerator % 2 == 0
            x /= 2
            exp += 1
    m = x.numerator
    while m < 2 ** 63:
        m *= 2
        exp -= 1
    return f"{sign}0x{m:016X}p{exp:+d}"


def mpf(x) -> mp.mpf:
    """An exact rational (or an mpf, as it is) in the working precision."""
    if isinstance(x, mp.mpf):
        return x
    return mp.mpf(x.numerator) / x.denominator


def digits(x: mp.mpf) -> str:
    return mp.nstr(x, 25, strip_zeros=False) if x != 0 else "0"


# ---------------------------------------------------------------------------
# The classical equations, in the working precision of mpmath.

ARCSEC_OBLIQUITY = Fraction(84381448, 1000)


def rotation_pqw(node: Fraction, w: Fraction, i: Fraction):
    d = mp.pi / 180
    o, ww, ii = mpf(node) * d, mpf(w) * d, mpf(i) * d
    co, so, cw, sw, ci, si = mp.cos(o), mp.sin(o), mp.cos(ww), mp.sin(ww), mp.cos(ii), mp.sin(ii)
    p = (co * cw - so * sw * ci, so * cw + co * sw * ci, sw * si)
    q = (-co * sw - so * cw * ci, -so * sw + co * cw * ci, cw * si)
    return p, q


def solve(f, fp, x0, lo, hi):
    """Newton's method kept inside [lo, hi], to the working precision."""
    x = x0
    tol = mp.mpf(10) ** (-(mp.mp.dps - 5))
    for _ in range(2000):
        fx = f(x)
        if fx > 0:
            hi = x
        elif fx < 0:
            lo = x
        else:
            return x
        nx = x - fx / fp(x)
        if not (lo <= nx <= hi):
            nx = (lo + hi) / 2
        if abs(nx - x) <= tol * (1 + abs(x)):
            return nx
        x = nx
    raise RuntimeError("no convergence")


def perifocal_state(e: mp.mpf, q: mp.mpf, dt: mp.mpf, gm: mp.mpf):
    """Position and velocity in the orbit's plane (x to perihelion) at dt after it."""
    one = mp.mpf(1)
    if e < 1:
        a = q / (1 - e)
        n = mp.sqrt(gm / a ** 3)
        m = n * dt
        m = m - 2 * mp.pi * mp.nint(m / (2 * mp.pi))  # the same position, any turn
        ecc_anomaly = solve(lambda x: x - e * mp.sin(x) - m, lambda x: 1 - e * mp.cos(x),
                            m + e * mp.sin(m), -mp.pi - 1, mp.pi + 1)
        ce, se = mp.cos(ecc_anomaly), mp.sin(ecc_anomaly)
        b = a * mp.sqrt(1 - e * e)
        denom = 1 - e * ce
        return (a * (ce - e), b * se, -a * n * se / denom, b * n * ce / denom)
    if e > 1:
        big_a = q / (e - 1)
        n = mp.sqrt(gm / big_a ** 3)
        m = n * dt
        bound = mp.asinh(abs(m) / e) + 1 + mp.log(1 + abs(m))
        h = solve(lambda x: e * mp.sinh(x) - x - m, lambda x: e * mp.cosh(x) - 1,
                  mp.asinh(m / e), -bound, bound)
        ch, sh = mp.cosh(h), mp.sinh(h)
        b = big_a * mp.sqrt(e * e - 1)
        denom = e * ch - 1
        return (big_a * (e - ch), b * sh, -big_a * n * sh / denom, b * n * ch / denom)
    # Barker: D + D^3/3 = sqrt(GM / (2 q^3)) dt, D = tan(nu/2), solved by Cardano.
    w = mp.sqrt(gm / (2 * q ** 3)) * dt
    s = mp.sqrt(1 + mp.mpf(9) / 4 * w * w)
    d = mp.cbrt(mp.mpf(3) / 2 * w + s) - mp.cbrt(-mp.mpf(3) / 2 * w + s)
    d = d - (d + d ** 3 / 3 - w) / (1 + d * d)  # one Newton step against the cancellation
    sin_nu, cos_nu = 2 * d / (1 + d * d), (1 - d * d) / (1 + d * d)
    r = q * (1 + d * d)
    k = mp.sqrt(gm / (2 * q))
    return (r * cos_nu, r * sin_nu, -k * sin_nu, k * (one + cos_nu))


def reference_state(row: "Row", dps: int):
    with mp.workdps(dps):
        e, q, gm = mpf(row.e), mpf(row.q), mpf(row.gm)
        dt = mpf(row.epoch - row.tp)
        x, y, vx, vy = perifocal_state(e, q, dt, gm)
        p, qq = rotation_pqw(row.node, row.w, row.i)
        ecl = [x * p[k] + y * qq[k] for k in range(3)] + [vx * p[k] + vy * qq[k] for k in range(3)]
        eps = mpf(ARCSEC_OBLIQUITY) / 3600 * mp.pi / 180
        ce, se = mp.cos(eps), mp.sin(eps)
        eq = [ecl[0], ce * ecl[1] - se * ecl[2], se * ecl[1] + ce * ecl[2],
              ecl[3], ce * ecl[4] - se * ecl[5], se * ecl[4] + ce * ecl[5]]
        # The perihelion passage whose mean anomaly at the epoch is in (-pi, pi].
        tp_passage = mpf(row.tp)
        if e < 1:
            n = mp.sqrt(gm * (1 - e) ** 3 / q ** 3)
            m = n * dt
            turns = mp.ceil((m - mp.pi) / (2 * mp.pi))
            tp_passage = mpf(row.tp) + turns * 2 * mp.pi / n
        return ecl + eq + [tp_passage]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def reference_elements(state: Sequence[Fraction], epoch: Fraction, gm_exact: Fraction, dps: int):
    """The osculating elements of an ecliptic state (exact rationals), classically:
    h = r x v, the eccentricity vector, the node line, the true anomaly, then E or H
    and the mean anomaly in (-pi, pi] for ellipses."""
    with mp.workdps(dps):
        r = [mpf(v) for v in state[0:3]]
        v = [mpf(x) for x in state[3:6]]
        gm = mpf(gm_exact)
        h = cross(r, v)
        hn = mp.sqrt(dot(h, h))
        rn = mp.sqrt(dot(r, r))
        vh = cross(v, h)
        ev = [vh[k] / gm - r[k] / rn for k in range(3)]
        e = mp.sqrt(dot(ev, ev))
        q = dot(h, h) / (gm * (1 + e))
        hxy = mp.sqrt(h[0] ** 2 + h[1] ** 2)
        deg = 180 / mp.pi
        i = mp.atan2(hxy, h[2]) * deg
        node = mp.atan2(h[0], -h[1])
        nvec = (-h[1] / hxy, h[0] / hxy, mp.mpf(0))
        k = [x / hn for x in h]
        mvec = cross(k, nvec)
        w = mp.atan2(dot(ev, mvec), dot(ev, nvec))
        p = [x / e for x in ev]
        qv = cross(k, p)
        nu = mp.atan2(dot(r, qv), dot(r, p))
        if e < 1:
            big_e = 2 * mp.atan(mp.sqrt((1 - e) / (1 + e)) * mp.tan(nu / 2))
            m = big_e - e * mp.sin(big_e)
            n = mp.sqrt(gm * (1 - e) ** 3 / q ** 3)
        else:
            big_h = 2 * mp.atanh(mp.sqrt((e - 1) / (e + 1)) * mp.tan(nu / 2))
            m = e * mp.sinh(big_h) - big_h
            n = mp.sqrt(gm * (e - 1) ** 3 / q ** 3)
        tp = mpf(epoch) - m / n
        turn = lambda x: x * deg % 360
        return [e, q, tp, turn(node), turn(w), i]


# ---------------------------------------------------------------------------
# The table.

class Row:
    def __init__(self, name: str, e, q, tp, node, w, i, epoch, gm) -> None:
        self.name = name
        vals = [nearest_real(Fraction(v)) for v in (e, q, tp, node, w, i, epoch, gm)]
        self.e, self.q, self.tp, self.node, self.w, self.i, self.epoch, self.gm = vals


GM_SUN = "2.9591220828411951e-4"
GAUSS_K2 = Fraction("0.01720209895") ** 2
MERCURY_K2 = "2.959122082855911e-4"  # Mercury6's K2, as it writes it
TP0 = Fraction("2460000.5")

ECCENTRICITIES = [
    ("circular", "0"), ("elliptic", "1e-3"), ("elliptic", "0.1"), ("elliptic", "0.5"),
    ("elliptic", "0.9"), ("elliptic", "0.99"), ("near-parabolic", "0.9995"),
    ("near-parabolic", "0.999999"), ("near-parabolic", "0.9999999999"), ("parabolic", "1"),
    ("near-parabolic", "1.0000000001"), ("near-parabolic", "1.000001"), ("near-parabolic", "1.0005"),
    ("hyperbolic", "1.1"), ("hyperbolic", "2"), ("hyperbolic", "5"),
]
DISTANCES = ["0.01", "1", "30"]
# Times from perihelion: a minute, an hour, a day, a month, a year, 10^4 and 10^5 days,
# before and after it.
TIMES = [Fraction(1, 1440), Fraction(-1, 24), Fraction(1), Fraction(-30), Fraction("365.25"),
         Fraction(-10000), Fraction(100000)]
INCLINATIONS = ["0", "1e-7", "5", "45", "90", "120", "179.99999", "180"]
NODES = ["0", "75", "200", "359.5", "-40", "725"]
PERIHELIA = ["0", "90", "123.4", "270", "333.3", "-10"]


def conic_rows() -> List[Tuple[str, Row]]:
    rows: List[Tuple[str, Row]] = []
    k = 0
    for kind, e in ECCENTRICITIES:
        for q in DISTANCES:
            for dt in TIMES:
                i = INCLINATIONS[k % len(INCLINATIONS)]
                node = NODES[(5 * k) % len(NODES)]
                w = PERIHELIA[(7 * k) % len(PERIHELIA)]
                gm = GM_SUN if k % 5 else GAUSS_K2
                tp = TP0 + Fraction(k, 7)
                name = f"e={e},q={q},dt={float(dt):g},i={i}"
                rows.append((kind, Row(name, e, q, tp, node, w, i, tp + dt, gm)))
                k += 1
    # The example: a pure parabola is 13,000 km off after 30 days, 340,000 km
    # after a year.
    for dt in (Fraction(30), Fraction("365.25"), Fraction(-30), Fraction("-365.25")):
        rows.append(("near-parabolic",
                     Row(f"issue:q=1,e=0.9995,dt={float(dt):g}", "0.9995", "1", TP0, "30", "40", "50", TP0 + dt, GM_SUN)))
    # Orbits whose angles meet the quadrant edges of the reduction in degrees.
    for i in ("90", "180", "270", "-90"):
        rows.append(("elliptic", Row(f"edges:i={i}", "0.3", "2", TP0, "90", "180", i, TP0 + 200, GM_SUN)))
    return rows


def read_solution(path: pathlib.Path) -> Dict[str, Fraction]:
    """The epoch and the elements of an input file (line 1: the epoch first; lines 2
    to 12: a label, then the number from the sixth character)."""
    lines = path.read_bytes().decode("ascii").replace("\r\n", "\n").replace("\r", "\n").split("\n")
    values = {"epoch": Fraction(lines[0].split()[0])}
    for line in lines[1:12]:
        label = line[:5].strip().split()[0] if line[:5].strip() else ""
        text = line.replace("\t", "     ")[5:].strip()
        if label in ("e", "q", "i", "node", "w", "Tp"):
            values[label] = Fraction(text.replace("E", "e"))
    return values


def solution_rows() -> List[Tuple[str, Row]]:
    rows = []
    reference = SOURCE_DIR / "tests" / "data" / "reference"
    for folder in sorted(p for p in reference.iterdir() if p.is_dir()):
        (path,) = [p for p in folder.glob("*.txt")]
        s = read_solution(path)
        for dt in (Fraction(0), Fraction(10000)):
            kind = "elliptic"
            rows.append((kind, Row(f"solution:{path.name},epoch+{int(dt)}", s["e"], s["q"], s["Tp"], s["node"], s["w"],
                                   s["i"], s["epoch"] + dt, GM_SUN)))
    return rows


def constants() -> List[Tuple[str, Fraction]]:
    with mp.workdps(60):
        pi = mp.pi
        eps = mpf(ARCSEC_OBLIQUITY) / 3600 * pi / 180
        pi_real = nearest_real_of_mpf(pi)
        return [
            ("kGmSun", nearest_real(Fraction(GM_SUN))),
            ("kGaussK", nearest_real(Fraction("0.01720209895"))),
            ("kMercuryK2", nearest_real(Fraction(MERCURY_K2))),
            ("kCentralMassForGmSun", nearest_real(Fraction(GM_SUN) / Fraction(MERCURY_K2))),
            ("kGaussGm", nearest_real(Fraction("0.01720209895") ** 2)),
            ("kKmPerAu", nearest_real(Fraction("149597870.7"))),
            ("kKmPerSecondPerAuPerDay", nearest_real(Fraction("149597870.7") / 86400)),
            ("kPi", pi_real),
            ("kTwoPi", 2 * pi_real),
            ("kTwoPiLow", nearest_real_of_mpf(2 * pi - mpf(2 * pi_real))),
            ("kRadiansPerDegree", nearest_real_of_mpf(pi / 180)),
            ("kDegreesPerRadian", nearest_real_of_mpf(180 / pi)),
            ("kObliquityJ2000Arcseconds", nearest_real(ARCSEC_OBLIQUITY)),
            ("kObliquityJ2000", nearest_real_of_mpf(eps)),
            ("kCosObliquityJ2000", nearest_real_of_mpf(mp.cos(eps))),
            ("kSinObliquityJ2000", nearest_real_of_mpf(mp.sin(eps))),
        ]


def angle_table() -> List[Tuple[int, Fraction, Fraction, Fraction, Fraction]]:
    """sin and cos of k * 5.625 degrees (k = 0..8), each as the nearest Real and the
    nearest Real of what is left of it: the table of SinCosDegrees."""
    rows = []
    with mp.workdps(60):
        for k in range(9):
            angle = mp.mpf(k) * mp.mpf("5.625") * mp.pi / 180
            entry = [k]
            for value in (mp.sin(angle), mp.cos(angle)):
                if value == 0:
                    entry += [Fraction(0), Fraction(0)]
                    continue
                hi = nearest_real_of_mpf(value)
                rest = value - mp.mpf(hi.numerator) / hi.denominator
                entry += [hi, nearest_real_of_mpf(rest) if rest != 0 else Fraction(0)]
            rows.append(tuple(entry))
    return rows


def sincos_angles() -> List[Fraction]:
    """The angles (degrees, each a Real) at which SinCosDegrees is held against the
    exact sine and cosine: a grid over -1000..1000 degrees whose step (1000/1001)
    falls at ever other places of every step of the table in every quarter turn;
    six places of each step k = -8..8 in each quarter turn (a hair inside both
    edges of the step, and between); large angles up to 10^31 degrees, on both
    sides of 2^62 (where the reduction by turns changes its form). None is a
    multiple of 90 degrees (those are exact)."""
    angles = [nearest_real(Fraction(1000 * j, 1001) + Fraction(123, 10 ** 6)) for j in range(-1000, 1001)]
    hair = Fraction(1, 10 ** 13)
    places = [Fraction("-2.8125") + hair, Fraction("-2.1"), Fraction("-0.9"), Fraction("0.3"), Fraction("1.7"),
              Fraction("2.8125") - hair]
    for quarter in range(-2, 2):
        for k in range(-8, 9):
            for h in places:
                angles.append(nearest_real(90 * quarter + Fraction("5.625") * k + h))
    for large in (Fraction("1e6") + Fraction("0.123456789"), 2 ** 40 * Fraction("1.37"), 2 ** 61 * Fraction("1.1"),
                  2 ** 62 * Fraction("1.3"), Fraction("1.234567e20"), Fraction("7.654321e30")):
        angles += [nearest_real(large), -nearest_real(large)]
    return angles


def sincos_rows() -> List[Tuple[Fraction, Fraction, Fraction, Fraction, Fraction]]:
    """sin and cos of each of sincos_angles(), each as the nearest Real and the
    nearest Real of what is left of it; the angle is reduced by whole turns exactly
    first, and the pair made at 60 digits must be the pair made at 90."""
    rows = []
    for d in sincos_angles():
        turn = d - 360 * Fraction(round(d / 360))
        assert (turn / 90).denominator != 1, d
        pairs = []
        for dps in (60, 90):
            with mp.workdps(dps):
                angle = mpf(turn) * mp.pi / 180
                pair = []
                for value in (mp.sin(angle), mp.cos(angle)):
                    hi = nearest_real_of_mpf(value)
                    rest = value - mpf(hi)
                    pair += [hi, nearest_real_of_mpf(rest) if rest != 0 else Fraction(0)]
                pairs.append(pair)
        assert pairs[0] == pairs[1], d
        rows.append((d, *pairs[0]))
    return rows


def agree(a: Sequence[mp.mpf], b: Sequence[mp.mpf], scale: Sequence[mp.mpf]) -> bool:
    return all(abs(x - y) <= mp.mpf(10) ** -40 * (abs(s) + mp.mpf(10) ** -30) for x, y, s in zip(a, b, scale))


def main(out=sys.stdout) -> None:
    w = out.write
    w("# Heliocentric states of a table of conics, and the orbit layer's constants.\n")
    w("# Made by tests/orbit/make_conic_reference.py (mpmath); do not edit by hand.\n")
    w("#\n")
    w("# constant NAME VALUE: the nearest Real of the exact value, as its exact hex text.\n")
    w("# coefficient N VALUE: 1/N!, the nearest Real.\n")
    w("# angle K SIN_HI SIN_LO COS_HI COS_LO: sin and cos of K * 5.625 degrees, each the nearest Real\n")
    w("#   (HI) and the nearest Real of the rest (LO).\n")
    w("# sincos D SIN_HI SIN_LO COS_HI COS_LO: sin and cos of D degrees (D a Real), the same way.\n")
    w("# conic KIND NAME e q tp node w i epoch gm | x y z vx vy vz | X Y Z VX VY VZ | TP\n")
    w("#   inputs: exact hex texts of Reals (angles in degrees, tp and epoch Julian dates, GM au^3/d^2);\n")
    w("#   x..vz: the J2000 ecliptic state at the epoch (au, au/d); X..VZ: the same on the ICRF axes;\n")
    w("#   TP: the perihelion passage whose mean anomaly at the epoch is in (-pi, pi] (tp itself\n")
    w("#   for e >= 1). Results are exact for the inputs, to 25 significant digits.\n")
    w("# inverse KIND NAME x y z vx vy vz epoch gm | e q tp node w i\n")
    w("#   the ecliptic state of the conic row above rounded to Reals (exact hex texts), and the exact\n")
    w("#   osculating elements of that rounded state (tp of the passage with M in (-pi, pi]); only for\n")
    w("#   orbits away from circular and equatorial (e >= 1e-3, sin i >= 1e-3).\n")
    for name, value in constants():
        w(f"constant {name} {hex_text(value)}\n")
    for n in range(2, 22):
        w(f"coefficient {n} {hex_text(nearest_real(Fraction(1, _factorial(n))))}\n")
    for k, *values in angle_table():
        w(f"angle {k} {' '.join(hex_text(v) for v in values)}\n")
    for values in sincos_rows():
        w(f"sincos {' '.join(hex_text(v) for v in values)}\n")
    for kind, row in conic_rows() + solution_rows():
        values = reference_state(row, 60)
        check = reference_state(row, 90)
        with mp.workdps(90):
            r_scale = [mp.norm(values[0:3])] * 3 + [mp.norm(values[3:6])] * 3
            scale = r_scale * 2 + [abs(values[12]) + 1]
            assert agree(values, check, scale), row.name
        inputs = " ".join(hex_text(v) for v in (row.e, row.q, row.tp, row.node, row.w, row.i, row.epoch, row.gm))
        with mp.workdps(60):
            ecl = " ".join(digits(v) for v in values[0:6])
            eq = " ".join(digits(v) for v in values[6:12])
            tp = digits(values[12])
        w(f"conic {kind} {row.name} {inputs} | {ecl} | {eq} | {tp}\n")
        with mp.workdps(60):
            sin_i = abs(mp.sin(mpf(row.i) * mp.pi / 180))
        if row.e >= Fraction(1, 1000) and sin_i >= mp.mpf("1e-3"):
            state = [nearest_real_of_mpf(x) for x in values[0:6]]
            elements = reference_elements(state, row.epoch, row.gm, 60)
            check = reference_elements(state, row.epoch, row.gm, 90)
            with mp.workdps(90):
                scale = [1, elements[1], abs(mpf(row.epoch)), 360, 360, 180]
                assert agree(elements, check, scale), row.name
            with mp.workdps(60):
                texts = " ".join(digits(v) for v in elements)
            state_text = " ".join(hex_text(x) for x in state)
            w(f"inverse {kind} {row.name} {state_text} {hex_text(row.epoch)} {hex_text(row.gm)} | {texts}\n")


def _factorial(n: int) -> int:
    f = 1
    for k in range(2, n + 1):
        f *= k
    return f


if __name__ == "__main__":
    main()
