"""run: the batch run in-process, byte for byte the command's files."""

from __future__ import annotations

import os
import re
import shutil
import subprocess

import pytest

import orbclone
from conftest import SOURCE_DIR, ReferenceRun, ctrl_c_after, first_difference


def test_run_writes_the_reference_files(
    reference: ReferenceRun, tmp_path, monkeypatch, capfd
) -> None:
    shutil.copy(reference.input_path, tmp_path / reference.input_name)
    monkeypatch.chdir(tmp_path)
    used = orbclone.run(reference.input_name, reference.output_name, reference.count,
                        clock=reference.clock)
    assert used == reference.clock
    for name, expected_path in [("JPLDAT.TMP", reference.scratch_file),
                                (reference.output_name + ".KRT", reference.clone_file)]:
        actual = (tmp_path / name).read_bytes()
        expected = expected_path.read_bytes()
        assert actual == expected, f"{name}: " + first_difference(actual, expected)
    # No echo, no message: the module never prints.
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    # Nothing else is left in the folder (no temporary).
    left = {reference.input_name, "JPLDAT.TMP", reference.output_name + ".KRT"}
    assert sorted(os.listdir(tmp_path)) == sorted(left)


def test_run_equals_the_command(tmp_path, monkeypatch) -> None:
    # The command and the in-process run, same answers and clock: the same bytes,
    # for each parameter count and a few thousand records.
    binary = os.environ.get("ORBCLONE_BINARY")
    if not binary:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    for name in ("eros_6", "apophis_7", "halley_8", "67p_9"):
        source = SOURCE_DIR / "samples" / f"{name}.txt"
        by_command = tmp_path / "command"
        in_process = tmp_path / "python"
        by_command.mkdir(exist_ok=True)
        in_process.mkdir(exist_ok=True)
        subprocess.run([binary, "--input", str(source), "--output", "x", "--count", "4000",
                        "--clock", "16:45:01.250", "--quiet"],
                       cwd=by_command, check=True, capture_output=True)
        monkeypatch.chdir(in_process)
        assert orbclone.run(source, "x", 4000, clock="16:45:01.250") == "16:45:01.250"
        for file in ("JPLDAT.TMP", "x.KRT"):
            a = (in_process / file).read_bytes()
            b = (by_command / file).read_bytes()
            assert a == b, f"{name} {file}: " + first_difference(a, b)


def test_run_without_a_clock_reports_the_reading(tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    source = SOURCE_DIR / "samples" / "eros_6.txt"
    used = orbclone.run(source, "first", 20)
    assert re.fullmatch(r"\d\d:\d\d:\d\d\.\d\d\d", used)
    orbclone.run(source, "again", 20, clock=used)
    # The header and record names differ only by the name prefix ("fir" / "aga").
    first = (tmp_path / "first.KRT").read_bytes().replace(b"fir", b"aga")
    assert first == (tmp_path / "again.KRT").read_bytes()


def test_every_thread_count_writes_the_same_files(tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    source = SOURCE_DIR / "samples" / "halley_8.txt"
    orbclone.run(source, "one", 30000, clock="03:04:05.060", threads=1)
    one = (tmp_path / "one.KRT").read_bytes()
    for threads in (2, 3, 8, None):
        orbclone.run(source, "many", 30000, clock="03:04:05.060", threads=threads)
        assert (tmp_path / "many.KRT").read_bytes() == one.replace(b"one", b"man"), threads
    with pytest.raises(ValueError, match="threads"):
        orbclone.run(source, "bad", 10, clock="03:04:05.060", threads=0)


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_run_and_leaves_no_clone_file(threads, tmp_path, monkeypatch) -> None:
    # An older clone file stays as it was, and no temporary is left.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out.KRT").write_bytes(b"older")
    with ctrl_c_after(0.05), pytest.raises(KeyboardInterrupt):
        orbclone.run(SOURCE_DIR / "samples" / "67p_9.txt", "out", 5_000_000,
                     clock="12:00:00.000", threads=threads)
    assert (tmp_path / "out.KRT").read_bytes() == b"older"
    assert sorted(os.listdir(tmp_path)) == ["JPLDAT.TMP", "out.KRT"]
