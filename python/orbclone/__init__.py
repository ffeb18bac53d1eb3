"""orbclone: clones of an orbit from its covariance, as numpy arrays.

The same C++ library as the ``orbclone`` program, in-process. Every value is a
``numpy.longdouble``: the 80-bit extended value that the program computes and
prints, copied byte for byte, never rounded through a double.

Functions
---------
read_input(path)
    The orbit solution of an input file, as a :class:`Solution`.
draw(solution, count, clock=None, threads=None)
    Records 0 to ``count`` (record 0 the nominal orbit) as a structured array; the
    clock reading that seeded them is ``records.dtype.metadata["clock"]``.
read_krt(path)
    A clone file back as a structured array; the header's values are in
    ``records.dtype.metadata``.
run(input, output, count, clock=None)
    The batch run in-process: the same ``JPLDAT.TMP`` and ``NAME.KRT`` as the
    command; returns the clock reading used.
import_answer(text)
    The input file made from a saved answer of the small-body database.

Errors are exceptions (``ValueError`` for what the program refuses); the module
never prints and never exits.
"""

from __future__ import annotations

import operator
import os
from dataclasses import dataclass
from types import MappingProxyType
from typing import Mapping, Optional, Tuple, Union

import numpy as np

from . import _core, _parameters
from .plot import plot  # matplotlib is imported when it is called

__all__ = [
    "CLONE_FIELDS",
    "CovarianceWarning",
    "ELEMENT_NAMES",
    "MOST_CLONES",
    "Solution",
    "clone_dtype",
    "draw",
    "import_answer",
    "krt_dtype",
    "read_input",
    "read_krt",
    "run",
]

#: The version of the program and library the extension was built from.
__version__: str = _core.__version__
#: The licence of orbclone (the text is in LICENSE, and in the installed metadata).
__license__ = "BSD-3-Clause"

PathLike = Union[str, "os.PathLike[str]"]

#: Warned (with ``warnings.warn``) by :func:`read_input` and :func:`run` when the
#: covariance is not symmetric beyond its digits; the batch run prints the same text.
CovarianceWarning = _core.CovarianceWarning

#: The largest count of clones (the last record index stays a signed 32-bit value).
MOST_CLONES: int = int(_core.MOST_CLONES)

#: The names of :attr:`Solution.elements`, in the order of the input file's lines
#: (``e a q i node w m0 tp a1 a2 a3``, from the library's table of the parameters).
ELEMENT_NAMES: Tuple[str, ...] = _parameters.ELEMENT_NAMES

#: The value fields of every record, in the covariance's order of the varied ones
#: (``e q tp node w i a1 a2 a3``, from the library's table of the parameters).
CLONE_FIELDS: Tuple[str, ...] = _parameters.CLONE_FIELDS


def clone_dtype(clock: Optional[str] = None) -> np.dtype:
    """The structured dtype of the records that :func:`draw` returns.

    Parameters
    ----------
    clock : str, optional
        The clock reading kept in the dtype's metadata (``metadata["clock"]``).

    Returns
    -------
    numpy.dtype
        Aligned fields ``code`` (int32), ``dist2`` (longdouble), then ``e q tp
        node w i a1 a2 a3`` (longdouble).
    """
    fields = [("code", np.int32), ("dist2", np.longdouble)]
    fields += [(name, np.longdouble) for name in CLONE_FIELDS]
    if clock is None:
        return np.dtype(fields, align=True)
    return np.dtype(fields, align=True, metadata={"clock": clock})


def krt_dtype(name_width: int, header: Optional[Mapping[str, object]] = None) -> np.dtype:
    """The structured dtype of the records that :func:`read_krt` returns.

    Parameters
    ----------
    name_width : int
        The width of the ``name`` field, in characters.
    header : mapping, optional
        The header's values, kept in the dtype's metadata.

    Returns
    -------
    numpy.dtype
        Aligned fields ``name`` (str of ``name_width`` characters), ``code``
        (int32), then ``e q tp node w i a1 a2 a3`` (longdouble).
    """
    fields = [("name", f"U{max(int(name_width), 1)}"), ("code", np.int32)]
    fields += [(name, np.longdouble) for name in CLONE_FIELDS]
    if header is None:
        return np.dtype(fields, align=True)
    return np.dtype(fields, align=True, metadata=dict(header))


