#!/usr/bin/python3
"""Writes the synthetic provider files of tests/data/providers/ and the reference
that tests/import/provider_files_test.cpp holds the import to: for every file there
(the three real ones and those made here), the elements e q tp node w i, a and M0,
the non-gravitational values and the covariance the import must write, computed
with mpmath at 60 digits from the file's own decimal texts.

    /usr/bin/python3 tests/import/make_provider_reference.py

The conversions are the textbook relations, written here without the program's
forms: KEP to perihelion elements by q = a (1 - e) and tp = epoch - M / n with n =
k a^-1.5 (k = 0.01720209895, M reduced to (-180, 180] degrees); EQU to KEP by e =
|(h, k)|, tan(i/2) = |(p, q)|; CAR by the eccentricity vector and the classical
anomalies (E - e sin E = M, e sinh H - H = M) with GM = k^2. Every Jacobian is
numerical: central differences at 60 digits with steps of 1e-25, good to about 30
digits, so that the analytic Jacobians of the program are checked against another
route. The covariance is C' = J C J^T after the rows and columns the input file has
no place for are dropped (the exact marginal), A2 in au/d^2 (1e-10 times OrbFit's
unit).

The synthetic files are made from orbits chosen here (a general ellipse, a
near-circular and near-equatorial one, a near-parabolic and a hyperbolic comet)
with covariances built from a fixed correlation pattern, converted to each kind by
the same numerical Jacobians, and written with 25 significant digits (the KEP to
EQU round trip: its EQU file is the KEP file's orbit) or 17. The epoch expected is
the one line 1 holds: an epoch of more than 14 characters (the middle of an arc,
MJD 60600.123456789) rounded to them, and M0 at that epoch; the elements are those
of the file's own epoch.
python/tests/test_provider_reference.py checks that the committed files are what
this script writes.
"""

from __future__ import annotations

import copy
import decimal
import json
import pathlib
import sys
from typing import Dict, List, Optional, Sequence, Tuple

import mpmath as mp

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
DATA = SOURCE_DIR / "tests" / "data" / "providers"

mp.mp.dps = 60
K = mp.mpf("0.01720209895")
GM = K * K
DEG = 180 / mp.pi
MJD = mp.mpf("2400000.5")
A2_UNIT = mp.mpf("1e-10")
STEP = mp.mpf("1e-25")

Vector = List[mp.mpf]
Matrix = List[List[mp.mpf]]

# The real files (copied from the providers' own answers); the script reads them only.
REAL_FILES = ["2024YR4.ke1", "99942.ke1", "2062_mpcorb_v07.json"]


# --- angles and the conversions -------------------------------------------------

def half_turn(deg: mp.mpf) -> mp.mpf:
    """Degrees reduced to (-180, 180]."""
    r = deg - 360 * mp.floor(deg / 360)
    return r - 360 if r > 180 else r


def turn(deg: mp.mpf) -> mp.mpf:
    """Degrees reduced to [0, 360)."""
    return deg - 360 * mp.floor(deg / 360)


def kep_to_com(x: Vector, t0: mp.mpf) -> Vector:
    """a e i node w M -> e q tp node w i."""
    a, e, i, node, w, m = x
    n = K * a ** mp.mpf(-1.5)
    tp = t0 - half_turn(m) / DEG / n
    return [e, a * (1 - e), tp, node, w, i]


def equ_to_kep(x: Vector) -> Vector:
    """a h k p q lambda -> a e i node w M."""
    a, h, k, p, q, lam = x
    varpi = mp.atan2(h, k) * DEG
    node = turn(mp.atan2(p, q) * DEG)
    return [a, mp.sqrt(h * h + k * k), 2 * mp.atan(mp.sqrt(p * p + q * q)) * DEG, node, turn(varpi - node),
            turn(lam - varpi)]


def kep_to_equ(x: Vector) -> Vector:
    a, e, i, node, w, m = x
    varpi = (node + w) / DEG
    t = mp.tan(i / DEG / 2)
    return [a, e * mp.sin(varpi), e * mp.cos(varpi), t * mp.sin(node / DEG), t * mp.cos(node / DEG),
            turn(node + w + m)]


def cross(u: Vector, v: Vector) -> Vector:
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]


def dot(u: Vector, v: Vector) -> mp.mpf:
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]


