"""Reading, checking and picturing a clone file against writing it, in one session.

    cmake --build --preset release
    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_read.py [COUNT] [REPEAT]

For COUNT (default 10^6) clones of samples/67p_9.txt (n = 9, clock 12:00:00.000),
in a fresh temporary folder (TMPDIR), the fastest of REPEAT (default 5) runs of:

- writing: ``orbclone -i 67p_9.txt -o m -n COUNT`` (the default
  thread count: the CPUs up to 8), each run to a new name (the older file removed and the disk
  synced first, untimed), started from this process (the start of a process
  counted, as it is for the commands below);
- ``orbclone.read_krt`` with 1, 4, 8 threads and the default, in this process,
  and the peak resident memory of a fresh interpreter that only reads it
  (``/usr/bin/time``), against the array's own size;
- ``python3 -m orbclone check FILE --input IN`` and ``plot FILE --input IN -o
  p.png``, each a fresh interpreter: wall time and peak memory;
- the check's sums in one pass (``check._sums``) against their numpy form on
  whole arrays (``check._plain_sums``), in this process;
- ``orbclone.draw(solution, COUNT)`` (default threads);
- Ctrl+C: SIGINT sent to this process 0.15 s into a ``read_krt`` of 3 COUNT
  clones, and the time until ``KeyboardInterrupt`` arrives.

Each figure is also given as a ratio to the fastest write. The load average is
printed before and after: other work on the machine changes every figure.
"""

from __future__ import annotations

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import orbclone
from orbclone import check as ck

SOURCE = pathlib.Path(__file__).resolve().parents[1]
BINARY = pathlib.Path(os.environ.get("ORBCLONE_BINARY", SOURCE / "build" / "release" / "orbclone"))
CLOCK = "12:00:00.000"


def load() -> str:
    return " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])


def fastest(repeat: int, run, before=None) -> float:  # type: ignore[no-untyped-def]
    best = float("inf")
    for _ in range(repeat):
        if before is not None:
            before()  # untimed
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
        del result  # freed after the clock stops (a caller keeps what it reads)
    return best


def timed_process(command: list[str], repeat: int, cwd: pathlib.Path,
                  before=None) -> tuple[float, float]:  # type: ignore[no-untyped-def]
    """Fastest wall seconds and the peak resident MB of that run (/usr/bin/time);
    `before`, when given, runs untimed before each."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(orbclone.__file__)))
    best, peak = float("inf"), 0.0
    for _ in range(repeat):
        if before is not None:
            before()
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd, capture_output=True, text=True,
                              env=env)
        wall = time.perf_counter() - start
        if done.returncode not in (0, 1):
            raise SystemExit(f"{command}: {done.stderr}")
        if wall < best:
            best, peak = wall, int(done.stderr.strip().splitlines()[-1]) / 1024
    return best, peak


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = pathlib.Path(tempfile.mkdtemp(prefix="orbclone-read-"))
    try:
        shutil.copy(SOURCE / "samples" / "67p_9.txt", work)
        print(f"{count} clones of 67p_9, fastest of {repeat}; {os.cpu_count()} CPUs; load before: {load()}")

        def write() -> None:
            subprocess.run([str(BINARY), "-i", "67p_9.txt", "-o", "w", "-n", str(count), "-c", CLOCK, "-q"],
                           cwd=work, check=True, capture_output=True)

        def remove() -> None:
            (work / "w.KRT").unlink(missing_ok=True)
            os.sync()

        write()
        writing = fastest(repeat, write, remove)
        (work / "w.KRT").rename(work / "m.KRT")
        path = work / "m.KRT"
        rows = [("writing (default threads)", writing, None)]

        records = orbclone.read_krt(path)
        array_mb = records.nbytes / 2**20
        try:
            orbclone.read_krt(path, threads=1)
            thread_counts: tuple = (1, 4, 8, None)
        except TypeError:  # a package without the threads of read_krt
            thread_counts = (None,)
        for threads in thread_counts:
            seconds = fastest(repeat, lambda: orbclone.read_krt(path) if threads is None
                              else orbclone.read_krt(path, threads=threads))
            rows.append((f"read_krt, threads={threads or 'default'}", seconds, None))
        script = f"import orbclone; orbclone.read_krt({str(path)!r})"
        _, read_peak = timed_process([sys.executable, "-c", script], 2, work)
        _, bare_peak = timed_process([sys.executable, "-c", "import orbclone"], 2, work)

        check_s, check_mb = timed_process(
            [sys.executable, "-m", "orbclone", "check", "m.KRT", "--input", "67p_9.txt"], repeat, work)
        rows.append(("check FILE --input IN", check_s, check_mb))
        plot_s, plot_mb = timed_process(
            [sys.executable, "-m", "orbclone", "plot", "m.KRT", "--input", "67p_9.txt", "-o", "p.png"],
            repeat, work)
        rows.append(("plot FILE --input IN -o p.png", plot_s, plot_mb))

        solution = orbclone.read_input(work / "67p_9.txt")
        if hasattr(ck, "_sums"):
            varied, sigma, correlation = ck._input_covariance(solution)
            factor = ck._factor(correlation)
            one_pass = fastest(repeat, lambda: ck._sums(records, varied, sigma, factor))
            plain = fastest(max(1, repeat // 2), lambda: ck._plain_sums(records, varied, sigma, factor))
            rows.append(("check's sums, one pass (C++)", one_pass, None))
            rows.append(("check's sums, numpy on whole arrays", plain, None))
            dist2 = ck._sums(records, varied, sigma, factor)["dist2"]
            rows.append(("KS test, C++ distance", fastest(repeat, lambda: ck.ks_against_chi2(dist2, 9)), None))
            rows.append(("KS test, scipy's kstest", fastest(repeat, lambda: ck._plain_ks(dist2, 9)), None))
        rows.append(("check.check in this process", fastest(repeat, lambda: ck.check(records, solution)), None))
        draw = fastest(repeat, lambda: orbclone.draw(solution, count, clock=CLOCK))
        rows.append(("draw (default threads)", draw, None))
        del records

        # Ctrl+C while a big file is read: from the signal to KeyboardInterrupt.
        subprocess.run([str(BINARY), "-i", "67p_9.txt", "-o", "big", "-n", str(3 * count), "-c", CLOCK, "-q"],
                       cwd=work, check=True, capture_output=True)
        latencies = []
        for _ in range(repeat):
            sent = []

            def interrupt() -> None:
                sent.append(time.perf_counter())
                signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

            timer = threading.Timer(0.15, interrupt)
            timer.start()
            try:
                orbclone.read_krt(work / "big.KRT")
                latencies.append(float("nan"))  # ended before the signal
            except KeyboardInterrupt:
                latencies.append(time.perf_counter() - sent[0])
            timer.join()
        print(f"load after: {load()}")
        print(f"{'what':40s} {'seconds':>9s} {'x writing':>10s} {'peak MB':>8s}")
        for what, seconds, peak in rows:
            peak_text = f"{peak:8.0f}" if peak is not None else f"{'':8s}"
            print(f"{what:40s} {seconds:9.3f} {seconds / writing:10.1f} {peak_text}")
        print(f"read_krt peak: {read_peak:.0f} MB (the array {array_mb:.0f} MB, a bare interpreter with "
              f"orbclone {bare_peak:.0f} MB)")
        print("Ctrl+C in read_krt of 3x the clones, signal to KeyboardInterrupt: "
              + ", ".join(f"{x * 1000:.1f}" for x in latencies) + " ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    np.seterr(all="ignore")
    main()
