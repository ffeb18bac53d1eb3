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
states(records, epoch, frame="ecliptic", gm=GM_SUN, threads=None)
    Heliocentric Cartesian states (au, au/d) of any records' elements.
elements_from_states(states, epoch, frame="ecliptic", gm=GM_SUN, threads=None)
    The osculating elements back from such states.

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
    "ELEMENT_FIELDS",
    "ELEMENT_NAMES",
    "GAUSS_K",
    "GM_SUN",
    "MOST_CLONES",
    "OBLIQUITY_J2000_ARCSEC",
    "STATE_FIELDS",
    "Solution",
    "clone_dtype",
    "draw",
    "element_dtype",
    "elements_from_states",
    "import_answer",
    "krt_dtype",
    "read_input",
    "read_krt",
    "run",
    "state_dtype",
    "states",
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


def read_krt(path: PathLike) -> np.ndarray:
    """Read a clone file back, every value by the program's number rules.

    Parameters
    ----------
    path : str or os.PathLike
        The clone file (``NAME.KRT``).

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
        When the file cannot be read or is not laid out as a clone file (the
        message names the line).
    """
    name = _path_text(path)

    def make_records(count: int, name_width: int) -> np.ndarray:
        return np.zeros(count, dtype=krt_dtype(name_width))

    records, header = _core.read_krt(name, make_records)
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
        when it is set, otherwise every CPU this process may use. The bytes
        never depend on it.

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


# --- Cartesian states ---------------------------------------------------------

#: GM of the Sun alone, au^3/d^2 (2.9591220828411951e-4): the value the small-body
#: database's ephemeris service prints as "Keplerian GM" for heliocentric elements,
#: and the default of :func:`states` and :func:`elements_from_states`.
GM_SUN: np.longdouble = _core.GM_SUN

#: The Gaussian gravitational constant k = 0.01720209895 (rad/d); some integrators
#: take GM = k^2 = 2.959122082855911025e-4 au^3/d^2 (``gm=orbclone.GAUSS_K**2``).
GAUSS_K: np.longdouble = _core.GAUSS_K

#: The obliquity of the ecliptic of J2000 in arcseconds (IAU 1976: 84381.448), the
#: rotation about x from the J2000 ecliptic to the ICRF axes (``frame="equatorial"``).
OBLIQUITY_J2000_ARCSEC: np.longdouble = _core.OBLIQUITY_J2000_ARCSEC

#: The element fields :func:`states` reads and :func:`elements_from_states` writes.
ELEMENT_FIELDS: Tuple[str, ...] = ("e", "q", "tp", "node", "w", "i")
#: The state fields :func:`states` writes and :func:`elements_from_states` reads.
STATE_FIELDS: Tuple[str, ...] = ("x", "y", "z", "vx", "vy", "vz")

_FRAMES = ("ecliptic", "equatorial")


def state_dtype(metadata: Optional[Mapping[str, object]] = None) -> np.dtype:
    """The structured dtype of the arrays :func:`states` returns.

    Returns
    -------
    numpy.dtype
        Packed longdouble fields ``x y z`` (au) and ``vx vy vz`` (au/d), with
        ``metadata`` (when given) in its metadata.
    """
    fields = [(name, np.longdouble) for name in STATE_FIELDS]
    return np.dtype(fields) if metadata is None else np.dtype(fields, metadata=dict(metadata))


def element_dtype(metadata: Optional[Mapping[str, object]] = None) -> np.dtype:
    """The structured dtype of the arrays :func:`elements_from_states` returns.

    Returns
    -------
    numpy.dtype
        Packed longdouble fields ``e q tp node w i``, with ``metadata`` (when
        given) in its metadata.
    """
    fields = [(name, np.longdouble) for name in ELEMENT_FIELDS]
    return np.dtype(fields) if metadata is None else np.dtype(fields, metadata=dict(metadata))


def _real(value: object, what: str) -> np.longdouble:
    """A number as longdouble, never through a double when it is one already
    (a str is read at longdouble precision)."""
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{what} must be a number, not {value!r}")
    try:
        if isinstance(value, str):
            return np.longdouble(value)
        array = np.asarray(value)
        if array.shape != () or array.dtype.kind not in "fiu":
            raise TypeError
        return np.longdouble(array[()])
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be a number, not {value!r}") from None


def _frame(frame: str) -> str:
    if not isinstance(frame, str) or frame not in _FRAMES:
        raise ValueError(f"frame must be 'ecliptic' or 'equatorial', not {frame!r}")
    return frame


def _conversion_input(records: np.ndarray, fields: Tuple[str, ...], what: str) -> np.ndarray:
    """The records as the extension reads them: a one-dimensional structured
    array whose ``fields`` are longdouble; other floating fields are widened
    (exactly) into a copy, anything else is refused."""
    if not isinstance(records, np.ndarray) or records.dtype.names is None:
        raise ValueError(f"the {what} must be a structured numpy array with the fields {' '.join(fields)}")
    if records.ndim != 1:
        raise ValueError(f"the {what} must be a one-dimensional array, not one of shape {records.shape}")
    missing = [name for name in fields if name not in records.dtype.names]
    if missing:
        raise ValueError(f"the {what} have no field {', '.join(repr(m) for m in missing)} "
                         f"(needed: {' '.join(fields)})")
    widen = False
    for name in fields:
        kind = records.dtype.fields[name][0]
        if kind.shape != () or kind.kind != "f":
            raise ValueError(f"the {what}' field {name!r} is {kind}, not a floating-point number")
        widen = widen or kind != np.dtype(np.longdouble)
    if not widen:
        return records
    copy = np.empty(len(records), dtype=[(name, np.longdouble) for name in fields])
    for name in fields:
        copy[name] = records[name]  # float16/32/64 to longdouble is exact
    return copy