def _scalar(values: np.ndarray) -> np.longdouble:
    return values[0]


@dataclass(frozen=True, eq=False)
class Solution:
    """An orbit solution with its covariance, as the program reads it.

    Attributes
    ----------
    epoch : numpy.longdouble
        The epoch (JD), the number line 1 starts with.
    diameter : numpy.longdouble
        The diameter in km as the program echoes it (``scaled_diameter * 2000000``).
    magnitude : numpy.longdouble
        The absolute magnitude H (20 when the file gives none or 0).
    elements : Mapping[str, numpy.longdouble]
        ``e a q i node w m0 tp a1 a2 a3`` (see :data:`ELEMENT_NAMES`), read-only.
    varied : tuple of str
        The varied parameters' names in covariance order: ``('e', 'q', 'tp',
        'node', 'w', 'i')``, then ``a2``, or ``a1 a2``, or ``a1 a2 a3``.
    covariance : numpy.ndarray
        The n x n covariance (longdouble, read-only), rows and columns in the
        order of ``varied``.
    scaled_diameter : numpy.longdouble
        The diameter divided by 2000000, the value clone files carry.
    size_flag : numpy.longdouble
        10 when the diameter is negative, else 0.
    source : str
        The file the solution was read from ("" when made by hand); errors name it.
    """

    epoch: np.longdouble
    diameter: np.longdouble
    magnitude: np.longdouble
    elements: Mapping[str, np.longdouble]
    varied: Tuple[str, ...]
    covariance: np.ndarray
    scaled_diameter: np.longdouble = np.longdouble(0)
    size_flag: np.longdouble = np.longdouble(0)
    source: str = ""


def _path_text(path: PathLike) -> str:
    return os.fsdecode(os.fspath(path))


def read_input(path: PathLike) -> Solution:
    """Read an input file (elements and covariance) as the program does.

    The input stage runs as in a run, with its scratch file in a private
    temporary folder that is removed afterwards: nothing is written in the
    working directory.

    Parameters
    ----------
    path : str or os.PathLike
        The input file.

    Returns
    -------
    Solution
        Every value a ``numpy.longdouble``, exactly as the program reads it.

    Raises
    ------
    ValueError
        When the program would not accept the file: it cannot be read (missing,
        a directory, no permission), or its covariance is singular or not
        positive definite. The message names the file and the reason.

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric beyond its digits (the pair that
        differs most is named), as the batch run warns.
    """
    name = _path_text(path)
    data = _core.read_input(name)
    covariance = data["covariance"]
    covariance.flags.writeable = False
    elements = dict(zip(ELEMENT_NAMES, data["elements"]))
    return Solution(
        epoch=_scalar(data["epoch"]),
        diameter=_scalar(data["diameter"]),
        magnitude=_scalar(data["magnitude"]),
        elements=MappingProxyType(elements),
        varied=tuple(data["varied"]),
        covariance=covariance,
        scaled_diameter=_scalar(data["scaled_diameter"]),
        size_flag=_scalar(data["size_flag"]),
        source=name,
    )


def _count(count: int) -> int:
    try:
        value = operator.index(count)
    except TypeError:
        raise ValueError(_count_message(count)) from None
    if isinstance(count, bool) or not 0 <= value <= MOST_CLONES:
        raise ValueError(_count_message(count))
    return value


def _count_message(count: object) -> str:
    return f"count must be a whole number from 0 to {MOST_CLONES}, not {count!r}"


def _clock(clock: Optional[str]) -> str:
    if clock is None:
        return _core.clock_now()
    if not isinstance(clock, str):
        raise ValueError(f"bad clock reading {clock!r}: expected HH:MM:SS.mmm")
    _core.seed_word(clock)  # raises ValueError for anything but HH:MM:SS.mmm
    return clock


