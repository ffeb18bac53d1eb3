"""The check on real clone files: the reference runs, a 200,000-clone run of a
sample, and files broken on purpose.

The figures are recomputed here from the files' text and the input's text
with numpy alone (explicit inverses, a hand-made KS statistic), not with the
package's reader or the check's code.
"""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
from scipy import stats

import orbclone
from orbclone import check as ck

SOURCE = pathlib.Path(os.environ.get("ORBCLONE_SOURCE_DIR",
                                     pathlib.Path(__file__).resolve().parents[2]))
DATA = pathlib.Path(os.environ.get("ORBCLONE_TEST_DATA", SOURCE / "tests" / "data"))
SAMPLES = SOURCE / "samples"
REFERENCE = sorted(p for p in (DATA / "reference").iterdir() if p.is_dir())
CLOCK = "12:00:00.000"

# --- the files read with numpy alone ----------------------------------------

MASKED_LINE2 = ("e", "i", "w")
MASKED_LINE3 = {"node": 0, "q": 3, "tp": 4}


def text_records(path: pathlib.Path) -> dict[str, np.ndarray]:
    """Codes and values of every record, from the clone file's text."""
    lines = path.read_bytes().decode("latin-1").split("\r\n")[1:]
    if lines and not lines[-1]:
        lines.pop()
    first, second, third, fourth = (lines[k::4] for k in range(4))
    out = {"code": np.array([int(s.split()[-1]) for s in first])}
    two = np.array([s.split() for s in second])
    three = np.array([s.split() for s in third])
    four = np.array([s.split() for s in fourth])
    for j, f in enumerate(MASKED_LINE2):
        out[f] = two[:, j].astype(np.longdouble)
    for f, j in MASKED_LINE3.items():
        out[f] = three[:, j].astype(np.longdouble)
    for j, f in enumerate(("a1", "a2", "a3")):
        out[f] = four[:, j].astype(np.longdouble)
    return out


def text_covariance(path: pathlib.Path) -> tuple[tuple[str, ...], np.ndarray]:
    """The varied parameters and the covariance, from the input file's text."""
    lines = path.read_text().splitlines()
    start = next(k for k, s in enumerate(lines) if s.strip() == "Covariance")
    cov = np.array([s.split() for s in lines[start + 1:] if s.strip()], dtype=np.float64)
    extra = {6: (), 7: ("a2",), 8: ("a1", "a2"), 9: ("a1", "a2", "a3")}[cov.shape[0]]
    return ("e", "q", "tp", "node", "w", "i") + extra, cov


def independent(values: dict[str, np.ndarray], varied: tuple[str, ...],
                cov: np.ndarray) -> dict[str, float]:
    """max |z|, mean distance, KS statistic and p-value, computed plainly."""
    d = np.stack([(values[f][1:] - values[f][0]).astype(np.float64) for f in varied], 1)
    count, n = d.shape
    z = [abs(np.mean(d[:, a] * d[:, b]) - cov[a, b])
         / np.sqrt((cov[a, b] ** 2 + cov[a, a] * cov[b, b]) / count)
         for a in range(n) for b in range(a, n)]
    sigma = np.sqrt(np.diag(cov))
    u = d / sigma
    inverse = np.linalg.inv(cov / np.outer(sigma, sigma))
    q = np.sort(np.einsum("ki,ij,kj->k", u, inverse, u))
    cdf = stats.chi2.cdf(q, n)
    k = np.arange(1, count + 1)
    gap = max(np.max(k / count - cdf), np.max(cdf - (k - 1) / count))
    return {"max_abs_z": max(z), "dist2_mean": float(q.mean()),
            "ks_statistic": float(gap), "ks_pvalue": float(stats.kstwo.sf(gap, count))}


def agree(got: dict, want: dict) -> None:
    assert got["max_abs_z"] == pytest.approx(want["max_abs_z"], rel=1e-6)
    assert got["dist2_mean"] == pytest.approx(want["dist2_mean"], rel=1e-7)
    assert got["ks_statistic"] == pytest.approx(want["ks_statistic"], rel=1e-5, abs=1e-9)
    assert got["ks_pvalue"] == pytest.approx(want["ks_pvalue"], rel=1e-3, abs=1e-12)


