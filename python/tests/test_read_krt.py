"""read_krt: a clone file back as records, by the program's number rules."""

from __future__ import annotations

import os
import pathlib
import signal
import threading
import time

import numpy as np
import pytest

import orbclone
from orbclone import _core
from conftest import SOURCE_DIR, ReferenceRun, clone_file_text, first_difference, mask, plain


def rewritten(records: np.ndarray) -> bytes:
    meta = records.dtype.metadata
    prefix = str(records["name"][0])[:3] if len(records) else ""
    head = (meta["size_flag"], meta["scaled_diameter"], meta["magnitude"])
    return clone_file_text(meta["epoch"], head, prefix, records)


def test_read_krt_gives_the_records_of_every_reference_file(reference: ReferenceRun) -> None:
    records = orbclone.read_krt(reference.clone_file)
    assert len(records) == reference.count + 1
    meta = records.dtype.metadata
    for field in orbclone.CLONE_FIELDS:
        assert records[field].dtype == np.longdouble
    # The records, written again with the program's number forms, are the file:
    # every value read is the one whose text the file holds.
    expected = reference.clone_file.read_bytes()
    actual = rewritten(records)
    assert actual == expected, first_difference(actual, expected)
    # The names and codes as the file writes them; the header's values are the
    # input's (the epoch exactly, the rest to the plain form's digits).
    lines = expected.decode("latin-1").split("\r\n")
    prefix = (reference.output_name + ".KRT")[:3]
    for k in range(len(records)):
        assert lines[1 + 4 * k].endswith("  " + records["name"][k])
        assert records["name"][k] == f"{prefix}{k}      {records['code'][k]:06d}"
    solution = orbclone.read_input(reference.input_path)
    assert meta["epoch"] == solution.epoch
    assert meta["magnitude"] == solution.magnitude
    assert meta["size_flag"] == solution.size_flag
    assert abs(meta["diameter"] - solution.diameter) <= abs(solution.diameter) * 1e-14
    # And the values are those draw gives, to the file's digits.
    drawn = orbclone.draw(solution, reference.count, clock=reference.clock)
    assert np.array_equal(drawn["code"], records["code"])
    for field in ("e", "q", "tp", "node", "w", "i"):
        assert mask(drawn[field]) == mask(records[field]), field
        difference = np.abs(drawn[field] - records[field])
        assert np.all(difference <= np.abs(drawn[field]) * np.longdouble(1e-17)), field
    for field in ("a1", "a2", "a3"):
        assert plain(drawn[field]) == plain(records[field]), field


# Clone files the reader must refuse, each with the part of the message that
# says where: guards against reading past a short file, a misplaced line, or
# a record taken from the wrong lines.
GOOD = [b"-1 ", b" 0  0  20  0  x.K0      009900", b" 1  2  3 ", b" 4  0  0  5  6 ",
        b" 0  0  0  .111262 "]


def lines(*replaced: tuple) -> bytes:
    """The good one-record file with some of its lines replaced."""
    chosen = list(GOOD)
    for index, line in replaced:
        chosen[index] = line
    return b"".join(line + b"\r\n" for line in chosen)


BAD_FILES = [
    (b"", "empty"),
    (b"-2453311.5 \r\n 0  0  20  0  x.K0      009900\r\n", "not four for each record"),
    (b"-1 -2 \r\n", "line 1"),
    (lines((1, b" 0  0  20  x.K0      009900")), "line 2"),
    (lines((2, b" 1  2 ")), "line 3"),
    (lines((3, b" 4  0  0  5 ")), "line 4"),
    (lines((4, b" 0  0  .111262 ")), "line 5"),
    (lines((1, b" 0  0  20  0  x.K0      00a900")), "deviation code"),
]


@pytest.mark.parametrize("content,where", BAD_FILES)
def test_read_krt_refuses_what_is_not_a_clone_file(tmp_path, content: bytes, where: str) -> None:
    path = tmp_path / "bad.KRT"
    path.write_bytes(content)
    with pytest.raises(ValueError, match=where) as caught:
        orbclone.read_krt(path)
    assert str(path) in str(caught.value)


def test_read_krt_reads_lf_line_ends_and_odd_names(tmp_path) -> None:
    # A copy with LF line ends reads the same; a name prefix with a blank and a
    # byte above 127 reads back as it is.
    def masked(k: int) -> bytes:
        return f" {k}.00000000000000000E+00 ".encode()

    text = (b"-1.5 \r\n 0  .5  20  0  a \xe90      009900\r\n"
            + masked(1) + masked(2) + masked(3) + b"\r\n"
            + masked(4) + b" 0  0 " + masked(5) + masked(6) + b"\r\n"
            + b" 0 -1E-14  0  .111262 \r\n")
    for content in (text, text.replace(b"\r\n", b"\n")):
        path = tmp_path / "odd.KRT"
        path.write_bytes(content)
        records = orbclone.read_krt(path)
        assert len(records) == 1
        assert records["name"][0] == "a \xe90      009900"
        assert records["code"][0] == 9900
        assert [records[f][0] for f in ("e", "i", "w", "node", "q", "tp")] == [1, 2, 3, 4, 5, 6]
        assert records["a2"][0] == _core.parse_numbers(["-1E-14"])[0]
        assert records.dtype.metadata["epoch"] == np.longdouble(1.5)
        assert records.dtype.metadata["scaled_diameter"] == np.longdouble(0.5)


