#!/usr/bin/python3
"""numpy's float64 way to the heliocentric states of 10^6 elliptic orbits, on one
core, vectorised: the figure that orbclone's 80-bit conversion on every core is
measured against (bench/README.md).

    /usr/bin/python3 bench/states_numpy.py [COUNT] [REPEAT]

The records are spread as bench/conic_kernels.cpp spreads them (e in [0, 0.95), q in
[0.5, 5) au, tp within 4000 days of the epoch, every angle). Kepler's equation by
Newton's method on the whole array until every step is below 1e-15 (about six
rounds), then the classical perifocal state and the rotation by node, w and i. The
fastest of REPEAT runs is printed (default 5), with the worst residual of Kepler's
equation as a check of the arithmetic.
"""

from __future__ import annotations

import sys
import time

import numpy as np

GM_SUN = 2.9591220828411951e-4
EPOCH = 2460000.5


def records(n: int, seed: int = 12345):
    rng = np.random.default_rng(seed)
    u = rng.random((6, n))
    return (0.95 * u[0], 0.5 + 4.5 * u[1], EPOCH - 4000 + 8000 * u[2], 360 * u[3], 360 * u[4], 180 * u[5])


def states(e, q, tp, node, w, i, epoch=EPOCH, gm=GM_SUN):
    a = q / (1 - e)
    n = np.sqrt(gm / a ** 3)
    m = np.remainder(n * (epoch - tp) + np.pi, 2 * np.pi) - np.pi
    big_e = m + 0.85 * e * np.sign(np.sin(m))
    for _ in range(50):
        step = (big_e - e * np.sin(big_e) - m) / (1 - e * np.cos(big_e))
        big_e -= step
        if np.max(np.abs(step)) < 1e-15:
            break
    ce, se = np.cos(big_e), np.sin(big_e)
    root = np.sqrt(1 - e * e)
    x, y = a * (ce - e), a * root * se
    factor = a * n / (1 - e * ce)
    vx, vy = -factor * se, factor * root * ce
    o, ww, ii = np.radians(node), np.radians(w), np.radians(i)
    co, so, cw, sw, ci, si = np.cos(o), np.sin(o), np.cos(ww), np.sin(ww), np.cos(ii), np.sin(ii)
    px, py, pz = co * cw - so * sw * ci, so * cw + co * sw * ci, sw * si
    qx, qy, qz = -co * sw - so * cw * ci, -so * sw + co * cw * ci, cw * si
    out = (x * px + y * qx, x * py + y * qy, x * pz + y * qz, vx * px + vy * qx, vx * py + vy * qy, vx * pz + vy * qz)
    residual = np.max(np.abs(big_e - e * np.sin(big_e) - m))
    return out, residual


def main() -> None:
    count = int(float(sys.argv[1])) if len(sys.argv) > 1 else 1_000_000
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    data = records(count)
    best = float("inf")
    residual = 0.0
    for _ in range(repeat):
        start = time.perf_counter()
        _, residual = states(*data)
        best = min(best, time.perf_counter() - start)
    print(f"numpy float64, {count} elliptic records, one core: {best:.3f} s "
          f"({count / best / 1e6:.2f} M/s), Kepler residual {residual:.1e} (numpy {np.__version__})")


if __name__ == "__main__":
    main()
