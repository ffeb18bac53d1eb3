"""The deterministic sampling schemes: the command's files against the Python
records, the identities they are made for (collapse gives back x0 and C; every
point of the line of variations at squared distance sigma_k^2) on every sample,
the badly conditioned 67P among them, the usage errors, the thread counts, and
the check that names such a file instead of testing it as a random sample."""

from __future__ import annotations

import inspect
import os
import re
import shutil
import subprocess
import warnings
from fractions import Fraction
from typing import List, Tuple

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR, clone_file_text, ctrl_c_after, first_difference
from orbclone import __main__ as cli
from orbclone import _core
from orbclone.scheme_check import check_scheme, read_weights, recognise

SAMPLES = ("eros_6", "apophis_7", "halley_8", "67p_9")
UNIT = np.longdouble(2) ** -64


def sample(name: str) -> orbclone.Solution:
    return orbclone.read_input(SOURCE_DIR / "samples" / f"{name}.txt")


def binary() -> str:
    path = os.environ.get("ORBCLONE_BINARY")
    if not path:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    return path


def command(folder, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([binary(), *args, "--quiet"], cwd=folder, capture_output=True, text=True)


def file_text(solution: orbclone.Solution, records: np.ndarray, output: str) -> bytes:
    """The clone file of `records` in the program's layout and number forms."""
    head = (solution.size_flag, solution.scaled_diameter, solution.magnitude)
    return clone_file_text(solution.epoch, head, (output + ".KRT")[:3], records)


# The command's sigma points and lines of variations for every sample, byte for
# byte the text of the Python records, and NAME.WTS value for value the weights.
# Faults guarded: the Python side and the command taking different deviates (a
# scheme's parameters lost on the way, plus and minus points swapped, a probability
# grid of another k), weights written with fewer digits than a Real needs, a
# weights line for each clone but not the nominal, a longdouble or decimal text
# parameter rounded through a double on its way (0.1 and 2.7 are not doubles; 1e400
# is none), which the command reads whole.
SCHEME_CASES: List[Tuple[str, List[str], dict]] = [
    ("sigma", ["--method", "sigma"], {}),
    ("sigma", ["--method", "sigma", "--alpha", "0.5", "--beta", "2", "--kappa", "-3"],
     {"alpha": 0.5, "beta": 2.0, "kappa": -3.0}),
    ("lov", ["--method", "lov", "--count", "7"], {"count": 7}),
    ("lov", ["--method", "lov", "--count", "40", "--lov-sigma", "4.5", "--lov-spacing", "probability",
             "--lov-scaling", "none"], {"count": 40, "sigma": 4.5, "spacing": "probability", "scaling": "none"}),
    ("sigma", ["--method", "sigma", "--alpha", "0.1", "--kappa", "0.3"],
     {"alpha": np.longdouble("0.1"), "kappa": "0.3"}),
    ("sigma", ["--method", "sigma", "--alpha", "1e400"], {"alpha": np.longdouble("1e400")}),
    ("lov", ["--method", "lov", "--count", "9", "--lov-sigma", "2.7"], {"count": 9, "sigma": np.longdouble("2.7")}),
]


@pytest.mark.parametrize("name", SAMPLES)
def test_command_files_are_the_python_records(name: str, tmp_path) -> None:
    solution = sample(name)
    source = str(SOURCE_DIR / "samples" / f"{name}.txt")
    for scheme, args, keywords in SCHEME_CASES:
        done = command(tmp_path, "--input", source, "--output", "x", *args)
        assert done.returncode == 0, done.stderr
        if scheme == "sigma":
            records, weights = orbclone.sigma_points(solution, **keywords)
        else:
            records, sigmas = orbclone.lov(solution, **keywords)
            assert sigmas.dtype == np.longdouble and sigmas[0] == 0 and len(sigmas) == len(records)
        actual = (tmp_path / "x.KRT").read_bytes()
        expected = file_text(solution, records, "x")
        assert actual == expected, f"{name} {args}: " + first_difference(actual, expected)
        if scheme == "sigma":
            lines = read_weights(str(tmp_path / "x.WTS"))
            assert lines.shape == (len(records), 3)
            assert np.array_equal(lines[:, 0], np.arange(len(records)))
            assert np.array_equal(lines[:, 1], weights["mean"]), name
            assert np.array_equal(lines[:, 2], weights["cov"]), name
            (tmp_path / "x.WTS").unlink()


def test_run_is_the_command(tmp_path, monkeypatch) -> None:
    # orbclone.run with a scheme writes the command's bytes (and reads no clock).
    source = SOURCE_DIR / "samples" / "halley_8.txt"
    (tmp_path / "c").mkdir()
    (tmp_path / "p").mkdir()
    for args, keywords, files in [
            (["--method", "sigma", "--kappa", "-5"], {"method": "sigma", "kappa": -5}, ("x.KRT", "x.WTS")),
            (["--method", "lov", "--count", "300", "--lov-spacing", "probability"],
             {"method": "lov", "count": 300, "lov_spacing": "probability"}, ("x.KRT",)),
            # Kept whole, never through a double (0.1 is none).
            (["--method", "sigma", "--alpha", "0.1", "--beta", "1e-4000"],
             {"method": "sigma", "alpha": np.longdouble("0.1"), "beta": "1e-4000"}, ("x.KRT", "x.WTS")),
            (["--method", "lov", "--count", "5", "--lov-sigma", "2.7"],
             {"method": "lov", "count": 5, "lov_sigma": np.longdouble("2.7")}, ("x.KRT",))]:
        done = command(tmp_path / "c", "--input", str(source), "--output", "x", *args)
        assert done.returncode == 0, done.stderr
        monkeypatch.chdir(tmp_path / "p")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            assert orbclone.run(source, "x", **keywords) is None
        # The command's notes (a lov run after a sigma run takes x.WTS away) are
        # run()'s warnings, and the files left are the same.
        notes = [line[len("orbclone: note: "):] for line in done.stderr.splitlines()
                 if line.startswith("orbclone: note: ")]
        assert [str(w.message) for w in caught if w.category is UserWarning] == notes, args
        assert (tmp_path / "p" / "x.WTS").exists() == (tmp_path / "c" / "x.WTS").exists(), args
        for file in files + ("JPLDAT.TMP",):
            a = (tmp_path / "p" / file).read_bytes()
            b = (tmp_path / "c" / file).read_bytes()
            assert a == b, f"{args} {file}: " + first_difference(a, b)


# collapse(sigma_points) gives back x0 and C, within what the records' own rounding
# allows (doc/sampling.md): each record value x0 + d is rounded to 64 bits at the
# size of x0, which moves the offsets by up to 2^-64 |x0| and the points' mean by
# up to M. Hence, with s the scale, sigma_a = sqrt(C_aa) and w = sum of the Wc:
#   |mean_a - x0_a| <= M_a = 2 (1 + 2n |Wm| ) 2^-64 |x0_a|     (Wm the weight of the points)
#   |cov_ab - C_ab| <= 2 sqrt(n) / s 2^-64 (sigma_a |x0_b| + sigma_b |x0_a|) + 8 n 2^-64 sigma_a sigma_b
#                      + (3 + |w|) M_a M_b
# The last term is the covariance about a mean that the rounding moved off x0: it
# rules at small alpha (|Wm| ~ 1/alpha^2: at 1e-6 the points of a perihelion time
# are worth nothing for its variance). 67P (n = 9) is the worst conditioned of the
# samples. Faults guarded: the covariance weights used for the mean (Wm0 = 0
# against Wc0 = 2), the weights not halved, the minus points left out, the sums
# about 0 instead of the first point (measured: the mean up to 2.2 times the bound,
# at 67P's Tp).
@pytest.mark.parametrize("name", SAMPLES)
@pytest.mark.parametrize("parameters", [{}, {"alpha": 0.5, "kappa": 1.0}, {"alpha": 1.5, "beta": 0.0},
                                        {"alpha": 1e-3}, {"alpha": 1e-6}, {"alpha": 1e-6, "kappa": 3.0}])
def test_collapse_of_the_sigma_points_gives_back_x0_and_c(name: str, parameters: dict) -> None:
    solution = sample(name)
    n = len(solution.varied)
    records, weights = orbclone.sigma_points(solution, **parameters)
    mean, cov = orbclone.collapse(records, weights)
    assert mean.dtype == np.longdouble and cov.dtype == np.longdouble and cov.shape == (n, n)
    x0 = np.array([solution.elements[f] for f in solution.varied], dtype=np.longdouble)
    c = np.asarray(solution.covariance, dtype=np.longdouble)
    sigma = np.sqrt(np.diag(c))
    s = np.sqrt(1 / (2 * weights["mean"][1]))
    mean_bound = 2 * (1 + 2 * n * abs(weights["mean"][1])) * UNIT * np.abs(x0)
    assert np.all(np.abs(mean - x0) <= mean_bound), (name, (mean - x0) / np.maximum(mean_bound, 1e-300))
    cov_bound = (2 * np.sqrt(np.longdouble(n)) / s * UNIT * (np.outer(sigma, np.abs(x0)) + np.outer(np.abs(x0), sigma))
                 + 8 * n * UNIT * np.outer(sigma, sigma)
                 + (3 + abs(np.sum(weights["cov"]))) * np.outer(mean_bound, mean_bound))
    assert np.all(np.abs(cov - c) <= cov_bound), (name, np.max(np.abs(cov - c) / cov_bound))
    assert np.array_equal(cov, cov.T)


def _exact(x) -> Fraction:
    return Fraction(*np.longdouble(x).as_integer_ratio())


def _exact_moments_and_bounds(points, wm, wc):
    """The exact mean and covariance of rational points and weights, and the bounds
    of the collapse's own error (src/stats/collapse.h), all as Fractions."""
    count, k = len(points), len(points[0])
    r = points[0]
    c = [[p[a] - r[a] for a in range(k)] for p in points]
    excess = sum(wm) - 1
    m = [sum(wm[i] * c[i][a] for i in range(count)) + excess * r[a] for a in range(k)]
    g = [sum(wc[i] * c[i][a] for i in range(count)) for a in range(k)]
    w = sum(wc)
    mean = [r[a] + m[a] for a in range(k)]
    cov = [[sum(wc[i] * (c[i][a] - m[a]) * (c[i][b] - m[b]) for i in range(count)) for b in range(k)]
           for a in range(k)]
    p = [abs(m[a]) + abs(excess * r[a]) + sum(abs(wm[i] * c[i][a]) for i in range(count)) for a in range(k)]
    big_g = [abs(g[a]) + sum(abs(wc[i] * c[i][a]) for i in range(count)) for a in range(k)]
    u = [abs(w * m[a]) + abs(g[a]) for a in range(k)]

    def e(a: int, b: int) -> Fraction:
        return p[a] * u[b] + abs(m[a]) * (abs(w) * p[b] + big_g[b]) + big_g[a] * abs(m[b]) + abs(g[a]) * p[b]

    unit = Fraction(1, 2 ** 64)
    mean_bound = [unit * (abs(mean[a]) + 2 * p[a]) for a in range(k)]
    cov_bound = [[unit * ((count + 4) * sum(abs(wc[i] * c[i][a] * c[i][b]) for i in range(count))
                          + 5 * (e(a, b) + e(b, a))) for b in range(k)] for a in range(k)]
    return mean, cov, mean_bound, cov_bound


# collapse against exact rational arithmetic on the very values and weights it is
# given: the sigma points of every sample at alpha 1, 1e-3 and 1e-6, within the
# bound src/stats/collapse.h states, and within a quarter of it (measured: 0.11).
# Faults guarded: the covariance summed about the mean (terms of Wc0 m m', |Wc0| ~
# 1/alpha^2, while the points' rounding moves their mean off the nominal): 0.52 of
# the bound at alpha = 1e-3, 3e8 times it at 1e-6; m, g or the weights' sum left
# uncompensated.
@pytest.mark.parametrize("name", SAMPLES)
@pytest.mark.parametrize("alpha", [1.0, 1e-3, 1e-6])
def test_collapse_is_within_its_bound_of_the_exact_moments(name: str, alpha: float) -> None:
    solution = sample(name)
    n = len(solution.varied)
    records, weights = orbclone.sigma_points(solution, alpha=alpha)
    mean, cov = orbclone.collapse(records, weights)
    points = [[_exact(records[f][i]) for f in solution.varied] for i in range(len(records))]
    exact_mean, exact_cov, mean_bound, cov_bound = _exact_moments_and_bounds(
        points, [_exact(x) for x in weights["mean"]], [_exact(x) for x in weights["cov"]])
    mean_share = max(abs(_exact(mean[a]) - exact_mean[a]) / mean_bound[a] for a in range(n))
    cov_share = max(abs(_exact(cov[a, b]) - exact_cov[a][b]) / cov_bound[a][b] for a in range(n) for b in range(n))
    assert mean_share <= 1 and cov_share <= 1, (float(mean_share), float(cov_share))
    assert cov_share <= Fraction(1, 4), float(cov_share)


def condition(solution: orbclone.Solution) -> float:
    c = np.asarray(solution.covariance, dtype=np.float64)
    sigma = np.sqrt(np.diag(c))
    return float(np.linalg.cond(c / np.outer(sigma, sigma)))


# Every point of the line of variations at squared distance sigma_k^2 (the record
# step's dist2 = d'Md), within n kappa 2^-64 sigma_k^2, kappa the condition number
# of the correlation matrix (the accuracy of the inverse covariance): on every
# sample, both scalings and spacings, an odd count (the centre at sigma 0, dist2
# exactly 0). Faults guarded: the deviates sigma_k d instead of sigma_k L^-1 d,
# the sigmas returned for another k than the records', the grid not ascending.
@pytest.mark.parametrize("name", SAMPLES)
def test_every_lov_point_lies_at_squared_distance_sigma2(name: str) -> None:
    solution = sample(name)
    n = len(solution.varied)
    bound = n * condition(solution) * float(UNIT)
    for scaling in ("sigma", "none"):
        for spacing in ("uniform", "probability"):
            records, sigmas = orbclone.lov(solution, 25, sigma=3.0, spacing=spacing, scaling=scaling)
            assert np.all(np.diff(sigmas[1:]) > 0)
            assert sigmas[13] == 0 and records["dist2"][13] == 0
            assert spacing != "uniform" or (sigmas[1] == -3 and sigmas[25] == 3)
            error = np.abs(records["dist2"] - sigmas * sigmas)
            assert np.all(error <= bound * sigmas * sigmas), (name, scaling, spacing, np.max(error / sigmas ** 2))


def test_threads_give_the_same_records() -> None:
    solution = sample("67p_9")
    one, sigmas_one = orbclone.lov(solution, 5000, spacing="probability", threads=1)
    for threads in (3, 8):
        many, sigmas_many = orbclone.lov(solution, 5000, spacing="probability", threads=threads)
        assert many.tobytes() == one.tobytes(), threads
        assert sigmas_many.tobytes() == sigmas_one.tobytes()


def test_ctrl_c_interrupts_a_long_collapse() -> None:
    # A signal whose handler raises, during a collapse of 600,000 points: the
    # KeyboardInterrupt comes out of it (not a failed collapse's ValueError, not a
    # result), and collapse works again after it.
    row = np.array([[2457247.5, 0.6, 1.3, 50.1, 12.8, 7.0]], dtype=np.longdouble)
    points = np.repeat(row, 600_000, axis=0)
    points[:, 0] += np.arange(600_000) * 1e-9
    with ctrl_c_after(0.02), pytest.raises(KeyboardInterrupt):
        orbclone.collapse(points)
    mean, _ = orbclone.collapse(points[:10])
    assert abs(mean[1] / row[0, 1] - 1) < 1e-18


def test_collapse_of_plain_arrays() -> None:
    # Equal weights: the mean and the covariance that divides by N, of an (N, k)
    # array; the weights must be one of each per point.
    rng = np.random.default_rng(5)
    x = rng.normal(size=(50, 3)) * [1.0, 1e-6, 30.0] + [2454894.9, 0.2, -7.0]
    mean, cov = orbclone.collapse(x)
    assert np.allclose(mean.astype(float), x.mean(axis=0), rtol=1e-15, atol=0)
    assert np.allclose(cov.astype(float), np.cov(x.T, bias=True), rtol=1e-12, atol=0)
    with pytest.raises(ValueError, match="weights must be 50 entries"):
        orbclone.collapse(x, np.zeros(49, dtype=orbclone.WEIGHTS_DTYPE))
    with pytest.raises(ValueError, match="fields 'mean' and 'cov'"):
        orbclone.collapse(x, np.ones(50))


# Each row: what is refused, and the words that name the fault.
ERROR_CASES = [
    ({"method": "sigma", "clock": "12:00:00.000"}, "clock has no effect with method 'sigma'"),
    ({"method": "lov", "count": 5, "clock": "12:00:00.000"}, "clock has no effect with method 'lov'"),
    ({"method": "lov", "count": 5, "alpha": 0.5}, "alpha belongs to method 'sigma', not 'lov'"),
    ({"method": "sigma", "lov_sigma": 2}, "lov_sigma belongs to method 'lov', not 'sigma'"),
    ({"count": 5, "kappa": 1}, "kappa belongs to method 'sigma', not 'random'"),
    ({"method": "lov"}, "count is needed for method 'lov'"),
    ({"method": "lov", "count": 0}, "count must be a whole number from 1 to 2147483646, not 0"),
    ({"method": "bogus", "count": 5}, "method must be 'random', 'sigma' or 'lov'"),
    ({"method": "lov", "count": 5, "lov_sigma": 0}, "lov_sigma must be a finite number greater than 0, not 0"),
    ({"method": "lov", "count": 5, "lov_spacing": "even"}, "spacing must be 'uniform' or 'probability'"),
    ({"method": "sigma", "alpha": float("nan")}, "alpha must be a finite number"),
    # Found once the input is read, as by the command.
    ({"method": "sigma", "count": 12}, "sigma points are 2n = 14 records after the nominal; give --count 14"),
    ({"method": "sigma", "kappa": -7}, "n + lambda = alpha^2 (n + kappa) greater than 0"),
]


@pytest.mark.parametrize("keywords,message", ERROR_CASES)
def test_run_refuses(keywords: dict, message: str, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=re.escape(message)):
        orbclone.run(SOURCE_DIR / "samples" / "apophis_7.txt", "x", **keywords)
    assert not (tmp_path / "x.KRT").exists() and not (tmp_path / "x.WTS").exists()


def test_run_refuses_an_empty_spacing_as_lov_does(tmp_path, monkeypatch) -> None:
    # lov_spacing="" was taken as no spacing given, and so the uniform one; it is no
    # word of the rule, and run() refuses it as lov(spacing="") does.
    rule = "must be 'uniform' or 'probability', not ''"
    with pytest.raises(ValueError, match=re.escape("spacing " + rule)):
        orbclone.lov(sample("apophis_7"), 5, spacing="")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=re.escape("lov_spacing " + rule)):
        orbclone.run(SOURCE_DIR / "samples" / "apophis_7.txt", "x", 5, method="lov", lov_spacing="")
    assert not (tmp_path / "x.KRT").exists()


