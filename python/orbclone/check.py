"""Whether a clone file follows the covariance of the solution it came from.

The functions here take the records of a clone file (the structured array of
``read_krt`` or ``draw``: record 0 the nominal orbit, records 1 to N the
clones) and, when it is known, the solution (``read_input``), and compute:

* each clone's offsets from record 0, in units of the input's sigma (the
  subtraction is done in ``longdouble``, where the values live: an offset of
  Tp is some 10^-5 days on a value of 2.4e6, so the values cannot be rounded
  to ``float64`` before it);
* the sample covariance about the nominal orbit, S = sum(d d') / N (the mean
  of the clones is known to be the nominal orbit, so nothing is estimated
  from them), and for every entry z = (S - C) / sqrt((C_ij^2 + C_ii C_jj) / N),
  the exact standard error of a sample covariance of normal deviates about a
  known mean;
* each clone's squared Mahalanobis distance recomputed from the file's values
  with the input's covariance (a Cholesky solve in ``float64`` on the offsets
  in sigma units, never an explicit inverse), and a Kolmogorov-Smirnov test of
  those distances against the chi-square distribution with n degrees of
  freedom;
* the deviation codes counted in their six bands beside the counts that
  chi-square(n) predicts for exactly the same sets of codes;
* a verdict.

The sums over the clones are one pass in C++ on every core (``_sums``; the
plain numpy form on whole arrays, ``_plain_sums``, is its reference). Nothing
here prints or exits; errors are ``ValueError``. scipy is imported
when first needed, so that ``import orbclone`` stays light.
"""

from __future__ import annotations

import dataclasses
import os
from typing import Any, Optional, Protocol, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _core, _parameters, _values

__all__ = [
    "BANDS",
    "Band",
    "CheckResult",
    "KS_PVALUE_LIMIT",
    "Z_LIMIT",
    "band_counts",
    "band_expectation",
    "band_of_codes",
    "check",
    "code_of_scaled_distance",
    "covariance_z",
    "format_report",
    "ks_against_chi2",
    "sample_covariance",
    "scaled_distance",
    "sigma_offsets",
    "squared_distances",
]

#: The orbit parameters that a clone file can vary, in covariance order.
FIELDS: tuple[str, ...] = _parameters.CLONE_FIELDS

#: Above this largest |z| over the covariance entries, the file is inconsistent.
Z_LIMIT = 5.0
#: At or below this KS p-value, the file is inconsistent.
KS_PVALUE_LIMIT = 0.001
#: Largest distance of record 0 from the input's orbit, in the input's sigma,
#: for a varied parameter (the file prints 18 digits; this is far above their
#: rounding and far below any other solution's difference).
NOMINAL_SIGMA_LIMIT = 1e-3
#: Largest relative distance of record 0 from the input's orbit for a
#: parameter that is not varied (the file prints such values with 15 digits).
NOMINAL_RELATIVE_LIMIT = 1e-13


class SolutionLike(Protocol):
    """What the check reads of a solution (``orbclone.Solution``)."""

    epoch: Any
    elements: dict[str, Any]
    varied: tuple[str, ...]
    covariance: npt.NDArray[Any]


@dataclasses.dataclass(frozen=True)
class Band:
    """One band of deviation codes: the codes written and the distances.

    ``low`` and ``high`` bound b = round(100 Q / n), the clone's squared
    distance Q per parameter in hundredths; ``high`` is None for no limit.
    A few codes stand for more than one b (009999 for 99 and 100, 990099 for
    298 to 300, 990000 for 399 and above); each of them belongs to exactly one
    band, so that the bands are disjoint sets of codes and the predicted
    counts are those of exactly these sets.
    """

    codes: str
    low: int
    high: Optional[int]


#: The six bands, as the clone file writes the codes.
BANDS: tuple[Band, ...] = (
    Band("009900", 0, 0),
    Band("009901-009999", 1, 100),
    Band("009899-000099", 101, 199),
    Band("010099-990099", 200, 300),
    Band("990098-990001", 301, 398),
    Band("990000", 399, None),
)


