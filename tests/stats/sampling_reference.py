#!/usr/bin/python3
"""Reference values of the sampling schemes' numeric core, computed with mpmath.

Writes tests/data/sampling/reference.txt, which the C++ tests of src/stats read:

    /usr/bin/python3 tests/stats/sampling_reference.py > tests/data/sampling/reference.txt

test_sampling_reference.py runs this again and compares its output with the file,
so that no number in it is typed by hand or left behind by a change here.

Every input is an exact Real (the x87's 80-bit format: 64-bit significand, ties to
even, subnormals from 2^-16445), written as a hexadecimal significand and a binary
exponent, which strtold reads exactly. Every result is the exact value of the
formula for those inputs, computed with 320-bit arithmetic and written as a pair
"high low": high the Real nearest to it, low the Real nearest to the rest, so that
a test can measure its error in fractions of a unit in the last place.

Lines, one record each (fields separated by one blank):
    constant NAME high low
    matrix FILE n C(1,1) C(1,2) ... C(n,n)       the covariance as the input stage reads it
    phi X high low                               Phi(X)
    within X high low                            Phi(X) - Phi(-X) = erf(X / sqrt 2), X >= 0
    quantile P high low                          Phi^-1(P)
    centred Q high low                           x with Phi(x) = 1/2 + Q
    eigen NAME n KAPPA A(1,1) ... A(n,n) : values (n pairs) : vectors (n columns of n pairs)
                                                 KAPPA: the condition of the matrix scaled
                                                 to a unit diagonal (a pair)
    sigma N ALPHA BETA KAPPA : lambda s Wm0 Wc0 W (pairs)
    points FILE ALPHA BETA KAPPA KAPPA_R : s L(r, i) for i = 1..n, r = 1..n (pairs),
                                                 L the exact factor of the exact covariance,
                                                 KAPPA_R as for eigen
    lov FILE SCALING : lambda1 (pair) : v1 (n pairs) : d (n pairs)
    grid SPACING COUNT SMAX : sigma_1 .. sigma_COUNT (pairs)
"""

from __future__ import annotations

import pathlib
import re
import sys
from typing import Iterable, List, Sequence, Tuple

import mpmath as mp

mp.mp.prec = 320

SAMPLES = pathlib.Path(__file__).resolve().parents[2] / "samples"
SAMPLE_FILES = ["eros_6.txt", "apophis_7.txt", "halley_8.txt", "67p_9.txt"]
SUBNORMAL_QUANTUM_EXPONENT = -16445  # the smallest Real is 2^-16445
SMALLEST_NORMAL_EXPONENT = -16382


# ---------------------------------------------------------------- the Real format

def r80(x) -> mp.mpf:
    """The Real nearest to x (ties to even), subnormals included."""
    x = mp.mpf(x)
    if x == 0:
        return mp.mpf(0)
    negative = x < 0
    man, exp = int(abs(x).man), int(abs(x).exp)  # |x| = man * 2^exp, man odd
    top = exp + man.bit_length()  # 2^(top-1) <= |x| < 2^top
    quantum = max(top - 64, SUBNORMAL_QUANTUM_EXPONENT)
    if exp < quantum:
        shift = quantum - exp
        whole, rest = divmod(man, 1 << shift)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and whole & 1):
            whole += 1
        man, exp = whole, quantum
    value = mp.ldexp(mp.mpf(man), exp)
    return -value if negative else value


def hex_real(v: mp.mpf) -> str:
    """An exact Real as strtold reads it: 0x<odd significand>p<exponent>."""
    if v == 0:
        return "0x0p+0"
    assert r80(v) == v, "not a Real"
    sign = "-" if v < 0 else ""
    a = abs(v)
    return "%s0x%xp%+d" % (sign, int(a.man), int(a.exp))


def pair(x) -> str:
    """x as the Real nearest to it and the Real nearest to the rest."""
    high = r80(x)
    return hex_real(high) + " " + hex_real(r80(x - high))


def pairs(values: Iterable) -> str:
    return " ".join(pair(v) for v in values)


# ------------------------------------------------ the input stage's number reading

def real_op(value) -> mp.mpf:
    """One rounded Real operation: the exact (320-bit) result rounded once."""
    return r80(value)


