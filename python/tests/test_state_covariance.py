"""state_covariance, and the Sun's state of states and elements_from_states: a
solution's nominal state and J C J^T against the mpmath table of
tests/data/orbit/jacobian_reference.txt, against the spread of drawn clones'
states, and barycentric states as the heliocentric ones plus the Sun's."""

from __future__ import annotations

import pathlib
import warnings
from fractions import Fraction
from typing import Dict, List, Tuple

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR

TABLE = SOURCE_DIR / "tests" / "data" / "orbit" / "jacobian_reference.txt"
REFERENCE = SOURCE_DIR / "tests" / "data" / "reference"
UNIT = Fraction(1, 2 ** 64)  # a unit of a Real's last place, relative
SUN = ("-0.0071", "0.0012", "0.00017", "-2.9e-6", "-6.5e-6", "1.1e-7")  # au, au/d


def exact(text: str) -> Fraction:
    """A hex text of the table ("0x8000000000000000p-63") or a decimal, exactly."""
    if text.startswith(("0x", "-0x")):
        sign = -1 if text[0] == "-" else 1
        mantissa, _, exponent = text.lstrip("-")[2:].partition("p")
        return sign * Fraction(int(mantissa, 16)) * Fraction(2) ** int(exponent)
    return Fraction(text)


def matrix(words: List[str], n: int) -> List[List[Fraction]]:
    return [[exact(words[r * n + c]) for c in range(n)] for r in range(n)]


def reference() -> Dict[str, Tuple[int, list, list, list, list, list]]:
    """Per sample solution: n, C, J C J^T in each frame, J (6 x 6) in each frame, and
    the inputs e q tp node w i epoch."""
    jacobians: Dict[str, list] = {}
    inputs: Dict[str, list] = {}
    found = {}
    for line in TABLE.read_text().splitlines():
        if line.startswith("jacobian solution "):
            name = line.split()[2]
            parts = line.split(" | ")
            jacobians[name] = [[exact(w) for w in part.split()] for part in parts[1:3]]
            inputs[name] = [exact(w) for w in parts[0].split()[3:10]]
        elif line.startswith("covariance "):
            parts = line.split(" | ")
            _, name, n_text = parts[0].split()
            n = int(n_text)
            found[name] = (n, matrix(parts[1].split(), n), matrix(parts[2].split(), n), matrix(parts[3].split(), n))
    return {name: (*found[name], jacobians[name], inputs[name]) for name in found}


def input_file(name: str) -> pathlib.Path:
    """The input file of the table's row "solution:NAME"."""
    (path,) = [p for p in REFERENCE.glob(f"*/{name.split(':')[1]}")]
    return path


def as_fraction(x: np.longdouble) -> Fraction:
    return Fraction(*np.longdouble(x).as_integer_ratio())


def as_longdouble(x: Fraction) -> np.longdouble:
    """A Real given exactly (a dyadic fraction), through its exact decimal text."""
    k = x.denominator.bit_length() - 1
    assert x.denominator == 1 << k
    digits = abs(x.numerator) * 5 ** k
    text = f"{'-' if x < 0 else ''}{digits}e-{k}"
    value = np.longdouble(text)
    assert as_fraction(value) == x
    return value


def table_solution(name: str, n: int, c: list, inputs: list) -> orbclone.Solution:
    """The sample solution with the table's very inputs: its elements and epoch, and
    its covariance, as the nearest Reals the reference used."""
    import dataclasses
    solution = orbclone.read_input(input_file(name))
    elements = dict(solution.elements)
    for field, value in zip(orbclone.ELEMENT_FIELDS, inputs[:6]):
        elements[field] = as_longdouble(value)
    covariance = np.array([[as_longdouble(v) for v in row] for row in c], dtype=np.longdouble)
    assert covariance.shape == solution.covariance.shape
    return dataclasses.replace(solution, elements=elements, epoch=as_longdouble(inputs[6]), covariance=covariance)


@pytest.mark.parametrize("frame, which", [("ecliptic", 0), ("equatorial", 1)])
def test_covariance_is_the_high_precision_one(frame: str, which: int) -> None:
    # Guards J C J^T against the table's, made at 250 and 320 digits from the
    # classical solution of each conic: every entry within 16 units of 2^-64 of
    # |J| |C| |J|^T (the C++ test's bound for the library; a frame not passed
    # through, an A row not carried, a transposed J each fail at once), the
    # covariance exactly symmetric, the A block C's own, and the state the one
    # orbclone.states makes of the nominal elements.
    worst = Fraction(0)
    for name, (n, c, made_ecliptic, made_equatorial, jacobian, inputs) in reference().items():
        made = (made_ecliptic, made_equatorial)
        solution = table_solution(name, n, c, inputs)
        state, covariance = orbclone.state_covariance(solution, frame=frame)
        assert covariance.shape == (n, n) and covariance.dtype == np.longdouble
        assert np.array_equal(covariance, covariance.T)
        assert np.array_equal(covariance[6:, 6:], solution.covariance[6:, 6:])
        j = [[jacobian[which][r * 6 + k] if k < 6 else Fraction(0) for k in range(n)] for r in range(6)]
        j += [[Fraction(int(k == r)) for k in range(n)] for r in range(6, n)]
        for a in range(n):
            for b in range(n):
                scale = sum(abs(j[a][k]) * abs(c[k][m]) * abs(j[b][m]) for k in range(n) for m in range(n))
                error = abs(as_fraction(covariance[a, b]) - made[which][a][b]) / scale
                worst = max(worst, error / UNIT)
                assert error <= 16 * UNIT, (name, a, b)
        elements = np.zeros(1, dtype=orbclone.element_dtype())
        for field in orbclone.ELEMENT_FIELDS:
            elements[field] = solution.elements[field]
        want = orbclone.states(elements, solution.epoch, frame=frame)
        assert all(state[f][0] == want[f][0] for f in orbclone.STATE_FIELDS), name
        assert state.dtype.metadata == {"epoch": solution.epoch, "frame": frame, "gm": orbclone.GM_SUN}
    print(f"\nstate_covariance ({frame}): worst {float(worst):.1f} units of 2^-64 of |J| |C| |J|^T")