def sigma_offsets(values: npt.ArrayLike, nominal: npt.ArrayLike,
                  sigma: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """Offsets (values - nominal) / sigma, subtracted and divided in longdouble.

    ``values`` is N x k, ``nominal`` and ``sigma`` have k entries. Only the
    result, a few units in size, is rounded to ``float64``.
    """
    v = np.asarray(values, dtype=np.longdouble)
    nom = np.asarray(nominal, dtype=np.longdouble)
    sig = np.asarray(sigma, dtype=np.longdouble)
    return ((v - nom) / sig).astype(np.float64)


def sample_covariance(offsets: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """The sample covariance sum(d d') / N of N x k offsets about a known mean 0."""
    d = np.asarray(offsets, dtype=np.float64)
    if d.ndim != 2 or d.shape[0] == 0:
        raise ValueError("the sample covariance needs at least one clone")
    return (d.T @ d) / d.shape[0]


def covariance_z(sample: npt.ArrayLike, expected: npt.ArrayLike,
                 count: int) -> npt.NDArray[np.float64]:
    """z = (S - C) / sqrt((C_ij^2 + C_ii C_jj) / N) for every entry.

    For normal offsets about a known mean, the variance of one product d_i d_j
    is C_ij^2 + C_ii C_jj, so z is approximately standard normal.
    """
    s = np.asarray(sample, dtype=np.float64)
    c = np.asarray(expected, dtype=np.float64)
    diag = np.diag(c)
    error = np.sqrt((c * c + np.outer(diag, diag)) / count)
    return (s - c) / error


def squared_distances(offsets: npt.ArrayLike,
                      correlation: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """Squared Mahalanobis distances u' R^-1 u of the rows of N x k ``offsets``.

    ``offsets`` are in units of sigma and ``correlation`` is the matching
    covariance (the correlation matrix); computed as |L^-1 u|^2 with the
    Cholesky factor L of R. Raises ``ValueError`` when R is not positive
    definite.
    """
    from scipy import linalg

    u = np.asarray(offsets, dtype=np.float64)
    r = np.asarray(correlation, dtype=np.float64)
    try:
        factor = linalg.cholesky(r, lower=True)
    except linalg.LinAlgError as error:
        raise ValueError("the covariance is not positive definite") from error
    y = linalg.solve_triangular(factor, u.T, lower=True, check_finite=False)
    return np.einsum("ij,ij->j", y, y)


def ks_against_chi2(dist2: npt.ArrayLike, n: int) -> tuple[float, float]:
    """Kolmogorov-Smirnov statistic and p-value of ``dist2`` against chi2(n).

    The statistic is that of ``scipy.stats.kstest(dist2, "chi2", args=(n,))``
    (the largest gap between the empirical and the chi-square cdf), computed in
    C++ on every core (``_core.ks_distance``: the cdf in closed form, within
    1e-15 of scipy's, the values sorted in parts and merged); the p-value is
    scipy's exact two-sided one, ``stats.kstwo.sf`` (``_kstwo_sf``).
    ``_plain_ks`` is the plain form, scipy's own steps (python/tests/test_check.py
    compares them).
    """
    x = np.asarray(dist2, dtype=np.float64)
    if not 1 <= n <= len(FIELDS):
        return _plain_ks(x, n)
    statistic = float(_core.ks_distance(x, n))
    return statistic, float(np.clip(_kstwo_sf(statistic, x.shape[0]), 0, 1))


#: scipy's own function of the two-sided KS distribution, once loaded (see
#: ``_kstwo_sf``); None when it could not be.
_KOLMOGN: list[Any] = []


def _kstwo_sf(statistic: float, count: int) -> float:
    """``scipy.stats.kstwo.sf(statistic, count)``, without importing scipy.stats.

    The distribution is scipy's ``kolmogn`` (Simard and L'Ecuyer's algorithm,
    in scipy/stats/_ksstats.py), which needs only numpy and scipy.special; the
    module is loaded from its file on its own, because importing scipy.stats
    for it costs 0.15-0.2 s and 29 MB, more than the rest of the check of 10^6
    clones (bench/README.md). The steps ``kstwo.sf`` adds around it are made
    here the same way: NaN for NaN, 1 at or below the support's start 0.5 / N,
    0 at or above 1. When the file cannot be loaded so (another scipy), it is
    ``kstwo.sf`` itself; python/tests/test_check.py compares the two bit for bit.
    """
    if not _KOLMOGN:
        function = None
        try:
            import importlib.util

            import scipy
            path = os.path.join(os.path.dirname(scipy.__file__), "stats", "_ksstats.py")
            found = importlib.util.spec_from_file_location("orbclone._scipy_ksstats", path)
            if found is not None and found.loader is not None:
                module = importlib.util.module_from_spec(found)
                found.loader.exec_module(module)
                function = module.kolmogn
        except Exception:  # whatever failed: scipy.stats's own way, below
            function = None
        _KOLMOGN.append(function)
    kolmogn = _KOLMOGN[0]
    if kolmogn is None or not (count >= 1 and count == int(count)):
        from scipy import stats
        return float(stats.kstwo.sf(statistic, count))
    if statistic != statistic:
        return float("nan")
    if statistic <= 0.5 / count:
        return 1.0
    if statistic >= 1.0:
        return 0.0
    return float(kolmogn(count, statistic, cdf=False))


def _chi2_sf(x: float, n: int) -> float:
    """``scipy.stats.chi2.sf(x, n)`` for x >= 0: its own function,
    ``scipy.special.chdtrc(n, x)`` (1 at x = 0), without scipy.stats."""
    from scipy import special

    return float(special.chdtrc(n, x))


def _plain_ks(dist2: npt.ArrayLike, n: int) -> tuple[float, float]:
    """``ks_against_chi2`` by scipy alone: the plain reference of the C++ one."""
    from scipy import stats

    result = stats.kstest(np.asarray(dist2, dtype=np.float64), "chi2", args=(n,))
    return float(result.statistic), float(result.pvalue)


def scaled_distance(dist2: npt.ArrayLike, n: int) -> npt.NDArray[np.int64]:
    """b = round(100 Q / n), ties to even, and never below 0."""
    q = np.asarray(dist2, dtype=np.float64)
    with np.errstate(invalid="ignore", over="ignore"):
        b = np.rint(q * 100.0 / n)
    b = np.nan_to_num(b, nan=0.0, posinf=1e9, neginf=0.0)
    return np.clip(b, 0, 1e9).astype(np.int64)


def code_of_scaled_distance(b: npt.ArrayLike) -> npt.NDArray[np.int64]:
    """The deviation code of each b (the rule the clone file writer uses)."""
    b = np.maximum(np.asarray(b, dtype=np.int64), 0)
    return np.select(
        [b <= 99, b <= 199, b <= 299, b <= 399],
        [9900 + b, (199 - b) * 100 + 99,
         np.minimum(b - 199, 99) * 10000 + 99, 990000 + 399 - b],
        990000)


def band_of_codes(codes: npt.ArrayLike) -> npt.NDArray[np.int64]:
    """Index into ``BANDS`` of every code, or -1 for a code no distance makes."""
    c = np.asarray(codes, dtype=np.int64)
    high, middle, low = c // 10000, (c // 100) % 100, c % 100
    valid = (c >= 0) & (c <= 990099)
    return np.select(
        [valid & (c == 9900),
         valid & (high == 0) & (middle == 99) & (low >= 1),
         valid & (high == 0) & (low == 99) & (middle <= 98),
         valid & (high >= 1) & (middle == 0) & (low == 99),
         valid & (high == 99) & (middle == 0) & (low >= 1) & (low <= 98),
         valid & (c == 990000)],
        [0, 1, 2, 3, 4, 5], -1)


def band_counts(codes: npt.ArrayLike) -> tuple[list[int], int]:
    """The count of codes in each band of ``BANDS``, and the count in none."""
    index = band_of_codes(codes)
    counts = np.bincount(index[index >= 0], minlength=len(BANDS))
    return [int(k) for k in counts], int(np.count_nonzero(index < 0))


def band_expectation(n: int, count: int) -> list[float]:
    """The counts of ``count`` chi2(n) distances that fall in each band.

    b <= k exactly when 100 Q / n < k + 1/2 (a tie has probability 0), so a
    band of b from low to high holds Q from (low - 1/2) n / 100 to
    (high + 1/2) n / 100.
    """
    expected = []
    for band in BANDS:
        lower = max(band.low - 0.5, 0.0) * n / 100.0
        upper_tail = _chi2_sf(lower, n)
        if band.high is not None:
            upper_tail -= _chi2_sf((band.high + 0.5) * n / 100.0, n)
        expected.append(float(count * upper_tail))
    return expected


@dataclasses.dataclass
class ParameterRow:
    """One varied parameter of a checked clone file."""

    name: str
    nominal: np.longdouble
    mean_offset: float
    """Mean offset of the clones, in the input's sigma (sample sigma without input)."""
    sigma: float
    """The sample sigma about the nominal value, in the parameter's units."""
    sigma_ratio: Optional[float]
    """Sample sigma over the input's sigma; None without input."""


@dataclasses.dataclass
class CheckResult:
    """Everything the check found; ``to_dict`` gives its JSON form."""

    name: Optional[str]
    records: int
    """The clones checked (records 1 to N; record 0 is the nominal orbit)."""
    n: int
    varied: tuple[str, ...]
    parameters: list[ParameterRow]
    offsets: Optional[npt.NDArray[np.float64]]
    """N x n offsets in units of the input's sigma (sample sigma without input);
    None when the check was asked not to keep them (``keep_offsets=False``)."""
    sample_correlation: npt.NDArray[np.float64]
    band_counts: list[int]
    band_expected: list[float]
    codes_outside_bands: int
    with_input: bool
    fixed: list[tuple[str, np.longdouble]] = dataclasses.field(default_factory=list)
    """The parameters that are not varied, with their record-0 values."""
    expected_correlation: Optional[npt.NDArray[np.float64]] = None
    z: Optional[npt.NDArray[np.float64]] = None
    max_abs_z: Optional[float] = None
    max_z_entry: Optional[tuple[str, str]] = None
    dist2: Optional[npt.NDArray[np.float64]] = None
    dist2_mean: Optional[float] = None
    ks_statistic: Optional[float] = None
    ks_pvalue: Optional[float] = None
    codes_disagreeing: Optional[int] = None
    """Clones whose code is more than one step of b from their recomputed distance."""
    nominal_mismatch: tuple[str, ...] = ()
    """Parameters (and ``epoch``, from the header) whose record-0 value is not the input's."""
    stray: tuple[str, ...] = ()
    """Parameters that vary in the file but not in the input."""
    consistent: Optional[bool] = None

    def __eq__(self, other: object) -> bool:
        """Field by field, the arrays by their values (NaN equal to NaN); a result
        that went through pickle or a copy is equal to the one it came from."""
        if other.__class__ is not self.__class__:
            return NotImplemented
        return _values.same_values(self, other)

    def _repr_html_(self) -> str:
        """The report as a notebook shows it: its tables as HTML tables and the
        verdict in bold (every text from a file HTML-escaped)."""
        from . import _html
        return _html.blocks(_report_blocks(self), strong=("verdict: ",))

    def failures(self) -> list[str]:
        """Why the file is inconsistent with its input (empty when it is not)."""
        if not self.with_input:
            return []
        why = []
        if self.ks_pvalue is not None and not self.ks_pvalue > KS_PVALUE_LIMIT:
            why.append(f"KS p-value {self.ks_pvalue:.3g} <= {KS_PVALUE_LIMIT:g}")
        if self.max_abs_z is not None and not self.max_abs_z < Z_LIMIT:
            why.append(f"largest |z| {self.max_abs_z:.3g} >= {Z_LIMIT:g}")
        if self.nominal_mismatch:
            why.append("record 0 is not the input's orbit ("
                       + " ".join(self.nominal_mismatch) + ")")
        if self.stray:
            why.append("not varied in the input but varying in the file ("
                       + " ".join(self.stray) + ")")
        if self.codes_disagreeing:
            why.append(f"{self.codes_disagreeing} codes disagree with their "
                       "recomputed distances")
        return why

    def to_dict(self) -> dict[str, Any]:
        """A JSON-ready form (nominal values as text with all their digits)."""
        out: dict[str, Any] = {
            "file": self.name,
            "records": self.records,
            "n": self.n,
            "varied": list(self.varied),
            "parameters": [
                {"name": p.name, "nominal": _long_text(p.nominal),
                 "mean_offset_sigma": p.mean_offset, "sample_sigma": p.sigma,
                 "sigma_ratio": p.sigma_ratio}
                for p in self.parameters],
            "bands": [
                {"codes": band.codes, "b_low": band.low, "b_high": band.high,
                 "count": count, "expected": expected}
                for band, count, expected in zip(BANDS, self.band_counts,
                                                 self.band_expected)],
            "not_varied": {f: _long_text(v) for f, v in self.fixed},
            "codes_outside_bands": self.codes_outside_bands,
            "with_input": self.with_input,
        }
        if self.with_input:
            out.update({
                "max_abs_z": self.max_abs_z,
                "max_z_entry": list(self.max_z_entry or ()),
                "dist2_mean": self.dist2_mean,
                "ks_statistic": self.ks_statistic,
                "ks_pvalue": self.ks_pvalue,
                "codes_disagreeing": self.codes_disagreeing,
                "nominal_mismatch": list(self.nominal_mismatch),
                "stray": list(self.stray),
                "failures": self.failures(),
                "consistent": self.consistent,
            })
        else:
            out["sample_correlation"] = self.sample_correlation.tolist()
            out["consistent"] = None
        return out


def _file_text(value: Any) -> str:
    """18 significant digits, as a clone file writes a masked number."""
    return np.format_float_scientific(np.longdouble(value), precision=17,
                                      unique=False).upper()


def _long_text(value: Any) -> str:
    return np.format_float_scientific(np.longdouble(value), unique=True)


def _columns(records: np.ndarray) -> tuple[list[np.ndarray], np.ndarray]:
    """The nine value fields as longdouble columns (the records' own fields, no
    copy, when they are longdouble) and the codes as int32 or int64."""
    values = [np.asarray(records[f], dtype=np.longdouble) for f in FIELDS]
    codes = records["code"]
    if codes.dtype.kind != "i" or codes.dtype.itemsize not in (4, 8) or not codes.dtype.isnative:
        codes = np.asarray(codes, dtype=np.int64)
    return values, codes


def _sums(records: np.ndarray, varied: Sequence[str], scale: Optional[np.ndarray],
          factor: Optional[npt.NDArray[np.float64]], keep_offsets: bool = True) -> dict[str, Any]:
    """The check's sums over the clones, in one pass in C++ on every core.

    For the k fields ``varied`` with units ``scale`` (None: the raw sums alone)
    and the Cholesky factor of their correlation (None: no distances): whether
    each of the nine fields varies (``differs``), sum (v - v0)^2 (``raw2``), sum
    u and sum u u' of the offsets u = (v - v0) / scale (``u``, ``uu``), the
    offsets themselves (N x k; None unless ``keep_offsets``), the squared
    distances (N), the codes by band
    (``bands``, ``outside``) and the codes more than a step of b from their
    distance (``disagreeing``). ``_plain_sums`` computes the same with numpy on
    whole arrays; the offsets are the same bits (the same longdouble subtraction
    and division, value by value), the sums agree to the rounding of their
    order, the counts exactly (python/tests/test_check.py compares them).
    """
    values, codes = _columns(records)
    index = [FIELDS.index(v) for v in varied]
    return _core.check_sums(values, codes, index, scale, factor, keep_offsets=keep_offsets)


def _plain_sums(records: np.ndarray, varied: Sequence[str], scale: Optional[np.ndarray],
                factor: Optional[npt.NDArray[np.float64]]) -> dict[str, Any]:
    """``_sums`` with numpy on whole arrays: the plain reference of the C++ pass."""
    from scipy import linalg

    clones = records[1:]
    nominal = records[0]
    out: dict[str, Any] = {
        "differs": [bool(np.any(clones[f] != nominal[f])) for f in FIELDS]}
    values = np.stack([clones[f] for f in varied], axis=1).astype(np.longdouble)
    base = np.array([nominal[f] for f in varied], dtype=np.longdouble)
    raw = (values - base).astype(np.float64)
    out["raw2"] = np.sum(raw * raw, axis=0).astype(np.longdouble)
    counts, outside = band_counts(clones["code"])
    out["bands"], out["outside"] = counts, outside
    out["offsets"] = out["dist2"] = None
    out["disagreeing"] = 0
    if scale is None:
        out["u"] = np.zeros(0, dtype=np.longdouble)
        out["uu"] = np.zeros((0, 0), dtype=np.longdouble)
        return out
    offsets = sigma_offsets(values, base, scale)
    out["offsets"] = offsets
    out["u"] = offsets.sum(axis=0).astype(np.longdouble)
    out["uu"] = (offsets.T @ offsets).astype(np.longdouble)
    if factor is not None:
        y = linalg.solve_triangular(factor, offsets.T, lower=True, check_finite=False)
        dist2 = np.einsum("ij,ij->j", y, y)
        b = scaled_distance(dist2, len(varied))
        written = np.asarray(clones["code"], dtype=np.int64)
        agree = np.zeros(len(written), dtype=bool)
        for step in (-1, 0, 1):
            agree |= code_of_scaled_distance(b + step) == written
        out["dist2"] = dist2
        out["disagreeing"] = int(np.count_nonzero(~agree))
    return out


def _factor(correlation: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """The Cholesky factor (lower) of a correlation matrix; ``ValueError`` when it
    is not positive definite."""
    from scipy import linalg

    try:
        return linalg.cholesky(correlation, lower=True)
    except linalg.LinAlgError as error:
        raise ValueError("the covariance is not positive definite") from error


def check(records: np.ndarray, solution: Optional[SolutionLike] = None,
          name: Optional[str] = None, *, keep_offsets: bool = True) -> CheckResult:
    """Check clone-file records against ``solution`` (or alone, without it).

    ``records`` is the structured array of ``read_krt`` or ``draw``; record 0,
    the nominal orbit, gives the nominal values and is not a clone. ``name``
    names the file in the report (by default, the base name of the path in
    the records' metadata, as ``read_krt`` leaves it). Raises
    ``ValueError`` when there are no clones, or the solution's covariance does
    not fit its varied parameters or is not positive definite;
    ``KeyboardInterrupt`` when Ctrl+C is pressed while the sums are made.

    The sums over the clones are made in one pass in C++ on every core (the
    offsets, their sums and products, the distances, the codes), with no copy of
    the records; the memory is the offsets (N x n doubles, float64) and the
    distances (N doubles). With ``keep_offsets=False`` the offsets are not kept
    (``offsets`` is None), only the distances (``python3 -m orbclone check``
    does so; the plot needs the offsets).
    """
    from .scheme_check import recognise
    scheme = recognise(records)
    if scheme is not None:  # a deterministic scheme's points: no random sample to test
        raise ValueError(f"the records are the points of --method {scheme[0]}, not a random sample: "
                         "check them with orbclone.scheme_check.check_scheme")
    if name is None:
        path = (records.dtype.metadata or {}).get("path")
        name = os.path.basename(path) if isinstance(path, str) else None
    fields = records.dtype.names or ()
    missing = [f for f in FIELDS + ("code",) if f not in fields]
    if missing:
        raise ValueError("the records lack the fields " + " ".join(missing))
    if records.ndim != 1:
        raise ValueError("the records must be a one-dimensional array")
    if records.shape[0] < 2:
        raise ValueError("there are no clones to check (only the nominal record)"
                         if records.shape[0] == 1 else "there are no records")
    if solution is None:
        first = _sums(records, FIELDS, None, None)
        in_file = tuple(f for f, varies in zip(FIELDS, first["differs"]) if varies)
        if not in_file:
            raise ValueError("no parameter varies among the clones")
        raw2 = np.array([first["raw2"][FIELDS.index(f)] for f in in_file])
        return _statistics(records, in_file, None, None, name, raw2, keep_offsets)[0]

    varied, input_sigma, correlation = _input_covariance(solution)
    factor = _factor(correlation)
    result, sums = _statistics(records, varied, input_sigma, factor, name, None, keep_offsets)
    _against_the_covariance(result, sums, correlation)
    in_file = tuple(f for f, varies in zip(FIELDS, sums["differs"]) if varies)
    result.nominal_mismatch = _nominal_mismatch(records, solution, varied, input_sigma)
    result.stray = tuple(f for f in in_file if f not in varied)
    result.consistent = not result.failures()
    return result


def _input_covariance(solution: SolutionLike) -> tuple[tuple[str, ...], np.ndarray,
                                                        npt.NDArray[np.float64]]:
    """The solution's varied parameters, their sigma (longdouble) and correlations."""
    varied = tuple(solution.varied)
    unknown = [v for v in varied if v not in FIELDS]
    if unknown:
        raise ValueError("the solution varies unknown parameters " + " ".join(unknown))
    cov = np.asarray(solution.covariance, dtype=np.longdouble)
    k = len(varied)
    if cov.shape != (k, k):
        raise ValueError(f"the covariance is {cov.shape}, not {k} x {k}")
    diagonal = np.diag(cov)
    if not np.all(diagonal > 0):
        raise ValueError("the covariance has a variance that is not positive")
    input_sigma = np.sqrt(diagonal)
    correlation = (cov / np.outer(input_sigma, input_sigma)).astype(np.float64)
    return varied, input_sigma, correlation


def _statistics(records: np.ndarray, varied: tuple[str, ...],
                input_sigma: Optional[np.ndarray], factor: Optional[npt.NDArray[np.float64]],
                name: Optional[str], raw2: Optional[np.ndarray],
                keep_offsets: bool = True) -> tuple[CheckResult, dict[str, Any]]:
    """The clones' offsets from record 0 and what they show on their own.

    The offsets are in units of ``input_sigma``, or of the clones' own sample
    sigma without it (from ``raw2``, the sums of the squared raw offsets of a
    first pass): the sample covariance and correlations, the parameter rows,
    the deviation codes by band. With ``factor`` the pass also gives the
    squared distances and the codes' agreement. Returns the result and the
    pass's sums.
    """
    count = records.shape[0] - 1
    nominal_record = records[0]
    k = len(varied)
    nominal = np.array([nominal_record[f] for f in varied], dtype=np.longdouble)
    if input_sigma is None:
        assert raw2 is not None
        sample_sigma = np.sqrt((raw2 / count).astype(np.float64))
        if not np.all(sample_sigma > 0):
            raise ValueError("a parameter's offsets are all zero")
        sums = _sums(records, varied, sample_sigma.astype(np.longdouble), None, keep_offsets)
    else:
        sums = _sums(records, varied, input_sigma, factor, keep_offsets)
        sample_sigma = np.sqrt((sums["raw2"] / count).astype(np.float64))
    offsets = sums["offsets"]
    sample = (sums["uu"] / count).astype(np.float64)
    with np.errstate(invalid="ignore", divide="ignore"):
        sample_correlation = sample / np.sqrt(np.outer(np.diag(sample),
                                                       np.diag(sample)))
    counts, outside = [int(c) for c in sums["bands"]], int(sums["outside"])
    expected = band_expectation(k, count)
    mean_offset = (sums["u"] / count).astype(np.float64)
    rows = [ParameterRow(name=v, nominal=nominal[j], mean_offset=float(mean_offset[j]),
                         sigma=float(sample_sigma[j]),
                         sigma_ratio=(float(sample_sigma[j] / float(input_sigma[j]))
                                      if input_sigma is not None else None))
            for j, v in enumerate(varied)]
    result = CheckResult(name=name, records=count, n=k, varied=varied,
                         parameters=rows, offsets=offsets,
                         sample_correlation=sample_correlation,
                         band_counts=counts, band_expected=expected,
                         codes_outside_bands=outside,
                         with_input=input_sigma is not None,
                         fixed=[(f, np.longdouble(nominal_record[f]))
                                for f in FIELDS if f not in varied])
    return result, sums


def _against_the_covariance(result: CheckResult, sums: dict[str, Any],
                            correlation: npt.NDArray[np.float64]) -> None:
    """The offsets against the input's correlations: z of every entry, the
    squared distances recomputed and their KS test, the codes that disagree."""
    k, count = result.n, result.records
    sample = (sums["uu"] / count).astype(np.float64)
    z = covariance_z(sample, correlation, count)
    upper = np.triu_indices(k)
    worst = int(np.argmax(np.abs(z[upper])))
    dist2 = sums["dist2"]
    ks_statistic, ks_pvalue = ks_against_chi2(dist2, k)
    result.expected_correlation = correlation
    result.z = z
    result.max_abs_z = float(abs(z[upper][worst]))
    result.max_z_entry = (result.varied[upper[0][worst]], result.varied[upper[1][worst]])
    result.dist2 = dist2
    result.dist2_mean = float(dist2.mean())
    result.ks_statistic = ks_statistic
    result.ks_pvalue = ks_pvalue
    result.codes_disagreeing = int(sums["disagreeing"])


def _nominal_mismatch(records: np.ndarray, solution: SolutionLike, varied: tuple[str, ...],
                      input_sigma: np.ndarray) -> tuple[str, ...]:
    """The parameters (and ``epoch``, from the header) whose record-0 value is not
    the solution's: a varied one beyond ``NOMINAL_SIGMA_LIMIT`` of its sigma, any
    other beyond ``NOMINAL_RELATIVE_LIMIT`` of its value."""
    nominal_record = records[0]
    mismatch = []
    header = records.dtype.metadata or {}
    if "epoch" in header and getattr(solution, "epoch", None) is not None:
        there, wanted = np.longdouble(header["epoch"]), np.longdouble(solution.epoch)
        if not abs(there - wanted) <= NOMINAL_RELATIVE_LIMIT * abs(wanted):
            mismatch.append("epoch")
    for f in FIELDS:
        if f not in solution.elements:
            continue
        there = np.longdouble(nominal_record[f])
        wanted = np.longdouble(solution.elements[f])
        if f in varied:
            off = abs(there - wanted) / input_sigma[varied.index(f)]
            bad = not off <= NOMINAL_SIGMA_LIMIT
        else:
            bad = not abs(there - wanted) <= NOMINAL_RELATIVE_LIMIT * abs(wanted)
        if bad:
            mismatch.append(f)
    return tuple(mismatch)


def _table(header: Sequence[str], rows: Sequence[Sequence[str]],
           right: Sequence[bool]) -> list[str]:
    widths = [max(len(h), *(len(r[j]) for r in rows)) if rows else len(h)
              for j, h in enumerate(header)]

    def line(cells: Sequence[str]) -> str:
        return "  ".join(c.rjust(w) if r else c.ljust(w)
                         for c, w, r in zip(cells, widths, right)).rstrip()
    return [line(header), line(["-" * w for w in widths])] + [line(r) for r in rows]


#: One block of the check's report: a line of text ("" for a blank line), or a
#: table as (header, rows, which columns are right-aligned).
_Block = Union[str, tuple[Sequence[str], Sequence[Sequence[str]], Sequence[bool]]]


def format_report(result: CheckResult) -> str:
    """The check as a readable text table (ends with a newline)."""
    out: list[str] = []
    for block in _report_blocks(result):
        out += [block] if isinstance(block, str) else _table(*block)
    return "\n".join(out) + "\n"


def _report_blocks(result: CheckResult) -> list[_Block]:
    """The report's lines and tables, which ``format_report`` writes as text and
    ``CheckResult._repr_html_`` as HTML."""
    out: list[_Block] = []
    title = result.name or "clone file"
    out.append(f"{title}: {result.records} clones (records 1 to {result.records}),"
               f" n = {result.n}: {' '.join(result.varied)}")
    unit = "sigma" if result.with_input else "sample sigma"
    out.append("")
    header = ["parameter", "nominal (record 0)", f"mean offset / {unit}",
              "sample sigma"]
    right = [False, True, True, True]
    if result.with_input:
        header.append("sample sigma / sigma")
        right.append(True)
    rows = []
    for p in result.parameters:
        row = [p.name, _file_text(p.nominal), f"{p.mean_offset:+.4f}",
               f"{p.sigma:.6E}"]
        if result.with_input:
            row.append(f"{p.sigma_ratio:.4f}")
        rows.append(row)
    for f, value in result.fixed:
        rows.append([f, _file_text(value), "not varied", ""]
                    + ([""] if result.with_input else []))
    out.append((header, rows, right))
    out.append("")
    if result.with_input:
        assert result.max_z_entry is not None
        a, b = result.max_z_entry
        out.append(f"largest |z| over the covariance entries: {result.max_abs_z:.3f}"
                   f" ({a}, {b}); limit {Z_LIMIT:g}")
        out.append(f"squared distances (recomputed): mean {result.dist2_mean:.4f}"
                   f" (expected {result.n})")
        out.append(f"KS test against chi-square({result.n}): statistic"
                   f" {result.ks_statistic:.5f}, p-value {result.ks_pvalue:.4g};"
                   f" limit {KS_PVALUE_LIMIT:g}")
    else:
        out.append("sample correlations (about the nominal orbit):")
        names = list(result.varied)
        corr_rows = [[names[r]] + [f"{result.sample_correlation[r, c]:+.3f}"
                                   if c <= r else "" for c in range(result.n)]
                     for r in range(result.n)]
        out.append(([""] + names, corr_rows, [False] + [True] * result.n))
    out.append("")
    out.append("deviation codes by band:")
    band_rows = []
    for band, count, expected in zip(BANDS, result.band_counts, result.band_expected):
        b_text = (f"{band.low}" if band.high == band.low else
                  f"{band.low} to {band.high}" if band.high is not None else
                  f"{band.low} and above")
        band_rows.append([band.codes, b_text, str(count), f"{expected:.1f}"])
    out.append((["codes", "b = round(100 Q / n)", "clones",
                 f"chi-square({result.n})"], band_rows,
                [False, False, True, True]))
    if result.codes_outside_bands:
        out.append(f"codes that no distance makes: {result.codes_outside_bands}")
    if result.with_input:
        out.append(f"codes that disagree with the recomputed distances:"
                   f" {result.codes_disagreeing} of {result.records}")
        out.append("record 0 equals the input's orbit: "
                   + ("yes" if not result.nominal_mismatch else
                      "no (" + " ".join(result.nominal_mismatch) + ")"))
        if result.stray:
            out.append("varying in the file but not varied in the input: "
                       + " ".join(result.stray))
        out.append("")
        why = result.failures()
        out.append("verdict: " + ("consistent" if not why else
                                  "inconsistent: " + "; ".join(why)))
    else:
        out.append("")
        out.append("no input given: the clones are not checked against a covariance")
    return out
