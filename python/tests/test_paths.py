"""File names as a Python user has them: str, bytes, os.PathLike, and names
that are not UTF-8; and the wrong types, refused as numpy refuses them."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR

EROS = SOURCE_DIR / "samples" / "eros_6.txt"
ANSWER = SOURCE_DIR / "tests" / "data" / "sbdb" / "433_phys.json"

# A name the file system holds that is not UTF-8: sys.argv and os.listdir give
# it as a str with surrogate escapes, os.fsencode as these bytes.
ODD = b"\xff\xfeab"


def odd_files(folder: pathlib.Path) -> dict:
    """An input file, a saved answer and a clone file under names that are not UTF-8."""
    base = os.fsencode(folder)
    names = {"input": base + b"/" + ODD + b".txt", "answer": base + b"/" + ODD + b".json"}
    shutil.copyfile(EROS, names["input"])
    shutil.copyfile(ANSWER, names["answer"])
    orbclone.run(EROS, folder / "plain", 4, clock="12:00:00.000")
    names["clone file"] = base + b"/" + ODD + b".KRT"
    os.rename(folder / "plain.KRT", names["clone file"])
    return names


# Each reader with each form of a name. Guards: a bytes name or a str with
# surrogate escapes refused by the binding (pybind's "incompatible function
# arguments"), a path-like object not taken, draw of a path (AttributeError).
READERS = {
    "read_input": ("input", lambda name: orbclone.read_input(name)),
    "read_answer": ("answer", lambda name: orbclone.read_answer(name)),
    "read_krt": ("clone file", lambda name: orbclone.read_krt(name)),
    "draw": ("input", lambda name: orbclone.draw(name, 3, clock="12:00:00.000")),
}
FORMS = {
    "bytes": lambda name: name,
    "str with surrogate escapes": os.fsdecode,
    "pathlib.Path": lambda name: pathlib.Path(os.fsdecode(name)),
    "os.PathLike of bytes": lambda name: _BytesPath(name),
}


class _BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, name: bytes) -> None:
        self.name = name

    def __fspath__(self) -> bytes:
        return self.name


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("reader", READERS)
def test_every_reader_takes_every_form_of_a_name(reader, form, tmp_path) -> None:
    files = odd_files(tmp_path)
    kind, read = READERS[reader]
    result = read(FORMS[form](files[kind]))
    expected = read(os.fsdecode(files[kind]))  # the same file, the same values
    if isinstance(result, orbclone.Solution):
        assert result.source == os.fsdecode(files[kind])
        assert np.array_equal(result.covariance, expected.covariance)
        assert dict(result.elements) == dict(expected.elements)
    else:
        assert result.tobytes() == expected.tobytes()
        assert result.dtype.metadata == expected.dtype.metadata


@pytest.mark.parametrize("form", FORMS)
def test_run_takes_every_form_of_both_names(form, tmp_path, monkeypatch) -> None:
    files = odd_files(tmp_path)
    monkeypatch.chdir(tmp_path)
    output = ODD + b"out"
    orbclone.run(FORMS[form](files["input"]), FORMS[form](output), 5, clock="12:00:00.000")
    orbclone.run(EROS, "ref", 5, clock="12:00:00.000")
    # The same clone file, but for the records' three-byte name prefix.
    written = pathlib.Path(os.fsdecode(output + b".KRT")).read_bytes()
    assert written == (tmp_path / "ref.KRT").read_bytes().replace(b"ref", ODD[:3])


# What is not a name at all. Guards: an int or None reaching the binding
# (TypeError from pybind, or taken as something else), a list taken apart.
WRONG_TYPES = [123, None, 1.5, [str(EROS)], np.array([1, 2])]
CALLS = {
    "read_input": lambda x: orbclone.read_input(x),
    "read_krt": lambda x: orbclone.read_krt(x),
    "read_answer": lambda x: orbclone.read_answer(x),
    "draw": lambda x: orbclone.draw(x, 3, clock="12:00:00.000"),
    "run input": lambda x: orbclone.run(x, "out", 3, clock="12:00:00.000"),
    "run output": lambda x: orbclone.run(EROS, x, 3, clock="12:00:00.000"),
}


@pytest.mark.parametrize("value", WRONG_TYPES, ids=lambda v: type(v).__name__)
@pytest.mark.parametrize("call", CALLS)
def test_a_wrong_type_is_a_type_error(call, value, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError, match=type(value).__name__):
        CALLS[call](value)
    assert os.listdir(tmp_path) == []


# Names whose bytes would break a message: a NUL (the name cut there, as "a"),
# a terminal escape, bytes that are not UTF-8 (an empty or failing message).
# Each message shows control characters as '?' and other bytes as \xNN.
MESSAGES = [
    ("a\x00b", "name 'a?b' holds a NUL byte"),
    (b"missing\xff\x1b[31m.txt", "'missing\\xff?[31m.txt'"),
    ("missing\udcff\udcfe.txt", "'missing\\xff\\xfe.txt'"),
]


@pytest.mark.parametrize("name,shown", MESSAGES, ids=["NUL", "escape", "surrogates"])
@pytest.mark.parametrize("call", ["read_input", "read_krt", "read_answer", "draw", "run input"])
def test_a_bad_name_is_shown_readably(call, name, shown, tmp_path, monkeypatch) -> None:
    if call == "read_answer" and "\0" in os.fsdecode(name):
        pytest.skip("read_answer takes a text holding a NUL for the answer's text (UTF-16)")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError) as caught:
        CALLS[call](name)
    message = str(caught.value)
    assert shown.split("'")[1] in message, message
    assert message.isprintable() and message.encode("utf-8")  # no control, no surrogate


def test_check_opens_a_name_that_is_not_utf8(tmp_path) -> None:
    # python3 -m orbclone check $'\xff\xfeab.KRT': once a traceback.
    files = odd_files(tmp_path)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(orbclone.__file__)))
    for args in ([files["clone file"]], [files["clone file"], b"--input", files["input"]]):
        done = subprocess.run([sys.executable.encode(), b"-m", b"orbclone", b"check", *args],
                              capture_output=True, env=env, cwd=tmp_path)
        assert done.returncode in (0, 1) and done.stderr == b"", done.stderr  # 1: a verdict
        assert done.stdout.startswith(b"\\xff\\xfeab.KRT: 4 clones"), done.stdout[:80]
    missing = os.fsencode(tmp_path) + b"/\xffnone.KRT"
    done = subprocess.run([sys.executable.encode(), b"-m", b"orbclone", b"check", missing],
                          capture_output=True, env=env)
    assert done.returncode == 2
    assert done.stderr.decode().count("\n") == 1 and "\\xffnone.KRT" in done.stderr.decode()
