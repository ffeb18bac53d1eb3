"""states and elements_from_states: any records' elements to heliocentric states
and back, on every core, with the frame and GM asked for, and every refusal a
ValueError naming the record."""

from __future__ import annotations


import mpmath
import numpy as np
import pytest

import orbclone
from orbclone import _core
from conftest import SOURCE_DIR, ctrl_c_after

mpmath.mp.prec = 200

EPOCH = np.longdouble("2460000.5")


def mp(x) -> mpmath.mpf:
    """A longdouble as an mpmath number, exactly."""
    numerator, denominator = np.longdouble(x).as_integer_ratio()
    return mpmath.mpf(numerator) / denominator


def by_hand(rows) -> np.ndarray:
    """Records built by hand: longdouble fields e q tp node w i."""
    out = np.zeros(len(rows), dtype=orbclone.element_dtype())
    for k, row in enumerate(rows):
        for name, value in zip(orbclone.ELEMENT_FIELDS, row):
            out[name][k] = np.longdouble(value)
    return out


def clones(count: int = 3000) -> np.ndarray:
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "67p_9.txt")
    return orbclone.draw(solution, count, clock="10:20:30.400")


def same(a: np.ndarray, b: np.ndarray, fields) -> bool:
    """The same values, zeros with the same sign, field by field."""
    return all(np.array_equal(a[f], b[f]) and np.array_equal(np.signbit(a[f]), np.signbit(b[f])) for f in fields)


def test_constants_are_the_conventions() -> None:
    assert orbclone.GM_SUN == np.longdouble("2.9591220828411951e-4")
    assert orbclone.GAUSS_K == np.longdouble("0.01720209895")
    assert orbclone.OBLIQUITY_J2000_ARCSEC == np.longdouble("84381.448")
    for value in (orbclone.GM_SUN, orbclone.GAUSS_K, orbclone.OBLIQUITY_J2000_ARCSEC):
        assert isinstance(value, np.longdouble)


def test_every_thread_count_gives_the_same_states() -> None:
    # Guards the split among threads from Python: many chunks of records, the
    # same bytes whatever the threads, and the inverse too.
    records = clones(20000)
    epoch = records["tp"][0] + 30
    one = orbclone.states(records, epoch, threads=1)
    for threads in (2, 7, None):
        assert orbclone.states(records, epoch, threads=threads).tobytes() == one.tobytes(), threads
    back = orbclone.elements_from_states(one, epoch, threads=1)
    assert orbclone.elements_from_states(one, epoch, threads=5).tobytes() == back.tobytes()


def test_any_layout_of_the_records_gives_the_same_states() -> None:
    # Guards the strided columns: a view with a stride of its own, a dtype with the
    # fields in another order among other fields, and float64 fields (widened
    # exactly) all give the states of the same values packed.
    records = clones(500)
    packed = by_hand([tuple(r[f] for f in orbclone.ELEMENT_FIELDS) for r in records[::3]])
    expected = orbclone.states(packed, EPOCH)
    assert same(orbclone.states(records[::3], EPOCH), expected, orbclone.STATE_FIELDS)
    shuffled = np.zeros(len(packed), dtype=[("i", np.longdouble), ("tag", "U3"), ("w", np.longdouble),
                                            ("q", np.longdouble), ("x", np.int8), ("node", np.longdouble),
                                            ("e", np.longdouble), ("tp", np.longdouble)])
    for name in orbclone.ELEMENT_FIELDS:
        shuffled[name] = packed[name]
    assert same(orbclone.states(shuffled, EPOCH), expected, orbclone.STATE_FIELDS)
    doubles = np.zeros(len(packed), dtype=[(n, np.float64) for n in orbclone.ELEMENT_FIELDS])
    for name in orbclone.ELEMENT_FIELDS:
        doubles[name] = packed[name].astype(np.float64)
    widened = by_hand([tuple(np.longdouble(r[f]) for f in orbclone.ELEMENT_FIELDS) for r in doubles])
    assert same(orbclone.states(doubles, EPOCH), orbclone.states(widened, EPOCH), orbclone.STATE_FIELDS)


def test_the_equatorial_frame_is_the_ecliptic_turned_by_the_obliquity() -> None:
    # Guards the frame: x stays, y and z turn about x by 84381.448 arcseconds
    # (computed here by mpmath), within the rounding of the turn; the velocity too.
    records = clones(200)
    ecliptic = orbclone.states(records, EPOCH)
    equatorial = orbclone.states(records, EPOCH, frame="equatorial")
    assert equatorial.dtype.metadata["frame"] == "equatorial"
    eps = mpmath.mpf("84381.448") / 3600 * mpmath.pi / 180
    c, s = mpmath.cos(eps), mpmath.sin(eps)
    assert np.array_equal(ecliptic["x"], equatorial["x"]) and np.array_equal(ecliptic["vx"], equatorial["vx"])
    for k in range(len(records)):
        for a, b in (("y", "z"), ("vy", "vz")):
            y, z = mp(ecliptic[a][k]), mp(ecliptic[b][k])
            size = abs(y) + abs(z)
            assert abs(mp(equatorial[a][k]) - (c * y - s * z)) <= 4e-19 * size
            assert abs(mp(equatorial[b][k]) - (s * y + c * z)) <= 4e-19 * size


