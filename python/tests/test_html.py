"""What a notebook shows of a Solution and of a check's result: an HTML table
beside the text repr (IPython's own formatter asked, as Jupyter asks it), the
values as they are, and every text that comes from a file escaped."""

from __future__ import annotations

import dataclasses
import html
import os
import shutil
from html.parser import HTMLParser
from typing import List, Tuple

import numpy as np
import pytest

import orbclone
from conftest import SOURCE_DIR
from orbclone import check, scheme_check

SAMPLES = SOURCE_DIR / "samples"
CLOCK = "12:00:00.000"
# The markup the package writes; anything else in a page came from a file unescaped.
OWN_TAGS = {"div", "p", "strong", "br", "table", "thead", "tbody", "tr", "th", "td"}
# A file name that is markup, with an ampersand and quotes: it must show as text.
MARKUP_NAME = '<img src=x onerror="alert(1)">&<b>.txt'


class Page(HTMLParser):
    """The tags of a page, its tables as rows of cell texts, its bold texts and
    its whole text."""

    def __init__(self, markup: str) -> None:
        super().__init__(convert_charrefs=True)
        self.tags: List[str] = []
        self.tables: List[List[List[str]]] = []
        self.strong: List[str] = []
        self.text = ""
        self._cell = None
        self._bold = None
        self.feed(markup)
        self.close()

    def handle_starttag(self, tag, attrs) -> None:
        self.tags.append(tag)
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self._cell = ""
        elif tag == "strong":
            self._bold = ""

    def handle_endtag(self, tag) -> None:
        if tag in ("td", "th"):
            self.tables[-1][-1].append(self._cell)
            self._cell = None
        elif tag == "strong":
            self.strong.append(self._bold)
            self._bold = None

    def handle_data(self, data) -> None:
        self.text += data
        if self._cell is not None:
            self._cell += data
        if self._bold is not None:
            self._bold += data


def shown(value) -> Tuple[str, str]:
    """What IPython's display formatter gives a notebook: (text/plain, text/html)."""
    from IPython.core.formatters import DisplayFormatter

    data, _ = DisplayFormatter().format(value)
    return data["text/plain"], data["text/html"]


def copy_as(name, source: str, folder) -> str:
    path = os.path.join(os.fsencode(folder), os.fsencode(name))
    shutil.copyfile(SAMPLES / source, path)
    return os.fsdecode(path)


@pytest.mark.parametrize("sample", ["eros_6", "apophis_7", "halley_8", "67p_9"])
def test_a_solution_shows_its_elements_sigmas_and_epoch(sample: str) -> None:
    solution = orbclone.read_input(SAMPLES / f"{sample}.txt")
    plain, markup = shown(solution)
    assert plain == repr(solution) and "<" not in plain.split("(")[0]
    page = Page(markup)
    assert set(page.tags) <= OWN_TAGS
    assert f"epoch JD {solution.epoch} (TDB)" in page.text
    assert page.strong == [f"Solution of {solution.source}"]
    [rows] = page.tables
    assert rows[0] == ["parameter", "value", "sigma", "unit"]
    by_label = {row[0]: row[1:] for row in rows[1:]}
    assert len(by_label) == len(orbclone.ELEMENT_NAMES) == len(rows) - 1
    labels = dict(zip(orbclone.ELEMENT_NAMES, ["e", "a", "q", "i", "node", "w", "M0", "Tp", "A1", "A2", "A3"]))
    sigma = dict(zip(solution.varied, np.sqrt(np.diag(solution.covariance))))
    for name, value in solution.elements.items():
        shown_value, shown_sigma, unit = by_label[labels[name]]
        assert np.longdouble(shown_value) == value, name  # every digit the value has
        if name in sigma:
            assert float(shown_sigma) == pytest.approx(float(sigma[name]), rel=1e-6), name
        else:
            assert shown_sigma == "not varied", name
    assert by_label["Tp"][2] == "JD (TDB)" and by_label["q"][2] == "au"


