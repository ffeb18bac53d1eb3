"""Everything the package returns pickles and comes back equal: solutions (and
their copies), clone arrays with their metadata, states, the schemes' points,
check results, the figure; and it goes through processes started with the
spawn start method and back with the same bytes as in-process."""

from __future__ import annotations

import copy
import dataclasses
import io
import multiprocessing
import pickle
import warnings
from concurrent.futures import ProcessPoolExecutor
from itertools import repeat
from typing import Any, Callable, List, Tuple

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR, same_records
from orbclone import check, scheme_check

SAMPLES = SOURCE_DIR / "samples"
CLOCK = "12:00:00.000"


def every_solution() -> List[orbclone.Solution]:
    """The four input files and the two saved answers."""
    files = [orbclone.read_input(SAMPLES / f"{name}.txt")
             for name in ("eros_6", "apophis_7", "halley_8", "67p_9")]
    return files + [orbclone.read_answer(SAMPLES / "eros.json"), orbclone.read_answer(SAMPLES / "67p.json")]


def same(a: Any, b: Any) -> bool:
    """Arrays by their records (conftest.same_records: pickle keeps the padding
    too, numpy's own copy does not); tuples item by item; exceptions by type and
    arguments; anything else by its own ==."""
    if isinstance(a, np.ndarray):
        return same_records(a, b)
    if isinstance(a, tuple):
        return isinstance(b, tuple) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, BaseException):
        return type(a) is type(b) and a.args == b.args
    return bool(a == b)


def returned() -> List[Tuple[str, Any]]:
    """One of each kind of value the package returns."""
    apophis = orbclone.read_input(SAMPLES / "apophis_7.txt")
    comet = orbclone.read_answer(SAMPLES / "67p.json")
    clones = orbclone.draw(apophis, 500, clock=CLOCK)
    by_hand = orbclone.Solution(
        epoch=np.longdouble("2454733.5"), diameter=np.longdouble(0), magnitude=np.longdouble(20),
        elements=dict(apophis.elements, q=np.longdouble("nan")), varied=apophis.varied,
        covariance=np.array(apophis.covariance))  # a dict, a writable array, a NaN
    points = orbclone.sigma_points(apophis)
    return [
        ("read_input", apophis),
        ("read_answer", comet),
        ("a solution made by hand", by_hand),
        ("draw", clones),
        ("read_krt", orbclone.read_krt(SOURCE_DIR / "tests" / "data" / "reference" / "apophis_7_noon"
                                       / "expected" / "apophis.KRT")),
        ("states", orbclone.states(clones, apophis.epoch, frame="equatorial")),
        ("elements_from_states", orbclone.elements_from_states(orbclone.states(clones, apophis.epoch),
                                                               apophis.epoch)),
        ("state_covariance", orbclone.state_covariance(apophis, sun_state=("1e-3", 0, 0, 0, "2e-6", 0))),
        ("sigma_points", points),
        ("lov", orbclone.lov(comet, 9)),
        ("collapse", orbclone.collapse(*points)),
        ("import_answer", orbclone.import_answer((SAMPLES / "eros.json").read_bytes())),
        ("distinct_clocks", orbclone.distinct_clocks(4, start=CLOCK)),
        ("check", check.check(clones, apophis)),
        ("check without the input", check.check(clones)),
        ("check_scheme", scheme_check.check_scheme(points[0], apophis)),
        ("CovarianceWarning", orbclone.CovarianceWarning("a warning")),
        ("a refusal", ValueError("the element q of the solution is nan")),
    ]


@pytest.fixture(scope="module")
def values() -> List[Tuple[str, Any]]:
    return returned()


def test_the_fixture_names_every_kind_of_result() -> None:
    # The table above is read from the package's list: a new function that
    # returns a new kind of value fails here until it is added.
    covered = {name for name, _ in returned()} | {"run", "plot", "clone_dtype", "krt_dtype",
                                                   "state_dtype", "element_dtype"}
    functions = {name for name in orbclone.__all__ if callable(getattr(orbclone, name))
                 and not isinstance(getattr(orbclone, name), type)}
    assert functions <= covered, functions - covered


# Every value through every pickle protocol and both copies, equal afterwards.
# Faults guarded: a Solution that cannot be pickled at all (its read-only
# mapping), one that loses its source (no argument of the constructor) or its
# NaN, clone arrays that lose their dtype metadata (the clock, the epoch), a
# check result whose == raises on its arrays.
COPIES: List[Tuple[str, Callable[[Any], Any]]] = [
    (f"pickle protocol {p}", lambda v, p=p: pickle.loads(pickle.dumps(v, protocol=p)))
    for p in range(2, pickle.HIGHEST_PROTOCOL + 1)
] + [("copy.copy", copy.copy), ("copy.deepcopy", copy.deepcopy)]


