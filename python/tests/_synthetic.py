"""Clone records made with numpy alone, for the check and plot tests.

They have the layout of ``orbclone.read_krt``'s array (record 0 the nominal
orbit) and orbit-like values: offsets some 1e-5 on a Tp of 2.45e6, so that a
subtraction rounded to float64 would show. The deviates are returned too, so
that a test knows each clone's exact squared distance.
"""

from __future__ import annotations

import types

import numpy as np

FIELDS = ("e", "q", "tp", "node", "w", "i", "a1", "a2", "a3")
DTYPE = np.dtype([("code", np.int32), ("dist2", np.longdouble)]
                 + [(f, np.longdouble) for f in FIELDS])

NOMINAL = {"e": "0.6409081306555051", "q": "1.243265641416762",
           "tp": "2457247.588657863465", "node": "50.13557380441372",
           "w": "12.79824973415729", "i": "7.040294906760007",
           "a1": "1.042451026100725E-9", "a2": "-6.739627582388806E-11",
           "a3": "2.960945433454094E-10"}
SIGMA = {"e": 2.7e-8, "q": 9.9e-8, "tp": 1.8e-5, "node": 2.3e-5,
         "w": 2.3e-5, "i": 2.7e-6, "a1": 1.3e-11, "a2": 2.9e-12, "a3": 1.1e-11}
VARIED = {6: FIELDS[:6], 7: FIELDS[:6] + ("a2",), 8: FIELDS[:8], 9: FIELDS}


def readme_code(b: int) -> int:
    """The deviation code of b, written from the table in doc/files.md row by row."""
    if b <= 99:
        return 9900 + b
    if b <= 199:
        return 9999 - (b - 100) * 100
    if b <= 299:
        return min(b - 199, 99) * 10000 + 99
    if b <= 399:
        return 990099 - (b - 300)
    return 990000


def solution(n: int, seed: int) -> types.SimpleNamespace:
    """A solution varying n parameters, with a random correlation matrix."""
    rng = np.random.default_rng(seed)
    varied = VARIED[n]
    a = rng.normal(size=(n, n + 4))
    inner = a @ a.T
    d = np.sqrt(np.diag(inner))
    correlation = inner / np.outer(d, d)
    sigma = np.array([SIGMA[v] for v in varied])
    cov = correlation * np.outer(sigma, sigma)
    elements = {f: np.longdouble(NOMINAL[f]) for f in FIELDS}
    if n < 9:
        for f in FIELDS:
            if f not in varied and f.startswith("a"):
                elements[f] = np.longdouble(0)
    return types.SimpleNamespace(epoch=np.longdouble("2457305.5"),
                                 elements=elements, varied=varied,
                                 covariance=cov.astype(np.longdouble))


def records(sol: types.SimpleNamespace, count: int,
            seed: int) -> tuple[np.ndarray, np.ndarray]:
    """Record 0 and ``count`` clones drawn from ``sol``, and their deviates."""
    rng = np.random.default_rng(seed)
    n = len(sol.varied)
    factor = np.linalg.cholesky(np.asarray(sol.covariance, dtype=np.float64))
    deviates = rng.standard_normal((count, n))
    offsets = deviates @ factor.T
    out = np.zeros(count + 1, dtype=DTYPE)
    for f in FIELDS:
        out[f] = sol.elements[f]
    for j, f in enumerate(sol.varied):
        out[f][1:] += offsets[:, j].astype(np.longdouble)
    q = np.sum(deviates * deviates, axis=1)
    out["dist2"][1:] = q
    out["code"][0] = 9900
    scaled = np.rint(q * 100 / n).astype(int)
    out["code"][1:] = [readme_code(b) for b in scaled]
    return out, deviates