def masked(value: np.longdouble) -> str:
    """A value as the clone file writes a masked number (18 digits)."""
    digits = np.format_float_scientific(abs(np.longdouble(value)), precision=17,
                                        unique=False, exp_digits=2).upper()
    return ("-" if value < 0 else " ") + digits + " "


def write_with(path: pathlib.Path, source: pathlib.Path,
               values: dict[str, np.ndarray]) -> None:
    """``source`` with the masked values of lines 2 and 3 replaced by ``values``."""
    lines = source.read_bytes().decode("latin-1").split("\r\n")
    for r in range((len(lines) - 2) // 4):
        base = 1 + 4 * r
        lines[base + 1] = "".join(masked(values[f][r]) for f in MASKED_LINE2)
        lines[base + 2] = (masked(values["node"][r]) + " 0  0 "
                           + masked(values["q"][r]) + masked(values["tp"][r]))
    path.write_bytes("\r\n".join(lines).encode("latin-1"))


def input_of(folder: pathlib.Path) -> pathlib.Path:
    (txt,) = folder.glob("*.txt")
    return txt


def clone_file_of(folder: pathlib.Path) -> pathlib.Path:
    (krt,) = (folder / "expected").glob("*.KRT")
    return krt


def run_cli(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "orbclone", *map(str, args)],
                          capture_output=True, text=True, timeout=300)


# --- the reference runs ------------------------------------------------------

@pytest.mark.parametrize("folder", REFERENCE, ids=[p.name for p in REFERENCE])
def test_reference_files_are_consistent_and_figures_agree(folder: pathlib.Path) -> None:
    krt, txt = clone_file_of(folder), input_of(folder)
    done = run_cli("check", krt, "--input", txt, "--json")
    assert done.returncode == 0, done.stdout + done.stderr
    report = json.loads(done.stdout)
    assert report["consistent"] is True
    values = text_records(krt)
    varied, cov = text_covariance(txt)
    assert report["varied"] == list(varied) and report["n"] == len(varied)
    assert report["records"] == len(values["code"]) - 1
    agree(report, independent(values, varied, cov))
    assert report["ks_pvalue"] > 0.001 and report["max_abs_z"] < 5


# --- a 200,000-clone run of a sample -----------------------------------------

def make_run(folder: pathlib.Path, sample: str, count: int) -> pathlib.Path:
    binary = os.environ.get("ORBCLONE_BINARY")
    name = f"{sample.split('_')[0]}{count}"
    if binary:
        subprocess.run([binary, "-i", str(SAMPLES / f"{sample}.txt"), "-o", name,
                        "-n", str(count), "-q", "--clock", CLOCK],
                       cwd=folder, check=True, capture_output=True, timeout=300)
    else:
        cwd = os.getcwd()
        os.chdir(folder)
        try:
            orbclone.run(SAMPLES / f"{sample}.txt", name, count, CLOCK)
        finally:
            os.chdir(cwd)
    return folder / f"{name}.KRT"


@pytest.fixture(scope="module")
def big(tmp_path_factory) -> tuple[np.ndarray, orbclone.Solution]:
    krt = make_run(tmp_path_factory.mktemp("big"), "67p_9", 200_000)
    records = orbclone.read_krt(krt)
    krt.unlink()
    return records, orbclone.read_input(SAMPLES / "67p_9.txt")


def test_a_200000_clone_run_is_consistent_and_figures_agree(big) -> None:
    records, solution = big
    result = ck.check(records, solution)
    assert result.consistent, result.failures()
    assert result.records == 200_000 and result.codes_disagreeing == 0
    values = {f: records[f] for f in ck.FIELDS}
    varied, cov = text_covariance(SAMPLES / "67p_9.txt")
    agree(vars(result), independent(values, varied, cov))
    # The codes counted by band, from the table in doc/files.md, against the file's.
    counts = np.zeros(6, dtype=int)
    for code in records["code"][1:]:
        if code == 9900:
            counts[0] += 1
        elif code == 990000:
            counts[5] += 1
        elif code // 100 == 99 and code < 10000:
            counts[1] += 1
        elif code < 10000:
            counts[2] += 1
        elif code % 100 == 99:
            counts[3] += 1
        else:
            counts[4] += 1
    assert list(counts) == result.band_counts