@pytest.mark.parametrize("how", [c[1] for c in COPIES], ids=[c[0] for c in COPIES])
def test_everything_returned_comes_back_equal(values, how) -> None:
    for name, value in values:
        back = how(value)
        assert same(back, value), name
        if isinstance(value, orbclone.Solution):
            assert back.source == value.source, name


def test_a_solution_comes_back_read_only_where_it_was() -> None:
    solution = orbclone.read_input(SAMPLES / "halley_8.txt")
    for back in (pickle.loads(pickle.dumps(solution)), copy.deepcopy(solution), copy.copy(solution)):
        with pytest.raises(TypeError):
            back.elements["q"] = np.longdouble(1)  # type: ignore[index]
        assert not back.covariance.flags.writeable
        with pytest.raises(dataclasses.FrozenInstanceError):
            back.epoch = np.longdouble(0)  # type: ignore[misc]
    # What a solution made by hand held, it holds again: its own dict, a writable array.
    by_hand = dataclasses.replace(solution, elements=dict(solution.elements),
                                  covariance=np.array(solution.covariance))
    back = pickle.loads(pickle.dumps(by_hand))
    assert type(back.elements) is dict and back.covariance.flags.writeable
    assert back == by_hand and hash(back) == hash(by_hand)
    # A deep copy is its own: changing it leaves the solution as it was.
    copied = copy.deepcopy(by_hand)
    copied.covariance[0, 0] *= 2
    assert by_hand.covariance[0, 0] == solution.covariance[0, 0]


def test_equality_sees_every_field() -> None:
    # Equal by values, not by identity; unequal when any one thing differs,
    # the source (replace gives "") and one entry of the covariance included.
    solution = orbclone.read_input(SAMPLES / "eros_6.txt")
    assert solution == orbclone.read_input(SAMPLES / "eros_6.txt")
    assert solution != orbclone.read_input(SAMPLES / "apophis_7.txt")
    changed_covariance = np.array(solution.covariance)
    changed_covariance[5, 4] = np.nextafter(changed_covariance[5, 4], np.longdouble(1))
    changed_elements = dict(solution.elements, w=np.nextafter(solution.elements["w"], np.longdouble(0)))
    rebuilt = dataclasses.replace(solution)
    assert rebuilt.source == "" and rebuilt != solution
    for other in (dataclasses.replace(solution, covariance=changed_covariance),
                  dataclasses.replace(solution, elements=changed_elements),
                  dataclasses.replace(solution, epoch=solution.epoch + 1),
                  dataclasses.replace(solution, varied=list(solution.varied))):
        assert other != rebuilt
    assert solution != "eros_6.txt"

    clones = orbclone.draw(solution, 300, clock=CLOCK)
    result = check.check(clones, solution)
    assert result == check.check(clones, solution)
    assert result != check.check(orbclone.draw(solution, 300, clock="12:00:01.000"), solution)
    z = np.array(result.z)
    z[2, 3] += 1e-9
    assert dataclasses.replace(result, z=z) != result


def test_solutions_and_results_go_through_spawned_processes() -> None:
    # A fresh interpreter (spawn, as on macOS and Windows, and as dask's nanny
    # starts workers) unpickles each solution, and what it sends back is what
    # this process has: the solutions, their clones to the byte with their
    # metadata, a check's result, and a refusal as its exception.
    solutions = every_solution()
    readings = orbclone.distinct_clocks(len(solutions), start=CLOCK)
    broken = dataclasses.replace(solutions[0], elements=dict(solutions[0].elements, q=np.longdouble("nan")))
    with ProcessPoolExecutor(max_workers=2, mp_context=multiprocessing.get_context("spawn")) as pool:
        back = list(pool.map(copy.deepcopy, solutions))
        drawn = list(pool.map(orbclone.draw, solutions, repeat(400), readings))
        checked = pool.submit(check.check, drawn[1], back[1]).result()
        refused = pool.submit(orbclone.draw, broken, 10, CLOCK).exception()
    assert back == solutions
    assert [b.source for b in back] == [s.source for s in solutions]
    for solution, reading, records in zip(solutions, readings, drawn):
        here = orbclone.draw(solution, 400, clock=reading)
        assert same(records, here) and records.tobytes() == here.tobytes(), solution.source
    assert checked == check.check(orbclone.draw(solutions[1], 400, clock=readings[1]), solutions[1])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError) as here:
            orbclone.draw(broken, 10, clock=CLOCK)
    assert same(refused, here.value)


def test_the_figure_pickles_and_draws_the_same_picture() -> None:
    solution = orbclone.read_input(SAMPLES / "eros_6.txt")
    figure = orbclone.plot(orbclone.draw(solution, 400, clock=CLOCK), solution)
    pictures = []
    for fig in (figure, pickle.loads(pickle.dumps(figure))):
        out = io.BytesIO()
        fig.savefig(out, format="png")
        pictures.append(out.getvalue())
    assert pictures[0] == pictures[1]
