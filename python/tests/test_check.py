"""The clone-file check on clones made with numpy (no clone file involved).

Every figure the check reports is recomputed here another way: from the
deviates the clones were made of, with explicit inverses, a hand-made
Kolmogorov-Smirnov statistic and the code table of doc/files.md.
"""

from __future__ import annotations

import json
from typing import Callable

import numpy as np
import pytest
from scipy import stats

import _synthetic as syn
from orbclone import check as ck

COUNT = 20000


def _offsets_raw(records: np.ndarray, varied: tuple[str, ...]) -> np.ndarray:
    return np.stack([(records[f][1:] - records[f][0]).astype(np.float64)
                     for f in varied], axis=1)


@pytest.mark.parametrize("n", [6, 7, 8, 9])
def test_sound_clones_are_consistent_and_figures_agree(n: int) -> None:
    sol = syn.solution(n, seed=n)
    records, deviates = syn.records(sol, COUNT, seed=100 + n)
    result = ck.check(records, sol)
    assert result.consistent, result.failures()
    assert result.records == COUNT and result.n == n
    assert result.varied == sol.varied

    # Distances: the clones' own deviates, not the covariance, give them.
    exact = np.sum(deviates * deviates, axis=1)
    np.testing.assert_allclose(result.dist2, exact, rtol=1e-6)
    assert result.dist2_mean == pytest.approx(exact.mean(), rel=1e-7)

    # z in the parameters' own units, with a plain double loop; signed, as
    # documented: (S - C) / se, so a spread too wide is positive.
    cov = np.asarray(sol.covariance, dtype=np.float64)
    d = _offsets_raw(records, sol.varied)
    worst = 0.0
    signed = np.zeros((n, n))
    for a in range(n):
        for b in range(a, n):
            s = np.mean(d[:, a] * d[:, b])
            se = np.sqrt((cov[a, b] ** 2 + cov[a, a] * cov[b, b]) / COUNT)
            worst = max(worst, abs(s - cov[a, b]) / se)
            signed[a, b] = signed[b, a] = (s - cov[a, b]) / se
    assert result.max_abs_z == pytest.approx(worst, rel=1e-6)
    np.testing.assert_allclose(result.z, signed, rtol=1e-6, atol=1e-9)

    # KS: the largest gap between the empirical and the chi-square cdf.
    q = np.sort(exact)
    cdf = stats.chi2.cdf(q, n)
    ranks = np.arange(1, COUNT + 1) / COUNT
    gap = max(np.max(ranks - cdf), np.max(cdf - (ranks - 1.0 / COUNT)))
    assert result.ks_statistic == pytest.approx(gap, rel=1e-5)
    assert result.ks_pvalue == pytest.approx(stats.kstwo.sf(gap, COUNT), rel=1e-3)

    # Sample sigma and mean offset, per parameter.
    for j, row in enumerate(result.parameters):
        sigma = np.sqrt(cov[j, j])
        assert row.sigma == pytest.approx(np.sqrt(np.mean(d[:, j] ** 2)), rel=1e-9)
        assert row.sigma_ratio == pytest.approx(row.sigma / sigma, rel=1e-9)
        assert row.mean_offset == pytest.approx(d[:, j].mean() / sigma, abs=1e-9)
    assert result.codes_disagreeing == 0


def test_offsets_are_subtracted_before_rounding_to_double() -> None:
    # Tp of 2.45e6 with offsets of 1.8e-5: subtracting in float64 would lose
    # some 1e-5 of each offset; in longdouble they stay to 1e-8.
    sol = syn.solution(6, seed=3)
    records, deviates = syn.records(sol, 2000, seed=4)
    result = ck.check(records, sol)
    exact = np.sum(deviates * deviates, axis=1)
    assert np.max(np.abs(result.dist2 / exact - 1)) < 1e-6


def _scale_first(records: np.ndarray, sol) -> None:
    f = sol.varied[0]
    records[f][1:] = records[f][0] + (records[f][1:] - records[f][0]) * np.longdouble(1.1)


def _swap_two(records: np.ndarray, sol) -> None:
    # Offsets in sigma units trade places between q and tp.
    a, b = "q", "tp"
    sa, sb = (np.sqrt(sol.covariance[sol.varied.index(f)][sol.varied.index(f)])
              for f in (a, b))
    ua = (records[a][1:] - records[a][0]) / sa
    ub = (records[b][1:] - records[b][0]) / sb
    records[a][1:] = records[a][0] + ub * sa
    records[b][1:] = records[b][0] + ua * sb


