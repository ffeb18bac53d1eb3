"""How far a clone file read back is from the drawn arrays, as the README states
it: the worst case over 10^5 clones of each of the four samples is the figure
the README gives, and within the tolerance it tells users to compare with."""

from __future__ import annotations

import os
import pathlib
import re

import numpy as np

import orbclone

SOURCE_DIR = pathlib.Path(
    os.environ.get("ORBCLONE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLES = ("eros_6.txt", "apophis_7.txt", "halley_8.txt", "67p_9.txt")
COUNT = 100_000
CLOCK = "12:00:00.000"
ELEMENTS = ("e", "q", "tp", "node", "w", "i")
NONGRAV = ("a1", "a2", "a3")
TOLERANCE = {ELEMENTS: 1e-17, NONGRAV: 1e-14}  # what the README tells users to use
STATED = re.compile(r"at\s+most\s+([0-9.]+e-[0-9]+)\s+of\s+the\s+value\s+for\s+the\s+elements\s+"
                    r"and\s+([0-9.]+e-[0-9]+)\s+for\s+A1\.\.A3")


def worst_relative_difference(drawn: np.ndarray, back: np.ndarray, fields) -> np.longdouble:
    worst = np.longdouble(0)
    for name in fields:
        varied = drawn[name] != 0
        if varied.any():
            relative = np.abs(back[name][varied] - drawn[name][varied]) / np.abs(drawn[name][varied])
            worst = max(worst, relative.max())
    return worst


def test_the_readme_states_the_measured_read_back_difference(tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    worst = {ELEMENTS: np.longdouble(0), NONGRAV: np.longdouble(0)}
    for sample in SAMPLES:
        path = SOURCE_DIR / "samples" / sample
        drawn = orbclone.draw(orbclone.read_input(path), COUNT, clock=CLOCK)
        orbclone.run(path, "clones", COUNT, clock=CLOCK)
        back = orbclone.read_krt("clones.KRT")
        assert np.array_equal(drawn["code"], back["code"]), sample
        for fields in worst:
            worst[fields] = max(worst[fields], worst_relative_difference(drawn, back, fields))
    for fields, bound in TOLERANCE.items():
        assert 0 < worst[fields] <= bound, (fields, worst[fields])

    for text in ((SOURCE_DIR / "README.md").read_text(), (SOURCE_DIR / "doc" / "python.md").read_text()):
        stated = STATED.search(text)
        assert stated, "the README and doc/python.md state the worst case read back"
        measured = (f"{float(worst[ELEMENTS]):.3g}", f"{float(worst[NONGRAV]):.3g}")
        assert stated.groups() == measured, (stated.groups(), measured)
