"""One figure of a clone file: the clouds of offsets and the distances.

``plot(records, solution=None)`` draws, for the varied parameters, a corner
plot of the clones' offsets in units of sigma (histograms on the diagonal,
below it a 2-D histogram for large files or the clones themselves for small
ones, with the input's 1, 2 and 3 sigma ellipses when the solution is given)
and the histogram of the squared distances under the chi-square(n) density.
The figure is a ``matplotlib.figure.Figure`` made without pyplot: nothing is
shown on a screen, and ``savefig`` writes it in the format of the name.
matplotlib and scipy are imported when a figure is first made, so that
``import orbclone`` stays light.
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Optional

import numpy as np
import numpy.typing as npt

from . import _core, _parameters
from . import check as _check

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["FORMATS", "plot", "save"]

#: The formats ``save`` writes, by the name's extension.
FORMATS = {".png": "png", ".svg": "svg"}

#: Above this many clones, the pairs are drawn as 2-D histograms.
SCATTER_LIMIT = 20000
#: At most this many clones are drawn as points in one panel.
SCATTER_POINTS = 4000
#: Bins of a 2-D histogram across each axis.
BINS_2D = 72
#: Bins of a diagonal histogram across the axis.
BINS_1D = 60
#: The panels' titles at a fixed height instead of placed at drawing time (the
#: same pixels; see ``plot``).
_FIXED_TITLE_HEIGHT = True

_ELLIPSE_COLOR = "#d95f02"
_CLOUD_COLOR = "#1f4e89"
_CURVE_COLOR = "#b2182b"


def _axis_limit(offsets: npt.NDArray[np.float64]) -> float:
    """Half the width of every axis: 4.5 sigma, or more for a wider cloud."""
    if offsets.shape[0] == 0:
        return 4.5
    # np.quantile(np.abs(offsets), 0.999, axis=0), a column at a time on a few
    # cores (_core.abs_quantiles; _plain_axis_quantiles is its numpy form, which
    # python/tests/test_plot.py compares it with).
    widest = max(_core.abs_quantiles(offsets, 0.999))
    return float(min(max(4.5, np.ceil(widest * 1.15 * 2) / 2), 1e6))


def _plain_axis_quantiles(offsets: npt.NDArray[np.float64]) -> list[float]:
    """np.quantile(np.abs(offsets), 0.999, axis=0): the plain form of
    ``_core.abs_quantiles(offsets, 0.999)``."""
    return [float(x) for x in np.quantile(np.abs(offsets), 0.999, axis=0)]


def _ellipse(r: float, k: float) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """The points u' R^-1 u = k^2 of a 2 x 2 correlation matrix R."""
    t = np.linspace(0.0, 2.0 * np.pi, 241)
    r = float(np.clip(r, -1.0, 1.0))
    return k * np.cos(t), k * (r * np.cos(t) + np.sqrt(1.0 - r * r) * np.sin(t))


