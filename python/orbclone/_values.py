"""Equality of the package's results by what they hold.

A ``Solution`` or a check's result holds numpy arrays, whose ``==`` gives an
array, so the equality a dataclass makes would raise instead of answering.
:func:`same_values` compares what such objects hold: arrays by shape, dtype and
values, with NaN equal to NaN in the same place (a value that went through a
pickle or a copy is still the same value), mappings by keys and values,
lists and tuples item by item, dataclasses field by field; anything else by
``==``.
"""

from __future__ import annotations

import dataclasses
from collections.abc import Mapping
from typing import Any

import numpy as np


def same_values(a: Any, b: Any) -> bool:
    """Whether ``a`` and ``b`` hold the same values (see the module's text)."""
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return _same_arrays(a, b)
    if dataclasses.is_dataclass(a) and not isinstance(a, type):
        return type(a) is type(b) and all(same_values(getattr(a, f.name), getattr(b, f.name))
                                          for f in dataclasses.fields(a))
    if isinstance(a, Mapping):
        return (isinstance(b, Mapping) and a.keys() == b.keys()
                and all(same_values(a[key], b[key]) for key in a))
    if isinstance(a, (list, tuple)):
        return (type(a) is type(b) and len(a) == len(b)
                and all(same_values(x, y) for x, y in zip(a, b)))
    if _is_nan(a) and _is_nan(b):
        return True
    return bool(a == b)


def _is_nan(value: Any) -> bool:
    return isinstance(value, (float, np.floating)) and bool(np.isnan(value))


def _same_arrays(a: Any, b: Any) -> bool:
    if not (isinstance(a, np.ndarray) and isinstance(b, np.ndarray)):
        return False
    if a.shape != b.shape or a.dtype != b.dtype:
        return False
    if a.dtype.names is not None:
        return all(_same_arrays(a[name], b[name]) for name in a.dtype.names)
    return bool(np.array_equal(a, b, equal_nan=a.dtype.kind in "fc"))
