"""draw: the values and codes of the clone file, as longdouble arrays."""

from __future__ import annotations


import numpy as np
import pytest

import orbclone
from orbclone import _core
from conftest import SOURCE_DIR, ReferenceRun, clone_file_text, ctrl_c_after, first_difference


def test_draw_gives_the_reference_clone_file(reference: ReferenceRun) -> None:
    # Every code and every value to the clone file's digits: the records drawn,
    # written out with the program's own number forms, are the recorded file.
    solution = orbclone.read_input(reference.input_path)
    records = orbclone.draw(solution, reference.count, clock=reference.clock)
    assert len(records) == reference.count + 1
    assert records.dtype.metadata["clock"] == reference.clock
    head = (solution.size_flag, solution.scaled_diameter, solution.magnitude)
    prefix = (reference.output_name + ".KRT")[:3]
    actual = clone_file_text(solution.epoch, head, prefix, records)
    expected = reference.clone_file.read_bytes()
    assert actual == expected, first_difference(actual, expected)


def test_draw_equals_a_long_run(tmp_path, monkeypatch) -> None:
    # Beyond the recorded runs: 3000 clones of each sample against the in-process
    # run's clone file (which the run tests hold to the command), all four sizes.
    monkeypatch.chdir(tmp_path)
    for name, clock in [("eros_6", "07:59:59.992"), ("apophis_7", "18:12:16.000"),
                        ("halley_8", "00:00:00.000"), ("67p_9", "23:59:59.999")]:
        source = SOURCE_DIR / "samples" / f"{name}.txt"
        solution = orbclone.read_input(source)
        records = orbclone.draw(solution, 3000, clock=clock)
        orbclone.run(source, "out", 3000, clock=clock)
        head = (solution.size_flag, solution.scaled_diameter, solution.magnitude)
        actual = clone_file_text(solution.epoch, head, "out", records)
        expected = (tmp_path / "out.KRT").read_bytes()
        assert actual == expected, f"{name}: " + first_difference(actual, expected)


def band_code(b: int) -> int:
    """The deviation code of a scaled distance b >= 0, by its band."""
    if b <= 99:
        return 9900 + b
    if b <= 199:
        return (199 - b) * 100 + 99
    if b <= 299:
        return min(b - 199, 99) * 10000 + 99
    if b <= 399:
        return 990000 + 399 - b
    return 990000


def test_dist2_is_the_distance_the_code_grades() -> None:
    # dist2 is the record's Q itself: b = round((Q * 100) / n) gives the code of
    # every record, and Q agrees with d'C^-1 d computed in double.
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "67p_9.txt")
    n = len(solution.varied)
    records = orbclone.draw(solution, 20000, clock="10:11:12.131")
    q = records["dist2"]
    assert q.dtype == np.longdouble
    b = np.rint((q * np.longdouble(100)) / np.longdouble(n)).astype(np.int64)
    codes = np.array([band_code(int(x)) for x in b], dtype=np.int32)
    assert np.array_equal(records["code"], codes)

    values = np.stack([records[name] for name in solution.varied], axis=1)
    nominal = np.array([solution.elements[name] for name in solution.varied], dtype=np.longdouble)
    d = values - nominal
    inverse = np.linalg.inv(solution.covariance.astype(np.float64))
    expected = np.einsum("ij,jk,ik->i", d.astype(np.float64), inverse, d.astype(np.float64))
    assert np.allclose(q.astype(np.float64), expected, rtol=1e-6, atol=1e-9)
    assert q[0] == 0 and records["code"][0] == 9900


def test_record_zero_and_fixed_parameters_are_nominal() -> None:
    # Record 0 is the nominal orbit; a parameter that is not varied keeps its
    # nominal value in every record, bit for bit.
    for name, fixed in [("eros_6", ("a1", "a2", "a3")), ("apophis_7", ("a1", "a3")),
                        ("halley_8", ("a3",)), ("67p_9", ())]:
        solution = orbclone.read_input(SOURCE_DIR / "samples" / f"{name}.txt")
        records = orbclone.draw(solution, 50, clock="12:00:00.000")
        for field in orbclone.CLONE_FIELDS:
            assert records[field].dtype == np.longdouble
            assert records[field][0] == solution.elements[field], (name, field)
        for field in fixed:
            assert np.all(records[field] == solution.elements[field]), (name, field)
        for field in solution.varied:
            assert len(np.unique(records[field][1:])) == 50, (name, field)


def test_the_clock_seeds_the_clones() -> None:
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "apophis_7.txt")
    first = orbclone.draw(solution, 100, clock="12:00:00.000")
    again = orbclone.draw(solution, 100, clock="12:00:00.000")
    assert first.tobytes() == again.tobytes()
    # Readings with another seed word give other clones; readings with the same
    # word (within the float's resolution) the same ones.
    other = "12:00:00.010"
    assert _core.seed_word(other) != _core.seed_word("12:00:00.000")
    assert not np.array_equal(first["e"], orbclone.draw(solution, 100, clock=other)["e"])
    same = "12:00:00.001"
    assert _core.seed_word(same) == _core.seed_word("12:00:00.000")
    assert first.tobytes() == orbclone.draw(solution, 100, clock=same).tobytes()
    # Without a clock, the reading taken is in the metadata and repeats the draw.
    taken = orbclone.draw(solution, 100)
    reading = taken.dtype.metadata["clock"]
    assert taken.tobytes() == orbclone.draw(solution, 100, clock=reading).tobytes()