def _threads_message(threads: object) -> str:
    return f"threads must be a whole number of at least 1, not {threads!r}"


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        return 0
    try:
        value = operator.index(threads)
    except TypeError:
        raise ValueError(_threads_message(threads)) from None
    if isinstance(threads, bool) or value < 1:
        raise ValueError(_threads_message(threads))
    return value


def draw(
    solution: Solution, count: int, clock: Optional[str] = None, threads: Optional[int] = None
) -> np.ndarray:
    """Draw the clones of a solution, as the clone file of a run holds them.

    Parameters
    ----------
    solution : Solution
        The orbit solution (see :func:`read_input`).
    count : int
        The number of clones, 0 to :data:`MOST_CLONES`; records 0 to ``count``
        are drawn, record 0 being the nominal orbit.
    clock : str, optional
        The ``HH:MM:SS.mmm`` reading that seeds the generator. With the reading
        of a run (``--clock`` or the one a run reports), the values are exactly
        those the run's clone file prints. Without it, the local time of day is
        read, as the program does. The seed is the reading's seconds since
        midnight in single precision, so readings a few milliseconds apart (up
        to about 8 ms in the afternoon) give the same clones; calls in a tight
        loop without a clock therefore get the same clones. Give each call its
        own reading to tell them apart.
    threads : int, optional
        The threads that draw, as ``--threads`` for the program: by default
        ``ORBCLONE_THREADS`` when it is set, otherwise every CPU this process
        may use; 1 draws on the calling thread alone. The values never depend
        on it.

    Returns
    -------
    numpy.ndarray
        ``count + 1`` records of :func:`clone_dtype`: ``code`` (int32, the
        deviation code), ``dist2`` (longdouble, the squared Mahalanobis distance
        of the record's offsets, 0 for record 0) and ``e q tp node w i a1 a2 a3``
        (longdouble: the nominal value plus the record's offset for the varied
        parameters, the nominal value for the others). The clock reading used is
        ``records.dtype.metadata["clock"]``.

    Raises
    ------
    ValueError
        For a count outside 0 to :data:`MOST_CLONES`, a bad clock text, a bad
        ``threads`` (or ``ORBCLONE_THREADS`` when it decides), a covariance
        whose size does not match ``varied``, or a singular or not positive
        definite covariance.
    KeyboardInterrupt
        When Ctrl+C is pressed during a long draw (looked for at least every
        20 ms).
    """
    number = _count(count)
    reading = _clock(clock)
    thread_count = _threads(threads)
    covariance = np.asarray(solution.covariance)
    square = covariance.ndim == 2 and covariance.shape[0] == covariance.shape[1]
    if not square or not 6 <= covariance.shape[0] <= 9:
        source = solution.source or "the solution"
        raise ValueError(f"the covariance of {source} must be n x n with n from 6 to 9")
    n = covariance.shape[0]
    if tuple(solution.varied) != _parameters.varied_names(n):
        raise ValueError(f"varied must be {_parameters.varied_names(n)} for a {n} x {n} covariance, "
                         f"not {tuple(solution.varied)}")
    nominal = np.array([solution.elements[name] for name in CLONE_FIELDS], dtype=np.longdouble)
    records = np.empty(number + 1, dtype=clone_dtype(reading))  # every byte is written
    _core.draw(nominal, covariance.astype(np.longdouble, copy=False), number, reading, records,
               solution.source or "the solution", thread_count)
    return records


