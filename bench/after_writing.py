"""The steps after the clone file, each as a ratio to writing it, in one session.

    cmake --build --preset release
    PYTHONPATH=build/release/python /usr/bin/python3 bench/after_writing.py [COUNT] [REPEAT]

For COUNT (default 10^6) clones of samples/67p_9.txt (n = 9, clock
12:00:00.000), in a fresh temporary folder (TMPDIR), the fastest of REPEAT
(default 5) runs of each step, every one a fresh process started from here and
timed the same way (wall seconds; the peak resident memory of the fastest run,
from ``/usr/bin/time``):

- writing: ``orbclone -i 67p_9.txt -o w -n COUNT`` (default threads), the
  older file removed and the disk synced first (untimed);
- ``orbclone export m.KRT --format states -o s.csv`` and ``--format mercury
  -o small.in`` (the output removed first, untimed), and ``--format mercury
  --mercury-style cometary`` where the program has that style;
- ``python3 -m orbclone check m.KRT --input 67p_9.txt``;
- ``python3 -m orbclone plot m.KRT --input 67p_9.txt -o p.png`` (150 dpi);
- the floor of matplotlib's own cost for the same picture: a fresh interpreter
  that imports matplotlib, makes the figure of the same size with the same 45
  corner panels (empty, matplotlib's defaults) and saves it as a PNG at 150 dpi.

Then the A/B of the tricks these steps use, each against its plain form
(skipped for a package without them):

- ``scheme_check.recognise`` of the 10^6 records (their first clones decide)
  against ``_recognise_every_record`` (every record looked at), in this process;
- a savefig of the plot's figure (PNG, 150 dpi) with the titles at a fixed
  height against placed ones (``plot._FIXED_TITLE_HEIGHT``), in this process;
- the plot command with ``gc.freeze()`` against the same with it made a no-op,
  fresh interpreters taking turns;
- the check command with scipy's KS distribution loaded on its own against the
  same through scipy.stats (``check._KOLMOGN`` set to [None], so that
  ``kstwo.sf`` is imported), taking turns.

Each row is printed as seconds, the ratio to the fastest write, the peak MB and
the issue's target (time / writing, MB). ORBCLONE_BINARY names the program
(default build/release/orbclone); the interpreter is this one, with the
package it imports. The load average is printed before and after: other work on the
machine changes every figure.
"""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
from typing import Callable

# The timing of python_read.py (bench/ is this script's folder, the first of the path).
from python_read import fastest, load, timed_process

SOURCE = pathlib.Path(__file__).resolve().parents[1]
BINARY = pathlib.Path(os.environ.get("ORBCLONE_BINARY", SOURCE / "build" / "release" / "orbclone"))
CLOCK = "12:00:00.000"

