"""Bad input raises an exception with the reason, and never crashes the interpreter."""

from __future__ import annotations

import copy
import os
import pickle
import re
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR

EROS = SOURCE_DIR / "samples" / "eros_6.txt"


def with_covariance(tmp_path, name: str, rows) -> str:
    """The Eros input file with another covariance block."""
    lines = EROS.read_bytes().split(b"\r\n")[:13]
    lines += [b"\t" + b" ".join(v.encode() for v in row) for row in rows]
    path = tmp_path / name
    path.write_bytes(b"\r\n".join(lines) + b"\r\n")
    return str(path)


def eros_rows():
    return [line.split() for line in EROS.read_text().splitlines()[13:19]]


# Files the program refuses, and the reason each message gives. Guards: a
# missing file read as zeros, a folder read as empty, a singular or indefinite
# covariance let through to the factor (NaN clones or a crash).
def bad_files(tmp_path):
    rows = eros_rows()
    singular = [list(r) for r in rows]  # parameter 6 a copy of parameter 5: symmetric and singular
    singular[5] = list(singular[4])
    for row in singular:
        row[5] = row[4]
    singular[5][5] = singular[4][4]
    indefinite = [["-" + v if not v.startswith("-") else v[1:] for v in r] for r in rows]
    return [
        (str(tmp_path / "missing.txt"), "No such file or directory"),
        (str(tmp_path), "Is a directory"),
        ("", "No such file or directory"),
        (with_covariance(tmp_path, "zero.txt", [["0"] * 6] * 6), "singular"),
        (with_covariance(tmp_path, "singular.txt", singular), "singular"),
        (with_covariance(tmp_path, "indefinite.txt", indefinite), "not positive definite"),
        (with_covariance(tmp_path, "empty.txt", []), "singular"),
    ]


