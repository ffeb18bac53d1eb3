"""orbclone export against the package: the CSV files read back are the values
orbclone.states and read_krt give, every bit, and the Mercury file is the layout
built here from read_krt's values by Python's own formatting."""

from __future__ import annotations

import csv
import os
import pathlib
import subprocess

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR


@pytest.fixture(scope="module")
def binary() -> str:
    program = os.environ.get("ORBCLONE_BINARY")
    if not program:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    return program


@pytest.fixture(scope="module")
def clone_file(tmp_path_factory) -> pathlib.Path:
    folder = tmp_path_factory.mktemp("export")
    previous = os.getcwd()
    os.chdir(folder)
    try:
        orbclone.run(SOURCE_DIR / "samples" / "67p_9.txt", "comet", 3000, clock="01:02:03.004")
    finally:
        os.chdir(previous)
    return folder / "comet.KRT"


def export(binary: str, *arguments: str) -> str:
    done = subprocess.run([binary, "export", *arguments], capture_output=True, check=True)
    assert done.stderr.decode().startswith("orbclone: ")
    return done.stdout.decode("latin-1")


def columns(text: str):
    rows = list(csv.reader(text.splitlines()))
    header, body = rows[0], rows[1:]
    return {name: [row[k] for row in body] for k, name in enumerate(header)}


def exact(texts) -> np.ndarray:
    # numpy reads a longdouble's text at longdouble precision (strtold in the C locale).
    return np.array([np.longdouble(t) for t in texts], dtype=np.longdouble)


def same_bits(a: np.ndarray, b: np.ndarray) -> bool:
    return np.array_equal(a, b) and np.array_equal(np.signbit(a), np.signbit(b))


@pytest.mark.parametrize("frame, gm", [("ecliptic", None), ("equatorial", None),
                                       ("ecliptic", "2.959122082855911025e-4")])
def test_states_csv_is_states_of_read_krt(binary, clone_file, frame, gm) -> None:
    # Guards the command against the package: the same conversion, frame and GM,
    # and numbers that come back to the same 80 bits.
    arguments = [str(clone_file), "--format", "states", "--frame", frame]
    if gm is not None:
        arguments += ["--gm", gm]
    table = columns(export(binary, *arguments))
    records = orbclone.read_krt(clone_file)
    expected = orbclone.states(records, records.dtype.metadata["epoch"], frame=frame,
                               gm=orbclone.GM_SUN if gm is None else np.longdouble(gm))
    assert table["name"] == list(records["name"])
    assert table["code"] == [str(c) for c in records["code"]]
    for name in orbclone.STATE_FIELDS:
        assert same_bits(exact(table[name]), expected[name]), name
    for name in ("a1", "a2", "a3"):
        assert same_bits(exact(table[name]), records[name]), name


def test_elements_csv_is_read_krt(binary, clone_file) -> None:
    table = columns(export(binary, str(clone_file), "--format", "elements"))
    records = orbclone.read_krt(clone_file)
    assert list(table) == ["name", "code"] + list(orbclone.CLONE_FIELDS)
    for name in orbclone.CLONE_FIELDS:
        assert same_bits(exact(table[name]), records[name]), name


@pytest.mark.parametrize("style", ["cartesian", "cometary"])
def test_mercury_file_is_the_layout_of_its_manual(binary, clone_file, tmp_path, style) -> None:
    # Guards Mercury's layout by a second way to it: the header lines, then for
    # each record the comment line mapping its name to the record, the name C and
    # seven digits with ep= and a1= a2= a3= (this comet has them), and the style's
    # values: x y z / vx vy vz / 0 0 0 (orbclone.states), or q e I g n T 0 0 0;
    # every number the nearest double printed with 17 significant digits by
    # Python's "%.17g".
    records = orbclone.read_krt(clone_file)
    epoch = records.dtype.metadata["epoch"]
    states = orbclone.states(records, epoch)
    copy = tmp_path / "c.KRT"
    copy.write_bytes(clone_file.read_bytes())

    def g(x) -> str:
        return "%.17g" % float(x)

    cartesian = style == "cartesian"
    what = "heliocentric states at the epoch (au, au/d)" if cartesian else "heliocentric elements"
    lines = [")O+_06 Small-body initial data  (WARNING: Do not delete this line!!)",
             ") Lines beginning with `)' are ignored.",
             f") orbclone export of c.KRT: {what}, ecliptic and equinox J2000",
             ") central mass (solar) = 0.999999999995026937 in param.in: K2 times it is GM 0.00029591220828411951 "
             f"au^3/d^2, the {'states' if cartesian else 'elements'}' own",
             ") each body's comment line: its name = the clone file's record name and deviation code",
             ")" + "-" * 69,
             f" style (Cartesian, Asteroidal, Cometary) = {'Cartesian' if cartesian else 'Cometary'}",
             ")" + "-" * 69]
    for k, r in enumerate(records):
        lines.append(f") C{k:07d} = {' '.join(str(r['name']).split())}")
        lines.append(f" C{k:07d} ep={g(epoch)} a1={g(r['a1'])} a2={g(r['a2'])} a3={g(r['a3'])}")
        if cartesian:
            lines.append(" " + " ".join(g(states[k][n]) for n in ("x", "y", "z")))
            lines.append(" " + " ".join(g(states[k][n]) for n in ("vx", "vy", "vz")))
            lines.append(" 0 0 0")
        else:
            lines.append(" " + " ".join(g(r[n]) for n in ("q", "e", "i", "w", "node", "tp")) + " 0 0 0")
    expected = "".join(line + "\n" for line in lines)
    done = subprocess.run([binary, "export", "c.KRT", "-f", "mercury", "--mercury-style", style],
                          capture_output=True, check=True, cwd=tmp_path)
    assert done.stdout.decode() == expected
    assert ("takes at most 1999 bodies besides the central one, big and small together (its NMAX = 2000 "
            "counts the central body); this file has 3001") in done.stderr.decode()


