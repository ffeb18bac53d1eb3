"""Ctrl+C stops the reading of an input that never ends, or never comes."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

import orbclone

# Each case runs in a fresh interpreter whose files may not grow beyond 300 MB
# (a write beyond fails), with a SIGALRM handler that raises KeyboardInterrupt
# 50 ms into the call, as Ctrl+C does. The script prints how the call ended.
SCRIPT = textwrap.dedent("""
    import os, resource, signal, sys
    import orbclone
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (300 << 20, 300 << 20))
    case, name = sys.argv[1], sys.argv[2]
    if case.startswith("silent writer"):
        held = os.open(name, os.O_RDWR)  # a writer that never writes
    def interrupt(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    try:
        if case.endswith("run"):
            orbclone.run(name, "out", 5, clock="12:00:00.000")
        elif case.endswith("answer"):
            import pathlib
            orbclone.read_answer(pathlib.Path(name))
        else:
            orbclone.read_input(name)
        print("returned")
    except KeyboardInterrupt:
        print("interrupted")
    except ValueError as error:
        print("ValueError:", error)
""")

# Guards: an endless input read at 300 MB/s to the end of the disk, Ctrl+C
# ignored (the read went on, and was retried after each signal); a FIFO whose
# open was interrupted read as an empty file ("singular (no covariance numbers
# were read)"), one whose read waits kept the call for ever (read_answer's too,
# which reads the answer whole).
CASES = ["endless", "endless run", "silent writer", "silent writer run", "no writer",
         "no writer run", "silent writer answer", "no writer answer"]


@pytest.mark.parametrize("case", CASES)
def test_ctrl_c_stops_the_reading_and_leaves_no_file(case, tmp_path) -> None:
    scratch = tmp_path / "tmp"
    work = tmp_path / "work"
    scratch.mkdir()
    work.mkdir()
    if case.startswith("endless"):
        name = "/dev/zero"
    else:
        name = str(tmp_path / "in.fifo")
        os.mkfifo(name)
    env = dict(os.environ, TMPDIR=str(scratch),
               PYTHONPATH=os.path.dirname(os.path.dirname(orbclone.__file__)))
    try:
        done = subprocess.run([sys.executable, "-c", SCRIPT, case, name], capture_output=True,
                              text=True, env=env, cwd=work, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("still reading 60 s after the interrupt")
    assert done.stdout.strip() == "interrupted", done.stdout + done.stderr
    assert done.stderr == ""
    # No scratch folder, no scratch file, no temporary, no clone file.
    assert os.listdir(scratch) == [] and os.listdir(work) == []