def test_covariance_is_the_spread_of_the_clones_states() -> None:
    # Guards the meaning end to end, by a way that shares nothing with the
    # Jacobian: 20000 clones drawn from the solution, their states' sample
    # covariance is J C J^T to the sampling error (the orbit is linear enough over
    # its sigmas: variances within 5 %, correlations within 0.03), on the ICRF axes,
    # and the A2 row (Apophis varies A2) is the states' covariance with A2.
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "apophis_7.txt")
    records = orbclone.draw(solution, 20000, clock="03:04:05.060")[1:]
    states = orbclone.states(records, solution.epoch, frame="equatorial")
    values = np.stack([states[f].astype(float) for f in orbclone.STATE_FIELDS] + [records["a2"].astype(float)])
    sample = np.cov(values)
    _, covariance = orbclone.state_covariance(solution, frame="equatorial")
    want = covariance.astype(float)
    sigma, want_sigma = np.sqrt(np.diag(sample)), np.sqrt(np.diag(want))
    assert np.all(np.abs(sample.diagonal() / want.diagonal() - 1) < 0.05)
    assert np.all(np.abs(sample / np.outer(sigma, sigma) - want / np.outer(want_sigma, want_sigma)) < 0.03)


def test_the_suns_state_makes_barycentric_states() -> None:
    # Guards the Sun's state: added to each heliocentric state, one rounding per
    # component (the same bits as numpy's longdouble sum, and as the export's), in
    # the metadata, the covariance unchanged; elements_from_states takes it off
    # again (to the rounding of the sum).
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "67p_9.txt")
    records = orbclone.draw(solution, 50, clock="01:02:03.004")
    sun = tuple(np.longdouble(v) for v in SUN)
    helio = orbclone.states(records, solution.epoch, frame="equatorial")
    bary = orbclone.states(records, solution.epoch, frame="equatorial", sun_state=SUN)
    for k, field in enumerate(orbclone.STATE_FIELDS):
        assert np.array_equal(bary[field], helio[field] + sun[k]), field
    assert bary.dtype.metadata["sun_state"] == sun
    assert "sun_state" not in helio.dtype.metadata
    back = orbclone.elements_from_states(bary, solution.epoch, frame="equatorial", sun_state=SUN)
    want = orbclone.elements_from_states(helio, solution.epoch, frame="equatorial")
    for field in orbclone.ELEMENT_FIELDS:
        assert np.allclose(back[field].astype(float), want[field].astype(float), rtol=1e-14, atol=1e-13), field
    state, covariance = orbclone.state_covariance(solution, sun_state=SUN)
    plain_state, plain_covariance = orbclone.state_covariance(solution)
    assert np.array_equal(covariance, plain_covariance)
    for k, field in enumerate(orbclone.STATE_FIELDS):
        assert state[field][0] == plain_state[field][0] + sun[k]
    assert state.dtype.metadata["sun_state"] == sun


@pytest.mark.parametrize("sun_state", [(1, 2, 3, 4, 5), (1, 2, 3, 4, 5, 6, 7), "1,2,3,4,5,6", (1, 2, 3, 4, 5, np.inf),
                                       (1, 2, 3, 4, 5, "x"), [[1, 2, 3], [4, 5, 6]]])
def test_a_bad_suns_state_is_refused(sun_state) -> None:
    records = orbclone.draw(orbclone.read_input(SOURCE_DIR / "samples" / "eros_6.txt"), 2, clock="01:02:03.004")
    with pytest.raises(ValueError, match="sun_state must be six numbers|each value of sun_state must be a number"):
        orbclone.states(records, 2453311.5, sun_state=sun_state)


def test_what_has_no_state_is_refused() -> None:
    # A solution made by hand whose nominal orbit has no state; one that draw
    # refuses (a covariance that does not fit `varied`); not a solution at all.
    import dataclasses
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "eros_6.txt")
    elements = dict(solution.elements)
    elements["q"] = np.longdouble(-1)
    with pytest.raises(ValueError, match="the nominal orbit of the solution has no state with its covariance: q is -1"):
        orbclone.state_covariance(dataclasses.replace(solution, elements=elements))
    with pytest.raises(ValueError, match="varied must be"):
        orbclone.state_covariance(dataclasses.replace(solution, varied=solution.varied + ("a2",)))
    with pytest.raises(TypeError, match="state_covariance"):
        orbclone.state_covariance(42)  # type: ignore[arg-type]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        orbclone.state_covariance(SOURCE_DIR / "samples" / "eros_6.txt", frame="equatorial")  # a path, no warning
    with pytest.raises(ValueError, match="frame"):
        orbclone.state_covariance(solution, frame="icrf")
