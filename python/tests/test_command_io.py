"""``python3 -m orbclone``: output that cannot be written, and a plot asked of
too few clones, are one line and a status, never a traceback."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import orbclone
from conftest import SOURCE_DIR

SAMPLES = SOURCE_DIR / "samples"


def command(*args: str, **options) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(orbclone.__file__)))
    return subprocess.run([sys.executable, "-m", "orbclone", *map(str, args)], env=env,
                          text=True, **options)


@pytest.fixture(scope="module")
def clone_file(tmp_path_factory) -> str:
    folder = tmp_path_factory.mktemp("runs")
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        orbclone.run(SAMPLES / "eros_6.txt", "eros", 50, clock="12:00:00.000")
    finally:
        os.chdir(cwd)
    return str(folder / "eros.KRT")


# The report on a full disk. Guards: an OSError traceback from the write (or
# from the interpreter's flush at exit, with status 120).
@pytest.mark.parametrize("extra", [[], ["--json"], ["--input", str(SAMPLES / "eros_6.txt")]],
                         ids=["table", "json", "with input"])
def test_a_report_that_cannot_be_written_is_one_line_and_status_1(clone_file, extra) -> None:
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    with open("/dev/full", "w") as full:
        done = command("check", clone_file, *extra, stdout=full, stderr=subprocess.PIPE)
    assert done.returncode == 1
    assert done.stderr == "python3 -m orbclone check: write error: No space left on device\n"


# A plot without --input measures the clones by their own sample covariance,
# singular for fewer clones than varied parameters. Guards: "the covariance is
# not positive definite" (which covariance?), or, where rounding let the
# singular matrix through, a picture of meaningless distances.
FEW = [("eros_6", 1, 6), ("eros_6", 5, 6), ("67p_9", 8, 9)]


@pytest.mark.parametrize("sample,count,n", FEW, ids=[f"{s}-{c}" for s, c, _ in FEW])
def test_a_plot_of_too_few_clones_says_why(sample, count, n, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    # (Five clones of eros_6 drawn at 12:00:05.000 once made a picture.)
    for clock in ("12:00:05.000", "12:00:06.000"):
        orbclone.run(SAMPLES / f"{sample}.txt", "few", count, clock=clock)
        done = command("plot", "few.KRT", "--output", "few.png", capture_output=True)
        clones = f"{count} clones give" if count > 1 else "1 clone gives"
        assert done.returncode == 2, done.stderr
        assert done.stderr.splitlines() == [
            f"python3 -m orbclone plot: few.KRT: {clones} a sample covariance of rank {count} at"
            f" most, singular for {n} varied parameters: plot at least {n} clones, or give"
            " --input INPUT.txt to measure them by the input's covariance"]
        assert not (tmp_path / "few.png").exists()
    # With the input the same clones are drawn; with as many clones as parameters
    # the sample covariance serves.
    pytest.importorskip("matplotlib")
    assert command("plot", "few.KRT", "--input", SAMPLES / f"{sample}.txt", "--output",
                   "few.png", capture_output=True).returncode == 0
    orbclone.run(SAMPLES / f"{sample}.txt", "enough", n, clock="12:00:05.000")
    enough = command("plot", "enough.KRT", "--output", "enough.png", capture_output=True)
    assert enough.returncode == 0 and enough.stderr == "", enough.stderr
    # The picture's path is the one line on stdout (once nothing said where it went).
    assert enough.stdout == "enough.png\n"