def car_to_com(x: Vector, t0: mp.mpf) -> Tuple[Vector, mp.mpf]:
    """x y z vx vy vz -> e q tp node w i, and epoch - tp."""
    r, v = x[:3], x[3:]
    h = cross(r, v)
    hn = mp.sqrt(dot(h, h))
    rn = mp.sqrt(dot(r, r))
    ev = [c / GM - p / rn for c, p in zip(cross(v, h), r)]
    e = mp.sqrt(dot(ev, ev))
    q = dot(h, h) / (GM * (1 + e))
    hp = mp.sqrt(h[0] ** 2 + h[1] ** 2)
    i = mp.atan2(hp, h[2]) * DEG
    node = turn(mp.atan2(h[0], -h[1]) * DEG)
    n_hat = [-h[1] / hp, h[0] / hp, mp.mpf(0)]
    k_hat = [c / hn for c in h]
    m_hat = cross(k_hat, n_hat)
    w = turn(mp.atan2(dot(ev, m_hat), dot(ev, n_hat)) * DEG)
    nu = mp.atan2(dot(k_hat, cross(ev, r)) / (e * rn), dot(ev, r) / (e * rn))
    a = q / (1 - e)
    if e < 1:
        big_e = 2 * mp.atan(mp.sqrt((1 - e) / (1 + e)) * mp.tan(nu / 2))
        since = (big_e - e * mp.sin(big_e)) / mp.sqrt(GM / a ** 3)
    else:
        big_h = 2 * mp.atanh(mp.sqrt((e - 1) / (e + 1)) * mp.tan(nu / 2))
        since = (e * mp.sinh(big_h) - big_h) / mp.sqrt(GM / (-a) ** 3)
    return [e, q, t0 - since, node, w, i], since


def com_to_car(x: Vector, t0: mp.mpf) -> Vector:
    """q e i node w tp -> x y z vx vy vz (for making the CAR files)."""
    q, e, i, node, w, tp = x
    a = q / (1 - e)
    if e < 1:
        n = mp.sqrt(GM / a ** 3)
        m = n * (t0 - tp)
        big_e = mp.findroot(lambda E: E - e * mp.sin(E) - m, m)
        nu = 2 * mp.atan(mp.sqrt((1 + e) / (1 - e)) * mp.tan(big_e / 2))
    else:
        n = mp.sqrt(GM / (-a) ** 3)
        m = n * (t0 - tp)
        big_h = mp.findroot(lambda H: e * mp.sinh(H) - H - m, mp.asinh(m / e))
        nu = 2 * mp.atan(mp.sqrt((e + 1) / (e - 1)) * mp.tanh(big_h / 2))
    p = q * (1 + e)
    rn = p / (1 + e * mp.cos(nu))
    xp, yp = rn * mp.cos(nu), rn * mp.sin(nu)
    vxp, vyp = -mp.sqrt(GM / p) * mp.sin(nu), mp.sqrt(GM / p) * (e + mp.cos(nu))
    co, so = mp.cos(node / DEG), mp.sin(node / DEG)
    cw, sw = mp.cos(w / DEG), mp.sin(w / DEG)
    ci, si = mp.cos(i / DEG), mp.sin(i / DEG)
    pv = [co * cw - so * sw * ci, so * cw + co * sw * ci, sw * si]
    qv = [-co * sw - so * cw * ci, -so * sw + co * cw * ci, cw * si]
    return [xp * pv[k] + yp * qv[k] for k in range(3)] + [vxp * pv[k] + vyp * qv[k] for k in range(3)]


def com_of(kind: str, x: Vector, t0: mp.mpf) -> Vector:
    """The program's e q tp node w i of a kind's elements."""
    if kind == "KEP":
        return kep_to_com(x, t0)
    if kind == "EQU":
        return kep_to_com(equ_to_kep(x), t0)
    if kind == "COM":
        q, e, i, node, w, tp = x
        return [e, q, tp, node, w, i]
    return car_to_com(x, t0)[0]


def jacobian(f, x: Vector, angle_rows: Sequence[int]) -> Matrix:
    """d f_r / d x_c by central differences (angle rows wrapped to the half turn)."""
    columns = []
    for c in range(len(x)):
        step = STEP * max(abs(x[c]), mp.mpf("1e-3"))
        up, down = list(x), list(x)
        up[c] += step
        down[c] -= step
        fu, fd = f(up), f(down)
        column = []
        for r in range(len(fu)):
            d = fu[r] - fd[r]
            if r in angle_rows:
                d = half_turn(d)
            column.append(d / (2 * step))
        columns.append(column)
    return [[columns[c][r] for c in range(len(x))] for r in range(len(columns[0]))]