def scale_by_power_of_ten_of_one(a: int) -> mp.mpf:
    """10^a as the program's ScaleByPowerOfTen(1, a) computes it, for 0 <= a <= 4096."""
    p = mp.mpf(10) ** (a % 8)
    bits, i = a // 8, 0
    while bits:
        if bits & 1:
            p = real_op(p * r80(mp.mpf(10) ** (8 * 2 ** i)))
        bits >>= 1
        i += 1
    return p


def parse_number(text: str) -> mp.mpf:
    """The input stage's reading of one decimal number: its first 18 significant
    digits exactly, then one rounded multiplication or division by the program's
    power of ten (enough of the rules for the sample files' numbers)."""
    m = re.match(r"\s*([+-]?)(\d*)(?:\.(\d*))?(?:[EeDd]([+-]?\d+))?", text)
    assert m and (m.group(2) or m.group(3)), text
    sign, whole, fraction, exponent = m.group(1), m.group(2), m.group(3) or "", m.group(4)
    digits = whole + fraction
    significant = digits.lstrip("0")
    if not significant.rstrip("0"):
        return mp.mpf(0)
    point = len(whole) - (len(digits) - len(significant))
    nd = len(significant)
    q = point + (int(exponent) if exponent else 0) - min(nd, 18)
    value = mp.mpf(int(significant[:18]))
    if q > 0:
        value = real_op(value * scale_by_power_of_ten_of_one(q))
    elif q < 0:
        value = real_op(value / scale_by_power_of_ten_of_one(-q))
    return -value if sign == "-" else value


def read_solution(path: pathlib.Path) -> Tuple[int, mp.matrix]:
    """n and the covariance of an input file in the samples' layout (one element per
    line as label TAB value, then one covariance row per line)."""
    lines = path.read_bytes().decode("latin-1").split("\r\n")
    values = [parse_number(line.split("\t")[1]) for line in lines[1:12]]
    n = 6 + sum(1 for v in values[8:11] if v != 0)
    numbers: List[mp.mpf] = []
    for line in lines[13:]:
        numbers += [parse_number(field) for field in line.split()]
    c = mp.matrix(n, n)
    for r in range(n):
        for k in range(n):
            c[r, k] = numbers[r * n + k]
    return n, c


# ------------------------------------------------------------- the normal law

def phi(x) -> mp.mpf:
    return mp.ncdf(x)


def density(x) -> mp.mpf:
    return mp.npdf(x)


def centred_quantile(q) -> mp.mpf:
    """x with Phi(x) = 1/2 + q, without forming 1/2 + q (which would round a tiny q
    away even at 320 bits): for |q| <= 1/4 Newton's method on erf(x/sqrt 2)/2 = q,
    to 2^-250 of x; beyond, the quantile of 1/2 - |q|, exact here."""
    q = mp.mpf(q)
    if q < 0:
        return -centred_quantile(-q)
    if q > 0.25:
        return -quantile(mp.mpf(0.5) - q)
    if q == 0:
        return mp.mpf(0)
    x = mp.sqrt(2 * mp.pi) * q
    for _ in range(200):
        step = (mp.erf(x / mp.sqrt(2)) / 2 - q) / density(x)
        x -= step
        if abs(step) <= abs(x) * mp.ldexp(1, -250):
            return x
    raise RuntimeError("no convergence at q = %s" % q)


def quantile(p) -> mp.mpf:
    """Phi^-1(p) by Newton's method on ln Phi(x) = ln p, to 2^-250 of x."""
    p = mp.mpf(p)
    if p > 0.5:
        return -quantile(1 - p)
    if p == 0.5:
        return mp.mpf(0)
    x = -mp.sqrt(-2 * mp.log(p)) if p < 0.25 else mp.sqrt(2 * mp.pi) * (p - mp.mpf(0.5))
    for _ in range(200):
        step = (mp.log(phi(x)) - mp.log(p)) * phi(x) / density(x)
        x -= step
        if abs(step) <= abs(x) * mp.ldexp(1, -250):
            break
    else:
        raise RuntimeError("no convergence at p = %s" % p)
    return x


# ------------------------------------------------------------- eigenpairs

