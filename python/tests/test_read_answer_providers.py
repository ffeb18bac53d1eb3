"""read_answer and import_answer for the other public sources: OrbFit element
files (ESA NEOCC, NEODyS) and the Minor Planet Center's mpc_orb.json, with the
object of a file of several chosen by ``object=``."""

from __future__ import annotations

import os
import subprocess
from typing import List, Optional, Tuple

import pytest

import orbclone
from conftest import TEST_DATA
from test_read_answer import same_solution

PROVIDERS = TEST_DATA / "providers"

# Every provider file with the objects it holds (None: its only one).
FILES: List[Tuple[str, Optional[str]]] = [
    ("2024YR4.ke1", None),
    ("99942.ke1", None),
    ("2062_mpcorb_v07.json", None),
    ("synthetic_kep8.ke1", None),
    ("synthetic_kep6.ke1", None),
    ("synthetic_middle.ke0", None),
    ("synthetic_equ6.eq1", None),
    ("synthetic_equ_circular.eq0", None),
    ("synthetic_com.oef", "C2099A1"),
    ("synthetic_com.oef", "C2099B2"),
    ("synthetic_car.oef", "2099AB1"),
    ("synthetic_car.oef", "C2099A1"),
    ("synthetic_car.oef", "2099EF3"),
    ("synthetic_2062_car.json", None),
    ("synthetic_2062_answer.json", None),
]


def test_every_provider_file_is_in_the_table() -> None:
    files = sorted(p.name for p in PROVIDERS.iterdir() if p.name not in ("reference.txt", "README.md"))
    assert files == sorted({name for name, _ in FILES})


@pytest.mark.parametrize("name,obj", FILES, ids=[f"{n}:{o}" for n, o in FILES])
def test_read_answer_is_the_command_then_read_input(name, obj, tmp_path, monkeypatch) -> None:
    # Done when read_answer of a file equals read_input of the file the command
    # imported; and the text, given itself, is the same answer.
    binary = os.environ.get("ORBCLONE_BINARY")
    if not binary:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    monkeypatch.chdir(tmp_path)
    path = PROVIDERS / name
    command = [binary, "import", str(path), "--output", "in.txt"] + (["--object", obj] if obj else [])
    made = subprocess.run(command, capture_output=True)
    assert made.returncode == 0, made.stderr
    expected = orbclone.read_input("in.txt")
    written = (tmp_path / "in.txt").read_bytes()
    os.remove("in.txt")
    assert same_solution(orbclone.read_answer(path, obj), expected)
    assert same_solution(orbclone.read_answer(path.read_text(), object=obj), expected)
    text, notes = orbclone.import_answer(path.read_bytes(), obj)
    assert text.encode() == written
    assert [n for n in notes if "converted" in n or "derived" in n], notes
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("obj,message", [
    (None, r"the file holds 2 objects \(C2099A1, C2099B2\): choose one with --object NAME"),
    ("C2099", r"the file holds no object C2099 \(it holds 2: C2099A1, C2099B2\)"),
])
def test_a_file_of_several_objects_needs_one_named(obj, message) -> None:
    path = PROVIDERS / "synthetic_com.oef"
    with pytest.raises(ValueError, match=message) as caught:
        orbclone.read_answer(path, obj)
    assert str(path) in str(caught.value)
    with pytest.raises(ValueError, match=message):
        orbclone.import_answer(path.read_text(), obj)


def test_the_object_of_a_single_file_is_checked() -> None:
    path = PROVIDERS / "2024YR4.ke1"
    assert same_solution(orbclone.read_answer(path, "2024 YR4"), orbclone.read_answer(path))
    with pytest.raises(ValueError, match=r"holds no object 99942 \(it holds 2024YR4\)"):
        orbclone.read_answer(path, "99942")


def test_object_must_be_a_name() -> None:
    with pytest.raises(TypeError, match="object must be the object's name"):
        orbclone.read_answer(PROVIDERS / "2024YR4.ke1", 2024)
    with pytest.raises(TypeError, match="object must be the object's name"):
        orbclone.import_answer((PROVIDERS / "2024YR4.ke1").read_text(), b"2024YR4")


def test_an_empty_answer_is_refused_as_such() -> None:
    # What a server sends for an object it does not know.
    for empty in (b"", bytearray(b"\r\n")):
        with pytest.raises(ValueError, match="the answer is empty"):
            orbclone.import_answer(empty)