def transformed(j: Matrix, c: Matrix) -> Matrix:
    n, d = len(j), len(c)
    jc = [[mp.fsum(j[r][k] * c[k][l] for k in range(d)) for l in range(d)] for r in range(n)]
    return [[mp.fsum(jc[r][l] * j[s][l] for l in range(d)) for s in range(n)] for r in range(n)]


# --- the files' texts ------------------------------------------------------------

def text(x: mp.mpf, digits: int) -> str:
    """x with `digits` significant digits, as OrbFit writes them (d.ddddE+XX)."""
    if x == 0:
        return "0.0E+00"
    s = mp.nstr(x, digits, min_fixed=mp.inf, max_fixed=-mp.inf, strip_zeros=False)
    mantissa, exponent = s.split("e") if "e" in s else (s, "0")  # mpmath writes 1 <= |x| < 10 without one
    return f"{mantissa}E{int(exponent):+03d}"


def oef_object(name: str, kind: str, values: Vector, mjd: str, h: str, lsp: str, ngr: Optional[List[str]],
               cov: Matrix, digits: int, comment: str) -> str:
    lines = [name, f"! {comment}"]
    lines.append(f" {kind}  " + " ".join(text(v, digits) for v in values))
    lines.append(f" MJD     {mjd} TDT")
    lines.append(f" MAG  {h}  0.150")
    lines.append(f" LSP  {lsp}")
    if ngr is not None:
        lines.append(" NGR  " + " ".join(ngr))
    upper = [cov[r][c] for r in range(len(cov)) for c in range(r, len(cov))]
    for k in range(0, len(upper), 3):
        lines.append(" COV  " + " ".join(text(v, digits) for v in upper[k:k + 3]))
    return "\n".join(lines) + "\n"


OEF_HEADER = ("format  = 'OEF2.0'       ! file format\n"
              "rectype = 'ML'           ! record type (1L/ML)\n"
              "refsys  = ECLM J2000     ! default reference system\n"
              "END_OF_HEADER\n")


def correlated(sigmas: Sequence[str]) -> Matrix:
    """A covariance with the given sigmas and a fixed, strongly correlated pattern:
    L L^T normalised, L lower triangular with entries from a fixed sequence."""
    n = len(sigmas)
    seed = 12345
    lower = [[mp.mpf(0)] * n for _ in range(n)]
    for r in range(n):
        for c in range(r + 1):
            seed = (seed * 1103515245 + 12345) % 2 ** 31
            lower[r][c] = mp.mpf(seed) / 2 ** 31 - mp.mpf("0.5") if c < r else mp.mpf("0.3") + mp.mpf(seed) / 2 ** 32
    cov = [[mp.fsum(lower[r][k] * lower[c][k] for k in range(n)) for c in range(n)] for r in range(n)]
    s = [mp.mpf(x) for x in sigmas]
    return [[cov[r][c] / mp.sqrt(cov[r][r] * cov[c][c]) * s[r] * s[c] for c in range(n)] for r in range(n)]


def with_parameters(j6: Matrix, extra: int) -> Matrix:
    n = 6 + extra
    j = [[mp.mpf(0)] * n for _ in range(n)]
    for r in range(6):
        for c in range(6):
            j[r][c] = j6[r][c]
    for r in range(6, n):
        j[r][r] = mp.mpf(1)
    return j