def test_count_zero_gives_the_nominal_record_alone() -> None:
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "eros_6.txt")
    records = orbclone.draw(solution, 0, clock="12:00:00.000")
    assert len(records) == 1 and records["code"][0] == 9900 and records["dist2"][0] == 0


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_interrupts_a_long_draw(threads: int) -> None:
    # A signal whose handler raises, during the draw: KeyboardInterrupt comes out
    # of it, and the draw stops there: the last records stay unwritten.
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "67p_9.txt")
    count = 3_000_000
    records = np.zeros(count + 1, dtype=orbclone.clone_dtype())
    nominal = np.array([solution.elements[name] for name in orbclone.CLONE_FIELDS],
                       dtype=np.longdouble)
    with ctrl_c_after(0.02), pytest.raises(KeyboardInterrupt):
        _core.draw(nominal, solution.covariance, count, "12:00:00.000", records, "67p", threads)
    assert records["code"][-1] == 0, "the draw ran to its end before the interrupt was seen"


def test_every_thread_count_gives_the_same_records(monkeypatch) -> None:
    # 1, 2, 3 and 8 threads, and the default: the same bytes, across many blocks of
    # records and stretches copied while the workers go on.
    for name in ("apophis_7", "67p_9"):
        solution = orbclone.read_input(SOURCE_DIR / "samples" / f"{name}.txt")
        one = orbclone.draw(solution, 60000, clock="21:43:10.500", threads=1)
        for threads in (2, 3, 8, None):
            other = orbclone.draw(solution, 60000, clock="21:43:10.500", threads=threads)
            assert other.tobytes() == one.tobytes(), (name, threads)
    monkeypatch.setenv("ORBCLONE_THREADS", "3")
    assert orbclone.draw(solution, 5000, clock="21:43:10.500").tobytes() == one[:5001].tobytes()
    monkeypatch.setenv("ORBCLONE_THREADS", "many")
    with pytest.raises(ValueError, match="ORBCLONE_THREADS"):
        orbclone.draw(solution, 10, clock="21:43:10.500")
    again = orbclone.draw(solution, 10, clock="21:43:10.500", threads=2)
    assert again.tobytes() == one[:11].tobytes()


def test_every_byte_of_the_records_is_written() -> None:
    # The array is made without zeroing: the padding of each record (after the
    # int32 code, after each 10-byte value) must be written as zeros, so that
    # equal records have equal bytes.
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "halley_8.txt")
    dirty = np.full(40001 * 176, 0xA5, dtype=np.uint8)  # leave the allocator garbage to find
    del dirty
    records = orbclone.draw(solution, 40000, clock="05:06:07.080", threads=3)
    raw = records.view(np.uint8).reshape(len(records), records.dtype.itemsize)
    dtype = records.dtype
    assert np.all(raw[:, 4:dtype.fields["dist2"][1]] == 0)
    for name in ("dist2",) + orbclone.CLONE_FIELDS:
        offset = dtype.fields[name][1]
        assert np.all(raw[:, offset + 10:offset + 16] == 0), name


def test_the_records_carry_the_clone_files_header(tmp_path, monkeypatch) -> None:
    # draw's metadata names the solution's values as read_krt names them in the
    # clone file of the same run, with the same values; and the clock, always.
    # Guards: the epoch missing from draw's records (only read_krt had it).
    monkeypatch.chdir(tmp_path)
    for name in ("eros_6", "67p_9"):
        source = SOURCE_DIR / "samples" / f"{name}.txt"
        used = orbclone.run(source, "out", 3)
        from_file = orbclone.read_krt("out.KRT").dtype.metadata
        for given in (orbclone.read_input(source), source):  # a Solution or its file
            drawn = orbclone.draw(given, 3)
            metadata = drawn.dtype.metadata
            for key in orbclone.HEADER_FIELDS:
                assert key in from_file, key
                assert isinstance(metadata[key], np.longdouble), key
                assert metadata[key] == from_file[key], (name, key)
            assert metadata["source"] == str(source)
            again = orbclone.draw(given, 3, clock=metadata["clock"])
            assert again.tobytes() == drawn.tobytes()
        assert orbclone.draw(source, 3, clock=used).tobytes() == \
            orbclone.draw(orbclone.read_input(source), 3, clock=used).tobytes()


def test_the_clock_resolution_is_as_documented() -> None:
    # draw's docstring: every millisecond its own seed before 04:33:04 (2^14 s), then
    # about 2, 4 and 8 ms to a seed from 04:33:04, 09:06:08 and 18:12:16 (2^14, 2^15, 2^16 s).
    def seeds_per_second(start_ms: int) -> int:
        texts = []
        for ms in range(start_ms, start_ms + 1000):
            h, rest = divmod(ms, 3600000)
            m, rest = divmod(rest, 60000)
            s, f = divmod(rest, 1000)
            texts.append(f"{h:02d}:{m:02d}:{s:02d}.{f:03d}")
        return len({_core.seed_word(t) for t in texts})

    second = 1000
    assert seeds_per_second(0) == 1000 and seeds_per_second(16383 * second) == 1000
    assert 500 <= seeds_per_second(16385 * second) <= 520
    assert 250 <= seeds_per_second(32769 * second) <= 260
    assert 125 <= seeds_per_second(65537 * second) <= 130
    assert 125 <= seeds_per_second(86399 * second) <= 130
