"""Type stubs of the package orbclone (see its docstrings)."""

import os
from typing import Mapping, Optional, Tuple, Union

import numpy as np

from .plot import plot as plot

PathLike = Union[str, os.PathLike[str]]

__version__: str
__license__: str
MOST_CLONES: int
ELEMENT_NAMES: Tuple[str, ...]
CLONE_FIELDS: Tuple[str, ...]

class CovarianceWarning(UserWarning): ...

class Solution:
    epoch: np.longdouble
    diameter: np.longdouble
    magnitude: np.longdouble
    elements: Mapping[str, np.longdouble]
    varied: Tuple[str, ...]
    covariance: np.ndarray
    scaled_diameter: np.longdouble
    size_flag: np.longdouble
    source: str
    def __init__(
        self,
        epoch: np.longdouble,
        diameter: np.longdouble,
        magnitude: np.longdouble,
        elements: Mapping[str, np.longdouble],
        varied: Tuple[str, ...],
        covariance: np.ndarray,
        scaled_diameter: np.longdouble = ...,
        size_flag: np.longdouble = ...,
        source: str = ...,
    ) -> None: ...

def clone_dtype(clock: Optional[str] = ...) -> np.dtype: ...
def krt_dtype(name_width: int, header: Optional[Mapping[str, object]] = ...) -> np.dtype: ...
def read_input(path: PathLike) -> Solution: ...
def draw(
    solution: Solution, count: int, clock: Optional[str] = ..., threads: Optional[int] = ...
) -> np.ndarray: ...
def read_krt(path: PathLike) -> np.ndarray: ...
def run(
    input: PathLike,
    output: PathLike,
    count: int,
    clock: Optional[str] = ...,
    threads: Optional[int] = ...,
) -> str: ...
def import_answer(text: Union[str, bytes]) -> Tuple[str, Tuple[str, ...]]: ...