def synthetic_files(directory: pathlib.Path) -> Dict[str, str]:
    """The files made here, by name (the real mpc_orb file read from `directory`)."""
    files: Dict[str, str] = {}
    kep_sigmas = ["2e-8", "3e-8", "4e-6", "2e-5", "3e-5", "2.5e-5"]

    # A general ellipse, with M past 180 degrees, in KEP (8 parameters: the area-to-
    # mass ratio and A2 solved) and in EQU (the same orbit: the round trip).
    mjd1 = "60600.000000000"
    t1 = mp.mpf(mjd1) + MJD
    kep1 = [mp.mpf("1.7"), mp.mpf("0.35"), mp.mpf("12.5"), mp.mpf("80.3"), mp.mpf("250.1"), mp.mpf("300.7")]
    cov8 = correlated(kep_sigmas + ["0.1", "2e-4"])
    files["synthetic_kep8.ke1"] = OEF_HEADER + oef_object(
        "2099AB1", "KEP", kep1, mjd1, "21.345", "1  2    8    1    2", ["3.0E-01", "-1.5E-03"], cov8, 17,
        "synthetic: KEP with the area-to-mass ratio and A2 solved")
    cov6 = [row[:6] for row in cov8[:6]]
    j_equ = jacobian(kep_to_equ, kep1, (5,))
    files["synthetic_middle.ke0"] = OEF_HEADER + oef_object(
        "2099AB1", "KEP", kep1, "60600.123456789", "21.345", "0  0    6", None, [row[:6] for row in cov8[:6]], 17,
        "synthetic: an epoch with more digits than line 1 holds (the middle of an arc)")
    files["synthetic_kep6.ke1"] = OEF_HEADER + oef_object(
        "2099AB1", "KEP", kep1, mjd1, "21.345", "0  0    6", None, cov6, 25, "synthetic: the round trip's KEP")
    files["synthetic_equ6.eq1"] = OEF_HEADER + oef_object(
        "2099AB1", "EQU", kep_to_equ(kep1), mjd1, "21.345", "0  0    6", None, transformed(j_equ, cov6), 25,
        "synthetic: the round trip's EQU (the same orbit)")

    # Near-circular and near-equatorial, in EQU.
    mjd2 = "60000.500000000"
    kep2 = [mp.mpf("2.2"), mp.mpf("3e-4"), mp.mpf("0.08"), mp.mpf("35"), mp.mpf("120"), mp.mpf("10")]
    cov2 = correlated(["1e-9", "2e-9", "1e-7", "3e-4", "5e-4", "4e-4"])
    files["synthetic_equ_circular.eq0"] = OEF_HEADER + oef_object(
        "2099CD2", "EQU", kep_to_equ(kep2), mjd2, "17.2", "0  0    6", None,
        transformed(jacobian(kep_to_equ, kep2, (5,)), cov2), 17, "synthetic: e = 3e-4, i = 0.08 degrees")

    # Comets in COM: hyperbolic (and retrograde), near-parabolic.
    mjd3 = "60500.000000000"
    t3 = mp.mpf(mjd3) + MJD
    com_sigmas = ["1e-7", "2e-7", "1e-5", "2e-5", "3e-5", "1e-4"]
    com3 = [mp.mpf("1.2"), mp.mpf("1.35"), mp.mpf("100.0"), mp.mpf("200.0"), mp.mpf("30.0"), t3 - 45]
    cov3 = correlated(com_sigmas)
    com4 = [mp.mpf("0.8"), mp.mpf("0.99995"), mp.mpf("60.0"), mp.mpf("10.0"), mp.mpf("300.0"), t3 + 30]
    mjd_tp = lambda com: com[:5] + [com[5] - MJD]
    files["synthetic_com.oef"] = OEF_HEADER + oef_object(
        "C2099A1", "COM", mjd_tp(com3), mjd3, "11.0", "0  0    6", None, cov3, 17,
        "synthetic: hyperbolic, e = 1.35") + oef_object(
        "C2099B2", "COM", mjd_tp(com4), mjd3, "12.5", "0  0    6", None, cov3, 17,
        "synthetic: near-parabolic, e = 0.99995")

    # CAR: the ellipse, the hyperbola, a near-circular orbit; one file of three objects.
    com_of_kep1 = kep_to_com(kep1, t1)
    com1 = [com_of_kep1[1], com_of_kep1[0], com_of_kep1[5], com_of_kep1[3], com_of_kep1[4], com_of_kep1[2]]
    com5 = [mp.mpf("0.995"), mp.mpf("0.002"), mp.mpf("5.0"), mp.mpf("150.0"), mp.mpf("45.0"), t1 - 100]
    car_text = OEF_HEADER
    for name, com, t0, mjd in (("2099AB1", com1, t1, mjd1), ("C2099A1", com3, t3, mjd3),
                               ("2099EF3", com5, t1, mjd1)):
        j = jacobian(lambda x, t0=t0: com_to_car(x, t0), com, ())
        car_text += oef_object(name, "CAR", com_to_car(com, t0), mjd, "19.9", "0  0    6", None,
                               transformed(j, cov3), 17, "synthetic: CAR")
    files["synthetic_car.oef"] = car_text

    # mpc_orb: the real file with its COM block taken out (the CAR path), and the
    # orbit look-up's answer around it with the yarkovsky coefficient's unit stated.
    real = json.loads((directory / "2062_mpcorb_v07.json").read_text())
    car_only = copy.deepcopy(real)
    del car_only["COM"], car_only["KEP"]
    files["synthetic_2062_car.json"] = json.dumps(car_only, indent=4) + "\n"
    stated = copy.deepcopy(real)
    stated["COM"]["coefficient_specification"] = {"yarkovsky": {"unit": "10^(-10)*au/day^2"}}
    files["synthetic_2062_answer.json"] = json.dumps([{"mpc_orb": [stated]}, 200], indent=4) + "\n"
    return files


