"""Shared fixtures of the package's tests: the recorded reference runs, and the
clone-file text of a set of records, made with the program's own number forms."""

from __future__ import annotations

import contextlib
import os
import pathlib
import signal
from dataclasses import dataclass
from typing import Iterator, List, Sequence

import numpy as np
import pytest

from orbclone import _core

SOURCE_DIR = pathlib.Path(
    os.environ.get("ORBCLONE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
TEST_DATA = pathlib.Path(os.environ.get("ORBCLONE_TEST_DATA", SOURCE_DIR / "tests" / "data"))
REFERENCE = TEST_DATA / "reference"
# The recorded runs as shared beside the repository (../shared/reference), when
# they are there: the tests take them as well as the copy under tests/data.
SHARED_REFERENCE = SOURCE_DIR.parent / "shared" / "reference"
SBDB = TEST_DATA / "sbdb"


@dataclass(frozen=True)
class ReferenceRun:
    """One recorded run: its folder, input file, answers and clock reading."""

    folder: pathlib.Path
    input_name: str
    output_name: str
    count: int
    clock: str

    @property
    def input_path(self) -> pathlib.Path:
        return self.folder / self.input_name

    @property
    def clone_file(self) -> pathlib.Path:
        return self.folder / "expected" / (self.output_name + ".KRT")

    @property
    def scratch_file(self) -> pathlib.Path:
        return self.folder / "expected" / "JPLDAT.TMP"


def count_from_text(text: str) -> int:
    """The dialogue's count: the program's number, rounded to nearest (halves to even)."""
    return int(np.rint(_core.parse_numbers([text])[0]))


def reference_runs() -> List[ReferenceRun]:
    runs = []
    folders = sorted(p for p in REFERENCE.iterdir() if p.is_dir())
    if SHARED_REFERENCE.is_dir():
        folders += sorted(p for p in SHARED_REFERENCE.iterdir() if p.is_dir())
    for folder in folders:
        answers = (folder / "answers").read_text().splitlines()
        input_name, output_name, count_text = answers[-3:]  # rejected names come first
        clock = (folder / "clock").read_text().strip()
        count = count_from_text(count_text)
        runs.append(ReferenceRun(folder, input_name, output_name, count, clock))
    return runs


REFERENCE_RUNS = reference_runs()


@pytest.fixture(params=REFERENCE_RUNS,
                ids=[f"{r.folder.parent.parent.name}/{r.folder.name}" for r in REFERENCE_RUNS])
def reference(request: pytest.FixtureRequest) -> ReferenceRun:
    return request.param


def mask(values: Sequence[np.longdouble]) -> List[str]:
    return _core.clone_mask_texts(np.array(values, dtype=np.longdouble))


def plain(values: Sequence[np.longdouble]) -> List[str]:
    return _core.plain_texts(np.array(values, dtype=np.longdouble))


def clone_file_text(
    epoch: np.longdouble,
    head: Sequence[np.longdouble],
    prefix: str,
    records: np.ndarray,
) -> bytes:
    """The clone file of `records` (fields code, e q tp node w i a1 a2 a3): the
    layout of the program's clone file, every number through the program's own
    masked and plain forms. `head` is (size flag, scaled diameter, H)."""
    line1_head = "".join(plain([head[0], head[1], head[2], np.longdouble(0)])) + " " + prefix
    columns = {name: records[name] for name in ("e", "i", "w", "node", "q", "tp")}
    masked = {name: mask(values) for name, values in columns.items()}
    plains = {name: plain(records[name]) for name in ("a1", "a2", "a3")}
    tail = plain([_core.parse_numbers(["0.111262"])[0]])[0]
    lines = [plain([-epoch])[0]]
    for k in range(len(records)):
        lines.append(f"{line1_head}{k}      {int(records['code'][k]):06d}")
        lines.append(masked["e"][k] + masked["i"][k] + masked["w"][k])
        lines.append(masked["node"][k] + " 0  0 " + masked["q"][k] + masked["tp"][k])
        lines.append(plains["a1"][k] + plains["a2"][k] + plains["a3"][k] + tail)
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def same_records(a: np.ndarray, b: np.ndarray) -> bool:
    """Whether two arrays hold the same records: dtype, its metadata, shape and the
    bytes of every field, each value bit for bit (not the padding between fields,
    which numpy's own copy of a structured array leaves unwritten)."""
    fields = a.dtype.names or (None,)
    return (isinstance(b, np.ndarray) and a.dtype == b.dtype and a.shape == b.shape
            and a.dtype.metadata == b.dtype.metadata
            and all((a if f is None else a[f]).tobytes() == (b if f is None else b[f]).tobytes()
                    for f in fields))


@contextlib.contextmanager
def ctrl_c_after(seconds: float) -> Iterator[None]:
    """Ctrl+C `seconds` into the block, as its handler does it: a SIGALRM whose
    handler raises KeyboardInterrupt; the timer stopped and the old handler put
    back when the block ends."""
    def interrupt(signum, frame):  # noqa: ARG001
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, seconds)
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def first_difference(actual: bytes, expected: bytes) -> str:
    a, e = actual.split(b"\r\n"), expected.split(b"\r\n")
    for k, (x, y) in enumerate(zip(a, e)):
        if x != y:
            return f"line {k + 1}:\n  got      {x!r}\n  expected {y!r}"
    return f"{len(a)} lines against {len(e)}"
