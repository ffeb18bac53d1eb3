"""The Mercury6-style reader of the tests (_mercury.py), on its own and on what
`orbclone export --format mercury` writes: where that integrator starts each body,
and how far that is from the state the clone file means (orbclone.states)."""

from __future__ import annotations

import os
import pathlib
import subprocess
from typing import Dict, List

import numpy as np
import pytest

import _mercury
import orbclone
from conftest import SOURCE_DIR

AU = 149597870700.0  # m
DAY = 86400.0  # s
ELEMENTS = ("e", "q", "tp", "node", "w", "i")
SAMPLES = ("eros_6", "apophis_7", "halley_8", "67p_9")
# The central mass with which GM = K2 * mass is orbclone's GM_SUN.
CENTRAL_MASS = float(orbclone.GM_SUN / np.longdouble("2.959122082855911e-4"))


@pytest.fixture(scope="module")
def binary() -> str:
    program = os.environ.get("ORBCLONE_BINARY")
    if not program:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    return program


@pytest.fixture(scope="module")
def clone_files(tmp_path_factory) -> Dict[str, pathlib.Path]:
    folder = tmp_path_factory.mktemp("mercury")
    previous = os.getcwd()
    os.chdir(folder)
    try:
        for name in SAMPLES:
            orbclone.run(SOURCE_DIR / "samples" / f"{name}.txt", name, 1000, clock="01:02:03.004")
    finally:
        os.chdir(previous)
    return {name: folder / f"{name}.KRT" for name in SAMPLES}


def exported(binary: str, clone_file: pathlib.Path, style: str) -> _mercury.SmallIn:
    done = subprocess.run([binary, "export", str(clone_file), "--format", "mercury", "--mercury-style", style],
                          capture_output=True, check=True)
    return _mercury.parse_small_in(done.stdout.decode("ascii"))


def cometary_file(binary: str, clone_file: pathlib.Path) -> _mercury.SmallIn:
    return exported(binary, clone_file, "cometary")


def state_array(records: np.ndarray) -> np.ndarray:
    return np.stack([records[f].astype(np.longdouble) for f in orbclone.STATE_FIELDS], axis=1)


def distances(got: np.ndarray, want: np.ndarray) -> np.ndarray:
    """Position distances in metres, row by row."""
    d = got[:, 0:3].astype(np.longdouble) - want[:, 0:3]
    return np.sqrt((d * d).sum(axis=1)).astype(float) * AU


SMALL_IN = """)O+_06 Small-body initial data  (WARNING: Do not delete this line!!)
) Lines beginning with `)' are ignored.
)---------------------------------------------------------------------
 style (Cartesian, Asteroidal, Cometary) = Cometary
)---------------------------------------------------------------------
 APO1 ep=2457305.5D0 a2=-6.7D-11 m=0
 1.2 0.64 7.0 12.8
 50.1 2457247.5 0 0 0
) a comment between bodies
 BODY2
 1.5d0 0.5 1 2 3 2457000.5 0.0 0.0 0.0
"""


def test_reads_the_layout() -> None:
    # Guards the reading itself: keywords with Fortran's D exponents, values over
    # several lines, comments anywhere, a body without keywords.
    small = _mercury.parse_small_in(SMALL_IN)
    assert small.style == "Cometary"
    assert [b.name for b in small.bodies] == ["APO1", "BODY2"]
    assert small.bodies[0].keywords == {"ep": 2457305.5, "a2": -6.7e-11, "m": 0.0}
    assert small.bodies[0].values == (1.2, 0.64, 7.0, 12.8, 50.1, 2457247.5)
    assert small.bodies[1].keywords == {}
    assert small.bodies[1].values[0] == 1.5
    with pytest.raises(ValueError, match="no ep= and no epoch"):
        _mercury.body_states(small)
    assert len(_mercury.body_states(small, epoch=2457305.5)) == 2


@pytest.mark.parametrize("text, message", [
    ("not small.in\n", "the first line"),
    (SMALL_IN.replace("= Cometary", "= Keplerian"), "unknown style"),
    (SMALL_IN.replace(" style (", " stile ("), "no style line before the bodies"),
    (SMALL_IN.replace(" 0.0 0.0 0.0\n", "\n"), "body BODY2 has fewer than nine numbers"),
])
def test_refuses_what_is_not_small_in(text: str, message: str) -> None:
    # A file the integrator would not read is no file the tests can trust.
    with pytest.raises(ValueError, match=message):
        _mercury.parse_small_in(text)


def as_written(small: _mercury.SmallIn, records: np.ndarray) -> np.ndarray:
    """The records with the elements as the cometary file has them (doubles)."""
    rounded = records.copy()
    for k, field in enumerate(("q", "e", "i", "w", "node", "tp")):
        rounded[field] = [body.values[k] for body in small.bodies]
    return rounded


