"""Type stubs of orbclone._core, the compiled core (use the package's functions)."""

from typing import Callable, Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
MOST_CLONES: int
GM_SUN: np.longdouble
GAUSS_K: np.longdouble
OBLIQUITY_J2000_ARCSEC: np.longdouble
#: kParameters: name, label, input_line, clone_line, clone_word, rows (n = 6..9).
PARAMETERS: Tuple[Dict[str, Union[str, int, None, Tuple[Optional[int], ...]]], ...]

class CovarianceWarning(UserWarning): ...

def read_input(path: str) -> Dict[str, object]: ...
def draw(
    nominal: npt.NDArray[np.longdouble],
    covariance: npt.NDArray[np.longdouble],
    count: int,
    clock: str,
    records: np.ndarray,
    source: str,
    threads: int,
) -> str: ...
def run(input: str, output: str, count: int, clock: str, threads: int) -> str: ...
def read_krt(
    path: str, make_records: Callable[[int, int], np.ndarray]
) -> Tuple[np.ndarray, Dict[str, npt.NDArray[np.longdouble]]]: ...
def import_answer(answer: bytes) -> Tuple[str, Tuple[str, ...]]: ...
def clone_mask_texts(values: npt.ArrayLike) -> List[str]: ...
def plain_texts(values: npt.ArrayLike) -> List[str]: ...
def parse_numbers(texts: List[str]) -> npt.NDArray[np.longdouble]: ...
def clock_now() -> str: ...
def seed_word(clock: str) -> int: ...
def states(
    records: np.ndarray,
    epoch: npt.NDArray[np.longdouble],
    gm: npt.NDArray[np.longdouble],
    frame: str,
    out: np.ndarray,
    threads: int,
) -> Optional[Tuple[int, str]]: ...
def elements_from_states(
    states: np.ndarray,
    epoch: npt.NDArray[np.longdouble],
    gm: npt.NDArray[np.longdouble],
    frame: str,
    out: np.ndarray,
    threads: int,
) -> Optional[Tuple[int, str]]: ...