def _fixed(records: np.ndarray, sol) -> None:
    pass


# Each fault a clone file can have that its own codes would not show:
# wrong spread, parameters mixed up, and a file checked with another input.
BROKEN: list[tuple[str, Callable[[np.ndarray, object], None], int]] = [
    ("first parameter's offsets scaled by 1.1", _scale_first, 7),
    ("q and tp offsets swapped", _swap_two, 7),
]


@pytest.mark.parametrize("what,damage,n", BROKEN, ids=[b[0] for b in BROKEN])
def test_broken_clones_fail_the_statistics(what: str, damage, n: int) -> None:
    sol = syn.solution(n, seed=11)
    records, _ = syn.records(sol, COUNT, seed=12)
    damage(records, sol)
    result = ck.check(records, sol)
    assert not result.consistent
    assert result.max_abs_z >= ck.Z_LIMIT or result.ks_pvalue <= ck.KS_PVALUE_LIMIT


def test_another_solutions_covariance_fails() -> None:
    # The same nominal orbit with another correlation matrix.
    sol = syn.solution(9, seed=21)
    records, _ = syn.records(sol, COUNT, seed=22)
    other = syn.solution(9, seed=23)
    result = ck.check(records, other)
    assert not result.consistent
    assert result.max_abs_z >= ck.Z_LIMIT
    assert result.codes_disagreeing > 0
    assert not result.nominal_mismatch


def test_record_0_not_the_inputs_orbit_fails_even_for_two_clones() -> None:
    sol = syn.solution(6, seed=31)
    records, _ = syn.records(sol, 2, seed=32)
    moved = syn.solution(6, seed=31)
    moved.elements["w"] = moved.elements["w"] + np.longdouble("1e-7")
    result = ck.check(records, moved)
    assert result.nominal_mismatch == ("w",)
    assert not result.consistent


def test_a_parameter_varying_outside_the_input_fails() -> None:
    sol9 = syn.solution(9, seed=41)
    records, _ = syn.records(sol9, 2000, seed=42)
    sol6 = syn.solution(6, seed=41)
    sol6.elements.update({f: sol9.elements[f] for f in ("a1", "a2", "a3")})
    sol6.covariance = np.asarray(sol9.covariance)[:6, :6]
    result = ck.check(records, sol6)
    assert result.stray == ("a1", "a2", "a3")
    assert not result.consistent