def eigenpairs(a: mp.matrix) -> Tuple[List[mp.mpf], List[List[mp.mpf]]]:
    """Eigenvalues, largest first, and unit eigenvectors with their component of
    largest magnitude positive (the first on ties)."""
    n = a.rows
    values, vectors = mp.eigsy(a)
    order = sorted(range(n), key=lambda j: -values[j])
    out_values, out_vectors = [], []
    for j in order:
        v = [vectors[i, j] for i in range(n)]
        big = max(range(n), key=lambda i: (abs(v[i]), -i))
        if v[big] < 0:
            v = [-x for x in v]
        out_values.append(values[j])
        out_vectors.append(v)
    return out_values, out_vectors


def scaled_condition(a: mp.matrix) -> mp.mpf:
    """The condition number of D^-1 A D^-1, D = diag(sqrt(A_ii)): what bounds the
    relative error of the eigenvalues that Jacobi's method with a relative threshold
    computes for a positive definite A."""
    n = a.rows
    r = mp.matrix(n, n)
    for i in range(n):
        for k in range(n):
            r[i, k] = a[i, k] / mp.sqrt(a[i, i] * a[k, k])
    values = mp.eigsy(r)[0]
    return max(values) / min(values)


def eigen_line(name: str, a: mp.matrix) -> str:
    n = a.rows
    values, vectors = eigenpairs(a)
    entries = " ".join(hex_real(a[i, k]) for i in range(n) for k in range(n))
    return "eigen %s %d %s %s : %s : %s" % (name, n, pair(scaled_condition(a)), entries, pairs(values),
                                             " ".join(pairs(v) for v in vectors))


def rounded_matrix(a: mp.matrix) -> mp.matrix:
    out = mp.matrix(a.rows, a.cols)
    for i in range(a.rows):
        for k in range(a.cols):
            out[i, k] = r80(a[i, k])
    return out


def ill_conditioned_matrices() -> List[Tuple[str, mp.matrix]]:
    """Two 9 x 9 badly conditioned matrices, rounded to Reals (their eigenpairs are
    those of the rounded entries):
    - rotated: Q diag(1, 1e-3, ..., 1e-24) Q' with Q the Householder reflection of
      (1, 2, ..., 9). No scaling makes it well conditioned: the rounding of its
      entries alone moves the eigenvalues by up to 1e-19 (the rounded matrix has
      them from 1 down to 1.2e-21 and -2.5e-23), so only the absolute accuracy of
      its small eigenvalues is a property of a method;
    - graded: D R D with R = 0.9^|i-k| (correlations up to 0.9) and D = diag(1,
      1e-3, ..., 1e-24)^(1/2): badly conditioned only through its scaling, the
      shape of the samples' covariances, whose eigenvalues are all determined to
      nearly full relative precision by the entries."""
    n = 9
    w = mp.matrix([mp.mpf(i + 1) for i in range(n)])
    ww = sum(w[i] ** 2 for i in range(n))
    q = mp.eye(n) - 2 * (w * w.T) / ww
    lam = mp.diag([mp.mpf(10) ** (-3 * i) for i in range(n)])
    rotated = rounded_matrix(q * lam * q.T)
    d = [mp.mpf(10) ** (-mp.mpf(3) * i / 2) for i in range(n)]
    graded = mp.matrix(n, n)
    for i in range(n):
        for k in range(n):
            graded[i, k] = d[i] * mp.mpf("0.9") ** abs(i - k) * d[k]
    return [("rotated", rotated), ("graded", rounded_matrix(graded))]


# ------------------------------------------------------------- the schemes

def sigma_line(n: int, alpha: mp.mpf, beta: mp.mpf, kappa: mp.mpf) -> str:
    lam = alpha ** 2 * (n + kappa) - n
    s = mp.sqrt(n + lam)
    wm0 = lam / (n + lam)
    wc0 = wm0 + 1 - alpha ** 2 + beta
    w = 1 / (2 * (n + lam))
    return "sigma %d %s %s %s : %s" % (n, hex_real(alpha), hex_real(beta), hex_real(kappa),
                                       pairs([lam, s, wm0, wc0, w]))