def _scaled(records: np.ndarray, solution) -> np.ndarray:
    out = records.copy()
    out["w"][1:] = out["w"][0] + (out["w"][1:] - out["w"][0]) * np.longdouble("1.1")
    return out


def _swapped(records: np.ndarray, solution) -> np.ndarray:
    out = records.copy()
    sigma = {f: np.sqrt(solution.covariance[k, k]) for k, f in enumerate(solution.varied)}
    u_node = (records["node"][1:] - records["node"][0]) / sigma["node"]
    u_i = (records["i"][1:] - records["i"][0]) / sigma["i"]
    out["node"][1:] = records["node"][0] + u_i * sigma["node"]
    out["i"][1:] = records["i"][0] + u_node * sigma["i"]
    return out


# Faults a clone file can have: one parameter's spread wrong, two parameters
# mixed up. Both must fail the statistics themselves, not only the codes.
DAMAGE = [("w offsets scaled by 1.1", _scaled), ("node and i offsets swapped", _swapped)]


@pytest.mark.parametrize("what,damage", DAMAGE, ids=[d[0] for d in DAMAGE])
def test_broken_200000_clone_files_fail(big, what, damage) -> None:
    records, solution = big
    result = ck.check(damage(records, solution), solution)
    assert not result.consistent
    assert result.max_abs_z >= ck.Z_LIMIT and result.ks_pvalue <= ck.KS_PVALUE_LIMIT


@pytest.mark.parametrize("other", ["eros_6", "apophis_7", "halley_8"])
def test_the_wrong_input_fails(big, other) -> None:
    records, _ = big
    result = ck.check(records, orbclone.read_input(SAMPLES / f"{other}.txt"))
    assert not result.consistent
    assert result.max_abs_z >= ck.Z_LIMIT and result.ks_pvalue <= ck.KS_PVALUE_LIMIT


# --- the command line on broken files ----------------------------------------

@pytest.fixture(scope="module")
def small_run(tmp_path_factory) -> pathlib.Path:
    return make_run(tmp_path_factory.mktemp("small"), "eros_6", 20_000)


def test_command_line_fails_on_files_broken_on_purpose(small_run, tmp_path) -> None:
    txt = SAMPLES / "eros_6.txt"
    values = text_records(small_run)
    # The file rewritten unchanged by this test's writer still passes.
    same = tmp_path / "same.KRT"
    write_with(same, small_run, values)
    assert same.read_bytes() == small_run.read_bytes()
    scaled = dict(values)
    scaled["q"] = values["q"][0] + (values["q"] - values["q"][0]) * np.longdouble("1.1")
    write_with(tmp_path / "scaled.KRT", small_run, scaled)
    varied, cov = text_covariance(txt)
    s_tp, s_w = (np.longdouble(np.sqrt(cov[varied.index(f)][varied.index(f)]))
                 for f in ("tp", "w"))
    swapped = dict(values)
    swapped["tp"] = values["tp"][0] + (values["w"] - values["w"][0]) / s_w * s_tp
    swapped["w"] = values["w"][0] + (values["tp"] - values["tp"][0]) / s_tp * s_w
    write_with(tmp_path / "swapped.KRT", small_run, swapped)
    for name in ("scaled", "swapped"):
        done = run_cli("check", tmp_path / f"{name}.KRT", "--input", txt, "--json")
        assert done.returncode == 1, (name, done.stderr)
        report = json.loads(done.stdout)
        assert report["consistent"] is False
        assert report["max_abs_z"] >= 5 and report["ks_pvalue"] <= 0.001
    wrong = run_cli("check", small_run, "--input", SAMPLES / "apophis_7.txt")
    assert wrong.returncode == 1 and "verdict: inconsistent" in wrong.stdout