# run() after a sigma run to the same name, as the command: a scheme without
# weights takes the older x.WTS away and warns in the command's words; weights it
# may not remove (behind a link) keep it from writing. Faults guarded: the sigma
# points' 13 weights left beside 13 random or lov records; the removal unsaid (or
# said when nothing was there); the clone file written beside weights that stay.
@pytest.mark.parametrize("keywords", [{"count": 12, "clock": "01:02:03.456"}, {"count": 12, "method": "lov"}])
def test_run_without_weights_takes_older_weights_away(keywords: dict, tmp_path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    source = SOURCE_DIR / "samples" / "eros_6.txt"
    orbclone.run(source, "x", method="sigma")
    removed = "removed x.WTS, an older run's weights, which do not belong to the new x.KRT"
    with pytest.warns(UserWarning, match=re.escape(removed)):
        orbclone.run(source, "x", **keywords)
    assert not (tmp_path / "x.WTS").exists()
    assert (tmp_path / "x.KRT").read_bytes().count(b"\n") == 1 + 4 * 13
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # nothing under x.WTS: nothing to say
        orbclone.run(source, "x", **keywords)
    orbclone.run(source, "x", method="sigma")
    before = (tmp_path / "x.KRT").read_bytes()
    (tmp_path / "x.WTS").rename(tmp_path / "kept.WTS")
    (tmp_path / "x.WTS").symlink_to("kept.WTS")
    refused = ("cannot remove x.WTS, an older run's weights that would not belong to the new x.KRT: a symbolic "
               "link to a file (only a file itself is removed); no clone file written")
    with pytest.raises(ValueError, match=re.escape(refused)):
        orbclone.run(source, "x", **keywords)
    assert (tmp_path / "x.KRT").read_bytes() == before and (tmp_path / "x.WTS").is_symlink()


def test_run_has_the_option_tables_keywords() -> None:
    # run()'s keywords beyond its own are the scheme options of the library's option
    # table, one each, and each belongs to a scheme the library has: an option added
    # to the table and not to run() (or the other way round) fails here.
    own = {"input", "output", "count", "clock", "threads", "method"}
    keywords = set(inspect.signature(orbclone.run).parameters) - own
    table = {row["keyword"]: row for row in _core.OPTIONS if row["scheme"] is not None}
    assert keywords == set(table)
    methods = {row["name"] for row in _core.METHODS}
    assert all(row["scheme"] in methods and row["default"] is not None for row in table.values())


def test_the_functions_take_a_path_as_draw_does(tmp_path) -> None:
    # sigma_points(path) and lov(path, 5) once raised AttributeError: a path is
    # read with read_input first, as draw reads one, in every form draw takes.
    path = SOURCE_DIR / "samples" / "apophis_7.txt"
    solution = sample("apophis_7")
    records, weights = orbclone.sigma_points(solution, alpha=0.5)
    points, sigmas = orbclone.lov(solution, 5)
    for given in (path, str(path), bytes(path)):
        r, w = orbclone.sigma_points(given, alpha=0.5)
        assert np.array_equal(r, records) and np.array_equal(w, weights)
        r, s = orbclone.lov(given, 5)
        assert np.array_equal(r, points) and np.array_equal(s, sigmas)
    with pytest.raises(TypeError, match=r"sigma_points\(\) takes a Solution or the path"):
        orbclone.sigma_points(7)  # type: ignore[arg-type]
    with pytest.raises(TypeError, match=r"lov\(\) takes a Solution or the path"):
        orbclone.lov(None, 5)  # type: ignore[arg-type]
    with pytest.raises(ValueError, match="No such file or directory"):
        orbclone.lov(tmp_path / "missing.txt", 5)


# Parameters that are no finite real number, refused with the parameter named.
# Faults guarded: a complex value's imaginary part dropped, a list taken as an
# array, True taken as 1, an infinity.
BAD_PARAMETERS = [
    ({"alpha": 1 + 2j}, "alpha must be a finite number"),
    ({"alpha": np.complex128(1)}, "alpha must be a finite number"),
    ({"beta": [2.0]}, "beta must be a finite number"),
    ({"kappa": True}, "kappa must be a finite number"),
    ({"alpha": np.longdouble("inf")}, "alpha must be a finite number"),
    ({"alpha": "one"}, "alpha must be a finite number"),
    ({"alpha": None}, "alpha must be a finite number"),
]


@pytest.mark.parametrize("keywords,message", BAD_PARAMETERS)
def test_parameters_that_are_no_finite_real_number_are_refused(keywords: dict, message: str) -> None:
    with pytest.raises(ValueError, match=re.escape(message)):
        orbclone.sigma_points(sample("eros_6"), **keywords)


def test_functions_refuse() -> None:
    solution = sample("eros_6")
    with pytest.raises(ValueError, match="would not exist"):
        orbclone.sigma_points(solution, alpha=0.0)
    with pytest.raises(ValueError, match="sigma must be greater than 0"):
        orbclone.lov(solution, 5, sigma=-1.0)
    with pytest.raises(ValueError, match="count must be a whole number from 1"):
        orbclone.lov(solution, 0)
    with pytest.raises(ValueError, match="scaling must be 'sigma' or 'none'"):
        orbclone.lov(solution, 5, scaling="unit")


def run_check(*args: str, capsys) -> Tuple[int, str]:
    status = cli.main(["check", *args])
    return status, capsys.readouterr().out


# The check names a deterministic file instead of failing it statistically, and
# with the input checks its points against the formulas. How it knows: the points
# themselves (scheme_check.recognise). Faults guarded: a sigma-point file reported
# as an inconsistent random sample (its squared distances are all n: the KS test
# fails it), the points accepted against another solution, a random file taken
# for a scheme's, a stale weights file accepted.
def test_check_names_and_checks_deterministic_files(tmp_path, capsys) -> None:
    source = SOURCE_DIR / "samples" / "eros_6.txt"
    for args in (["--method", "sigma"], ["--method", "lov", "--count", "9", "--lov-spacing", "probability"]):
        done = command(tmp_path, "--input", str(source), "--output", "x", *args)
        assert done.returncode == 0, done.stderr
        krt = str(tmp_path / "x.KRT")
        status, out = run_check(krt, capsys=capsys)
        assert status == 0 and "a deterministic set, not a random sample" in out, out
        status, out = run_check(krt, "--input", str(source), capsys=capsys)
        assert status == 0 and "verdict: the points are the scheme's for the input" in out, out
        # Another solution of the same n: Eros with its nominal e changed in the 16th digit.
        text = source.read_bytes().replace(b"e\t0.2228078944584026", b"e\t0.2228078944584029", 1)
        assert text != source.read_bytes()
        other = tmp_path / "other.txt"
        other.write_bytes(text)
        status, out = run_check(krt, "--input", str(other), capsys=capsys)
        assert status == 1 and "verdict: inconsistent" in out, out
        with pytest.raises(ValueError, match="not a random sample"):
            from orbclone.check import check
            check(orbclone.read_krt(krt))
    # A weights file that does not belong to the points.
    command(tmp_path, "--input", str(source), "--output", "x", "--method", "sigma")
    weights = tmp_path / "x.WTS"
    weights.write_bytes(weights.read_bytes().replace(b"\r\n1 ", b"\r\n1 -", 1))
    status, out = run_check(str(tmp_path / "x.KRT"), "--input", str(source), capsys=capsys)
    assert status == 1 and "x.WTS does not fit the points" in out, out
    # Random clones, even few, are never taken for a scheme's; a line of one
    # point (at the nominal) is.
    for count in ("1", "2", "12"):
        done = subprocess.run([binary(), "-i", str(source), "-o", "r", "-n", count, "-c", "12:00:00.000", "-q"],
                              cwd=tmp_path, capture_output=True)
        assert done.returncode == 0
        assert recognise(orbclone.read_krt(tmp_path / "r.KRT")) is None, count
    records, _ = orbclone.lov(sample("eros_6"), 1)
    result = check_scheme(records, sample("eros_6"))
    assert result.scheme == "lov" and result.consistent is True and result.n == 6, result


# One weight of a sigma-point file's NAME.WTS changed: the check must fail the
# pair, with the input and without it (where it says so and exits 0, as every
# check without input does). Faults guarded: a column or a record left out of the
# comparison (only the mean weights of records 1 to 2n compared; record 1, the
# one the others are compared with, or record 2n left out), Wm0 unchecked (the
# sum), a weight that is not a number, a failure without input left out of the
# report. Wc0 is Wm0 + 1 - alpha^2 + beta: every finite value is that of some
# beta, so the points tell of Wc0 only whether it is a finite number.
WEIGHT_TAMPERINGS: List[Tuple[int, int, object]] = [
    # record, column (1 the mean weight, 2 the covariance weight), new weight
    (0, 1, 1e-9),
    (0, 2, "nan"),
    (0, 2, "inf"),
    (1, 1, 0.0833333333333334),
    (1, 2, 0.0833333333333334),
    (5, 1, 0.0833333333333334),
    (5, 2, 0.0833333333333334),
    (12, 2, -0.0833333333333333),
]


@pytest.mark.parametrize("record,column,weight", WEIGHT_TAMPERINGS)
def test_check_fails_every_one_weight_tampering(record, column, weight, tmp_path, capsys) -> None:
    source = str(SOURCE_DIR / "samples" / "eros_6.txt")
    done = command(tmp_path, "--input", source, "--output", "x", "--method", "sigma")
    assert done.returncode == 0, done.stderr
    path = tmp_path / "x.WTS"
    lines = path.read_bytes().split(b"\r\n")
    words = lines[record].split(b" ")
    assert words[0] == str(record).encode()
    new = weight if isinstance(weight, str) else np.format_float_scientific(
        np.longdouble(weight), precision=20, unique=False)
    assert np.longdouble(new) != np.longdouble(words[column].decode()) or new in ("nan", "inf")
    words[column] = new.encode()
    lines[record] = b" ".join(words)
    path.write_bytes(b"\r\n".join(lines))
    krt = str(tmp_path / "x.KRT")
    status, out = run_check(krt, "--input", source, capsys=capsys)
    assert status == 1 and "x.WTS does not fit the points" in out, out
    status, out = run_check(krt, capsys=capsys)
    assert status == 0 and "x.WTS does not fit the points" in out and "weights that fit" not in out, out


# Without the input, the weights are checked against the points' codes: 1 / (2 w)
# is their squared distance s^2. Fault guarded: the weights of another run (of
# another alpha) copied beside the file said to fit the points because their shape
# is right.
def test_copied_weights_fail_against_the_codes_without_input(tmp_path, capsys) -> None:
    source = str(SOURCE_DIR / "samples" / "eros_6.txt")
    for alpha in ("0.5", "1e-3"):
        done = command(tmp_path, "--input", source, "--output", "other", "--method", "sigma", "--alpha", alpha)
        assert done.returncode == 0, done.stderr
        status, out = run_check(str(tmp_path / "other.KRT"), capsys=capsys)
        assert status == 0 and "other.WTS: 13 weights that fit the points" in out, out
        assert "the squared distance the points' codes give" in out, out
        done = command(tmp_path, "--input", source, "--output", "x", "--method", "sigma")
        assert done.returncode == 0, done.stderr
        shutil.copy(tmp_path / "other.WTS", tmp_path / "x.WTS")
        status, out = run_check(str(tmp_path / "x.KRT"), capsys=capsys)
        assert status == 0 and "x.WTS does not fit the points: 1 / (2 w) = " in out, out
        status, out = run_check(str(tmp_path / "x.KRT"), "--input", source, capsys=capsys)
        assert status == 1 and "x.WTS does not fit the points" in out, out


def test_check_json_of_a_scheme(tmp_path, capsys) -> None:
    import json
    source = SOURCE_DIR / "samples" / "67p_9.txt"
    shutil.copy(source, tmp_path / "in.txt")
    done = command(tmp_path, "--input", "in.txt", "--output", "x", "--method", "sigma", "--alpha", "1e-3",
                   "--kappa", "0")
    assert done.returncode == 0, done.stderr
    status, out = run_check(str(tmp_path / "x.KRT"), "--input", str(tmp_path / "in.txt"), "--json", capsys=capsys)
    report = json.loads(out)
    assert status == 0 and report["random_sample"] is False and report["scheme"] == "sigma"
    assert report["consistent"] is True and report["n"] == 9, report


# recognise looks at the first clones of a file of more than SMALL_FILE clones
# before it looks at them all (_may_be_on_one_line); _recognise_every_record, the
# plain form, looks at every record. Each case: a file written by the command (its
# 18 digits, the rounding the tolerance is for), in some one record's values moved
# by a number of units of their last digit (with signs alternating across the
# fields), the answer both must give, and whether the first clones alone leave a
# line possible. Faults guarded: a line of variations refused from its first
# clones (a bound tighter than the whole-file test's tolerance: the 12-unit moves
# of every field, off the line by 29 units, which that test still takes), a file
# let through to every record that its first clones already tell apart (random
# clones, a bad head), a moved point beyond the head missed (the shortcut taken
# as the answer).
SIX = ("e", "q", "tp", "node", "w", "i")
RECOGNISE_CASES: List[Tuple[str, List[str], Tuple[int, Tuple[str, ...], float], object, bool]] = [
    ("eros_6", ["-n", "300", "--clock", "12:00:00.000"], (0, (), 0), None, False),
    ("67p_9", ["-n", "100", "--clock", "12:00:00.000"], (0, (), 0), None, False),
    ("eros_6", ["--method", "lov", "--count", "200"], (0, (), 0), "lov", True),
    ("67p_9", ["--method", "lov", "--count", "101", "--lov-spacing", "probability", "--lov-scaling", "none"],
     (0, (), 0), "lov", True),
    ("67p_9", ["--method", "lov", "--count", "101", "--lov-sigma", "0.001"], (0, (), 0), "lov", True),
    ("eros_6", ["--method", "lov", "--count", "200"], (3, SIX, 12.0), "lov", True),
    ("67p_9", ["--method", "lov", "--count", "101"], (5, SIX + ("a1", "a2", "a3"), 12.0), "lov", True),
    ("eros_6", ["--method", "lov", "--count", "200"], (3, ("q",), 1e4), None, False),
    ("eros_6", ["--method", "lov", "--count", "200"], (3, SIX, 14.0), None, True),
    ("eros_6", ["--method", "lov", "--count", "200"], (150, ("q",), 1e4), None, True),
]


@pytest.mark.parametrize("name,args,moved,expected,head_fits", RECOGNISE_CASES)
def test_recognise_from_the_first_clones_is_the_plain_form(name, args, moved, expected, head_fits,
                                                            tmp_path) -> None:
    from orbclone.scheme_check import (HEAD_CLONES, PLAIN_FIELDS, SMALL_FILE, _may_be_on_one_line,
                                       _recognise_every_record)
    source = str(SOURCE_DIR / "samples" / f"{name}.txt")
    done = command(tmp_path, "--input", source, "--output", "x", *args)
    assert done.returncode == 0, done.stderr
    records = orbclone.read_krt(tmp_path / "x.KRT")
    assert records.shape[0] - 1 > SMALL_FILE
    record, fields, units = moved
    for k, field in enumerate(fields):
        digit = np.longdouble("1e-14" if field in PLAIN_FIELDS else "1e-17")
        records[field][record] += np.longdouble(units * (-1) ** k) * abs(records[field][record]) * digit
    found = recognise(records)
    assert (found[0] if found else None) == expected, (args, moved)
    assert found == _recognise_every_record(records), (args, moved)
    assert _may_be_on_one_line(records[:HEAD_CLONES + 1]) == head_fits, (args, moved)