def test_names_from_files_are_text_never_markup(tmp_path) -> None:
    # A file whose name is markup, and one whose name is not UTF-8: the page holds
    # only the package's own tags, shows the names as messages show them, and
    # can be written as UTF-8 (a notebook's JSON could not hold a surrogate).
    for name, expected in ((MARKUP_NAME, MARKUP_NAME), (b"eros\xff<i>.txt", "eros\\xff<i>.txt")):
        solution = orbclone.read_input(copy_as(name, "eros_6.txt", tmp_path))
        for markup in (shown(solution)[1],
                       shown(check.check(orbclone.draw(solution, 200, clock=CLOCK), solution,
                                         name=os.path.basename(solution.source)))[1]):
            markup.encode("utf-8")
            page = Page(markup)
            assert set(page.tags) <= OWN_TAGS, page.tags
            assert expected in page.text
            assert html.escape(expected, quote=True) in markup
    # A name given by hand that no file name's bytes make (a lone surrogate) shows too.
    records = orbclone.draw(solution, 50, clock=CLOCK)
    assert "odd\\xed\\xa0\\x80" in Page(shown(check.check(records, name="odd\ud800"))[1]).text


def test_a_checked_file_shows_its_tables_and_verdict(tmp_path, monkeypatch) -> None:
    # The check of a clone file read back: the title names the file (escaped),
    # one row per parameter with the nominal of the report, the bands' clones
    # adding up to the clones checked, and the verdict in bold, as the text
    # report has them.
    solution = orbclone.read_input(SAMPLES / "apophis_7.txt")
    monkeypatch.chdir(tmp_path)
    orbclone.run(SAMPLES / "apophis_7.txt", MARKUP_NAME[:-4], 2000, clock=CLOCK)
    records = orbclone.read_krt(MARKUP_NAME[:-4] + ".KRT")
    for against, verdict in ((solution, "verdict: consistent"),
                             (orbclone.read_input(SAMPLES / "eros_6.txt"), "verdict: inconsistent: ")):
        result = check.check(records, against)
        plain, markup = shown(result)
        assert plain == repr(result)
        page = Page(markup)
        assert set(page.tags) <= OWN_TAGS
        report = check.format_report(result)
        assert page.text.startswith(MARKUP_NAME[:-4] + ".KRT: 2000 clones")
        assert len(page.strong) == 1 and page.strong[0].startswith(verdict)
        assert report.rstrip("\n").endswith(page.strong[0])
        parameters, bands = page.tables
        assert [row[0] for row in parameters[1:]] == [p.name for p in result.parameters] + [f for f, _ in result.fixed]
        for row in parameters[1:]:  # the report's line of the parameter, with its nominal
            assert any(line.startswith(row[0] + " ") and row[1] in line for line in report.splitlines())
        assert sum(int(row[2]) for row in bands[1:]) == 2000 - result.codes_outside_bands
        for line in report.splitlines():
            if line and not line.startswith(("-", "parameter", "codes  ", "  ")) and "  " not in line:
                assert line in page.text, line  # every line of words is on the page


def test_without_the_input_and_for_a_scheme() -> None:
    solution = orbclone.read_input(SAMPLES / "halley_8.txt")
    alone = check.check(orbclone.draw(solution, 500, clock=CLOCK))
    page = Page(shown(alone)[1])
    assert page.strong == [] and "no input given" in page.text
    assert [row[0] for row in page.tables[1][1:]] == list(alone.varied)  # the sample correlations
    points, _ = orbclone.sigma_points(solution)
    for given, verdict in ((solution, "verdict: the points are the scheme's for the input"), (None, None)):
        result = scheme_check.check_scheme(points, given, name=MARKUP_NAME)
        page = Page(shown(result)[1])
        assert set(page.tags) <= OWN_TAGS
        assert page.text.startswith(MARKUP_NAME)
        assert page.strong == ([verdict] if verdict else [])


def test_a_solution_made_by_hand_shows_what_it_can() -> None:
    # Odd values made by hand show as they are, never as an error: a NaN, a
    # covariance that does not fit varied (no sigmas), a negative variance.
    solution = orbclone.read_input(SAMPLES / "eros_6.txt")
    odd = [dataclasses.replace(solution, elements=dict(solution.elements, q=np.longdouble("nan"))),
           dataclasses.replace(solution, covariance=np.eye(3)),
           dataclasses.replace(solution, covariance=-np.eye(6))]
    for k, made in enumerate(odd):
        page = Page(shown(made)[1])
        assert page.strong == ["Solution (made by hand, or changed)"]
        rows = {row[0]: row[1:] for row in page.tables[0][1:]}
        if k == 0:
            assert rows["q"][0] == "nan"
        if k == 1:
            assert all(row[1] == "not varied" for row in rows.values())
        if k == 2:
            assert rows["e"][1] == "NAN"
