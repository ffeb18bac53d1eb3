"""Type stubs of orbclone._core, the compiled core (use the package's functions)."""

from typing import Callable, Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
MOST_CLONES: int
MOST_THREADS: int
GM_SUN: np.longdouble
GAUSS_K: np.longdouble
OBLIQUITY_J2000_ARCSEC: np.longdouble
DISTINCT_SEEDS_PER_DAY: int
#: kParameters: name, label, input_line, clone_line, clone_word, rows (n = 6..9).
PARAMETERS: Tuple[Dict[str, Union[str, int, None, Tuple[Optional[int], ...]]], ...]
#: kRunOptions: name, keyword, letter, kind, scheme, default, help.
OPTIONS: Tuple[Dict[str, Optional[str]], ...]
#: The sampling schemes: name, reads_clock, needs_count.
METHODS: Tuple[Dict[str, Union[str, bool]], ...]

class CovarianceWarning(UserWarning): ...

def read_input(path: bytes, level: int = ...) -> Dict[str, object]: ...
def read_answer(answer: bytes, is_path: bool, object: Optional[str] = ...) -> Tuple[Dict[str, object], Tuple[str, ...]]: ...
def draw(
    nominal: npt.NDArray[np.longdouble],
    covariance: npt.NDArray[np.longdouble],
    count: int,
    clock: str,
    records: np.ndarray,
    source: str,
    threads: int,
) -> str: ...
def run(
    input: bytes,
    output: bytes,
    count: int,
    clock: str,
    threads: int,
    method: str,
    options: Dict[str, object],
) -> Optional[str]: ...
def check_count(count: object, method: object) -> int: ...
def check_threads(threads: object) -> int: ...
def check_number(number: Optional[np.longdouble], value: object, name: str) -> np.longdouble: ...
def check_word(rule: str, value: object, name: str) -> str: ...
def sigma_points(
    nominal: npt.NDArray[np.longdouble],
    covariance: npt.NDArray[np.longdouble],
    alpha: np.longdouble,
    beta: np.longdouble,
    kappa: np.longdouble,
    records: np.ndarray,
    source: str,
    threads: int,
) -> Tuple[npt.NDArray[np.longdouble], npt.NDArray[np.longdouble]]: ...
def lov(
    nominal: npt.NDArray[np.longdouble],
    covariance: npt.NDArray[np.longdouble],
    count: int,
    sigma: np.longdouble,
    spacing: object,
    scaling: object,
    records: np.ndarray,
    source: str,
    threads: int,
) -> npt.NDArray[np.longdouble]: ...
def warn_if_asymmetric(covariance: npt.NDArray[np.longdouble], source: str, level: int) -> None: ...
def collapse(
    values: npt.NDArray[np.longdouble],
    mean_weights: npt.NDArray[np.longdouble],
    cov_weights: npt.NDArray[np.longdouble],
) -> Tuple[npt.NDArray[np.longdouble], npt.NDArray[np.longdouble]]: ...
def read_krt(
    path: bytes, make_records: Callable[[int, int], np.ndarray], threads: int = ...
) -> Tuple[np.ndarray, Dict[str, npt.NDArray[np.longdouble]]]: ...
def check_sums(
    values: List[np.ndarray],
    codes: np.ndarray,
    varied: List[int],
    scale: Optional[npt.NDArray[np.longdouble]],
    factor: Optional[npt.NDArray[np.float64]],
    threads: int = ...,
    keep_offsets: bool = ...,
) -> Dict[str, object]: ...
def pair_counts(
    offsets: npt.NDArray[np.float64], limit: float, bins: int, threads: int = ...
) -> npt.NDArray[np.int64]: ...
def ks_distance(dist2: npt.NDArray[np.float64], n: int, threads: int = ...) -> float: ...
def abs_quantiles(offsets: npt.NDArray[np.float64], q: float, threads: int = ...) -> List[float]: ...
def import_answer(answer: bytes, object: Optional[str] = ...) -> Tuple[str, Tuple[str, ...]]: ...
def clone_mask_texts(values: npt.ArrayLike) -> List[str]: ...
def plain_texts(values: npt.ArrayLike) -> List[str]: ...
def parse_numbers(texts: List[str]) -> npt.NDArray[np.longdouble]: ...
def clock_now() -> str: ...
def seed_word(clock: str) -> int: ...
def distinct_clocks(start: str, count: int) -> np.ndarray: ...
def shown_name(name: bytes) -> str: ...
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
def state_covariance(
    nominal: npt.NDArray[np.longdouble],
    covariance: npt.NDArray[np.longdouble],
    epoch: npt.NDArray[np.longdouble],
    gm: npt.NDArray[np.longdouble],
    frame: str,
    source: str,
) -> Tuple[npt.NDArray[np.longdouble], npt.NDArray[np.longdouble]]: ...
