"""import_answer: the input file made from a saved database answer."""

from __future__ import annotations

import os
import subprocess

import numpy as np
import pytest

import orbclone
from conftest import SBDB

ANSWERS = sorted(SBDB.glob("*.json"))

# The saved answers and their outcome: the varied parameters of the input file
# made, or the piece of the refusal's reason. Guards: a refused answer let
# through, a parameter dropped silently or kept, notes lost on the way.
OUTCOMES = {
    "433_phys.json": ("e", "q", "tp", "node", "w", "i"),
    "Apophis_phys.json": ("e", "q", "tp", "node", "w", "i", "a1", "a2"),
    "2001VB_phys.json": ("e", "q", "tp", "node", "w", "i"),
    "1P_phys.json": ("e", "q", "tp", "node", "w", "i", "a1", "a2"),
    "67P_phys.json": ("e", "q", "tp", "node", "w", "i", "a1", "a2", "a3"),
    "101955_phys.json": ("e", "q", "tp", "node", "w", "i"),
    "C_2022_E3_phys.json": "cannot vary",
    "missing.json": "specified object was not found",
}

# Input files made by hand from three answers: the import gives the same values.
BY_HAND = {
    "433_phys.json": "eros_6.txt",
    "1P_phys.json": "halley_8.txt",
    "67P_phys.json": "67p_9.txt",
}


def test_every_saved_answer_is_in_the_table() -> None:
    assert sorted(p.name for p in ANSWERS) == sorted(OUTCOMES)


@pytest.mark.parametrize("answer", ANSWERS, ids=[p.name for p in ANSWERS])
def test_import_answer_gives_the_documented_outcome(answer, tmp_path) -> None:
    outcome = OUTCOMES[answer.name]
    if isinstance(outcome, str):
        with pytest.raises(ValueError, match=outcome):
            orbclone.import_answer(answer.read_text())
        return
    text, notes = orbclone.import_answer(answer.read_text())
    assert isinstance(text, str) and isinstance(notes, tuple)
    assert text.endswith("\r\n") and "\n" not in text.replace("\r\n", "")
    path = tmp_path / "in.txt"
    path.write_bytes(text.encode())
    solution = orbclone.read_input(path)
    assert solution.varied == outcome
    # bytes and str give the same file
    assert orbclone.import_answer(answer.read_bytes()) == (text, notes)
    if answer.name in BY_HAND:
        by_hand = orbclone.read_input(SBDB / BY_HAND[answer.name])
        for name in ("epoch", "diameter", "magnitude", "scaled_diameter", "size_flag"):
            assert getattr(solution, name) == getattr(by_hand, name), name
        assert dict(solution.elements) == dict(by_hand.elements)
        assert np.array_equal(solution.covariance, by_hand.covariance)


@pytest.mark.parametrize("answer", ANSWERS, ids=[p.name for p in ANSWERS])
def test_import_answer_is_the_command(answer, tmp_path) -> None:
    # The file, the notes and the refusal's reason are the command's own.
    binary = os.environ.get("ORBCLONE_BINARY")
    if not binary:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    command = subprocess.run([binary, "import", str(answer)], capture_output=True, cwd=tmp_path)
    messages = command.stderr.decode().splitlines()
    try:
        text, notes = orbclone.import_answer(answer.read_text())
    except ValueError as refusal:
        assert command.returncode == 1
        assert messages == [f"orbclone: {answer}: {refusal}"]
        return
    assert command.returncode == 0, messages
    assert command.stdout == text.encode()
    assert [f"orbclone: note: {note}" for note in notes] == messages[:-1]
