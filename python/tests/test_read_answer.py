"""read_answer: a Solution straight from a saved database answer; and the
answers and arguments the import must refuse with a message that says why."""

from __future__ import annotations

import os
import pathlib
import shutil

import numpy as np
import pytest

import orbclone
from conftest import SBDB
from test_import import OUTCOMES

ANSWERS = sorted(SBDB.glob("*.json"))
EROS_ANSWER = SBDB / "433_phys.json"


def same_solution(a: orbclone.Solution, b: orbclone.Solution) -> bool:
    return (all(getattr(a, f) == getattr(b, f)
                for f in ("epoch", "diameter", "magnitude", "scaled_diameter", "size_flag"))
            and dict(a.elements) == dict(b.elements) and a.varied == b.varied
            and np.array_equal(a.covariance, b.covariance))


# The ways of giving an answer, and whether each is the file or the text.
# Guards: a path read as JSON text or a text taken as a file name, a form
# (pathlib.Path, bytes) not taken at all.
FORMS = {
    "str path": (lambda p: str(p), True),
    "bytes path": (lambda p: os.fsencode(p), True),
    "pathlib.Path": (lambda p: p, True),
    "str text": (lambda p: p.read_text(), False),
    "bytes text": (lambda p: p.read_bytes(), False),
    "bytearray text": (lambda p: bytearray(p.read_bytes()), False),
    "text after blank lines": (lambda p: "\r\n \t" + p.read_text(), False),
    "text after a UTF-8 mark": (lambda p: b"\xef\xbb\xbf" + p.read_bytes(), False),
}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("answer", ANSWERS, ids=[p.name for p in ANSWERS])
def test_read_answer_is_the_import_then_read_input(answer, form, tmp_path, monkeypatch) -> None:
    # The same values as import_answer's file read with read_input; nothing is
    # written in the working directory or left in the temporary folder.
    make, is_path = FORMS[form]
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    monkeypatch.setenv("TMPDIR", str(scratch))
    monkeypatch.chdir(tmp_path)
    outcome = OUTCOMES[answer.name]
    if isinstance(outcome, str):
        with pytest.raises(ValueError, match=outcome) as caught:
            orbclone.read_answer(make(answer))
        assert (str(answer) in str(caught.value)) == is_path, caught.value
    else:
        text, _ = orbclone.import_answer(answer.read_bytes())
        (tmp_path / "in.txt").write_bytes(text.encode())
        expected = orbclone.read_input(tmp_path / "in.txt")
        os.remove(tmp_path / "in.txt")
        solution = orbclone.read_answer(make(answer))
        assert same_solution(solution, expected)
        assert solution.varied == outcome
        assert solution.source == (str(answer) if is_path else "")
    assert os.listdir(tmp_path) == ["tmp"] and os.listdir(scratch) == []


def test_a_name_that_starts_like_json_is_read_as_a_path(tmp_path, monkeypatch) -> None:
    # The rule is documented: a str starting with "{" is the text; such a file
    # is read through pathlib.Path or "./{...".
    monkeypatch.chdir(tmp_path)
    shutil.copy(EROS_ANSWER, tmp_path / "{eros}.json")
    by_text = orbclone.read_answer(EROS_ANSWER.read_text())
    for name in (pathlib.Path("{eros}.json"), "./{eros}.json"):
        assert same_solution(orbclone.read_answer(name), by_text)
    with pytest.raises(ValueError, match="not a complete JSON text"):
        orbclone.read_answer("{eros}.json")


def utf16(text: str, mark: bool, big: bool) -> bytes:
    codec = "utf-16-be" if big else "utf-16-le"
    return (("\ufeff" if mark else "") + text).encode(codec)


# Answers in another encoding. Guards: the parser's complaint about a stray
# byte, which reached Python as an empty ValueError.
WIDE = {
    "the mark and a brace": b"\xff\xfe{",
    "UTF-16 with its mark": utf16(EROS_ANSWER.read_text(), True, False),
    "UTF-16, big end first": utf16(EROS_ANSWER.read_text(), True, True),
    "UTF-16 without a mark": utf16(EROS_ANSWER.read_text(), False, False),
    "UTF-32": EROS_ANSWER.read_text().encode("utf-32"),
}


@pytest.mark.parametrize("answer", WIDE)
def test_an_answer_that_is_not_utf8_says_so(answer, tmp_path) -> None:
    encoding = "UTF-32" if answer == "UTF-32" else "UTF-16"
    reason = f"not UTF-8 ({encoding}?)"
    with pytest.raises(ValueError) as caught:
        orbclone.import_answer(WIDE[answer])
    assert str(caught.value) == reason
    with pytest.raises(ValueError) as caught:
        orbclone.read_answer(WIDE[answer])  # as text: it starts with a mark or holds a NUL
    assert str(caught.value) == reason
    path = tmp_path / "wide.json"
    path.write_bytes(WIDE[answer])
    with pytest.raises(ValueError) as caught:
        orbclone.read_answer(path)
    assert str(caught.value) == f"{path}: {reason}"


# What is not an answer's text. Guards: import_answer(123) parsed as 123 NUL
# bytes (bytes(123)), an int or None reaching the binding.
NOT_TEXT = [123, None, 1.5, ["{}"], {"orbit": {}}]


@pytest.mark.parametrize("value", NOT_TEXT, ids=lambda v: type(v).__name__)
def test_an_answer_of_the_wrong_type_is_a_type_error(value) -> None:
    with pytest.raises(TypeError, match=type(value).__name__):
        orbclone.import_answer(value)
    with pytest.raises(TypeError, match=type(value).__name__):
        orbclone.read_answer(value)


def test_buffers_are_taken_as_text() -> None:
    data = EROS_ANSWER.read_bytes()
    expected = orbclone.import_answer(data)
    assert orbclone.import_answer(bytearray(data)) == expected
    assert orbclone.import_answer(memoryview(data)) == expected