# The densities of the curves, as scipy.stats computes them (its norm.pdf,
# chi2.pdf and chi2.ppf, step by step, on scipy.special), without importing
# scipy.stats (0.15-0.2 s and 29 MB; bench/README.md): the same values, bit for
# bit (python/tests/test_plot.py compares them).
def _normal_pdf(x: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """``stats.norm.pdf(x)``."""
    return np.exp(-x**2 / 2.0) / np.sqrt(2 * np.pi)


def _chi2_pdf(x: npt.NDArray[np.float64], n: int) -> npt.NDArray[np.float64]:
    """``stats.chi2.pdf(x, n)`` for x >= 0."""
    from scipy import special

    return np.exp(special.xlogy(n / 2. - 1, x) - x / 2. - special.gammaln(n / 2.) - (np.log(2) * n) / 2.)


def _chi2_ppf(q: float, n: int) -> float:
    """``stats.chi2.ppf(q, n)`` for 0 < q < 1."""
    from scipy import special

    return float(2 * special.gammaincinv(n / 2, q))


def _ticks(limit: float) -> list[float]:
    from matplotlib import ticker

    step = 3.0 if limit < 6 else float(ticker.MaxNLocator(2).tick_values(0, limit)[1])
    return [-step, 0.0, step]


def plot(records: np.ndarray, solution: Optional[_check.SolutionLike] = None, *,
         name: Optional[str] = None) -> Figure:
    """The figure of clone-file ``records`` (from ``read_krt`` or ``draw``).

    With ``solution`` (from ``read_input``) the offsets are in units of the
    input's sigma, the input's 1, 2 and 3 sigma ellipses are drawn, and the
    title gives the check's verdict; without it, the units are the clones'
    own sample sigma. ``name`` (a file name) goes in the title; by default,
    the base name of the path in the records' metadata (as ``read_krt``
    leaves it). Raises ``ValueError`` for records the check cannot read.
    """
    import matplotlib
    from matplotlib.figure import Figure
    from matplotlib.gridspec import GridSpec

    result = _check.check(records, solution, name=name)
    n = result.n
    limit = _axis_limit(result.offsets)
    size = 1.2 * n + 1.6
    fig = Figure(figsize=(size, size), dpi=100)
    grid = GridSpec(n, n, figure=fig, left=0.9 / size, right=1 - 0.25 / size,
                    bottom=0.75 / size, top=1 - 0.75 / size, wspace=0.06, hspace=0.06)
    bins_1d = int(np.clip(np.sqrt(result.records), 8, BINS_1D))
    # Axes made with a fixed title height: none of the corner's panels has a
    # title, and the distances' one sits at 1.0 as it would be placed (nothing of
    # that panel is above it); matplotlib otherwise measures every panel's tick
    # labels at drawing time to place the empty titles (0.05 s of a savefig).
    # python/tests/test_plot.py compares the pixels with those of the placed
    # titles (_FIXED_TITLE_HEIGHT False).
    with matplotlib.rc_context({"axes.titley": 1.0} if _FIXED_TITLE_HEIGHT else {}):
        _corner(fig, grid, result, limit, bins_1d)
        _distances(fig, grid, result, size, bins_1d)
    _legend(fig, grid, result)
    fig.suptitle(_title(result), fontsize=13, y=1 - 0.3 / size)
    return fig


class _Clouds:
    """How the pairs below the diagonal show the clones: for many clones a 2-D
    histogram per pair on one colour scale, for few the clones themselves (every
    ``step``-th, at most ``SCATTER_POINTS``)."""

    def __init__(self, u: npt.NDArray[np.float64], limit: float) -> None:
        from matplotlib import colors

        n, count = u.shape[1], u.shape[0]
        self.density = count > SCATTER_LIMIT
        if self.density:
            counts = _core.pair_counts(u, limit, BINS_2D)
            pairs = [(row, col) for row in range(n) for col in range(row)]
            self.cells = {pair: counts[p] for p, pair in enumerate(pairs)}
            densest = max(float(c.max()) for c in self.cells.values()) if self.cells else 2.0
            self.norm = colors.LogNorm(vmin=1, vmax=max(2.0, densest))
        else:
            step = max(1, -(-count // SCATTER_POINTS))
            self.shown = u[::step]


def _pair_cells(u: npt.NDArray[np.float64], limit: float,
                row: int, col: int) -> npt.NDArray[np.int64]:
    """One pair's 2-D histogram with numpy: the plain reference of
    ``_core.pair_counts``, which counts every pair in one pass over the offsets
    on every core (python/tests/test_plot.py compares them)."""
    with np.errstate(invalid="ignore"):  # NaN offsets fall in no bin
        index = np.clip(np.floor((u[:, [row, col]] + limit) / (2 * limit) * BINS_2D),
                        -1, BINS_2D).astype(np.int64)
    keep = np.all((index >= 0) & (index < BINS_2D), axis=1)
    return np.bincount(index[keep, 0] * BINS_2D + index[keep, 1],
                       minlength=BINS_2D * BINS_2D).reshape(BINS_2D, BINS_2D)


def _corner(fig: Figure, grid: Any, result: _check.CheckResult, limit: float,
            bins_1d: int) -> None:
    """The corner plot: each parameter's offsets on the diagonal, each pair below."""
    from matplotlib import ticker

    n = result.n
    u = result.offsets
    unit = r"$\sigma$" if result.with_input else r"$\sigma_\mathrm{sample}$"
    labels = [rf"$\Delta${_parameters.LABELS[v]} / {unit}" for v in result.varied]
    clouds = _Clouds(u, limit)
    ticks = _ticks(limit)
    for row in range(n):
        for col in range(row + 1):
            ax = fig.add_subplot(grid[row, col])
            ax.set_xlim(-limit, limit)
            ax.xaxis.set_major_locator(ticker.FixedLocator(ticks))
            # One call with every setting of the panel's ticks (each call
            # walks the ticks of both axes).
            ax.tick_params(labelsize=8, length=2.5, direction="in", top=True,
                           right=row != col, labelbottom=row == n - 1,
                           labelleft=row == col or (col == 0 and row > 0))
            if row == col:
                _offsets_panel(ax, u[:, col], limit, bins_1d)
            else:
                ax.set_ylim(-limit, limit)
                ax.yaxis.set_major_locator(ticker.FixedLocator(ticks))
                _pair_panel(ax, row, col, clouds, result, limit)
            if row == n - 1:
                ax.set_xlabel(labels[col], fontsize=10)
            if col == 0 and row > 0:
                ax.set_ylabel(labels[row], fontsize=10)


def _offsets_panel(ax: Any, offsets: npt.NDArray[np.float64], limit: float,
                   bins_1d: int) -> None:
    """A diagonal panel: the histogram of one parameter's offsets, N(0, 1) over it."""
    heights, _ = np.histogram(offsets, bins=bins_1d, range=(-limit, limit), density=True)
    ax.stairs(heights, np.linspace(-limit, limit, bins_1d + 1),
              fill=True, color=_CLOUD_COLOR, alpha=0.35)
    ax.stairs(heights, np.linspace(-limit, limit, bins_1d + 1),
              color=_CLOUD_COLOR, linewidth=0.8)
    grid_x = np.linspace(-limit, limit, 301)
    ax.plot(grid_x, _normal_pdf(grid_x), color=_CURVE_COLOR,
            linewidth=0.9, label="_normal density")
    ax.set_yticks([])
    ax.set_ylim(0, 1.08 * max(0.4, float(np.max(heights, initial=0))))


def _pair_panel(ax: Any, row: int, col: int, clouds: _Clouds,
                result: _check.CheckResult, limit: float) -> None:
    """A panel below the diagonal: the clones of one pair, with the input's 1, 2
    and 3 sigma ellipses when there is an input."""
    if clouds.density:
        image = clouds.cells[row, col].astype(float)
        ax.imshow(np.ma.masked_less(image, 1), origin="lower",
                  extent=(-limit, limit, -limit, limit), aspect="auto",
                  interpolation="nearest", cmap="Blues", norm=clouds.norm,
                  rasterized=True)
    else:
        shown = clouds.shown
        points = shown.shape[0]
        marker = 2.5 if points > 500 else 4.0 if points > 50 else 5.5
        ax.plot(shown[:, col], shown[:, row], ".", color=_CLOUD_COLOR,
                markersize=marker, markeredgewidth=0,
                alpha=0.5 if points > 500 else 0.8, zorder=3,
                rasterized=True, label="_clones")
    if result.expected_correlation is not None:
        r = result.expected_correlation[row, col]
        for k in (1, 2, 3):
            x, y = _ellipse(r, k)
            ax.plot(x, y, color=_ELLIPSE_COLOR, linewidth=0.8,
                    label=f"_ellipse {k} sigma")


def _distances(fig: Figure, grid: Any, result: _check.CheckResult, size: float,
               bins_1d: int) -> None:
    """The squared distances under the chi-square(n) density, in the empty
    corner above the diagonal, with the check's figures as its title."""
    n = result.n
    h = max(1, n // 2)
    box = grid[0:h, n - h:n].get_position(fig)
    pad_left, pad_bottom, pad_top = 0.8 / size, 0.55 / size, 0.45 / size
    dist_ax = fig.add_axes((box.x0 + pad_left, box.y0 + pad_bottom,
                            box.width - pad_left, box.height - pad_bottom - pad_top))
    if result.dist2 is not None:
        q = result.dist2
        what = "input's covariance"
    else:
        q = _check.squared_distances(result.offsets, result.sample_correlation)
        what = "sample covariance"
    top = float(max(_chi2_ppf(0.9995, n), 1.0))
    heights, edges_q = np.histogram(q, bins=bins_1d, range=(0, top), density=True)
    dist_ax.stairs(heights, edges_q, fill=True, color=_CLOUD_COLOR, alpha=0.35)
    dist_ax.stairs(heights, edges_q, color=_CLOUD_COLOR, linewidth=0.8)
    x = np.linspace(0, top, 400)
    dist_ax.plot(x, _chi2_pdf(x, n), color=_CURVE_COLOR, linewidth=1.2,
                 label="_chi-square density")
    dist_ax.set_xlim(0, top)
    dist_ax.set_ylim(bottom=0)
    dist_ax.set_xlabel(f"squared distance Q ({what})", fontsize=10)
    dist_ax.set_ylabel("density", fontsize=10)
    dist_ax.tick_params(labelsize=8, direction="in", top=True, right=True)
    if result.with_input:
        facts = (f"largest |z| = {result.max_abs_z:.2f}, mean Q = {result.dist2_mean:.3f}\n"
                 f"KS against $\\chi^2({n})$: D = {result.ks_statistic:.4f},"
                 f" p = {result.ks_pvalue:.3g}")
    else:
        facts = "no input: offsets in units of\nthe clones' own sample sigma"
    dist_ax.set_title(facts, fontsize=9, loc="left")


def _legend(fig: Figure, grid: Any, result: _check.CheckResult) -> None:
    """What the colours mean, at the top left of the empty corner."""
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    handles = [Patch(facecolor=_CLOUD_COLOR, alpha=0.35, edgecolor=_CLOUD_COLOR),
               Line2D([], [], color=_CURVE_COLOR, linewidth=1.2)]
    texts = ["clones", rf"$\chi^2({result.n})$, N(0, 1) densities"]
    if result.with_input:
        handles.append(Line2D([], [], color=_ELLIPSE_COLOR, linewidth=0.8))
        texts.append(r"input's 1, 2, 3 $\sigma$ ellipses")
    corner = grid[0, 1].get_position(fig)
    legend = fig.legend(handles, texts, loc="upper left",
                        bbox_to_anchor=(corner.x0, corner.y1), fontsize=9,
                        frameon=False)
    legend.set_in_layout(False)


def _title(result: _check.CheckResult) -> str:
    if result.consistent is None:
        verdict = "not checked (no input)"
    else:
        verdict = "consistent" if result.consistent else "INCONSISTENT"
    return f"{result.name or 'clone file'}: {result.records} clones, n = {result.n}, {verdict}"


def save(fig: Figure, path: str | os.PathLike[str], dpi: float = 150) -> None:
    """Write ``fig`` to ``path`` as PNG or SVG, by the name's extension.

    ``dpi`` is the PNG's resolution (and that of the 2-D histograms in an
    SVG). Raises ``ValueError`` for any other extension.
    """
    extension = os.path.splitext(os.fspath(path))[1].lower()
    if extension not in FORMATS:
        raise ValueError(f"{os.fspath(path)}: the picture's name must end in "
                         + " or ".join(FORMATS))
    fig.savefig(path, format=FORMATS[extension], dpi=dpi)
