"""The figure of a clone file, checked as a matplotlib object (no pixels)."""

from __future__ import annotations

import numpy as np
import pytest
from matplotlib.image import AxesImage
from scipy import stats

import _synthetic as syn
from orbclone.plot import SCATTER_LIMIT, plot, save


def _corner(fig, n):
    """The corner panels (they have a label or sit in the grid) and the rest."""
    axes = fig.get_axes()
    assert len(axes) == n * (n + 1) // 2 + 1
    return axes[:-1], axes[-1]


def _title(fig):
    return " ".join(t.get_text() for t in fig.texts)


def _lines(ax, prefix):
    return [ln for ln in ax.get_lines() if ln.get_label().startswith(prefix)]


# Each case guards one way the figure can be wrong: the units or names of
# the axes, the ellipses missing or drawn without an input, the cloud drawn
# as millions of points instead of a 2-D histogram, and the wrong title.
CASES = [
    # n, clones, with input
    (6, 300, True),
    (9, SCATTER_LIMIT + 1000, True),
    (7, 40, False),
]


@pytest.mark.parametrize("n,count,with_input", CASES)
def test_figure_has_the_panels_labels_and_title(n, count, with_input):
    sol = syn.solution(n, seed=n)
    records, _ = syn.records(sol, count, seed=1)
    if count > SCATTER_LIMIT:
        # A clone just beyond the axes' -4.5 sigma must not be drawn at their edge.
        first = sol.varied[0]
        records[first][1] = records[first][0] - np.longdouble(4.6) * np.sqrt(sol.covariance[0, 0])
    fig = plot(records, sol if with_input else None, name="sample.KRT")
    corner, dist = _corner(fig, n)
    names = [{"tp": "Tp", "a1": "A1", "a2": "A2", "a3": "A3"}.get(v, v)
             for v in sol.varied]
    unit = r"$\sigma$" if with_input else r"$\sigma_\mathrm{sample}$"
    want = [rf"$\Delta${name} / {unit}" for name in names]
    xlabels = [ax.get_xlabel() for ax in corner if ax.get_xlabel()]
    ylabels = [ax.get_ylabel() for ax in corner if ax.get_ylabel()]
    assert xlabels == want
    assert ylabels == want[1:]
    assert dist.get_xlabel().startswith("squared distance Q")

    diagonal = [ax for ax in corner if _lines(ax, "_normal")]
    below = [ax for ax in corner if ax not in diagonal]
    assert len(diagonal) == n and len(below) == n * (n - 1) // 2
    for ax in below:
        ellipses = _lines(ax, "_ellipse")
        assert len(ellipses) == (3 if with_input else 0)
        images = [a for a in ax.get_children() if isinstance(a, AxesImage)]
        if count > SCATTER_LIMIT:
            assert len(images) == 1 and not _lines(ax, "_clones")
        else:
            assert not images
            assert len(_lines(ax, "_clones")[0].get_xdata()) == count
    # The first 2-D histogram is that of numpy, for the offsets in sigma.
    if count > SCATTER_LIMIT:
        scale = np.sqrt(np.diag(np.asarray(sol.covariance, dtype=float)))
        u = [((records[f][1:] - records[f][0]) / np.longdouble(scale[k])).astype(float)
             for k, f in enumerate(sol.varied[:2])]
        low, high = below[0].get_xlim()
        want, _, _ = np.histogram2d(u[1], u[0], bins=72, range=[[low, high], [low, high]])
        image = [a for a in below[0].get_children() if isinstance(a, AxesImage)][0]
        np.testing.assert_array_equal(np.ma.filled(image.get_array(), 0), want)
    if with_input:
        # The 3 sigma ellipse of the first pair is u' R^-1 u = 9 for the input's R.
        x, y = (np.asarray(v) for v in _lines(below[0], "_ellipse 3")[0].get_data())
        cov = np.asarray(sol.covariance, dtype=float)[:2, :2]
        r = cov[0, 1] / np.sqrt(cov[0, 0] * cov[1, 1])
        np.testing.assert_allclose((x * x - 2 * r * x * y + y * y) / (1 - r * r), 9,
                                   rtol=1e-9)
    curve = _lines(dist, "_chi-square")[0]
    qx, qy = curve.get_data()
    np.testing.assert_allclose(qy, stats.chi2.pdf(qx, n), rtol=1e-12)

    title = _title(fig)
    assert "sample.KRT" in title and f"{count} clones" in title and f"n = {n}" in title
    assert ("consistent" in title.lower()) == with_input


def test_broken_clones_say_so_in_the_title():
    sol = syn.solution(6, seed=2)
    records, _ = syn.records(sol, 3000, seed=3)
    records["q"][1:] = records["q"][0] + (records["q"][1:] - records["q"][0]) * 2
    assert "INCONSISTENT" in _title(plot(records, sol, name="x.KRT"))