# --- reading the files back: the reference ---------------------------------------

def oef_objects(text: str) -> List[Tuple[str, Dict[str, List[str]], List[str]]]:
    """(name, records by key, COV values) of each object after END_OF_HEADER."""
    body = text.split("END_OF_HEADER", 1)[1].splitlines()
    objects = []
    for line in body:
        if not line.strip() or line.strip().startswith("!"):
            continue
        if not line[0].isspace():
            objects.append((line.strip(), {}, []))
            continue
        words = line.split("!")[0].split()
        if words[0] == "COV":
            objects[-1][2].extend(words[1:])
        else:
            objects[-1][1][words[0]] = words[1:]
    return objects


def full(upper: Sequence[mp.mpf], d: int) -> Matrix:
    m = [[mp.mpf(0)] * d for _ in range(d)]
    k = 0
    for r in range(d):
        for c in range(r, d):
            m[r][c] = m[c][r] = upper[k]
            k += 1
    return m


Case = Dict[str, object]


def reference_case(kind: str, x: Vector, t0: mp.mpf, cov: Matrix, params: List[Tuple[str, mp.mpf, bool, bool]],
                   a_m0: Tuple[mp.mpf, mp.mpf]) -> Case:
    """params: (name, value in au/d^2, kept, scaled by 1e-10) after the six."""
    elements = com_of(kind, x, t0)
    j6 = jacobian(lambda v: com_of(kind, v, t0), x, (3, 4, 5))
    kept = list(range(6)) + [6 + k for k, p in enumerate(params) if p[2]]
    c = [[cov[r][s] for s in kept] for r in kept]
    j = with_parameters(j6, len(kept) - 6)
    out = transformed(j, c)
    for k in range(6, len(kept)):
        if params[kept[k] - 6][3]:
            for s in range(len(kept)):
                out[k][s] *= A2_UNIT
                out[s][k] *= A2_UNIT
    names = ["e", "q", "tp", "node", "w", "i"] + [params[k - 6][0] for k in kept[6:]]
    values = {n: v for n, v in zip(names, elements)}
    for k in kept[6:]:
        values[params[k - 6][0]] = params[k - 6][1]
    values["a"], values["M0"] = a_m0
    return {"varied": names, "values": values, "cov": out}


def written_epoch(jd_text: str) -> mp.mpf:
    """The epoch line 1 holds: the Julian date, or where it has more than 14
    characters (no diameter is written) rounded to them, half away from zero."""
    jd = decimal.Decimal(jd_text)
    text = format(jd.normalize(), "f")
    if len(text) > 14:
        places = 14 - len(text.split(".")[0]) - 1
        text = format(jd.quantize(decimal.Decimal(1).scaleb(-places), rounding=decimal.ROUND_HALF_UP), "f")
    return mp.mpf(text)


def mean_anomaly_at(m: mp.mpf, a: mp.mpf, shift: mp.mpf) -> mp.mpf:
    """The mean anomaly `shift` days later (n = k a^-1.5), in [0, 360)."""
    return m if shift == 0 else turn(m + K * a ** mp.mpf(-1.5) * DEG * shift)


def derived_a_m0(com: Vector, since: mp.mpf) -> Tuple[mp.mpf, mp.mpf]:
    e, q = com[0], com[1]
    a = q / (1 - e)
    m0 = K * abs(a) ** mp.mpf(-1.5) * DEG * since
    return a, (turn(m0) if e < 1 else m0)