def test_cometary_formulas_are_the_two_body_ones(binary, clone_files) -> None:
    # Guards the reader's own formulas (the angles in the style's order q e I g n T,
    # Kepler's equation, the velocity): with GM = GM_SUN and the elements as the
    # file has them, the reader's state is orbclone's exact two-body state of those
    # elements within 1e-14 of |r| (the reader's double arithmetic).
    worst = 0.0
    for name, path in clone_files.items():
        small = cometary_file(binary, path)
        records = orbclone.read_krt(path)
        want = state_array(orbclone.states(as_written(small, records), records.dtype.metadata["epoch"]))
        got = np.array(_mercury.body_states(small, central_mass=CENTRAL_MASS))
        relative = distances(got, want) / AU / np.sqrt((want[:, 0:3] ** 2).sum(axis=1)).astype(float)
        worst = max(worst, float(relative.max()))
    print(f"\ncometary reading with GM_SUN, elements as doubles: within {worst:.1e} of |r|")
    assert worst <= 1e-14


def test_cometary_style_as_written_costs_metres(binary, clone_files) -> None:
    # What the cometary style costs at the epoch, as the integrator reads it with
    # its central mass 1 (GM = K2, 1.5e-15 au^3/d^2 above GM_SUN): metres. With the
    # central mass GM_SUN / K2 what is left is the elements' rounding to doubles,
    # T's above all: half its spacing (4.7e-10 d near JD 2.45e6) times the speed.
    lines = []
    for name, path in clone_files.items():
        small = cometary_file(binary, path)
        records = orbclone.read_krt(path)
        epoch = records.dtype.metadata["epoch"]
        want = state_array(orbclone.states(records, epoch))
        rounding = distances(state_array(orbclone.states(as_written(small, records), epoch)), want)
        with_k2 = distances(np.array(_mercury.body_states(small)), want)
        with_gm_sun = distances(np.array(_mercury.body_states(small, central_mass=CENTRAL_MASS)), want)
        slack = 1e-14 * np.sqrt((want[:, 0:3] ** 2).sum(axis=1)).astype(float) * AU
        assert (with_gm_sun <= rounding + slack).all(), name
        assert with_k2.max() <= 6.0, name
        tp = np.array([body.values[5] for body in small.bodies])
        speed = np.sqrt((want[:, 3:6] ** 2).sum(axis=1)).astype(float) * AU / DAY
        t_share = 0.5 * np.spacing(tp) * DAY * speed
        lines.append(f"  {name:10} central mass 1: {with_k2.min():.2f}-{with_k2.max():.2f} m; GM_SUN/K2: "
                     f"{with_gm_sun.max():.3f} m (T's half spacing times the speed: {t_share.max():.3f} m)")
    print("\nMercury's reading of the cometary style, from orbclone's states (1000 clones each):\n" + "\n".join(lines))


def test_cartesian_style_is_within_a_millimetre(binary, clone_files) -> None:
    # What `export --format mercury` writes by default: the 17 significant digits
    # of the nearest doubles put every body within a millimetre of orbclone's
    # state (and its velocity within a millimetre a day), with its ep= the epoch.
    lines = []
    for name, path in clone_files.items():
        records = orbclone.read_krt(path)
        epoch = records.dtype.metadata["epoch"]
        want = state_array(orbclone.states(records, epoch))
        small = exported(binary, path, "cartesian")
        assert small.style == "Cartesian"
        assert [b.name for b in small.bodies] == [f"C{k:07d}" for k in range(len(records))]
        assert all(b.keywords["ep"] == float(epoch) for b in small.bodies)
        got = np.array(_mercury.body_states(small))
        worst_r, worst_v = float(distances(got, want).max()), float(distances(got[:, 3:6], want[:, 3:6]).max())
        lines.append(f"  {name:10} {worst_r:.1e} m, {worst_v:.1e} m/d")
        assert worst_r <= 1e-3 and worst_v <= 1e-3, name
    print("\nMercury's reading of the Cartesian style, from orbclone's states (1000 clones each):\n" + "\n".join(lines))


def _state(elements: List[float], epoch: float) -> np.ndarray:
    records = np.zeros(1, dtype=[(f, np.longdouble) for f in ELEMENTS])
    for field, value in zip(ELEMENTS, elements):
        records[field] = value
    return state_array(orbclone.states(records, epoch, gm=np.longdouble(_mercury.K2 * CENTRAL_MASS)))


EPOCH = 2460000.5

