"""Many objects, reproducibly: the readings of distinct seeds (distinct_clocks),
and the pattern of doc/python.md for a list of solutions, on a process pool and
on a dask.distributed cluster of worker processes, which must give the clone
arrays of a plain loop in one process, byte for byte, whatever the number of
workers."""

from __future__ import annotations

import datetime
import multiprocessing
from concurrent.futures import ProcessPoolExecutor
from itertools import repeat
from typing import List

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR, same_records
from orbclone import _core

SAMPLES = SOURCE_DIR / "samples"
START = "12:00:00.000"
COUNT = 400


def milliseconds(reading: str) -> int:
    hours, minutes, rest = reading.split(":")
    seconds, thousandths = rest.split(".")
    return ((int(hours) * 60 + int(minutes)) * 60 + int(seconds)) * 1000 + int(thousandths)


def reading_of(ms: int) -> str:
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"


def walked(start: str, count: int) -> List[str]:
    """The readings a plain walk gives: each millisecond from start on (the day
    round), kept when the generator's seed word differs from every one kept."""
    kept, words = [], set()
    ms = milliseconds(start)
    while len(kept) < count:
        word = _core.seed_word(reading_of(ms))
        if word not in words:
            words.add(word)
            kept.append(reading_of(ms))
        ms = (ms + 1) % 86400000
    return kept


# Walks against the plain one, where the seeds are 1, 2, 4 and 8 ms long, across
# the steps of single precision (04:33:04, 09:06:08, 18:12:16), from a start in
# the middle of a seed's readings, and over midnight. Faults guarded: readings
# that share a seed (the milliseconds taken one by one), seeds left out (the
# float spacing taken as the step), a walk that ends or repeats at 23:59:59.999.
WALKS = [("00:00:00.000", 50), ("04:33:03.990", 40), ("09:06:07.985", 30),
         ("18:12:15.970", 30), ("20:00:00.001", 20), ("23:59:59.950", 20)]


@pytest.mark.parametrize("start, count", WALKS)
def test_the_readings_are_the_walk_through_the_seeds(start: str, count: int) -> None:
    readings = orbclone.distinct_clocks(count, start=start)
    assert readings.dtype == np.dtype("U12") and readings.shape == (count,)
    assert list(readings) == walked(start, count)


def test_readings_of_one_seed_draw_one_set_of_clones() -> None:
    # The seed is what counts: a reading between two that distinct_clocks gives
    # draws the clones of the one before it, and those given all draw their own.
    solution = orbclone.read_input(SAMPLES / "eros_6.txt")
    readings = orbclone.distinct_clocks(4, start="20:00:00.001")
    assert list(readings) == ["20:00:00.001", "20:00:00.004", "20:00:00.012", "20:00:00.020"]
    drawn = [orbclone.draw(solution, 5, clock=r)["e"] for r in readings]
    assert len({d.tobytes() for d in drawn}) == 4
    assert orbclone.draw(solution, 5, clock="20:00:00.011")["e"].tobytes() == drawn[1].tobytes()
    assert orbclone.draw(solution, 5, clock="20:00:00.000")["e"].tobytes() == drawn[0].tobytes()


def test_the_readings_repeat_and_grow() -> None:
    readings = orbclone.distinct_clocks(1000, start="23:59:58.000")
    assert readings[0] == "23:59:58.000"
    assert list(orbclone.distinct_clocks(1000, start="23:59:58.000")) == list(readings)
    assert list(orbclone.distinct_clocks(10, start="23:59:58.000")) == list(readings[:10])
    assert "00:00:00.000" in readings  # the walk goes on after midnight
    assert orbclone.distinct_clocks(0, start=START).shape == (0,)
    # Without a start, the local time of day, given back as the first reading.
    before = datetime.datetime.now()
    now = orbclone.distinct_clocks(3)
    assert list(orbclone.distinct_clocks(3, start=now[0])) == list(now)
    taken = datetime.datetime.combine(before.date(), datetime.time.fromisoformat(str(now[0])))
    assert abs((taken - before).total_seconds()) < 5 or before.hour == 23 or before.hour == 0


# What distinct_clocks refuses, with a ValueError that says why.
REFUSED = [
    ((orbclone.DISTINCT_SEEDS_PER_DAY + 1, START), "from 0 to 35831809 (the distinct seeds of a day)"),
    ((-1, START), "not -1"),
    ((2.0, START), "not 2.0"),
    ((True, START), "not True"),
    ((3, "12:00:60.000"), "leap second"),
    ((3, "24:00:00.000"), "bad clock reading"),
    ((3, "12:00"), "bad clock reading"),
]


@pytest.mark.parametrize("arguments, why", REFUSED)
def test_what_the_day_does_not_hold_is_refused(arguments, why: str) -> None:
    with pytest.raises(ValueError, match=why.replace("(", r"\(").replace(")", r"\)")):
        orbclone.distinct_clocks(*arguments)


# --- the pattern on many processes (doc/python.md) ------------------------------

def every_solution() -> List[orbclone.Solution]:
    """The four input files and the two saved answers, twice: twelve objects."""
    files = [orbclone.read_input(SAMPLES / f"{name}.txt")
             for name in ("eros_6", "apophis_7", "halley_8", "67p_9")]
    once = files + [orbclone.read_answer(SAMPLES / "eros.json"), orbclone.read_answer(SAMPLES / "67p.json")]
    return once * 2


@pytest.fixture(scope="module")
def plain_loop():
    """The solutions, their readings, and their clones drawn one by one here."""
    solutions = every_solution()
    readings = orbclone.distinct_clocks(len(solutions), start=START)
    sets = [orbclone.draw(solution, COUNT, clock=reading) for solution, reading in zip(solutions, readings)]
    return solutions, readings, sets


def assert_same_sets(sets: List[np.ndarray], expected: List[np.ndarray]) -> None:
    # Every value bit for bit, with the dtype's metadata (a dask worker's array
    # arrives as numpy's copy, whose padding between fields is left unwritten).
    assert len(sets) == len(expected)
    for k, (records, wanted) in enumerate(zip(sets, expected)):
        assert same_records(records, wanted), k
    assert len({records["e"].tobytes() for records in sets}) == len(sets)  # every object its own clones


@pytest.mark.parametrize("workers", [1, 3])
def test_a_process_pool_draws_the_clones_of_a_plain_loop(plain_loop, workers: int) -> None:
    solutions, readings, expected = plain_loop
    with ProcessPoolExecutor(max_workers=workers, mp_context=multiprocessing.get_context("spawn")) as pool:
        sets = list(pool.map(orbclone.draw, solutions, repeat(COUNT), readings, repeat(1)))
    assert_same_sets(sets, expected)


@pytest.mark.parametrize("workers", [1, 2])
def test_a_dask_cluster_draws_the_clones_of_a_plain_loop(plain_loop, workers: int) -> None:
    try:
        from dask.distributed import Client, LocalCluster
    except ImportError:
        pytest.fail("dask.distributed is missing (Debian: python3-distributed, bash tools/deps.sh test)")
    import os

    solutions, readings, expected = plain_loop
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        pids = set(client.run(os.getpid).values())
        futures = client.map(orbclone.draw, solutions, [COUNT] * len(solutions), readings, threads=1)
        sets = client.gather(futures)
    assert len(pids) == workers and os.getpid() not in pids  # worker processes of their own
    assert_same_sets(sets, expected)