def _refused(records: np.ndarray, result: Optional[Tuple[int, str]]) -> None:
    if result is None:
        return
    index, why = result
    name = ""
    if records.dtype.names is not None and "name" in records.dtype.names:
        name = f" ({str(records['name'][index])!r})"
    raise ValueError(f"record {index}{name}: {why}")


def states(records: np.ndarray, epoch: object, frame: str = "ecliptic", gm: object = GM_SUN,
           threads: Optional[int] = None) -> np.ndarray:
    """Heliocentric Cartesian states of the records' osculating elements.

    Every conic (elliptic, parabolic with e = 1 exactly, hyperbolic, and all
    between) in 80 bits, by Kepler's equation in universal variables; within a
    few units of 2^-64 of the exact state (see doc/states.md).

    Parameters
    ----------
    records : numpy.ndarray
        A one-dimensional structured array with the fields ``e q tp node w i``
        (any field order, any other fields, any stride; from :func:`draw`,
        :func:`read_krt` or built by hand): heliocentric osculating elements in
        the ecliptic and equinox of J2000, q in au, tp a Julian date (TDB), the
        angles in degrees. longdouble fields are read as they are; float64 (or
        other floating) fields are widened exactly first.
    epoch : number
        The Julian date (TDB) of the states: a clone file's is
        ``records.dtype.metadata["epoch"]`` (:func:`read_krt`), a solution's
        :attr:`Solution.epoch`. A str is read at longdouble precision.
    frame : {"ecliptic", "equatorial"}
        The axes of the states: the J2000 ecliptic and equinox, or the ICRF axes
        (the ecliptic turned about x by :data:`OBLIQUITY_J2000_ARCSEC`).
    gm : number
        GM of the central body, au^3/d^2: :data:`GM_SUN` (the Sun alone) by
        default; ``orbclone.GAUSS_K**2`` for an integrator that uses k^2.
    threads : int, optional
        The threads that convert, as for :func:`draw`: by default
        ``ORBCLONE_THREADS`` when it is set, otherwise every CPU this process may
        use. The values never depend on it.

    Returns
    -------
    numpy.ndarray
        One record per input record, of :func:`state_dtype`: ``x y z`` (au) and
        ``vx vy vz`` (au/d), longdouble, heliocentric. ``dtype.metadata`` holds
        ``epoch``, ``frame`` and ``gm``. A barycentric state needs the Sun's
        state from an ephemeris, added by the integrator (doc/states.md).

    Raises
    ------
    ValueError
        For records that are not a one-dimensional structured array with those
        floating fields, a bad epoch, frame, gm or ``threads``, or a record that
        has no state: the message names the record (its index, and its name
        when the records have one) and what is wrong (a value that is not a
        number, q not above 0, e below 0, ...).
    KeyboardInterrupt
        When Ctrl+C is pressed during a long conversion (looked for about every
        20 ms).
    """
    data = _conversion_input(records, ELEMENT_FIELDS, "records")
    when = _real(epoch, "the epoch")
    mu = _real(gm, "gm")
    axes = _frame(frame)
    count = _threads(threads)
    out = np.empty(len(data), dtype=state_dtype({"epoch": when, "frame": axes, "gm": mu}))
    result = _core.states(data, np.array([when], dtype=np.longdouble), np.array([mu], dtype=np.longdouble),
                          axes, out, count)
    _refused(records, result)
    return out


def elements_from_states(states: np.ndarray, epoch: object, frame: str = "ecliptic", gm: object = GM_SUN,
                         threads: Optional[int] = None) -> np.ndarray:
    """The heliocentric osculating elements of Cartesian states: the inverse of
    :func:`states`.

    Parameters
    ----------
    states : numpy.ndarray
        A one-dimensional structured array with the fields ``x y z vx vy vz``
        (au, au/d; any order, stride, other fields), such as :func:`states`
        returns; floating fields other than longdouble are widened exactly.
    epoch : number
        The Julian date (TDB) of the states.
    frame : {"ecliptic", "equatorial"}
        The axes the states are given in (see :func:`states`).
    gm : number
        GM of the central body, au^3/d^2 (:data:`GM_SUN` by default).
    threads : int, optional
        As for :func:`states`.

    Returns
    -------
    numpy.ndarray
        One record per state, of :func:`element_dtype`: ``e q tp node w i``
        (longdouble), in the ecliptic and equinox of J2000 whatever ``frame``:
        i in [0, 180], node and w in [0, 360) degrees. For e < 1, tp is the
        perihelion passage nearest the epoch (mean anomaly in (-180, 180]
        degrees). Circular (e below about 1.4e-17) and equatorial orbits get
        e = 0 and w = 0, node = 0 respectively (see doc/states.md).

    Raises
    ------
    ValueError
        As for :func:`states`; a state with no elements (a coordinate that is
        not a number, a zero position, a velocity along the position) names
        the record and what is wrong.
    KeyboardInterrupt
        When Ctrl+C is pressed during a long conversion.
    """
    data = _conversion_input(states, STATE_FIELDS, "states")
    when = _real(epoch, "the epoch")
    mu = _real(gm, "gm")
    axes = _frame(frame)
    count = _threads(threads)
    out = np.empty(len(data), dtype=element_dtype({"epoch": when, "gm": mu}))
    result = _core.elements_from_states(data, np.array([when], dtype=np.longdouble),
                                        np.array([mu], dtype=np.longdouble), axes, out, count)
    _refused(states, result)
    return out