def points_line(name: str, c: mp.matrix, alpha: mp.mpf, beta: mp.mpf, kappa: mp.mpf) -> str:
    """The sigma points' offsets s L(r, i) of records i = 1..n, with the exact
    Cholesky factor of the exact covariance (the program's own factor differs from
    it by its rounding, which the scaled condition bounds)."""
    n = c.rows
    s = mp.sqrt(alpha ** 2 * (n + kappa))
    factor = mp.cholesky(c)
    offsets = [s * factor[r, i] for i in range(n) for r in range(n)]
    return "points %s %s %s %s %s : %s" % (name, hex_real(alpha), hex_real(beta), hex_real(kappa),
                                           pair(scaled_condition(c)), pairs(offsets))


def lov_line(name: str, c: mp.matrix, scaling: str) -> str:
    n = c.rows
    s = [mp.sqrt(c[i, i]) if scaling == "sigma" else mp.mpf(1) for i in range(n)]
    b = mp.matrix(n, n)
    for i in range(n):
        for k in range(n):
            b[i, k] = c[i, k] / (s[i] * s[k])
    values, vectors = eigenpairs(b)
    lam1, v1 = values[0], vectors[0]
    d = [mp.sqrt(lam1) * s[i] * v1[i] for i in range(n)]
    return "lov %s %s : %s : %s : %s" % (name, scaling, pair(lam1), pairs(v1), pairs(d))


def grid_sigmas(spacing: str, count: int, s_max: mp.mpf) -> List[mp.mpf]:
    if count == 1:
        return [mp.mpf(0)]
    if spacing == "uniform":
        return [-s_max + 2 * s_max * (k - 1) / mp.mpf(count - 1) for k in range(1, count + 1)]
    # Phi^-1(low + (k - 1/2)(high - low)/count) with the argument written as 1/2 + q
    # (low = 1 - high), so that the centre is 0 exactly and its neighbours keep
    # their precision at 320 bits.
    low, high = phi(-s_max), phi(s_max)
    return [centred_quantile((high - low) * (2 * k - 1 - count) / (2 * count)) for k in range(1, count + 1)]


def grid_line(spacing: str, count: int, s_max: mp.mpf) -> str:
    return "grid %s %d %s : %s" % (spacing, count, hex_real(s_max), pairs(grid_sigmas(spacing, count, s_max)))


# ------------------------------------------------------------- the file

def phi_arguments() -> List[mp.mpf]:
    xs = [mp.mpf(k) / 16 for k in range(-640, 161)]  # -40 to 10 by 1/16
    # Arguments whose halves are not short binary fractions, and tiny ones.
    xs += [r80(mp.mpf(k) / 3 + mp.mpf(1) / 7) for k in range(-114, 30)]
    xs += [r80(sign * mp.mpf(10) ** -e) for e in (5, 10, 20, 100, 4000) for sign in (1, -1)]
    xs += [r80(mp.mpf(-150)), r80(mp.mpf(-150.5)), mp.ldexp(1, -16445)]
    return xs


def quantile_arguments() -> List[mp.mpf]:
    ps = [r80(m * mp.mpf(10) ** -e) for e in range(1, 301) for m in (1, mp.mpf(2.5), 5)]
    ps += [r80(mp.mpf(10) ** -e) for e in range(301, 4932, 73)]
    ps += [mp.ldexp(3, SMALLEST_NORMAL_EXPONENT - 1), mp.ldexp(1, SMALLEST_NORMAL_EXPONENT - 40),
           mp.ldexp(12345, SUBNORMAL_QUANTUM_EXPONENT), mp.ldexp(1, SUBNORMAL_QUANTUM_EXPONENT)]
    ps += [r80(mp.mpf(1) / 4 + mp.mpf(k) / 203) for k in range(0, 102)]  # the central part
    ps += [mp.mpf(0.25), mp.mpf(0.75), r80(mp.mpf(0.25) - mp.ldexp(1, -66)),
           r80(mp.mpf(0.75) + mp.ldexp(1, -64)), r80(mp.mpf(0.5) - mp.ldexp(1, -65))]
    ps += [r80(1 - m * mp.mpf(10) ** -e) for e in range(1, 19) for m in (1, 3)]
    ps += [1 - mp.ldexp(1, -64), 1 - mp.ldexp(1, -63), 1 - mp.ldexp(5, -64)]
    return ps