def test_gm_reaches_the_conversion() -> None:
    # Guards gm: on a circle at perihelion (e = 0, i = 0, node = w = 0, tp = the
    # epoch) the state is (q, 0, 0) and (0, sqrt(gm / q), 0), for each gm.
    records = by_hand([(0, 2, EPOCH, 0, 0, 0)])
    for gm in (orbclone.GM_SUN, orbclone.GAUSS_K ** 2, np.longdouble(1)):
        state = orbclone.states(records, EPOCH, gm=gm)
        assert state["x"][0] == 2 and state["y"][0] == 0 and state["vx"][0] == 0
        exact = mpmath.sqrt(mp(gm) / 2)
        assert abs(mp(state["vy"][0]) - exact) <= exact * 2.0 ** -63
        assert state.dtype.metadata["gm"] == gm
        back = orbclone.elements_from_states(state, EPOCH, gm=gm)
        assert abs(back["q"][0] - 2) <= 4 * 2.0 ** -63


def test_elements_come_back_from_the_states() -> None:
    # The round trip on clones of a comet: q and e within 1e-15 relative, the
    # angles within 1e-12 degrees, tp within 1e-12 days, in both frames.
    records = clones(2000)
    epoch = np.longdouble("2457305.5")
    for frame in ("ecliptic", "equatorial"):
        back = orbclone.elements_from_states(orbclone.states(records, epoch, frame=frame), epoch, frame=frame)
        for name in ("q", "e"):
            assert np.max(np.abs(back[name] / records[name] - 1)) < 1e-15, (frame, name)
        for name in ("node", "w", "i"):
            assert np.max(np.abs(back[name] - records[name])) < 1e-12, (frame, name)
        assert np.max(np.abs(back["tp"] - records["tp"])) < 1e-12


def test_circular_float64_states_come_back_within_metres() -> None:
    # Guards the eccentricity vector's part along the pole (rounding, all of it on
    # a circle): taken into the perihelion's direction, it put w and the anomaly at
    # odds, and 100,000 circular orbits came back up to 21,000 km off (e 1.6e-17).
    # The states of circular orbits of every orientation, as float64, to elements
    # and back: within a metre (the worst is below a millimetre).
    rng = np.random.default_rng(36)
    count = 100_000
    records = np.zeros(count, dtype=orbclone.element_dtype())
    records["q"] = rng.uniform(0.3, 40, count)
    records["tp"] = EPOCH + rng.uniform(-3000, 3000, count)
    records["node"] = rng.uniform(0, 360, count)
    records["w"] = rng.uniform(0, 360, count)
    records["i"] = np.degrees(np.arccos(rng.uniform(-1, 1, count)))
    made = orbclone.states(records, EPOCH)
    states = np.zeros(count, dtype=[(name, np.float64) for name in orbclone.STATE_FIELDS])
    for name in orbclone.STATE_FIELDS:
        states[name] = made[name]
    again = orbclone.states(orbclone.elements_from_states(states, EPOCH), EPOCH)
    au_km = 149597870.7
    off = np.sqrt(sum((again[name] - states[name].astype(np.longdouble)) ** 2 for name in ("x", "y", "z")))
    assert np.max(off) * au_km < 1e-3, np.max(off) * au_km


def test_ctrl_c_interrupts_a_long_conversion() -> None:
    # A signal whose handler raises, during the conversion: KeyboardInterrupt
    # comes out of it, and the conversion stops there: the last records stay
    # unconverted. 1.5 million copies of one record (a view of stride 0).
    one = by_hand([(0.7, 1.3, EPOCH - 300, 10, 20, 30)])
    count = 1_500_000
    records = np.lib.stride_tricks.as_strided(one, shape=(count,), strides=(0,))
    for threads in (1, 3):
        out = np.zeros(count, dtype=orbclone.state_dtype())
        with ctrl_c_after(0.02), pytest.raises(KeyboardInterrupt):
            _core.states(records, np.array([EPOCH]), np.array([orbclone.GM_SUN]), "ecliptic", out, threads)
        assert out["x"][-1] == 0, "the conversion ran to its end before the interrupt was seen"
        assert out["x"][0] != 0


