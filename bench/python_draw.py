"""orbclone.draw against numpy's multivariate normal, side by side in one process.

    PYTHONPATH=build/release/python env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \\
        /usr/bin/python3 bench/python_draw.py [COUNT] [REPEAT]

For COUNT clones (default 10^6) of samples/67p_9.txt (n = 9), the fastest of REPEAT
runs (default 5) of:
- orbclone.draw with 1 thread and with every core: the structured array of records
  0..COUNT (code, dist2, nine longdouble values), exact 80-bit values;
- numpy: Generator.multivariate_normal(mean, cov, COUNT) in double (its default
  SVD method and method="cholesky"), plus the squared Mahalanobis distances
  d' C^-1 d of the draws (einsum("ij,jk,ik->i", d, C^-1, d, optimize=True), the
  fastest of the numpy forms tried), the work draw does besides the codes.
Unset OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE for numpy's own speed: the values
this machine's environment sets slow OpenBLAS down.
"""

from __future__ import annotations

import os
import pathlib
import sys
import time

import numpy as np

import orbclone

ROOT = pathlib.Path(__file__).resolve().parents[1]


def fastest(repeat: int, work) -> float:
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    solution = orbclone.read_input(ROOT / "samples" / "67p_9.txt")
    cores = len(os.sched_getaffinity(0))

    mean = np.array([solution.elements[name] for name in solution.varied], dtype=np.float64)
    cov = solution.covariance.astype(np.float64)
    inverse = np.linalg.inv(cov)
    rng = np.random.default_rng(12345)

    def numpy_draw(method: str):
        def work() -> None:
            x = rng.multivariate_normal(mean, cov, size=count, method=method)
            d = x - mean
            np.einsum("ij,jk,ik->i", d, inverse, d, optimize=True)
        return work

    rows = []
    for threads in sorted({1, 4, 8, cores}):
        def ours() -> None:
            orbclone.draw(solution, count, clock="12:00:00.000", threads=threads)
        rows.append((f"orbclone.draw, threads={threads}", fastest(repeat, ours)))
    for method in ("svd", "cholesky"):
        name = f"numpy multivariate_normal ({method}) + distances"
        rows.append((name, fastest(repeat, numpy_draw(method))))

    print(f"{count} clones of samples/67p_9.txt (n = 9), fastest of {repeat}, {cores} cores")
    print(f"OPENBLAS_CORETYPE={os.environ.get('OPENBLAS_CORETYPE', '(unset)')} "
          f"OPENBLAS_L2_SIZE={os.environ.get('OPENBLAS_L2_SIZE', '(unset)')}")
    for name, seconds in rows:
        print(f"{name:52s} {seconds:8.3f} s  {count / seconds / 1e6:6.2f} M clones/s")


if __name__ == "__main__":
    main()