# Each kind of record the cometary style misplaces, and the records beside them
# that it reads right: (what, e, q, days since T, the reader at least / at most
# that many metres off, refused by the export's cometary style).
READINGS = [
    # e = 1 exactly: a = q/0, n = 0: the body starts at perihelion, not 100 days on.
    ("parabola", 1.0, 1.0, 100.0, 1e11, None, True),
    # A hyperbola 18 rad of mean anomaly from T is wrapped back by whole turns...
    ("hyperbola past 2 pi", 1.5, 1.0, 3000.0, 1e12, None, True),
    # ... one 1.8 rad from it is read right.
    ("hyperbola within 2 pi", 1.5, 1.0, 300.0, None, 1e-3, False),
    # 1 - e = 1e-5 before perihelion: the tiny negative M taken into [0, 2 pi) loses
    # 4e-16 rad, kilometres; after perihelion only the double formulas' metre (the
    # export refuses both: the rule is 1 - e, whichever side of T).
    ("1 - e = 1e-5 before T", 1 - 1e-5, 1.0, -10.0, 1e3, None, True),
    ("1 - e = 1e-5 after T", 1 - 1e-5, 1.0, 10.0, None, 1.0, True),
    # Just outside the rule, before perihelion: written, and still tens of metres
    # off (the loss goes as (1 - e)^-1.5 q: 72 m here, 2.2 m at 1 - e = 1e-3;
    # doc/states.md).
    ("1 - e = 2e-4 before T", 1 - 2e-4, 1.0, -10.0, 10.0, 100.0, False),
    # An ordinary ellipse, both sides of T: read right.
    ("ellipse before T", 0.3, 1.0, -50.0, None, 1e-3, False),
    ("ellipse after T", 0.3, 1.0, 50.0, None, 1e-3, False),
]


@pytest.mark.parametrize("what, e, q, since_tp, at_least, at_most, refused", READINGS)
def test_the_readings_that_misplace_bodies(what: str, e: float, q: float, since_tp: float,
                                           at_least: float, at_most: float, refused: bool) -> None:
    # The reader misplaces exactly the records the integrator misplaces, so that a
    # test of the export's refusals can trust it; the others it reads right.
    tp = EPOCH - since_tp
    want = _state([e, q, tp, 30.0, 40.0, 50.0], EPOCH)
    got = np.array([_mercury.cometary_state(q, e, 50.0, 40.0, 30.0, tp, EPOCH, _mercury.K2 * CENTRAL_MASS)])
    off = float(distances(got, want)[0])
    if at_least is not None:
        assert off >= at_least, what
    if at_most is not None:
        assert off <= at_most, what
    if e == 1.0:
        assert abs(float(np.linalg.norm(got[0, 0:3])) - q) <= 1e-15


def one_record_file(folder: pathlib.Path, e: float, q: float, tp: float) -> pathlib.Path:
    """A clone file of record 0 alone, with these elements (node 30, w 40, i 50 degrees)."""
    path = folder / "one.KRT"
    path.write_bytes((f"-{EPOCH!r} \r\n 0  .0000017  20  0  one0      009900\r\n {e!r} 50 40 \r\n"
                      f" 30  0  0 {q!r} {tp!r} \r\n 0 0 0  .111262 \r\n").encode("ascii"))
    return path


@pytest.mark.parametrize("what, e, q, since_tp, at_least, at_most, refused", READINGS)
def test_the_cometary_style_refuses_what_it_misplaces(binary, tmp_path, what: str, e: float, q: float,
                                                      since_tp: float, at_least: float, at_most: float,
                                                      refused: bool) -> None:
    # Guards the export's refusals against the reader: each record the reader puts
    # metres to light-days off (above) is refused in the cometary style, naming the
    # record and the Cartesian style as the way out, and nothing is written; a
    # record it writes is read where it is; the Cartesian style writes every one
    # within a millimetre.
    path = one_record_file(tmp_path, e, q, EPOCH - since_tp)
    out = tmp_path / "small.in"
    done = subprocess.run([binary, "export", str(path), "-f", "mercury", "--mercury-style", "cometary", "-o",
                           str(out)], capture_output=True)
    records = orbclone.read_krt(path)
    want = state_array(orbclone.states(records, EPOCH))
    if refused:
        assert done.returncode == 1, what
        message = done.stderr.decode()
        assert message.startswith(f"orbclone: '{path}': record 0 (line 2, 'one0      009900'): "), message
        assert message.endswith(": the Cartesian style (the default) writes its state instead\n"), message
        assert not out.exists()
    else:
        assert done.returncode == 0, done.stderr.decode()
        got = np.array(_mercury.body_states(_mercury.parse_small_in(out.read_text()), central_mass=CENTRAL_MASS))
        assert float(distances(got, want)[0]) <= at_most, what
    cartesian = subprocess.run([binary, "export", str(path), "-f", "mercury"], capture_output=True, check=True)
    got = np.array(_mercury.body_states(_mercury.parse_small_in(cartesian.stdout.decode())))
    assert float(distances(got, want)[0]) <= 1e-3, what