def test_read_input_refuses_what_the_program_refuses(tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    for path, reason in bad_files(tmp_path):
        with pytest.raises(ValueError) as caught:
            orbclone.read_input(path)
        message = str(caught.value)
        assert reason in message, (path, message)
        assert path in message, (path, message)
    # Nothing was written in the working directory.
    assert not (tmp_path / "JPLDAT.TMP").exists()


def test_run_refuses_the_same_files(tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    for path, reason in bad_files(tmp_path):
        with pytest.raises(ValueError, match=reason):
            orbclone.run(path, "out", 10, clock="12:00:00.000")
        assert not (tmp_path / "out.KRT").exists()
    reason = "cannot write no/such/folder/out.KRT: No such file or directory"
    with pytest.raises(ValueError, match=reason):
        orbclone.run(EROS, "no/such/folder/out", 10, clock="12:00:00.000")


def test_read_input_leaves_no_file_behind(tmp_path, monkeypatch) -> None:
    # The scratch file goes to a private folder under TMPDIR, removed afterwards.
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.setenv("TMPDIR", str(scratch))
    monkeypatch.chdir(work)
    orbclone.read_input(EROS)
    assert os.listdir(work) == [] and os.listdir(scratch) == []


BAD_COUNTS = [-1, 10**12, orbclone.MOST_CLONES + 1, 2**64, 1.5, "10", None, True]
BAD_CLOCKS = ["12:00", "24:00:00.000", "12:60:00.000", "12:00:61.000", "12:00:00.0000",
              "12:00:00.00", "1:00:00.000", "12-00-00.000", "12:00:00.000\0", "", " 12:00:00.000",
              1200, b"12:00:00.000"]


@pytest.mark.parametrize("count", BAD_COUNTS)
def test_draw_and_run_refuse_a_bad_count(count, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    solution = orbclone.read_input(EROS)
    with pytest.raises(ValueError, match="count"):
        orbclone.draw(solution, count, clock="12:00:00.000")
    with pytest.raises(ValueError, match="count"):
        orbclone.run(EROS, "out", count, clock="12:00:00.000")
    assert not (tmp_path / "out.KRT").exists()


@pytest.mark.parametrize("clock", BAD_CLOCKS)
def test_draw_and_run_refuse_a_bad_clock(clock, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    solution = orbclone.read_input(EROS)
    with pytest.raises(ValueError, match="clock"):
        orbclone.draw(solution, 5, clock=clock)
    with pytest.raises(ValueError, match="clock"):
        orbclone.run(EROS, "out", 5, clock=clock)
    assert not (tmp_path / "out.KRT").exists()


def test_draw_refuses_a_solution_changed_into_nonsense() -> None:
    import dataclasses

    solution = orbclone.read_input(EROS)
    zeros = np.zeros((6, 6), dtype=np.longdouble)
    cases = [
        (dataclasses.replace(solution, covariance=zeros), "singular"),
        (dataclasses.replace(solution, covariance=-solution.covariance), "not positive definite"),
        (dataclasses.replace(solution, covariance=np.eye(5, dtype=np.longdouble)), "from 6 to 9"),
        (dataclasses.replace(solution, covariance=np.eye(7, dtype=np.longdouble)), "varied"),
        (dataclasses.replace(solution, varied=("e", "q")), "varied"),
    ]
    for changed, reason in cases:
        with pytest.raises(ValueError, match=reason):
            orbclone.draw(changed, 5, clock="12:00:00.000")
    with pytest.raises(ValueError, match="threads"):
        orbclone.draw(solution, 5, clock="12:00:00.000", threads=0)


def test_bad_calls_never_crash_the_interpreter(tmp_path) -> None:
    # The same bad calls in a fresh interpreter: it must end normally (a crash
    # would end it by a signal), every call having raised.
    script = textwrap.dedent(f"""
        import numpy as np, orbclone
        from orbclone import _core
        calls = [
            lambda: orbclone.read_input({str(tmp_path / 'missing')!r}),
            lambda: orbclone.read_input({str(tmp_path)!r}),
            lambda: orbclone.read_krt({str(tmp_path)!r}),
            lambda: orbclone.draw(orbclone.read_input({str(EROS)!r}), -1),
            lambda: orbclone.draw(orbclone.read_input({str(EROS)!r}), 10**12),
            lambda: orbclone.draw(orbclone.read_input({str(EROS)!r}), 5, clock="25:00:00.000"),
            lambda: orbclone.import_answer("{{"),
            lambda: orbclone.import_answer(b"\\xff\\xfe"),
            lambda: _core.draw(np.zeros(3), np.eye(6), 5, "12:00:00.000", np.zeros(6), "x", 1),
            lambda: _core.draw(np.zeros(9), np.eye(6), 5, "12:00:00.000", np.zeros(6), "x", 1),
            lambda: _core.draw(np.zeros(9), np.eye(6), 5, "12:00:00.000",
                               np.zeros(3, dtype=orbclone.clone_dtype()), "x", 2),
            lambda: _core.draw(np.zeros(9), np.eye(6), 5, "12:00:00.000",
                               np.zeros(6, dtype=orbclone.clone_dtype()), "x", -1),
            lambda: _core.read_krt({bytes(EROS)!r}, lambda count, width: np.zeros(count)),
        ]
        for call in calls:
            try:
                call()
            except (ValueError, OSError):
                continue
            raise SystemExit("a bad call did not raise")
        print("all raised")
    """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(orbclone.__file__)))
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            cwd=tmp_path, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "all raised"


def test_an_asymmetric_covariance_warns_as_the_batch_run_does(tmp_path, monkeypatch) -> None:
    # Row q, column e written differently from row e, column q beyond their digits:
    # read_input and run warn with the command's text; the symmetric samples do not.
    monkeypatch.chdir(tmp_path)
    rows = eros_rows()
    rows[1][0] = "-1.286249686153528E-16"
    path = with_covariance(tmp_path, "asymmetric.txt", rows)
    expected = (f"{path}: the covariance is not symmetric beyond its digits: row e, column q "
                "holds -1.286249686153524e-16 but row q, column e holds -1.286249686153528e-16; "
                "the clones are drawn from the upper triangle and graded with the whole matrix")
    with pytest.warns(orbclone.CovarianceWarning) as caught:
        solution = orbclone.read_input(path)
    assert [str(w.message) for w in caught] == [expected]
    assert caught[0].filename == __file__  # pointed at the caller
    assert solution.covariance[1, 0] != solution.covariance[0, 1]
    with pytest.warns(orbclone.CovarianceWarning) as caught:
        orbclone.run(path, "out", 3, clock="12:00:00.000")
    assert [str(w.message) for w in caught] == [expected]
    with pytest.warns(orbclone.CovarianceWarning) as caught:
        orbclone.draw(path, 3, clock="12:00:00.000")  # a path read for the draw
    assert [str(w.message) for w in caught] == [expected]
    assert caught[0].filename == __file__
    assert issubclass(orbclone.CovarianceWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for name in ("eros_6", "apophis_7", "halley_8", "67p_9"):
            orbclone.read_input(SOURCE_DIR / "samples" / f"{name}.txt")
            orbclone.run(SOURCE_DIR / "samples" / f"{name}.txt", "out", 3, clock="12:00:00.000")
        # A warning turned into an error by the filters is raised as that error.
        with pytest.raises(orbclone.CovarianceWarning):
            orbclone.read_input(path)


def test_a_plain_cause_of_a_failed_covariance_is_named(tmp_path, monkeypatch) -> None:
    # A file written with LF line ends (open(..., "w") in Python) reads as one
    # line: the batch run's hint comes with the reason, from read_input and run.
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "lf.txt"
    path.write_bytes(EROS.read_bytes().replace(b"\r\n", b"\n"))
    hint = "hint: the file has no CR line ends, so it is read as one line"
    with pytest.raises(ValueError, match="singular") as caught:
        orbclone.read_input(path)
    assert hint in str(caught.value)
    with pytest.raises(ValueError, match="no clone file written") as caught:
        orbclone.run(path, "out", 5, clock="12:00:00.000")
    assert hint in str(caught.value)
    # A covariance that fails for no plain cause has no hint.
    rows = eros_rows()
    rows[0][0] = "-" + rows[0][0]
    with pytest.raises(ValueError, match="not positive definite") as caught:
        orbclone.read_input(with_covariance(tmp_path, "negative.txt", rows))
    assert "hint" not in str(caught.value)


# Thread counts outside the one rule (1 to MOST_THREADS, as --threads and
# ORBCLONE_THREADS). Guards: 10**30 reaching the binding (pybind's "incompatible
# function arguments" dump), 10000 taken where --threads 10000 is refused.
BAD_THREADS = [0, -1, orbclone.MOST_THREADS + 1, 10**30, -10**30, 2.0, "4", True]


@pytest.mark.parametrize("threads", BAD_THREADS, ids=repr)
def test_draw_and_run_refuse_a_bad_thread_count(threads, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    solution = orbclone.read_input(EROS)
    rule = f"threads must be a whole number from 1 to {orbclone.MOST_THREADS}, not "
    with pytest.raises(ValueError) as caught:
        orbclone.draw(solution, 5, clock="12:00:00.000", threads=threads)
    assert str(caught.value) == rule + repr(threads)
    with pytest.raises(ValueError) as caught:
        orbclone.run(EROS, "out", 5, clock="12:00:00.000", threads=threads)
    assert str(caught.value) == rule + repr(threads)
    assert not (tmp_path / "out.KRT").exists()


def test_the_thread_rule_is_the_command_lines() -> None:
    # The largest count is taken (and used as 64); the command line refuses one
    # more with the same bound.
    solution = orbclone.read_input(EROS)
    most = orbclone.draw(solution, 50, clock="12:00:00.000", threads=orbclone.MOST_THREADS)
    assert most.tobytes() == orbclone.draw(solution, 50, clock="12:00:00.000", threads=1).tobytes()
    binary = os.environ.get("ORBCLONE_BINARY")
    if binary:
        done = subprocess.run([binary, "-i", str(EROS), "-o", "x", "-n", "1",
                               "--threads", str(orbclone.MOST_THREADS + 1)],
                              capture_output=True, text=True)
        assert done.returncode == 2
        assert f"a whole number from 1 to {orbclone.MOST_THREADS}" in done.stderr


def _changed(solution, **changes):
    import dataclasses
    return dataclasses.replace(solution, **changes)


def _with_entry(covariance, row, column, value):
    changed = covariance.copy()
    changed[row, column] = value
    changed[column, row] = value
    return changed


def _with_element(solution, name, value):
    elements = dict(solution.elements)
    elements[name] = np.longdouble(value)
    return elements


# Solutions made by hand with values no input file gives (the input stage reads
# every number finite). Guards: records drawn with e = inf and code 990000, a
# NaN element copied into every record.
NOT_FINITE = [
    ("covariance", (0, 1, np.inf), "holds inf in row e, column q"),
    ("covariance", (2, 2, np.nan), "holds nan in row tp, column tp"),
    ("covariance", (5, 3, -np.inf), "holds -inf in row node, column i"),
    ("elements", ("e", np.nan), "the element e of the solution is nan"),
    ("elements", ("tp", np.inf), "the element tp of the solution is inf"),
    ("elements", ("a3", -np.inf), "the element a3 of the solution is -inf"),  # not varied: copied
]


# The deterministic schemes take a solution the same way (they once gave records
# of NaN for it).
TAKERS = {
    "draw": lambda solution: orbclone.draw(solution, 5, clock="12:00:00.000"),
    "sigma_points": lambda solution: orbclone.sigma_points(solution),
    "lov": lambda solution: orbclone.lov(solution, 5),
}


@pytest.mark.parametrize("taker", sorted(TAKERS))
@pytest.mark.parametrize("field,change,reason", NOT_FINITE, ids=[r for _, _, r in NOT_FINITE])
def test_solutions_with_values_that_are_not_finite_are_refused(field, change, reason, taker) -> None:
    solution = orbclone.read_input(EROS)
    if field == "covariance":
        changed = _changed(solution, covariance=_with_entry(solution.covariance, *change))
    else:
        changed = _changed(solution, elements=_with_element(solution, *change))
    with pytest.raises(ValueError, match=reason.replace("(", r"\(")) as caught:
        TAKERS[taker](changed)
    assert "must be finite" in str(caught.value)


def _asymmetry_text(upper, lower) -> str:
    return ("the solution: the covariance is not symmetric beyond its digits: row e, column q holds "
            f"{upper} but row q, column e holds {lower}; the clones are drawn from the upper triangle and "
            "graded with the whole matrix")


# Covariances made by hand, judged by the batch run's test with no digits to
# allow for. Faults guarded: np.tril(C) drawn as uncorrelated clones and np.triu(C)
# graded with a wrong inverse, both without a word; a matrix computed in double
# precision (mirrored entries a few units of a double apart) warned of.
HAND_MADE = [
    ("np.tril", lambda c: np.tril(c), _asymmetry_text("0", "-1.286249686153524e-16")),
    ("np.triu", lambda c: np.triu(c), _asymmetry_text("-1.286249686153524e-16", "0")),
    ("float64, mirrored pairs 2 units of a double apart",
     lambda c: np.triu(c.astype(np.float64)) + np.tril(np.nextafter(np.nextafter(c.astype(np.float64), 1), 1), -1),
     None),
    ("the reader's own matrix, copied", lambda c: c.copy(), None),
]


@pytest.mark.parametrize("taker", sorted(TAKERS))
@pytest.mark.parametrize("what,make,expected", HAND_MADE, ids=[w for w, _, _ in HAND_MADE])
def test_a_hand_made_covariance_is_judged_as_the_batch_run_judges(what, make, expected, taker) -> None:
    solution = orbclone.read_input(EROS)
    changed = _changed(solution, covariance=make(solution.covariance))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        TAKERS[taker](changed)
    texts = [str(w.message) for w in caught if issubclass(w.category, orbclone.CovarianceWarning)]
    assert texts == ([] if expected is None else [expected])
    if expected is not None:
        assert caught[0].filename == __file__  # pointed at the caller
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(orbclone.CovarianceWarning):
                TAKERS[taker](changed)


def test_a_read_covariance_is_judged_by_its_digits_once(tmp_path) -> None:
    # Mirrored entries one unit of their 8th digit apart: within their digits, so
    # neither read_input nor a draw from what it read warns (nor a solution changed
    # elsewhere, which keeps the reader's matrix); the same values made by hand,
    # with no digits to allow for, are judged as values.
    rows = eros_rows()
    rows[0][1], rows[1][0] = "-1.2862497E-16", "-1.2862496E-16"
    path = with_covariance(tmp_path, "eight_digits.txt", rows)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        solution = orbclone.read_input(path)
        for taker in TAKERS.values():
            taker(solution)
            taker(_changed(solution, magnitude=np.longdouble(3)))
            taker(path)
    with pytest.warns(orbclone.CovarianceWarning, match="row e, column q holds -1.2862497"):
        orbclone.draw(_changed(solution, covariance=np.array(solution.covariance)), 3, clock="12:00:00.000")
    # A copy of the solution read (as a process pool's worker gets it) keeps that
    # judgement: its covariance is a new array, not one made by hand.
    for copied in (pickle.loads(pickle.dumps(solution)), copy.deepcopy(solution), copy.copy(solution)):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            orbclone.draw(copied, 3, clock="12:00:00.000")


# Solutions whose values are no real numbers, or that lack one. Guards: a complex
# covariance drawn from with its imaginary part dropped, an element missing from
# `elements` raising a bare KeyError('a3').
NOT_REAL = [
    ("covariance", lambda s: s.covariance.astype(np.clongdouble), "the covariance of the solution is complex"),
    ("elements", lambda s: {k: v for k, v in s.elements.items() if k != "a3"},
     "the elements of the solution have no a3: the records need every one of e q tp node w i a1 a2 a3"),
    ("elements", lambda s: {k: v for k, v in s.elements.items() if k not in ("e", "tp")},
     "the elements of the solution have no e tp"),
    ("elements", lambda s: {**s.elements, "q": 1 + 1j}, "the element q of the solution is (1+1j)"),
]


@pytest.mark.parametrize("taker", sorted(TAKERS))
@pytest.mark.parametrize("field,make,reason", NOT_REAL, ids=[r[:40] for _, _, r in NOT_REAL])
def test_solutions_of_values_that_are_not_real_are_refused(field, make, reason, taker) -> None:
    solution = orbclone.read_input(EROS)
    with pytest.raises(ValueError, match=re.escape(reason)):
        TAKERS[taker](_changed(solution, **{field: make(solution)}))


def test_a_changed_solution_no_longer_claims_its_file() -> None:
    # dataclasses.replace makes a solution of other values: its messages say
    # "the solution", never the file it was first read from; source cannot be
    # set by hand, so no solution claims a file it does not hold.
    import dataclasses

    solution = orbclone.read_input(EROS)
    assert solution.source == str(EROS)
    zeros = np.zeros((6, 6), dtype=np.longdouble)
    for changed in (_changed(solution, covariance=zeros),
                    _changed(solution, magnitude=np.longdouble(3))):
        assert changed.source == ""
    with pytest.raises(ValueError) as caught:
        orbclone.draw(_changed(solution, covariance=zeros), 5, clock="12:00:00.000")
    assert str(caught.value) == "the covariance matrix of the solution is singular"
    with pytest.raises(ValueError):
        dataclasses.replace(solution, source="other.txt")
    fields = {f.name: f for f in dataclasses.fields(orbclone.Solution)}
    assert not fields["source"].init
    # Unchanged, it draws the file's records, whose metadata names the file.
    assert orbclone.draw(solution, 2, clock="12:00:00.000").dtype.metadata["source"] == str(EROS)


# Output names the command line refuses. Guards: run(..., "a\nb", 1) writing
# a\nb.KRT, whose record names hold a line feed (and read_krt then refuses the
# program's own file).
BAD_OUTPUT_NAMES = ["a\nb", "a\tb", "a\rb", "\x1b[2J", "a\x7fb", "a\x00b", b"a\nb"]


@pytest.mark.parametrize("name", BAD_OUTPUT_NAMES, ids=repr)
def test_run_refuses_the_output_names_the_command_refuses(name, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    shown = "".join("?" if ord(c) < 32 or ord(c) == 127 else c for c in os.fsdecode(name))
    expected = f"invalid output name '{shown}': it holds a control character"
    with pytest.raises(ValueError) as caught:
        orbclone.run(EROS, name, 3, clock="12:00:00.000")
    assert str(caught.value) == expected
    assert os.listdir(tmp_path) == []  # refused before the input was read
    binary = os.environ.get("ORBCLONE_BINARY")
    if binary and "\0" not in os.fsdecode(name):
        done = subprocess.run([binary, "-i", str(EROS), "-o", os.fsdecode(name), "-n", "3"],
                              capture_output=True, text=True, cwd=tmp_path)
        assert done.returncode == 2 and done.stderr.splitlines()[0] == f"orbclone: {expected}"