def test_read_krt_of_a_header_alone(tmp_path) -> None:
    path = tmp_path / "none.KRT"
    path.write_bytes(b"-2453311.5 \r\n")
    records = orbclone.read_krt(path)
    assert len(records) == 0
    assert records.dtype.metadata["epoch"] == np.longdouble("2453311.5")
    assert np.isnan(records.dtype.metadata["magnitude"])


def test_read_krt_of_a_missing_file_or_a_folder(tmp_path) -> None:
    for path, reason in [(tmp_path / "none.KRT", "No such file"), (tmp_path, "Is a directory")]:
        with pytest.raises(ValueError, match=reason) as caught:
            orbclone.read_krt(path)
        assert str(path) in str(caught.value)


@pytest.fixture(scope="module")
def many_chunks(tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    """A clone file of several chunks of the parallel reader (5.6 MB)."""
    folder = tmp_path_factory.mktemp("many")
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        orbclone.run(SOURCE_DIR / "samples" / "67p_9.txt", "many", 20000, clock="12:00:00.000")
    finally:
        os.chdir(cwd)
    return folder / "many.KRT"


def test_read_krt_gives_the_same_records_for_every_thread_count(many_chunks) -> None:
    # Byte for byte, the dtype and the header included, and the values those of
    # the one-thread read of the file's text.
    one = orbclone.read_krt(many_chunks, threads=1)
    assert len(one) == 20001
    for threads in (2, 3, 8, None):
        records = orbclone.read_krt(many_chunks, threads=threads)
        assert records.dtype == one.dtype
        assert records.tobytes() == one.tobytes(), threads
        assert records.dtype.metadata["epoch"] == one.dtype.metadata["epoch"]
    for bad in (0, -1, 2.5, True):
        with pytest.raises(ValueError, match="threads"):
            orbclone.read_krt(many_chunks, threads=bad)


def test_read_krt_of_a_fifo_and_of_a_device(tmp_path, many_chunks) -> None:
    # A FIFO is read once, its bytes kept in an unnamed temporary file for the
    # second pass: the records of the file. A device of zeros fails on its first
    # line at once (a reader that waited for a line end would never end).
    fifo = tmp_path / "pipe.KRT"
    os.mkfifo(fifo)
    text = many_chunks.read_bytes()

    def write() -> None:
        with open(fifo, "wb") as stream:
            for at in range(0, len(text), 1 << 20):
                stream.write(text[at:at + (1 << 20)])
                time.sleep(0.01)

    writer = threading.Thread(target=write)
    writer.start()
    records = orbclone.read_krt(fifo)
    writer.join()
    assert records.tobytes() == orbclone.read_krt(many_chunks).tobytes()
    with pytest.raises(ValueError, match="line 1: more than 1024 bytes") as caught:
        orbclone.read_krt("/dev/zero")
    assert "/dev/zero" in str(caught.value)


def test_ctrl_c_interrupts_read_krt(tmp_path, many_chunks) -> None:
    # A FIFO that never ends (a good header and good records, a little at a time):
    # Ctrl+C raises KeyboardInterrupt from read_krt, which then lets the FIFO go.
    fifo = tmp_path / "endless.KRT"
    os.mkfifo(fifo)
    text = many_chunks.read_bytes()
    header_end = text.index(b"\n") + 1
    record = text[header_end:text.index(b"\n", text.index(b"\n", text.index(b"\n", text.index(
        b"\n", header_end) + 1) + 1) + 1) + 1]
    stop = threading.Event()

    def write() -> None:
        try:
            with open(fifo, "wb") as stream:
                stream.write(text[:header_end])
                while not stop.is_set():
                    stream.write(record * 100)
                    stream.flush()
                    time.sleep(0.001)
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=write)
    writer.start()
    timer = threading.Timer(0.3, lambda: signal.pthread_kill(threading.main_thread().ident, signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            orbclone.read_krt(fifo)
    finally:
        stop.set()
        timer.join()
        writer.join(timeout=10)
    assert not writer.is_alive()


def test_read_krt_under_an_address_space_limit(tmp_path) -> None:
    # Memory that cannot be had on any thread of the reading (the workers' chunk
    # buffers, under `ulimit -v`) is MemoryError in the program's words, and the
    # interpreter (a notebook's kernel) lives on; a read that fits gives the
    # records. Before: std::terminate from a worker, the interpreter killed.
    import resource
    import subprocess
    import sys

    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        orbclone.run(SOURCE_DIR / "samples" / "67p_9.txt", "big", 200000, clock="12:00:00.000")
    finally:
        os.chdir(cwd)
    code = (
        "import sys, orbclone\n"
        "try:\n"
        "    records = orbclone.read_krt(sys.argv[1], threads=int(sys.argv[2]) or None)\n"
        "    print('read', len(records))\n"
        "except MemoryError as error:\n"
        "    print('MemoryError', error)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(orbclone.__file__)))
    seen = set()
    for limit in (300000, 500000, 800000):
        for threads in (0, 4, 1):
            def limited(kb: int = limit) -> None:
                resource.setrlimit(resource.RLIMIT_AS, (kb * 1024, kb * 1024))

            done = subprocess.run([sys.executable, "-c", code, str(tmp_path / "big.KRT"), str(threads)],
                                  env=env, preexec_fn=limited, capture_output=True, text=True, timeout=120)
            where = f"ulimit -v {limit}, threads {threads}: {done.returncode} {done.stdout!r} {done.stderr[-300:]!r}"
            assert done.returncode == 0, where
            assert done.stdout == "read 200001\n" or done.stdout.startswith(
                "MemoryError out of memory: could not allocate the memory to read"), where
            seen.add(done.stdout.split()[0])
    assert "read" in seen  # some limit leaves room for the read