def test_both_formats_are_written_and_others_refused(tmp_path):
    sol = syn.solution(6, seed=4)
    records, _ = syn.records(sol, 200, seed=5)
    fig = plot(records, sol)
    save(fig, tmp_path / "a.png")
    save(fig, tmp_path / "a.SVG")
    assert (tmp_path / "a.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert b"<svg" in (tmp_path / "a.SVG").read_bytes()[:1000]
    for bad in ("a.jpg", "a", "a.png.txt"):
        with pytest.raises(ValueError, match="png"):
            save(fig, tmp_path / bad)
        assert not (tmp_path / bad).exists()


def test_the_pair_counts_are_the_plain_counts():
    # _core.pair_counts counts every pair in one pass on every core; the numpy
    # form of one pair at a time (plot._pair_cells) is its reference: the same
    # counts for each pair, whatever the thread count, with offsets on the bin
    # edges, beyond the limit, infinite and NaN.
    from orbclone import _core
    from orbclone.plot import BINS_2D, _pair_cells

    rng = np.random.default_rng(9)
    for k, count in ((9, 50_000), (6, 3)):
        u = rng.normal(scale=2.0, size=(count, k))
        if count > 10:
            u[:200] = np.round(u[:200] * 8) / 8  # on the edges of bins of 1/8
            odd = [np.inf, -np.inf, np.nan, 4.5, -4.5, 1e300, -1e300, 4.4999, -0.0]
            for r in range(200, 260):
                u[r] = np.roll(odd, r)[:k]
        for limit in (4.5, 2.0):
            expected = [_pair_cells(u, limit, row, col) for row in range(k) for col in range(row)]
            for threads in (1, 3, 8):
                counts = _core.pair_counts(u, limit, BINS_2D, threads)
                assert counts.shape == (k * (k - 1) // 2, BINS_2D, BINS_2D)
                for p, cells in enumerate(expected):
                    assert np.array_equal(counts[p], cells), (k, limit, threads, p)


def test_the_axis_quantiles_are_numpys():
    # _core.abs_quantiles against np.quantile(np.abs(offsets), 0.999, axis=0):
    # the same values, to the bit, for counts where the quantile falls between two
    # values and on one, ties, a NaN in a column, infinities, and a single row.
    from orbclone import _core
    from orbclone.plot import _plain_axis_quantiles

    rng = np.random.default_rng(4)
    cases = [rng.normal(size=(100_000, 9)), rng.normal(size=(1001, 6)), np.round(rng.normal(size=(5000, 7)), 1),
             rng.normal(size=(1, 9)), rng.normal(size=(2, 8))]
    odd = rng.normal(size=(3000, 6))
    odd[5, 2] = np.nan
    odd[7, 4] = np.inf
    odd[9, 1] = -np.inf
    cases.append(odd)
    for u in cases:
        for threads in (1, 4):
            got = _core.abs_quantiles(u, 0.999, threads)
            assert np.array_equal(got, _plain_axis_quantiles(u), equal_nan=True), (u.shape, threads)


def test_fixed_title_heights_give_the_same_pixels(monkeypatch):
    # plot makes its axes with the titles at a fixed height (no placing at
    # drawing time); the placed titles are the plain form. The same pixels for
    # a 2-D histogram and a scatter figure, with the input (the distances'
    # panel has a title of two lines) and without.
    import importlib
    import io

    from matplotlib.image import imread

    plot_module = importlib.import_module("orbclone.plot")  # the package's plot is the function

    def pixels(records, solution):
        buffer = io.BytesIO()
        plot(records, solution, name="x.KRT").savefig(buffer, format="png", dpi=60)
        buffer.seek(0)
        return imread(buffer, format="png")

    sol = syn.solution(7, seed=8)
    for count, solution in ((SCATTER_LIMIT + 1000, sol), (500, None)):
        records, _ = syn.records(sol, count, seed=9)
        fixed = pixels(records, solution)
        monkeypatch.setattr(plot_module, "_FIXED_TITLE_HEIGHT", False)
        placed = pixels(records, solution)
        monkeypatch.setattr(plot_module, "_FIXED_TITLE_HEIGHT", True)
        assert fixed.shape == placed.shape and np.array_equal(fixed, placed), count


def test_the_curves_are_scipy_stats():
    # The densities of the curves without scipy.stats, against scipy.stats' own
    # norm.pdf, chi2.pdf and chi2.ppf, bit for bit, for every n and the grids the
    # figure draws (0 and the top included). Fault guarded: a step of scipy's
    # form changed (another order of the operations, a constant rounded).
    from orbclone.plot import _chi2_pdf, _chi2_ppf, _normal_pdf

    for limit in (4.5, 7.0, 1e6):
        x = np.linspace(-limit, limit, 301)
        assert np.array_equal(_normal_pdf(x), stats.norm.pdf(x))
    for n in range(1, 10):
        top = _chi2_ppf(0.9995, n)
        assert top == stats.chi2.ppf(0.9995, n), n
        x = np.linspace(0, max(top, 1.0), 400)
        assert np.array_equal(_chi2_pdf(x, n), stats.chi2.pdf(x, n)), n