# Usage errors and files that cannot be read: status 2, one line on stderr
# naming what is wrong, nothing on stdout.
def _cases(tmp: pathlib.Path) -> list[tuple[list[str], str, int]]:
    """(arguments, what the error line names, the warning lines before it)."""
    krt = clone_file_of(REFERENCE[0])
    txt = input_of(REFERENCE[0])
    return [
        (["check", tmp / "missing.KRT"], "missing.KRT", 0),
        (["check", tmp], str(tmp), 0),
        (["check", txt], txt.name, 0),
        (["check", krt, "--input", tmp / "missing.txt"], "missing.txt", 0),
        # a clone file read as the input: its "covariance" is asymmetric too
        (["check", krt, "--input", krt], krt.name, 1),
        (["check"], "FILE.KRT", 0),
        (["check", krt, "--bogus"], "--bogus", 0),
        (["plot", krt], "--output", 0),
        (["plot", krt, "--output", tmp / "a.jpg"], "a.jpg", 0),
        (["plot", tmp / "missing.KRT", "--output", tmp / "a.png"], "missing.KRT", 0),
        (["plot", krt, "--output", tmp / "a.png", "--dpi", "0"], "--dpi", 0),
        (["nothing"], "nothing", 0),
        ([], "check|plot", 0),
    ]


def test_usage_errors_and_unreadable_files_exit_2(tmp_path, capsys) -> None:
    from orbclone.__main__ import main
    for args, named, warned in _cases(tmp_path):
        status = main([str(a) for a in args])
        out, err = capsys.readouterr()
        lines = err.splitlines()
        assert status == 2, (args, err)
        assert all(line.startswith("python3 -m orbclone check: warning: ") for line in lines[:warned]), err
        lines = lines[warned:]
        assert len(lines) == 1 and named in lines[0], (args, err)
        assert out == "", args
        assert not (tmp_path / "a.png").exists() and not (tmp_path / "a.jpg").exists()


def test_an_asymmetric_input_is_one_warning_line(tmp_path) -> None:
    # Python's own warning format took three lines, with a line of the package's
    # source; the batch run's text is one line, and the check goes on.
    folder = next(p for p in REFERENCE if p.name.startswith("eros"))
    lines = input_of(folder).read_bytes().split(b"\r\n")
    first = lines.index(b"Covariance") + 2  # row q: its entry of column e, written otherwise
    row = lines[first].split(b" ")
    row[0] = row[0][:-6] + (b"9" if row[0][-6:-5] != b"9" else b"1") + row[0][-5:]
    lines[first] = b" ".join(row)
    asymmetric = tmp_path / "asymmetric.txt"
    asymmetric.write_bytes(b"\r\n".join(lines))
    done = run_cli("check", clone_file_of(folder), "--input", asymmetric)
    assert done.returncode == 0, done.stdout + done.stderr
    (line,) = done.stderr.splitlines()
    assert line.startswith(f"python3 -m orbclone check: warning: {asymmetric}: the covariance is not "
                           "symmetric beyond its digits: row e, column q holds "), line


def test_a_picture_that_cannot_be_written_exits_1(tmp_path, capsys) -> None:
    from orbclone.__main__ import main
    krt = clone_file_of(REFERENCE[0])
    target = tmp_path / "no" / "such" / "folder" / "a.png"
    assert main(["plot", str(krt), "--output", str(target)]) == 1
    out, err = capsys.readouterr()
    assert len(err.splitlines()) == 1 and "a.png" in err and out == ""


def test_without_input_the_file_alone_is_reported(capsys) -> None:
    from orbclone.__main__ import main
    krt = clone_file_of(REFERENCE[0])
    assert main(["check", str(krt)]) == 0
    out, _ = capsys.readouterr()
    assert "no input given" in out and "verdict" not in out
    assert main(["check", str(krt), "--json"]) == 0
    report = json.loads(capsys.readouterr()[0])
    varied, _ = text_covariance(input_of(REFERENCE[0]))
    assert report["consistent"] is None and report["varied"] == list(varied)


def test_plot_command_writes_both_formats(tmp_path) -> None:
    folder = REFERENCE[0]
    for name in ("a.png", "a.svg"):
        done = run_cli("plot", clone_file_of(folder), "--input", input_of(folder),
                       "--output", tmp_path / name)
        assert done.returncode == 0 and done.stderr == "", done.stderr
    assert (tmp_path / "a.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert b"<svg" in (tmp_path / "a.svg").read_bytes()[:1000]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.png", "a.svg"]