def read_krt(path: PathLike, threads: Optional[int] = None) -> np.ndarray:
    """Read a clone file back, every value by the program's number rules.

    Parameters
    ----------
    path : str or os.PathLike
        The clone file (``NAME.KRT``), or a pipe or FIFO holding one (its bytes
        are kept in an unnamed temporary file in ``TMPDIR`` while they are
        read, since they are read twice).
    threads : int, optional
        The threads that parse the records: by default ``ORBCLONE_THREADS``
        when it is set, otherwise every CPU this process may use. The records
        never depend on it.

    Returns
    -------
    numpy.ndarray
        One record per clone-file record (record 0 first), of :func:`krt_dtype`:
        ``name`` (str, the record name as the file writes it: the file-name
        prefix, the index, six blanks and the code; each byte one character,
        Latin-1), ``code`` (int32, the deviation code) and ``e q tp node w i a1
        a2 a3`` (longdouble, the values as the file prints them). The squared
        distance is not in a clone file. ``records.dtype.metadata`` holds the
        header's values: ``epoch`` (the header line, negated back), and from
        record 0's first line ``size_flag``, ``scaled_diameter``, ``diameter``
        (``scaled_diameter * 2000000``, km) and ``magnitude`` (H), all
        longdouble (NaN when the file has no record), and ``path``.

    Raises
    ------
    ValueError
        When the file cannot be read, is not laid out as a clone file (the
        message names the first line at fault; the header is checked first, and
        no line may be longer than 1024 bytes, so a file that is not a clone
        file fails at once), or changed while it was read (cut short or
        rewritten), or for a bad ``threads``.
    KeyboardInterrupt
        When Ctrl+C is pressed during the reading (looked for at least every
        10 ms).
    """
    name = _path_text(path)
    thread_count = _threads(threads)

    def make_records(count: int, name_width: int) -> np.ndarray:
        return np.zeros(count, dtype=krt_dtype(name_width))

    records, header = _core.read_krt(name, make_records, thread_count)
    metadata = {key: _scalar(value) for key, value in header.items()}
    metadata["path"] = name
    return records.view(krt_dtype(records.dtype["name"].itemsize // 4, metadata))


def run(input: PathLike, output: PathLike, count: int, clock: Optional[str] = None,
        threads: Optional[int] = None) -> str:
    """Run the program's batch run in-process.

    Writes the same ``JPLDAT.TMP`` (in the working directory) and
    ``OUTPUT.KRT``, byte for byte, as ``orbclone --input INPUT --output OUTPUT
    --count COUNT --clock CLOCK``; no echo is printed.

    Parameters
    ----------
    input : str or os.PathLike
        The input file.
    output : str or os.PathLike
        The clone file's name without ``.KRT``.
    count : int
        The number of clones, 0 to :data:`MOST_CLONES`.
    clock : str, optional
        The ``HH:MM:SS.mmm`` reading that seeds the generator; the local time of
        day when not given (see :func:`draw` on its resolution).
    threads : int, optional
        The threads that write, as ``--threads``: by default ``ORBCLONE_THREADS``
        when it is set, otherwise the CPUs this process may use, up to 8. The
        bytes never depend on it.

    Returns
    -------
    str
        The clock reading used, ``HH:MM:SS.mmm``.

    Raises
    ------
    ValueError
        With the command's reason when it would end without a clone file (an
        input that cannot be read, a singular or not positive definite
        covariance, a file that cannot be written), for a bad count, clock or
        ``threads``.
    KeyboardInterrupt
        When Ctrl+C is pressed during the run: no clone file of this run is left
        (an older one stays as it was), as for the command.

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric beyond its digits, as the command warns.
    """
    number = _count(count)
    reading = _clock(clock)
    return _core.run(_path_text(input), _path_text(output), number, reading, _threads(threads))


def import_answer(text: Union[str, bytes]) -> Tuple[str, Tuple[str, ...]]:
    """Make an input file from a saved answer of the small-body database.

    Parameters
    ----------
    text : str or bytes
        The answer (JSON) of the database's object look-up, asked with its full
        covariance matrix, full precision and physical parameters.

    Returns
    -------
    input_text : str
        The input file, lines ended by CR LF (write it with ``newline=""`` or
        as bytes to keep them).
    notes : tuple of str
        What the import did (values derived, parameters removed, ...), one line each.

    Raises
    ------
    ValueError
        When the import refuses the answer, with the command's reason.
    """
    data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else bytes(text)
    input_text, notes = _core.import_answer(data)
    return input_text, tuple(notes)
