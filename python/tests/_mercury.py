"""A reader of Mercury6's small.in for the tests: where that integrator puts each body.

Mercury6 reads its small bodies from small.in: a first line it requires, comment
lines with `)` in the first column, the line ``style (Cartesian, Asteroidal,
Cometary) = STYLE``, then per body a line with its name (the first word) and
``key=value`` words (``ep=`` the epoch of its values, ``m=``, ``r=``, ``d=``,
``a1= a2= a3=`` its non-gravitational parameters), followed by its six values and
three spin components, free-form over one or more lines, numbers as Fortran reads
them (``1.5D-3`` too). This module reads that layout and turns each body into the
state it starts from, in double precision, with the integrator's own constant
K2 = 2.959122082855911e-4 (au^3/d^2 per solar mass) times the central mass (its
param.in's, 1 by default) as GM:

- Cartesian style, ``x y z vx vy vz`` (au, au/d): the state as read, each number
  the nearest double of its text.
- Cometary style, ``q e I g n T``: perihelion distance (au), eccentricity,
  inclination, argument of perihelion, longitude of the ascending node (degrees)
  and time of perihelion (JD). The two-body formulas in the form the style implies:
  a = q / (1 - e), the mean motion sqrt(GM / |a|^3), the mean anomaly
  M = n (ep - T) wrapped by whole turns of 2 pi keeping its sign (Fortran's MOD);
  for an ellipse M taken into [0, 2 pi); then Kepler's equation (E - e sin E = M,
  or e sinh F - F = M) and the state in the orbit's plane turned by g, I, n. Three
  kinds of record come out where the elements do not put them, as that integrator's
  reading does: e = 1 exactly makes a = q/0 and n = 0, so the body starts at
  perihelion; a hyperbola more than 2 pi of mean anomaly from T is wrapped back;
  and for 1 - e below about 1e-4 the tiny mean anomaly of a body before perihelion
  loses the 4e-16 rad of 2 pi's last place.

No code of that integrator was used: the formulas are those of the two-body problem,
the layout that of its documented input file.
"""

from __future__ import annotations

import dataclasses
import math
from typing import Callable, Dict, List, Optional, Sequence, Tuple

K2 = 2.959122082855911e-4  # the integrator's Gaussian constant squared, au^3/d^2 per solar mass
TWO_PI = 2.0 * math.pi
DEGREE = math.pi / 180.0
STYLES = ("Cartesian", "Asteroidal", "Cometary")
HEADER = ")O+_06 Small-body initial data"


@dataclasses.dataclass(frozen=True)
class SmallBody:
    """One body of small.in: its name, keywords (floats) and nine numbers."""

    name: str
    keywords: Dict[str, float]
    values: Tuple[float, ...]  # the six values of its style
    spin: Tuple[float, float, float]


@dataclasses.dataclass(frozen=True)
class SmallIn:
    """A small.in as read: its style and bodies."""

    style: str
    bodies: Tuple[SmallBody, ...]


def _number(text: str) -> float:
    """A number as Fortran reads it: D or d as the exponent letter too."""
    return float(text.replace("D", "E").replace("d", "e"))


def parse_small_in(text: str) -> SmallIn:
    """The style and bodies of a small.in's text; ValueError for what is not one."""
    lines = text.split("\n")
    if not lines[0].startswith(HEADER):
        raise ValueError(f"the first line is not {HEADER!r}: {lines[0]!r}")
    style: Optional[str] = None
    words: List[Tuple[int, str]] = []  # the body lines' words, with their line numbers
    for number, line in enumerate(lines[1:], start=2):
        if line.startswith(")") or not line.strip():
            continue
        if style is None:
            head, _, value = line.partition("=")
            if "style" not in head.lower():
                raise ValueError(f"line {number}: no style line before the bodies: {line!r}")
            found = [s for s in STYLES if value.strip().lower().startswith(s[:3].lower())]
            if len(found) != 1:
                raise ValueError(f"line {number}: unknown style {value.strip()!r}")
            style = found[0]
            continue
        words += [(number, w) for w in line.split()]
    if style is None:
        raise ValueError("no style line")
    bodies: List[SmallBody] = []
    k = 0
    while k < len(words):
        number, name = words[k]
        k += 1
        keywords: Dict[str, float] = {}
        while k < len(words) and "=" in words[k][1]:
            key, _, value = words[k][1].partition("=")
            keywords[key.lower()] = _number(value)
            k += 1
        if k + 9 > len(words):
            raise ValueError(f"line {number}: body {name} has fewer than nine numbers")
        numbers = [_number(w) for _, w in words[k:k + 9]]
        k += 9
        bodies.append(SmallBody(name, keywords, tuple(numbers[:6]), (numbers[6], numbers[7], numbers[8])))
    return SmallIn(style, tuple(bodies))


def _newton(f: Callable[[float], float], slope: Callable[[float], float], x: float, lo: float, hi: float) -> float:
    """The root of the increasing f in [lo, hi] from x, by Newton's method kept inside
    the bracket (bisection for a step that leaves it), to the doubles' last place."""
    for _ in range(200):
        value = f(x)
        if value > 0:
            hi = x
        elif value < 0:
            lo = x
        else:
            return x
        nx = x - value / slope(x)
        if not lo <= nx <= hi:
            nx = 0.5 * (lo + hi)
        if nx == x or abs(nx - x) <= 2.3e-16 * max(1.0, abs(x)):
            return nx
        x = nx
    return x