def test_the_package_exports_plot() -> None:
    from matplotlib.figure import Figure
    records = orbclone.read_krt(clone_file_of(REFERENCE[0]))
    solution = orbclone.read_input(input_of(REFERENCE[0]))
    fig = orbclone.plot(records, solution)
    assert isinstance(fig, Figure)
    assert len(fig.get_axes()) == len(solution.varied) * (len(solution.varied) + 1) // 2 + 1


def test_an_input_of_another_epoch_fails_even_for_a_few_clones(tmp_path) -> None:
    # The same elements and covariance at another epoch: only the header shows it.
    folder = next(p for p in REFERENCE if p.name.startswith("eros"))
    text = input_of(folder).read_bytes()
    first, rest = text.split(b"\r\n", 1) if b"\r\n" in text else text.split(b"\n", 1)
    epoch = first.split()[0]
    moved = tmp_path / "moved.txt"
    moved.write_bytes(first.replace(epoch, str(float(epoch) + 10).encode(), 1)
                      + (b"\r\n" if b"\r\n" in text else b"\n") + rest)
    done = run_cli("check", clone_file_of(folder), "--input", moved, "--json")
    assert done.returncode == 1, done.stderr
    report = json.loads(done.stdout)
    assert report["nominal_mismatch"] == ["epoch"] and report["consistent"] is False


def test_a_missing_scipy_is_one_line_and_status_2() -> None:
    krt, txt = clone_file_of(REFERENCE[0]), input_of(REFERENCE[0])
    code = ("import sys; sys.modules['scipy'] = None\n"
            "from orbclone.__main__ import main\n"
            f"sys.exit(main(['check', {str(krt)!r}, '--input', {str(txt)!r}]))")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.splitlines() == [
        "python3 -m orbclone check: needs the Python package scipy"
        " (Debian: apt-get install python3-scipy)"]


# Memory that cannot be had (an address-space limit, as ulimit -v sets one) for
# the records, for the check's own arrays or for the figure's: one line in the
# program's words and status 1, no traceback, no picture; from Python the check
# raises MemoryError. Each case: the command, the records read before the limit
# (so that what fails is the check's or the figure's), the room left. The
# extension's threads are kept to one (ORBCLONE_THREADS): their own allocation
# failures are another matter. Faults guarded: numpy's _ArrayMemoryError
# traceback (status 1 but many lines), a failure reported as an unreadable file
# (status 2), a partial picture left.
OUT_OF_MEMORY_CHILD = """
import os, resource, sys
import numpy, scipy.linalg, scipy.stats, matplotlib.figure, matplotlib.backends.backend_agg
import orbclone
from orbclone import __main__ as cli, check
command, krt, txt, room, preload = sys.argv[1:6]
solution = orbclone.read_input(txt)
if preload == "1":
    records = orbclone.read_krt(krt)
    orbclone.read_krt = lambda path: records
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + int(room), size + int(room)))
if command == "api":
    try:
        check.check(records, solution)
    except MemoryError:
        sys.exit(0)
    sys.exit(3)
picture = ["-o", os.path.join(os.path.dirname(krt), "p.png")] if command == "plot" else []
sys.exit(cli.main([command, krt, "--input", txt] + picture))
"""
OUT_OF_MEMORY_CASES = [
    ("check", "0", 2 << 20),
    ("check", "1", 1 << 20),
    ("plot", "1", 4 << 20),
    ("api", "1", 4 << 20),
]


@pytest.mark.parametrize("command,preload,room", OUT_OF_MEMORY_CASES)
def test_out_of_memory_is_one_line_and_status_1(command, preload, room, tmp_path) -> None:
    krt = make_run(tmp_path, "67p_9", 200_000)
    env = dict(os.environ, ORBCLONE_THREADS="1", OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY_CHILD, command, str(krt),
                           str(SAMPLES / "67p_9.txt"), str(room), preload],
                          capture_output=True, text=True, timeout=120, env=env)
    if command == "api":
        assert done.returncode == 0, done.stderr
        return
    assert done.returncode == 1 and done.stdout == "", done.stdout + done.stderr
    assert done.stderr.splitlines() == [
        f"python3 -m orbclone {command}: out of memory: could not allocate the memory to {command} {krt}"], done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["JPLDAT.TMP", krt.name]), list(tmp_path.iterdir())