def centred_arguments() -> List[mp.mpf]:
    qs = []
    for e in list(range(1, 21)) + [30, 100, 1000, 4900]:
        qs.append(r80(mp.mpf(10) ** -e))
    qs += [r80(mp.mpf(1) / 2 - mp.mpf(10) ** -e) for e in range(1, 20)]
    qs += [mp.mpf(0.25), r80(mp.mpf(0.25) + mp.ldexp(1, -66)), r80(mp.mpf(0.3)),
           mp.ldexp(1, -16440), mp.mpf(0.5) - mp.ldexp(1, -65)]
    return qs + [-q for q in qs]


def lines() -> List[str]:
    out = ["# Made by tests/stats/sampling_reference.py (mpmath, 320 bits); do not edit."]
    rs2 = 1 / mp.sqrt(2)
    constants = [("inverse_sqrt2_high", rs2), ("inverse_sqrt2_low", rs2 - r80(rs2)),
                 ("inverse_sqrt_pi", 1 / mp.sqrt(mp.pi)), ("inverse_sqrt_2pi", 1 / mp.sqrt(2 * mp.pi)),
                 ("sqrt_2pi", mp.sqrt(2 * mp.pi)), ("log_sqrt_2pi", mp.log(2 * mp.pi) / 2),
                 ("ln2_high", mp.floor(mp.ldexp(mp.log(2), 48)) / 2 ** 48),
                 ("ln2_low", mp.log(2) - mp.floor(mp.ldexp(mp.log(2), 48)) / 2 ** 48)]
    out += ["constant %s %s" % (name, pair(v)) for name, v in constants]

    solutions = [(name, *read_solution(SAMPLES / name)) for name in SAMPLE_FILES]
    for name, n, c in solutions:
        out.append("matrix %s %d %s" % (name, n, " ".join(hex_real(c[i, k]) for i in range(n) for k in range(n))))

    out += ["phi %s %s" % (hex_real(x), pair(phi(x))) for x in phi_arguments()]
    out += ["within %s %s" % (hex_real(x), pair(mp.erf(x / mp.sqrt(2)))) for x in phi_arguments() if x >= 0]
    out += ["quantile %s %s" % (hex_real(p), pair(quantile(p))) for p in quantile_arguments()]
    out += ["centred %s %s" % (hex_real(q), pair(centred_quantile(q))) for q in centred_arguments()]

    for name, n, c in solutions:
        out.append(eigen_line(name, c))
    for name, a in ill_conditioned_matrices():
        out.append(eigen_line(name, a))

    sigma_cases = [(9, 1, 2, 0), (6, 1, 2, 0), (7, 1, 2, 0), (8, 1, 2, 0), (9, mp.mpf("1e-3"), 2, 0),
                   (6, mp.mpf(0.5), 2, 1), (7, 1, 0, -4), (8, mp.mpf("0.1"), 2, -5), (1, 1, 2, 0),
                   (9, 2, mp.mpf("2.5"), mp.mpf("0.3"))]
    for n, alpha, beta, kappa in sigma_cases:
        out.append(sigma_line(n, r80(alpha), r80(beta), r80(kappa)))

    for name, n, c in solutions:
        if name in ("67p_9.txt", "eros_6.txt"):
            for alpha, beta, kappa in ((1, 2, 0), (mp.mpf("0.5"), 2, 1)):
                out.append(points_line(name, c, r80(alpha), r80(beta), r80(kappa)))

    for name, n, c in solutions:
        for scaling in ("sigma", "none"):
            out.append(lov_line(name, c, scaling))

    grid_cases = [(1, 3), (2, 3), (3, 3), (7, 3), (10, mp.mpf("2.5")), (100, 3), (64, mp.mpf("0.1")),
                  (5, 40), (101, mp.mpf(7) / 3)]
    for spacing in ("uniform", "probability"):
        for count, s_max in grid_cases:
            out.append(grid_line(spacing, count, r80(s_max)))
    return out


def main(argv: Sequence[str]) -> int:
    sys.stdout.write("\n".join(lines()) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