def test_readme_code_table_matches_the_bands() -> None:
    # Each code's band, taken from the README row of the smallest b making
    # it (the nominal code and the topmost code have bands of their own).
    for b in range(0, 1000):
        code = syn.readme_code(b)
        first_b = min(x for x in range(0, 1000) if syn.readme_code(x) == code)
        if code == 9900:
            want = 0
        elif code == 990000:
            want = 5
        else:
            want = 1 + min(first_b // 100, 3)
        assert ck.band_of_codes([code])[0] == want, (b, code)
        assert ck.code_of_scaled_distance([b])[0] == code, b
    # Six-digit numbers the rule never writes.
    assert list(ck.band_of_codes([0, 9898, 10000, 10098, 990100, 999999, -5])) == [-1] * 7


@pytest.mark.parametrize("n", [6, 9])
def test_band_prediction_is_that_of_the_code_rule(n: int) -> None:
    # P(band) summed over its b: P(b) = F((b + 1/2) n / 100) - F((b - 1/2) n / 100).
    b = np.arange(5000)
    p = (stats.chi2.cdf((b + 0.5) * n / 100, n)
         - stats.chi2.cdf(np.maximum(b - 0.5, 0) * n / 100, n))
    bands = ck.band_of_codes([syn.readme_code(x) for x in b])
    total = [float(np.sum(p[bands == k])) for k in range(6)]
    np.testing.assert_allclose(ck.band_expectation(n, 1), total, rtol=1e-9, atol=1e-15)
    # And a million chi-square draws land in the bands as predicted.
    rng = np.random.default_rng(n)
    q = rng.chisquare(n, 200_000)
    codes = ck.code_of_scaled_distance(ck.scaled_distance(q, n))
    counts, outside = ck.band_counts(codes)
    expected = np.array(ck.band_expectation(n, q.size))
    keep = expected > 5
    statistic = np.sum((np.array(counts)[keep] - expected[keep]) ** 2 / expected[keep])
    assert outside == 0
    assert stats.chi2.sf(statistic, np.count_nonzero(keep) - 1) > 1e-4


def test_scaled_distance_rounds_ties_to_even() -> None:
    # Q = 0.75 and 2.25 with n = 6 give 12.5 and 37.5: b = 12 and 38.
    assert list(ck.scaled_distance([0.75, 2.25, 6.0, -1.0], 6)) == [12, 38, 100, 0]


def test_without_input_reports_the_file_alone() -> None:
    sol = syn.solution(8, seed=51)
    records, deviates = syn.records(sol, 5000, seed=52)
    result = ck.check(records)
    assert result.varied == sol.varied and result.consistent is None
    d = _offsets_raw(records, sol.varied)
    np.testing.assert_allclose(result.sample_correlation,
                               (d.T @ d) / np.sqrt(np.outer(np.sum(d * d, 0), np.sum(d * d, 0))),
                               atol=1e-12)
    assert [f for f, _ in result.fixed] == ["a3"]
    counts, _ = ck.band_counts(records["code"][1:])
    assert result.band_counts == counts and sum(counts) == 5000
    text = ck.format_report(result)
    assert "no input given" in text and "verdict" not in text


def test_a_check_without_its_offsets_reports_the_same() -> None:
    # keep_offsets=False (the command's check) keeps only the distances: the same
    # report and JSON, with and without the input. Faults guarded: a figure made
    # from the offsets that are no longer there, the distances dropped with them.
    sol = syn.solution(9, seed=65)
    records, _ = syn.records(sol, 3000, seed=66)
    for solution in (sol, None):
        kept = ck.check(records, solution, name="x.KRT")
        light = ck.check(records, solution, name="x.KRT", keep_offsets=False)
        assert kept.offsets is not None and kept.offsets.shape == (3000, 9) and light.offsets is None
        assert ck.format_report(light) == ck.format_report(kept)
        assert json.dumps(light.to_dict()) == json.dumps(kept.to_dict())
        if solution is not None:
            assert np.array_equal(light.dist2, kept.dist2)


def test_json_form_has_the_documented_keys() -> None:
    sol = syn.solution(7, seed=61)
    records, _ = syn.records(sol, 500, seed=62)
    result = ck.check(records, sol, name="x.KRT")
    data = json.loads(json.dumps(result.to_dict()))
    for key in ("records", "n", "varied", "max_abs_z", "dist2_mean",
                "ks_statistic", "ks_pvalue", "consistent"):
        assert key in data
    assert data["records"] == 500 and data["n"] == 7
    assert data["varied"] == list(sol.varied)
    # Nominal values keep all their digits.
    tp = [p for p in data["parameters"] if p["name"] == "tp"][0]
    assert np.longdouble(tp["nominal"]) == records["tp"][0]


def test_nothing_to_check_raises() -> None:
    sol = syn.solution(6, seed=71)
    records, _ = syn.records(sol, 3, seed=72)
    with pytest.raises(ValueError, match="no clones"):
        ck.check(records[:1], sol)
    bad = syn.solution(6, seed=71)
    bad.covariance = -np.asarray(bad.covariance)
    with pytest.raises(ValueError):
        ck.check(records, bad)


def _odd_layouts(records: np.ndarray) -> list[np.ndarray]:
    """The same records in other layouts: a wider stride with the fields moved,
    int64 codes, and float64 values of the fields that do not vary."""
    wide = np.dtype([("pad", "S7")] + [(f, records.dtype[f]) for f in records.dtype.names])
    moved = np.zeros(len(records), dtype=wide)
    int64 = np.zeros(len(records), dtype=[(f, np.int64 if f == "code" else records.dtype[f])
                                          for f in records.dtype.names])
    for f in records.dtype.names:
        moved[f] = records[f]
        int64[f] = records[f]
    return [records, moved, int64]


@pytest.mark.parametrize("n", [6, 9])
def test_the_one_pass_sums_are_the_plain_sums(n: int) -> None:
    # The C++ pass (_sums) against numpy on whole arrays (_plain_sums): the
    # offsets to the bit, the counts exactly, the sums to their rounding. With
    # codes that disagree or are in no band, a NaN in a field no one varies, and
    # the records in other layouts.
    sol = syn.solution(n, seed=300 + n)
    records, _ = syn.records(sol, 9000, seed=400 + n)
    records["code"][5:40] = 990000
    records["code"][50] = 990100
    records["a3" if n < 9 else "a1"][77] = np.nan
    varied, sigma, correlation = ck._input_covariance(sol)
    factor = ck._factor(correlation)
    for layout in _odd_layouts(records):
        for scale, with_factor in ((None, None), (sigma, None), (sigma, factor)):
            fields = varied if scale is not None else ck.FIELDS
            fast = ck._sums(layout, fields, scale, with_factor)
            plain = ck._plain_sums(layout, fields, scale, with_factor)
            assert fast["differs"] == plain["differs"]
            assert list(fast["bands"]) == list(plain["bands"])
            assert fast["outside"] == plain["outside"] == 1
            assert fast["disagreeing"] == plain["disagreeing"]
            np.testing.assert_allclose(fast["raw2"].astype(float), plain["raw2"].astype(float), rtol=1e-12)
            if scale is None:
                assert fast["offsets"] is None
                continue
            assert fast["offsets"].tobytes() == plain["offsets"].tobytes()
            np.testing.assert_allclose(fast["u"].astype(float), plain["u"].astype(float), atol=1e-9)
            np.testing.assert_allclose(fast["uu"].astype(float), plain["uu"].astype(float), rtol=1e-12)
            if with_factor is None:
                assert fast["dist2"] is None
            else:
                np.testing.assert_allclose(fast["dist2"], plain["dist2"], rtol=1e-12)
                assert fast["disagreeing"] >= 35


def test_the_ks_test_is_scipys() -> None:
    # ks_against_chi2's statistic (C++, the cdf in closed form) against scipy's
    # kstest for good and bad distances of every n, a NaN among them, and a few:
    # the statistic within 1e-14, the p-value within what that moves it.
    rng = np.random.default_rng(5)
    cases = [(rng.chisquare(9, 100_000), 9), (rng.chisquare(6, 20_000) * 1.01, 6),
             (np.append(rng.chisquare(7, 1000), np.nan), 7), (np.array([0.0, 3.0, np.inf]), 8),
             (rng.chisquare(9, 3), 9), (rng.chisquare(1, 5000), 1), (rng.chisquare(2, 5000) ** 1.1, 2),
             (np.zeros(10), 5), (rng.chisquare(3, 20_001), 4)]
    for dist2, n in cases:
        expected = stats.kstest(dist2, "chi2", args=(n,))
        plain = ck._plain_ks(dist2, n)
        statistic, pvalue = ck.ks_against_chi2(dist2, n)
        assert plain == (float(expected.statistic), float(expected.pvalue)) or np.isnan(expected.statistic)
        if np.isnan(expected.statistic):
            assert np.isnan(statistic) and np.isnan(pvalue)
            continue
        assert abs(statistic - expected.statistic) <= 1e-14, (n, statistic, expected.statistic)
        assert pvalue == pytest.approx(expected.pvalue, rel=1e-6, abs=1e-12), n


def test_the_distributions_without_scipy_stats_are_scipys() -> None:
    # _kstwo_sf (scipy's kolmogn loaded from its file, without scipy.stats) and
    # _chi2_sf against scipy.stats' kstwo.sf and chi2.sf, bit for bit: every
    # branch of kolmogn (counts from 1 to 10^7, distances from the support's start
    # to beyond 1; near 0 the Ruben-Gambino forms, then Durbin's matrix,
    # Pomeranz, Pelz-Good, Smirnov), NaN, and the bands' bounds for every n.
    # Faults guarded: the module not the one scipy.stats uses (the fallback taken
    # without saying, or another function), a step of kstwo.sf around it missed.
    assert ck._KOLMOGN == [] or ck._KOLMOGN[0] is not None
    for count in (1, 2, 5, 30, 140, 141, 1000, 100_000, 100_001, 1_000_000, 10_000_000):
        for d in (0.0, 0.5 / count, 0.6 / count, 1.0 / count, 1.5 / count, 0.8 / np.sqrt(count),
                  1.2 / np.sqrt(count), 2.0 / np.sqrt(count), 5.0 / np.sqrt(count), 0.3, 0.5, 0.7,
                  1.0 - 1.0 / count, 1.0, 1.5, np.nan):
            got, want = ck._kstwo_sf(float(d), count), float(stats.kstwo.sf(d, count))
            assert got == want or (np.isnan(got) and np.isnan(want)), (count, d, got, want)
    assert ck._KOLMOGN[0] is not None  # loaded, not scipy.stats' way
    for n in range(1, 10):
        for band in ck.BANDS:
            for x in (max(band.low - 0.5, 0.0) * n / 100.0, (band.low + 0.5) * n / 100.0, 0.0, 1e-300, 50.0):
                assert ck._chi2_sf(x, n) == float(stats.chi2.sf(x, n)), (n, x)
