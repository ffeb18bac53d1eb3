#!/usr/bin/python3
"""orbclone.states against numpy's float64 conversion, in one process: the
figure of the target "10^6 records on every core at least 4 times as fast as
numpy's vectorised elliptic conversion" (bench/README.md).

    PYTHONPATH=build/release/python OPENBLAS_NUM_THREADS=1 \\
        /usr/bin/python3 bench/python_states.py [COUNT] [REPEAT]

The records are bench/states_numpy.py's (numpy's own generator: e in [0, 0.95),
q in [0.5, 5) au, tp within 4000 days of the epoch, every angle), held as a
longdouble structured array for orbclone and as float64 arrays for numpy. Each
figure is the fastest of REPEAT calls (default 7); the calls of orbclone with 1,
4, 8 and every thread take turns with numpy's, so a change of the machine's load
meets them alike. The states are checked against each other (numpy's to its
double precision).
"""

from __future__ import annotations

import os
import pathlib
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import states_numpy  # noqa: E402  (the numpy side, bench/states_numpy.py)

import orbclone  # noqa: E402


def main() -> None:
    count = int(float(sys.argv[1])) if len(sys.argv) > 1 else 1_000_000
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    data = states_numpy.records(count)
    records = np.zeros(count, dtype=orbclone.element_dtype())
    for name, column in zip(orbclone.ELEMENT_FIELDS, data):
        records[name] = column
    epoch = np.longdouble(states_numpy.EPOCH)
    every = len(os.sched_getaffinity(0))
    runs = {"numpy float64, one core": lambda: states_numpy.states(*data)}
    for threads in sorted({1, 4, 8, every}):
        runs[f"orbclone.states, {threads} threads"] = (
            lambda threads=threads: orbclone.states(records, epoch, threads=threads))
    best = {name: float("inf") for name in runs}
    for _ in range(repeat):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            best[name] = min(best[name], time.perf_counter() - start)

    (x, y, z, *_), _ = states_numpy.states(*data)
    ours = orbclone.states(records, epoch)
    worst = max(float(np.max(np.abs(ours[n].astype(np.float64) - v))) for n, v in zip("xyz", (x, y, z)))
    numpy_time = best["numpy float64, one core"]
    load = os.getloadavg()[0]
    print(f"{count} elliptic records, fastest of {repeat}, load {load:.1f}, {every} CPUs (numpy {np.__version__}):")
    for name, seconds in best.items():
        print(f"  {name:34s} {seconds:.4f} s  {numpy_time / seconds:5.2f} x numpy")
    print(f"  positions agree within {worst:.1e} au")


if __name__ == "__main__":
    main()