# matplotlib alone: the same figure size, grid and 45 panels as orbclone.plot
# for n = 9, nothing drawn in them, saved as a PNG at 150 dpi.
FLOOR = """
import sys
from matplotlib.figure import Figure
from matplotlib.gridspec import GridSpec
n = 9
size = 1.2 * n + 1.6
fig = Figure(figsize=(size, size), dpi=100)
grid = GridSpec(n, n, figure=fig, left=0.9 / size, right=1 - 0.25 / size,
                bottom=0.75 / size, top=1 - 0.75 / size, wspace=0.06, hspace=0.06)
for row in range(n):
    for col in range(row + 1):
        fig.add_subplot(grid[row, col])
fig.savefig(sys.argv[1], format="png", dpi=150)
"""


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = pathlib.Path(tempfile.mkdtemp(prefix="orbclone-after-"))
    python = sys.executable
    try:
        shutil.copy(SOURCE / "samples" / "67p_9.txt", work)
        print(f"{count} clones of 67p_9, fastest of {repeat}; {os.cpu_count()} CPUs; load before: {load()}")

        def removed(name: str) -> Callable[[], None]:
            def remove() -> None:
                (work / name).unlink(missing_ok=True)
                os.sync()
            return remove

        write = [str(BINARY), "-i", "67p_9.txt", "-o", "w", "-n", str(count), "-c", CLOCK, "-q"]
        subprocess.run(write, cwd=work, check=True, capture_output=True)
        writing, writing_mb = timed_process(write, repeat, work, removed("w.KRT"))
        (work / "w.KRT").rename(work / "m.KRT")
        rows = [("writing (default threads)", writing, writing_mb, "1", "")]
        steps = [
            ("orbclone export --format states", [str(BINARY), "export", "m.KRT", "--format", "states", "-o", "s.csv"],
             "s.csv", "<= 2", "<= 150"),
            ("orbclone export --format mercury", [str(BINARY), "export", "m.KRT", "--format", "mercury", "-o",
                                                  "small.in"], "small.in", "<= 2", "<= 150"),
            ("python3 -m orbclone check --input", [python, "-m", "orbclone", "check", "m.KRT", "--input",
                                                   "67p_9.txt"], None, "<= 5", "<= 400"),
            ("python3 -m orbclone plot --input", [python, "-m", "orbclone", "plot", "m.KRT", "--input", "67p_9.txt",
                                                  "-o", "p.png"], "p.png", "<= 15 (or the floor)", "<= 600"),
            ("matplotlib's floor: 45 empty panels", [python, "-c", FLOOR, "floor.png"], "floor.png", "", ""),
        ]
        # Mercury's cometary style (the elements, no states), where the program has it.
        help_text = subprocess.run([str(BINARY), "export", "--help"], capture_output=True, text=True).stdout
        if "--mercury-style" in help_text:
            steps.insert(2, ("orbclone export -f mercury, cometary",
                             [str(BINARY), "export", "m.KRT", "--format", "mercury", "--mercury-style", "cometary",
                              "-o", "small.in"], "small.in", "<= 2", "<= 150"))
        for what, command, output, target_time, target_mb in steps:
            seconds, peak = timed_process(command, repeat, work, removed(output) if output else None)
            rows.append((what, seconds, peak, target_time, target_mb))
        print(f"load after the steps: {load()}")
        print(f"{'step':38s} {'seconds':>8s} {'x writing':>10s} {'peak MB':>8s}  target x writing, MB")
        for what, seconds, peak, target_time, target_mb in rows:
            target = f"{target_time}, {target_mb}" if target_time else ""
            print(f"{what:38s} {seconds:8.3f} {seconds / writing:10.1f} {peak:8.0f}  {target}")
        tricks(work, repeat)
        print(f"load after: {load()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def tricks(work: pathlib.Path, repeat: int) -> None:
    """The A/B rows: each trick against its plain form, in the same session."""
    import importlib
    import io

    import orbclone
    from orbclone import scheme_check
    plot_module = importlib.import_module("orbclone.plot")
    if not hasattr(scheme_check, "_recognise_every_record"):
        print("A/B: this package has not the tricks")
        return
    records = orbclone.read_krt(work / "m.KRT")
    solution = orbclone.read_input(work / "67p_9.txt")
    rows = [("recognise: the first clones", fastest(repeat, lambda: scheme_check.recognise(records))),
            ("recognise: every record (plain)",
             fastest(max(1, repeat // 2), lambda: scheme_check._recognise_every_record(records)))]
    figures = {}
    for fixed in (True, False):
        plot_module._FIXED_TITLE_HEIGHT = fixed
        figures[fixed] = plot_module.plot(records, solution, name="m.KRT")
    plot_module._FIXED_TITLE_HEIGHT = True
    savefig = {True: float("inf"), False: float("inf")}
    for _ in range(repeat):  # the two in turns
        for fixed, figure in figures.items():
            savefig[fixed] = min(savefig[fixed], fastest(1, lambda: figure.savefig(io.BytesIO(), format="png",
                                                                                     dpi=150)))
    rows += [("savefig: titles at a fixed height", savefig[True]),
             ("savefig: titles placed (plain)", savefig[False])]
    plot = ["-m", "orbclone", "plot", "m.KRT", "--input", "67p_9.txt", "-o", "p.png"]
    unfrozen = ["-c", "import gc, runpy, sys; gc.freeze = lambda: None; sys.argv = ['orbclone'] + sys.argv[1:]; "
                "runpy.run_module('orbclone', run_name='__main__')"] + plot[2:]
    frozen, plain = float("inf"), float("inf")
    for _ in range(repeat):
        frozen = min(frozen, timed_process([sys.executable, *plot], 1, work)[0])
        plain = min(plain, timed_process([sys.executable, *unfrozen], 1, work)[0])
    rows += [("plot command, gc.freeze()", frozen), ("plot command, no freeze (plain)", plain)]
    check = ["-m", "orbclone", "check", "m.KRT", "--input", "67p_9.txt"]
    through_stats = ["-c", "import runpy, sys; import orbclone.check as c; c._KOLMOGN.append(None); "
                     "sys.argv = ['orbclone'] + sys.argv[1:]; runpy.run_module('orbclone', run_name='__main__')"
                     ] + check[2:]
    alone, plain = float("inf"), float("inf")
    alone_mb = plain_mb = 0.0
    for _ in range(repeat):
        seconds, peak = timed_process([sys.executable, *check], 1, work)
        if seconds < alone:
            alone, alone_mb = seconds, peak
        seconds, peak = timed_process([sys.executable, *through_stats], 1, work)
        if seconds < plain:
            plain, plain_mb = seconds, peak
    rows += [(f"check command, kolmogn alone ({alone_mb:.0f} MB)", alone),
             (f"check command, scipy.stats (plain, {plain_mb:.0f} MB)", plain)]
    print(f"{'A/B':38s} {'seconds':>8s}")
    for what, seconds in rows:
        print(f"{what:38s} {seconds:8.3f}")


if __name__ == "__main__":
    main()
