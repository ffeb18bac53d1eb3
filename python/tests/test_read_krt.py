"""read_krt: a clone file back as records, by the program's number rules."""

from __future__ import annotations

import numpy as np
import pytest

import orbclone
from orbclone import _core
from conftest import ReferenceRun, clone_file_text, first_difference, mask, plain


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