def oef_cases(name: str, text: str) -> List[Tuple[str, Case]]:
    cases = []
    objects = oef_objects(text)
    for obj_name, records, cov_words in objects:
        kind = next(k for k in ("KEP", "EQU", "COM", "CAR") if k in records)
        x = [mp.mpf(v) for v in records[kind]]
        t0 = mp.mpf(records["MJD"][0]) + MJD
        written = written_epoch(str(decimal.Decimal(records["MJD"][0]) + decimal.Decimal("2400000.5")))
        shift = written - t0
        if kind == "COM":
            x[5] += MJD
        lsp = [int(v) for v in records.get("LSP", ["0", "0", "6"])]
        d = lsp[2]
        cov = full([mp.mpf(v) for v in cov_words], d)
        ngr = records.get("NGR", [])
        params = []
        for index in lsp[3:]:
            value = mp.mpf(ngr[index - 1])
            params.append(("A2", value * A2_UNIT, True, True) if index == 2 else ("AMR", value, False, False))
        if kind == "KEP":
            a_m0 = (x[0], mean_anomaly_at(x[5], x[0], shift))
        elif kind == "EQU":
            kep = equ_to_kep(x)
            a_m0 = (kep[0], mean_anomaly_at(kep[5], kep[0], shift))
        elif kind == "COM":
            a_m0 = derived_a_m0(com_of(kind, x, t0), written - x[5])
        else:
            com, since = car_to_com(x, t0)
            a_m0 = derived_a_m0(com, since + shift)
        case = reference_case(kind, x, t0, cov, params, a_m0)
        case["epoch"] = written
        cases.append((name + ("" if len(objects) == 1 else " " + obj_name), case))
    return cases


def mpc_cases(name: str, text: str) -> List[Tuple[str, Case]]:
    root = json.loads(text, parse_float=str, parse_int=str)
    files = [root] if isinstance(root, dict) else root[0]["mpc_orb"]
    cases = []
    for f in files:
        block_name = "COM" if "COM" in f else "CAR"
        block = f[block_name]
        names = block["coefficient_names"]
        values = [mp.mpf(v) for v in block["coefficient_values"]]
        six = (["q", "e", "i", "node", "argperi", "peri_time"] if block_name == "COM"
               else ["x", "y", "z", "vx", "vy", "vz"])
        order = [names.index(n) for n in six] + [k for k, n in enumerate(names) if n not in six]
        cov_file = [[mp.mpf(block["covariance"][f"cov{min(r, c)}{max(r, c)}"]) for c in range(len(names))]
                    for r in range(len(names))]
        cov = [[cov_file[r][c] for c in order] for r in order]
        x = [values[k] for k in order[:6]]
        t0 = mp.mpf(f["epoch_data"]["epoch"]) + MJD
        written = written_epoch(str(decimal.Decimal(f["epoch_data"]["epoch"]) + decimal.Decimal("2400000.5")))
        params = []
        for k in order[6:]:
            unit = block.get("coefficient_specification", {}).get(names[k], {}).get("unit")
            kept = names[k] == "yarkovsky" and unit == "10^(-10)*au/day^2"
            params.append(("A2" if kept else names[k], values[k] * A2_UNIT, kept, kept))
        if block_name == "COM":
            x[5] += MJD
            a_m0 = derived_a_m0(com_of("COM", x, t0), written - x[5])
            case = reference_case("COM", x, t0, cov, params, a_m0)
        else:
            com, since = car_to_com(x, t0)
            case = reference_case("CAR", x, t0, cov, params, derived_a_m0(com, since + written - t0))
        case["epoch"] = written
        cases.append((name, case))
    return cases


def number(x: mp.mpf) -> str:
    return mp.nstr(x, 40, min_fixed=-5, max_fixed=20)


def write_reference(cases: List[Tuple[str, Case]], out) -> None:
    out.write("# The import's expected results for the files of this folder, written by\n"
              "# tests/import/make_provider_reference.py (mpmath, 60 digits; shown to 40).\n"
              "# case FILE [OBJECT] / epoch / value NAME X / varied NAMES / cov row... / end\n")
    for name, case in cases:
        out.write(f"case {name}\n")
        out.write(f"epoch {number(case['epoch'])}\n")
        for key, value in case["values"].items():
            out.write(f"value {key} {number(value)}\n")
        out.write("varied " + " ".join(case["varied"]) + "\n")
        for row in case["cov"]:
            out.write("cov " + " ".join(number(v) for v in row) + "\n")
        out.write("end\n")


def main(directory: pathlib.Path = DATA) -> None:
    synthetic = synthetic_files(directory)
    for name, content in synthetic.items():
        (directory / name).write_text(content)
    cases: List[Tuple[str, Case]] = []
    for name in sorted(REAL_FILES + list(synthetic)):
        content = (directory / name).read_text()
        cases += mpc_cases(name, content) if name.endswith(".json") else oef_cases(name, content)
    with open(directory / "reference.txt", "w") as out:
        write_reference(cases, out)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DATA)