KM_PER_AU = np.longdouble("149597870.7")
KM_S_PER_AU_D = np.longdouble("1731.456836805555555555555555556")  # 149597870.7 / 86400
SUN = "-7.1e-3,1.2e-3,1.7e-4,-2.9e-6,-6.5e-6,1.1e-7"


def note_lines_and_columns(text: str):
    lines = text.splitlines()
    notes = [line for line in lines if line.startswith("#")]
    assert lines[:len(notes)] == notes  # the notes first, then the CSV
    return notes, columns("\n".join(lines[len(notes):]))


@pytest.mark.parametrize("frame", ["ecliptic", "equatorial"])
def test_states_switches_read_back(binary, clone_file, frame) -> None:
    # Guards --sun-state, --units km and --time by numpy's own arithmetic: each
    # coordinate (heliocentric + the Sun's) times 149597870.7, each velocity
    # times 149597870.7 / 86400, the MJD the epoch - 2400000.5, every bit; and the
    # note lines that say so before the column names.
    records = orbclone.read_krt(clone_file)
    epoch = records.dtype.metadata["epoch"]
    notes, table = note_lines_and_columns(export(binary, str(clone_file), "-f", "states", "--frame", frame,
                                                 "--sun-state", SUN, "--units", "km", "--time", "mjd"))
    assert notes[0].startswith(f"# orbclone export of {clone_file}: barycentric states (heliocentric plus the Sun's")
    assert notes[1] == "# units: x y z km, vx vy vz km/s (1 au = 149597870.7 km, 1 d = 86400 s); a1 a2 a3 au/d^2"
    assert list(table)[:3] == ["name", "code", "mjdtdb"]
    sun = [np.longdouble(v) for v in SUN.split(",")]
    bary = orbclone.states(records, epoch, frame=frame, sun_state=sun)
    for k, name in enumerate(orbclone.STATE_FIELDS):
        factor = KM_PER_AU if k < 3 else KM_S_PER_AU_D
        assert same_bits(exact(table[name]), bary[name] * factor), name
    assert same_bits(exact(table["mjdtdb"]), np.full(len(records), epoch - np.longdouble("2400000.5")))
    plain = export(binary, str(clone_file), "-f", "states", "--time", "jd")
    assert plain.startswith("name,code,jdtdb,x,")  # no notes for heliocentric au
    assert same_bits(exact(columns(plain)["jdtdb"]), np.full(len(records), epoch))


@pytest.mark.parametrize("units", ["au", "km"])
def test_state_covariance_csv_is_the_functions(binary, clone_file, units) -> None:
    # Guards the command against the package: the state row and the covariance
    # rows are state_covariance's values (in km: each entry times its row's and
    # column's factor, the lower row's first), every bit, labelled in order.
    solution = orbclone.read_input(SOURCE_DIR / "samples" / "67p_9.txt")
    notes, table = note_lines_and_columns(export(binary, str(clone_file), "-f", "state-covariance", "--input",
                                                 str(SOURCE_DIR / "samples" / "67p_9.txt"), "--units", units,
                                                 "--frame", "equatorial", "--sun-state", SUN))
    assert len(notes) == 3
    names = list(orbclone.STATE_FIELDS) + list(solution.varied[6:])
    assert list(table) == ["row"] + names
    assert table["row"] == ["state"] + names
    state, covariance = orbclone.state_covariance(solution, frame="equatorial", sun_state=SUN.split(","))
    factors = [KM_PER_AU] * 3 + [KM_S_PER_AU_D] * 3 + [np.longdouble(1)] * 3 if units == "km" else [np.longdouble(1)] * 9
    for k, name in enumerate(orbclone.STATE_FIELDS):
        assert exact([table[name][0]])[0] == state[name][0] * factors[k], name
    for c, column in enumerate(names):
        got = exact(table[column][1:])
        want = np.array([covariance[r, c] * factors[min(r, c)] * factors[max(r, c)] for r in range(len(names))])
        assert same_bits(got, want), column