def _ellipse_anomaly(e: float, m: float) -> float:
    """E of E - e sin E = M for 0 <= M < 2 pi, inside [0, 2 pi]."""
    x = m + e * math.sin(m) if e < 0.8 else math.pi
    if e > 0.99 and (m < 0.1 or m > TWO_PI - 0.1):
        small = m if m < math.pi else m - TWO_PI
        x = math.copysign(abs(6.0 * small) ** (1.0 / 3.0), small) % TWO_PI
    return _newton(lambda y: y - e * math.sin(y) - m, lambda y: 1.0 - e * math.cos(y), x, 0.0, TWO_PI)


def _hyperbola_anomaly(e: float, m: float) -> float:
    """F of e sinh F - F = M, inside a bracket of the root."""
    bound = math.asinh(abs(m) / e) + 1.0 + math.log1p(abs(m))
    x = math.asinh(m / e)
    if e < 1.01 and abs(m) < 0.1:
        x = math.copysign(abs(6.0 * m / e) ** (1.0 / 3.0), m)
    return _newton(lambda y: e * math.sinh(y) - y - m, lambda y: e * math.cosh(y) - 1.0, x, -bound, bound)


def _plane_state(q: float, e: float, m: float, gm: float) -> Tuple[float, float, float, float]:
    """x, y, vx, vy in the orbit's plane (x towards perihelion) at mean anomaly m."""
    if e < 1.0:
        a = q / (1.0 - e)
        big_e = _ellipse_anomaly(e, m)
        ce, se = math.cos(big_e), math.sin(big_e)
        root = math.sqrt(1.0 - e * e)
        speed = math.sqrt(gm / a) / (1.0 - e * ce)
        return a * (ce - e), a * root * se, -speed * se, speed * root * ce
    if e > 1.0:
        a = q / (e - 1.0)
        f = _hyperbola_anomaly(e, m)
        ch, sh = math.cosh(f), math.sinh(f)
        root = math.sqrt(e * e - 1.0)
        speed = math.sqrt(gm / a) / (e * ch - 1.0)
        return a * (e - ch), a * root * sh, -speed * sh, speed * root * ch
    # The parabola, with m as Barker's sqrt(GM / (2 q^3)) (t - T): only m = 0 reaches
    # here from the cometary style (n = 0), the body at perihelion.
    s = math.sqrt(1.0 + 2.25 * m * m)
    d = math.cbrt(1.5 * m + s) - math.cbrt(-1.5 * m + s)
    r = q * (1.0 + d * d)
    k = math.sqrt(gm / (2.0 * q))
    sin_nu, cos_nu = 2.0 * d / (1.0 + d * d), (1.0 - d * d) / (1.0 + d * d)
    return r * cos_nu, r * sin_nu, -k * sin_nu, k * (1.0 + cos_nu)


def cometary_state(q: float, e: float, inclination: float, perihelion: float, node: float, tp: float,
                   epoch: float, gm: float) -> Tuple[float, ...]:
    """The heliocentric state (au, au/d, the frame of the elements) the cometary
    style's elements make at `epoch`, as described in the module's docstring."""
    # a = q / (1 - e) in IEEE arithmetic: q/0 is infinite at e = 1, and n then 0.
    a = math.inf if e == 1.0 else abs(q / (1.0 - e))
    n = math.sqrt(gm / (a * a * a))
    m = math.fmod(n * (epoch - tp), TWO_PI)
    if e < 1.0 and m < 0.0:
        m += TWO_PI
    x, y, vx, vy = _plane_state(q, e, m, gm)
    i, g, o = inclination * DEGREE, perihelion * DEGREE, node * DEGREE
    co, so, cg, sg, ci, si = math.cos(o), math.sin(o), math.cos(g), math.sin(g), math.cos(i), math.sin(i)
    p = (co * cg - so * sg * ci, so * cg + co * sg * ci, sg * si)
    qq = (-co * sg - so * cg * ci, -so * sg + co * cg * ci, cg * si)
    return tuple([x * p[k] + y * qq[k] for k in range(3)] + [vx * p[k] + vy * qq[k] for k in range(3)])


def body_states(small_in: SmallIn, epoch: Optional[float] = None, central_mass: float = 1.0) -> List[Tuple[float, ...]]:
    """Every body's starting state: for the cometary style at its ``ep=`` (or
    `epoch`, the big bodies' epoch, when it has none), with GM = K2 (central_mass + the body's m=)."""
    states = []
    for body in small_in.bodies:
        if small_in.style == "Cartesian":
            states.append(tuple(body.values))
        elif small_in.style == "Cometary":
            at = body.keywords.get("ep", epoch)
            if at is None:
                raise ValueError(f"body {body.name} has no ep= and no epoch was given")
            gm = K2 * (central_mass + body.keywords.get("m", 0.0))
            states.append(cometary_state(*body.values, epoch=at, gm=gm))
        else:
            raise ValueError(f"the {small_in.style} style is not read here")
    return states