# Guards the refusals: each bad input is a ValueError whose text names what is
# wrong and, for a record, its index (and name, when the records have one).
def _records_with(field: str, index: int, value) -> np.ndarray:
    records = orbclone.read_krt(SOURCE_DIR / "tests" / "data" / "export" / "67p_3.KRT")
    records[field][index] = value
    return records


def _without(field: str) -> np.ndarray:
    names = [n for n in orbclone.ELEMENT_FIELDS if n != field]
    return np.zeros(2, dtype=[(n, np.longdouble) for n in names])


ELEMENT_CASES = [
    (lambda: _records_with("e", 1, np.nan), {}, r"^record 1 \('67p1      006299'\): e is not a number$"),
    (lambda: _records_with("q", 2, -1), {}, r"^record 2 \('67p2      009935'\): q is -1; the perihelion distance"),
    (lambda: _records_with("e", 0, -0.5), {}, r"^record 0 \('67p0      009900'\): e is -0.5; the eccentricity"),
    (lambda: _records_with("tp", 1, np.inf), {}, r"^record 1 \('67p1      006299'\): tp is inf$"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0), (0.5, 0, EPOCH, 0, 0, 0)]), {}, r"^record 1: q is 0;"),
    (lambda: _without("tp"), {}, r"no field 'tp' \(needed: e q tp node w i\)"),
    (lambda: np.zeros(2, dtype=[(n, np.int64) for n in orbclone.ELEMENT_FIELDS]), {},
     r"field 'e' is int64, not a floating-point number"),
    (lambda: np.zeros(2, dtype=[(n, "U4") for n in orbclone.ELEMENT_FIELDS]), {}, r"field 'e' is <U4"),
    (lambda: np.zeros(2, dtype=[(n, np.float64, (2,)) for n in orbclone.ELEMENT_FIELDS]), {},
     r"field 'e' is \('<f8', \(2,\)\)"),
    (lambda: np.zeros((2, 2), dtype=orbclone.element_dtype()), {}, r"one-dimensional array, not one of shape"),
    (lambda: np.zeros(6), {}, r"must be a structured numpy array with the fields e q tp node w i"),
    (lambda: [(0.5, 1, 0, 0, 0, 0)], {}, r"must be a structured numpy array"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"frame": "icrf"}, r"frame must be 'ecliptic' or 'equatorial'"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"gm": 0}, r"gm must be a finite number above 0"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"gm": -orbclone.GM_SUN}, r"gm must be a finite number above 0"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"gm": np.nan}, r"gm must be a finite number above 0"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"gm": "sun"}, r"gm must be a number, not 'sun'"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"epoch": np.nan}, r"the epoch must be a finite Julian date"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"epoch": None}, r"the epoch must be a number, not None"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"epoch": True}, r"the epoch must be a number, not True"),
    (lambda: by_hand([(0.5, 1, EPOCH, 0, 0, 0)]), {"threads": 0}, r"threads must be a whole number from 1 to 9999"),
]


@pytest.mark.parametrize("make, options, message", ELEMENT_CASES)
def test_states_refuses_with_a_value_error(make, options, message) -> None:
    arguments = {"epoch": EPOCH, **options}
    epoch = arguments.pop("epoch")
    with pytest.raises(ValueError, match=message):
        orbclone.states(make(), epoch, **arguments)


def test_elements_from_states_refuses_with_a_value_error() -> None:
    states = orbclone.states(by_hand([(0.5, 1, EPOCH, 0, 0, 0)] * 4), EPOCH)
    for k, change, message in [
        (1, {"x": 0, "y": 0, "z": 0}, r"^record 1: the position is zero$"),
        (2, {"vx": states["x"][2], "vy": states["y"][2], "vz": states["z"][2]},
         r"^record 2: the velocity is along the position"),
        (3, {"vz": np.nan}, r"^record 3: vz is not a number$"),
    ]:
        bad = states.copy()
        for name, value in change.items():
            bad[name][k] = value
        with pytest.raises(ValueError, match=message):
            orbclone.elements_from_states(bad, EPOCH)
    with pytest.raises(ValueError, match=r"the states have no field 'vz'"):
        orbclone.elements_from_states(np.zeros(1, dtype=[(n, np.longdouble) for n in "x y z vx vy".split()]), EPOCH)


def test_a_clone_files_epoch_and_a_text_epoch_are_taken_exactly() -> None:
    # The epoch given as read_krt's longdouble or as its text: the same states; a
    # float would be rounded to a double first, which this epoch survives.
    records = orbclone.read_krt(SOURCE_DIR / "tests" / "data" / "export" / "67p_3.KRT")
    epoch = records.dtype.metadata["epoch"]
    a = orbclone.states(records, epoch)
    assert same(a, orbclone.states(records, "2457305.5"), orbclone.STATE_FIELDS)
    assert a.dtype.metadata["epoch"] == epoch
