"""orbclone: clones of an orbit from its covariance, as numpy arrays.

The same C++ library as the ``orbclone`` program, in-process. Every value is a
``numpy.longdouble``: the 80-bit extended value that the program computes and
prints, copied byte for byte, never rounded through a double.

Functions
---------
read_input(path)
    The orbit solution of an input file, as a :class:`Solution`.
read_answer(answer, object=None)
    The orbit solution of a saved answer of the small-body database, an
    OrbFit element file (ESA NEOCC, NEODyS) or an mpc_orb.json (a file, or its
    text), as a :class:`Solution`.
draw(solution, count, clock=None, threads=None)
    Records 0 to ``count`` (record 0 the nominal orbit) of a solution or of an
    input file, as a structured array; the clock reading that seeded them is
    ``records.dtype.metadata["clock"]``, the solution's epoch and line-1 values
    are beside it.
read_krt(path, threads=None)
    A clone file back as a structured array; the header's values are in
    ``records.dtype.metadata``.
run(input, output, count=None, clock=None, threads=None, method="random", ...)
    The batch run in-process: the same ``JPLDAT.TMP`` and ``NAME.KRT`` as the
    command; returns the clock reading used.
states(records, epoch, frame="ecliptic", gm=GM_SUN, threads=None)
    Heliocentric Cartesian states (au, au/d) of any records' elements.
elements_from_states(states, epoch, frame="ecliptic", gm=GM_SUN, threads=None)
    The osculating elements back from such states.
state_covariance(solution, frame="ecliptic", gm=GM_SUN, sun_state=None)
    A solution's nominal state at its epoch and the state's covariance J C J^T.
import_answer(text, object=None)
    The input file made from such a saved answer.
sigma_points(solution, alpha=1.0, beta=2.0, kappa=0.0)
    The 2n + 1 sigma points of the scaled unscented transform, and their weights.
lov(solution, count, sigma=3.0, spacing="uniform", scaling="sigma", threads=None)
    Points along the line of variations, and the sigma of each.
collapse(values, weights=None)
    The weighted mean and covariance of a set of points (sigma points give back
    the nominal values and the covariance).

Paths are ``str``, ``bytes`` or ``os.PathLike`` (any name the file system
holds, ``str`` with surrogate escapes included); another type is a
``TypeError``. Messages show a name with its control characters as ``?`` and
its bytes that are not UTF-8 as ``\\xNN``.

Reproducibility: ``clock`` is the seed. The same solution, count and clock
reading give the same records, on every thread count and machine, and the
same values as the program's clone file for that reading. A call without a
clock reads the local time of day, as the program does, and gives the reading
back (:func:`draw` in the records' metadata, :func:`run` as its result), so
that every draw can be repeated.

Errors are exceptions (``ValueError`` for what the program refuses,
``TypeError`` for an argument of the wrong type, ``KeyboardInterrupt`` when
Ctrl+C stops a long call); the module never prints and never exits.
"""

from __future__ import annotations

import dataclasses
import decimal
import operator
import os
import weakref
from dataclasses import dataclass
from types import MappingProxyType
from typing import Any, Dict, Mapping, Optional, Tuple, Union

import numpy as np

from . import _core, _html, _parameters, _values
from .plot import plot  # matplotlib is imported when it is called

__all__ = [
    "CLONE_FIELDS",
    "CovarianceWarning",
    "DISTINCT_SEEDS_PER_DAY",
    "ELEMENT_FIELDS",
    "ELEMENT_NAMES",
    "GAUSS_K",
    "GM_SUN",
    "HEADER_FIELDS",
    "MOST_CLONES",
    "MOST_THREADS",
    "OBLIQUITY_J2000_ARCSEC",
    "STATE_FIELDS",
    "Solution",
    "WEIGHTS_DTYPE",
    "clone_dtype",
    "collapse",
    "distinct_clocks",
    "draw",
    "element_dtype",
    "elements_from_states",
    "import_answer",
    "krt_dtype",
    "lov",
    "read_answer",
    "read_input",
    "read_krt",
    "run",
    "sigma_points",
    "state_covariance",
    "state_dtype",
    "states",
]

#: The version of the program and library the extension was built from.
__version__: str = _core.__version__
#: The licence of orbclone (the text is in LICENSE, and in the installed metadata).
__license__ = "BSD-3-Clause"

#: A file name: ``str`` (surrogate escapes allowed), ``bytes`` or ``os.PathLike``.
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

#: Warned (with ``warnings.warn``) by :func:`read_input`, :func:`read_answer`,
#: :func:`draw`, :func:`sigma_points`, :func:`lov` and :func:`run` when the
#: covariance is not symmetric beyond its digits (a solution made by hand: beyond
#: 2^-50 of its values); the batch run prints the same text.
CovarianceWarning = _core.CovarianceWarning

#: The largest count of clones (the last record index stays a signed 32-bit value).
MOST_CLONES: int = int(_core.MOST_CLONES)

#: The largest ``threads`` (as for ``--threads`` and ``ORBCLONE_THREADS``); more
#: than 64 are used as 64.
MOST_THREADS: int = int(_core.MOST_THREADS)

#: run()'s options of the sampling schemes by keyword: the rows of the library's
#: option table (``name``, ``keyword``, ``kind``, ``scheme``, ``default``, ``help``).
_SCHEME_OPTIONS: Dict[str, Mapping[str, Any]] = {
    row["keyword"]: row for row in _core.OPTIONS if row["scheme"] is not None}

#: The sampling schemes by name, from the library: whether each reads the clock
#: (``reads_clock``) and needs a count (``needs_count``).
_METHODS: Dict[str, Mapping[str, Any]] = {row["name"]: row for row in _core.METHODS}

#: The names of :attr:`Solution.elements`, in the order of the input file's lines
#: (``e a q i node w m0 tp a1 a2 a3``, from the library's table of the parameters).
ELEMENT_NAMES: Tuple[str, ...] = _parameters.ELEMENT_NAMES

#: The value fields of every record, in the covariance's order of the varied ones
#: (``e q tp node w i a1 a2 a3``, from the library's table of the parameters).
CLONE_FIELDS: Tuple[str, ...] = _parameters.CLONE_FIELDS

#: The solution's values that :func:`draw` keeps in the records' metadata, named
#: as :func:`read_krt` names the same values of a clone file.
HEADER_FIELDS: Tuple[str, ...] = ("epoch", "size_flag", "scaled_diameter", "diameter", "magnitude")


def clone_dtype(clock: Optional[str] = None,
                header: Optional[Mapping[str, object]] = None) -> np.dtype:
    """The structured dtype of the records that :func:`draw` returns.

    Parameters
    ----------
    clock : str, optional
        The clock reading kept in the dtype's metadata (``metadata["clock"]``).
    header : mapping, optional
        More values kept in the metadata (:func:`draw` puts the solution's
        :data:`HEADER_FIELDS` and ``source`` there).

    Returns
    -------
    numpy.dtype
        Aligned fields ``code`` (int32), ``dist2`` (longdouble), then ``e q tp
        node w i a1 a2 a3`` (longdouble).
    """
    fields = [("code", np.int32), ("dist2", np.longdouble)]
    fields += [(name, np.longdouble) for name in CLONE_FIELDS]
    metadata: Dict[str, object] = dict(header or {})
    if clock is not None:
        metadata["clock"] = clock
    if not metadata:
        return np.dtype(fields, align=True)
    return np.dtype(fields, align=True, metadata=metadata)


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

    Made by :func:`read_input` and :func:`read_answer`, or by hand (every
    field but ``source``); :func:`draw` refuses values that are not finite.
    Two solutions are equal when every field holds the same values. A solution
    pickles, and copies with ``copy.copy`` and ``copy.deepcopy``, whole: it
    can be sent to other processes (``concurrent.futures``, multiprocessing,
    dask.distributed) and comes back equal, read-only where it was.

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
        The file the values were read from (as ``os.fsdecode`` gives its name;
        "" for an answer given as text), which messages name. It is no
        argument: a solution made by hand, or changed with
        ``dataclasses.replace``, has ``source`` "" and messages call it "the
        solution", for its values are no longer the file's.
    """

    epoch: np.longdouble
    diameter: np.longdouble
    magnitude: np.longdouble
    elements: Mapping[str, np.longdouble]
    varied: Tuple[str, ...]
    covariance: np.ndarray
    scaled_diameter: np.longdouble = np.longdouble(0)
    size_flag: np.longdouble = np.longdouble(0)
    source: str = dataclasses.field(default="", init=False)

    def __eq__(self, other: object) -> bool:
        """Equal when every field, ``source`` included, holds the same values (the
        covariance entry by entry, with its shape and dtype)."""
        if other.__class__ is not self.__class__:
            return NotImplemented
        return _values.same_values(self, other)

    def __hash__(self) -> int:
        return hash((self.epoch, tuple(self.varied), self.source))

    def _repr_html_(self) -> str:
        """The solution as a notebook shows it: where it comes from, its epoch, and
        its elements with their sigmas (every text from a file HTML-escaped)."""
        return _html.solution(self)

    def __getstate__(self) -> Dict[str, Any]:
        """The fields, as pickle and copy take them: the read-only ``elements`` as a
        dict, and which fields were read-only, so that they come back so."""
        state = dict(self.__dict__)
        frozen = []
        if isinstance(self.elements, MappingProxyType):
            state["elements"] = dict(self.elements)
            frozen.append("elements")
        if isinstance(self.covariance, np.ndarray) and not self.covariance.flags.writeable:
            frozen.append("covariance")
        state[_READ_ONLY] = tuple(frozen)
        # A copy of a reader's covariance is a new array: it keeps the reader's
        # judgement by its digits, which its values alone could not give again.
        state[_JUDGED] = _judged_when_read(self.covariance)
        return state

    def __setstate__(self, state: Mapping[str, Any]) -> None:
        fields = dict(state)
        frozen = fields.pop(_READ_ONLY, ())
        judged = fields.pop(_JUDGED, False)
        if "elements" in frozen:
            fields["elements"] = MappingProxyType(dict(fields["elements"]))
        if "covariance" in frozen:
            fields["covariance"].flags.writeable = False
            if judged:
                _READ_COVARIANCES[id(fields["covariance"])] = fields["covariance"]
        for name, value in fields.items():
            object.__setattr__(self, name, value)  # frozen: the one way to set a field


#: The entry of a pickled Solution's state that names its read-only fields.
_READ_ONLY = "_read_only"
#: The entry that says its covariance was a reader's, judged by its digits.
_JUDGED = "_judged_when_read"


def _file_name(path: object, what: str) -> bytes:
    """``path`` as the bytes the file system takes (os.fsencode).

    Raises TypeError for anything but str, bytes and os.PathLike, and
    ValueError for a name holding a NUL byte (no file has one).
    """
    try:
        name = os.fsencode(path)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), "
                        f"not {type(path).__name__}") from None
    if b"\0" in name:
        raise ValueError(f"{what} '{_core.shown_name(name)}' holds a NUL byte")
    return name


def _shown(name: Union[str, bytes]) -> str:
    """A name as messages show it (control characters as ``?``, bytes that are
    not UTF-8 as ``\\xNN``)."""
    return _core.shown_name(os.fsencode(name))


#: The covariances the readers made, each judged for symmetry by its written
#: digits as it was read (and warned of then), by id; a solution made by hand, or
#: given another covariance, is judged as values when it is drawn from.
_READ_COVARIANCES: "weakref.WeakValueDictionary[int, np.ndarray]" = weakref.WeakValueDictionary()


def _judged_when_read(covariance: object) -> bool:
    """Whether `covariance` is a reader's own array, still read-only."""
    return (isinstance(covariance, np.ndarray) and _READ_COVARIANCES.get(id(covariance)) is covariance
            and not covariance.flags.writeable)


def _made_solution(data: Mapping[str, Any], source: str) -> Solution:
    """The Solution of the values the extension read; `source` names the file."""
    covariance = data["covariance"]
    covariance.flags.writeable = False
    _READ_COVARIANCES[id(covariance)] = covariance
    elements = dict(zip(ELEMENT_NAMES, data["elements"]))
    solution = Solution(
        epoch=_scalar(data["epoch"]),
        diameter=_scalar(data["diameter"]),
        magnitude=_scalar(data["magnitude"]),
        elements=MappingProxyType(elements),
        varied=tuple(data["varied"]),
        covariance=covariance,
        scaled_diameter=_scalar(data["scaled_diameter"]),
        size_flag=_scalar(data["size_flag"]),
    )
    object.__setattr__(solution, "source", source)  # the one way to set it (frozen, no argument)
    return solution


def read_input(path: PathLike) -> Solution:
    """Read an input file (elements and covariance) as the program does.

    The input stage runs as in a run, with its scratch file in a private
    temporary folder that is removed afterwards: nothing is written in the
    working directory.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The input file. Any name the file system holds: bytes, or a str with
        surrogate escapes (as ``os.fsdecode`` and ``sys.argv`` give a name that
        is not UTF-8).

    Returns
    -------
    Solution
        Every value a ``numpy.longdouble``, exactly as the program reads it;
        ``source`` is the file's name (``os.fsdecode``).

    Raises
    ------
    TypeError
        When ``path`` is not a str, bytes or os.PathLike.
    ValueError
        When the program would not accept the file: it cannot be read (missing,
        a directory, no permission), or its covariance is singular or not
        positive definite; when the name holds a NUL byte. The message names
        the file and the reason.
    KeyboardInterrupt
        When Ctrl+C is pressed while the file is read (looked for at least every
        10 ms, and at once while a FIFO keeps the reading waiting): an endless
        input (``/dev/zero``) can be stopped, and its scratch file is removed.

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric beyond its digits (the pair that
        differs most is named), as the batch run warns.
    """
    name = _file_name(path, "the input file name")
    return _made_solution(_core.read_input(name), os.fsdecode(name))


def _is_answer_text(answer: Union[str, bytes]) -> bool:
    """Whether a str or bytes given to read_answer is the answer's text (else a path)."""
    data = answer.encode("utf-8", "surrogateescape") if isinstance(answer, str) else answer
    if b"\0" in data or b"\n" in data:
        return True  # no file name holds a NUL (UTF-16 and UTF-32 text does) or a line end
    start = data.lstrip(b" \t\r\n")
    if start.startswith(b"\xef\xbb\xbf"):  # a UTF-8 byte-order mark
        start = start[3:].lstrip(b" \t\r\n")
    return start.startswith((b"{", b"[", b"\xff\xfe", b"\xfe\xff"))


def _object_name(object: Optional[str]) -> Optional[str]:
    """The --object of read_answer and import_answer, checked."""
    if object is not None and not isinstance(object, str):
        raise TypeError(f"object must be the object's name (str) or None, not {type(object).__name__}")
    return object


def read_answer(answer: Union[PathLike, bytearray, memoryview], object: Optional[str] = None) -> Solution:
    """Read the orbit solution of a saved answer of a public source.

    The answer is imported as ``orbclone import`` imports it, and the input
    file made is read as :func:`read_input` reads one: the same values as
    ``orbclone import ANSWER -o obj.txt`` followed by
    ``read_input("obj.txt")``. Both files are made in a private temporary
    folder, removed afterwards: nothing is written in the working directory.
    The sources, told apart by their content: the small-body database's
    object look-up (JSON; every value the database's own decimal text), an
    OrbFit element file (OEF 2.0, of ESA's NEO Coordination Centre or
    NEODyS/AstDyS: KEP, EQU, COM or CAR elements, converted with their
    covariance) and the Minor Planet Center's mpc_orb.json (or its orbit
    look-up's answer); ``orbclone import --help`` says how to save each.

    Parameters
    ----------
    answer : str, bytes, os.PathLike, bytearray or memoryview
        The answer: either the name of the file it was saved in, or its text.
        How it is told:

        - an ``os.PathLike`` (``pathlib.Path``) is always a file name;
        - a ``bytearray`` or ``memoryview`` is always the text;
        - a ``str`` or ``bytes`` is the text when it holds a line feed or a
          NUL character (which no file name does), or when, after any blanks
          (space, TAB, CR, LF) and a UTF-8 byte-order mark, it starts with
          ``{`` or ``[`` (JSON), or starts with a UTF-16 byte-order mark;
          otherwise it is a file name. A file whose name starts with ``{`` is
          read when given as ``pathlib.Path`` or as ``"./{..."``.
    object : str, optional
        The object to take from a file of several (an OrbFit file may hold
        many), as ``--object`` takes it: its name as the file gives it, blanks,
        case and parentheses aside. For a file of one object, the import
        checks that it is that one. Without it, a file of several objects is
        refused with their count and first names.

    Returns
    -------
    Solution
        As :func:`read_input` gives it; ``source`` is the file's name, or ""
        for a text.

    Raises
    ------
    TypeError
        For another type (of ``answer`` or ``object``).
    ValueError
        When the file cannot be read, or the import refuses the answer (with
        the command's reason, after the file's name), or the covariance made is
        singular or not positive definite.
    KeyboardInterrupt
        When Ctrl+C is pressed while the file made is read.

    Warns
    -----
    CovarianceWarning
        As :func:`read_input` does.

    Notes
    -----
    What the import did (values derived, parameters left out) is not returned
    here: :func:`import_answer` gives those notes with the input file's text.
    """
    if isinstance(answer, (bytearray, memoryview)):
        is_path, data = False, bytes(answer)
    elif isinstance(answer, (str, bytes)) and _is_answer_text(answer):
        is_path = False
        data = answer.encode("utf-8", "surrogateescape") if isinstance(answer, str) else answer
    elif isinstance(answer, (str, bytes, os.PathLike)):
        is_path, data = True, _file_name(answer, "the answer file name")
    else:
        raise TypeError("the answer must be a path (str, bytes or os.PathLike) or the JSON text "
                        f"(str or bytes), not {type(answer).__name__}")
    values, _notes = _core.read_answer(data, is_path, _object_name(object))
    return _made_solution(values, os.fsdecode(data) if is_path else "")


def _count(count: int, method: str = "random") -> int:
    """A count of a run of `method`: the library's count rule (0 to MOST_CLONES;
    from 1 for the line of variations), ValueError with its message."""
    return int(_core.check_count(count, method))


def _clock(clock: Optional[str]) -> str:
    if clock is None:
        return _core.clock_now()
    if not isinstance(clock, str):
        raise ValueError(f"bad clock reading {clock!r}: expected HH:MM:SS.mmm")
    _core.seed_word(clock)  # raises ValueError for anything but HH:MM:SS.mmm
    return str(clock)  # a plain str in the metadata, also for numpy's str (distinct_clocks)


def _threads(threads: Optional[int]) -> int:
    """A thread count asked for (None: 0, the default): the library's thread rule,
    ValueError with its message."""
    return int(_core.check_threads(threads))


def _solution_name(solution: Solution) -> str:
    """What messages call a solution: its file, or "the solution"."""
    return _shown(solution.source) if solution.source else "the solution"


def draw(
    solution: Union[Solution, PathLike], count: int, clock: Optional[str] = None,
    threads: Optional[int] = None
) -> np.ndarray:
    """Draw the clones of a solution, as the clone file of a run holds them.

    Parameters
    ----------
    solution : Solution, or str, bytes or os.PathLike
        The orbit solution (see :func:`read_input`), or the name of an input
        file, which is then read with :func:`read_input` first.
    count : int
        The number of clones, 0 to :data:`MOST_CLONES`; records 0 to ``count``
        are drawn, record 0 being the nominal orbit.
    clock : str, optional
        The seed: a clock reading ``HH:MM:SS.mmm`` (hours 00 to 23, minutes
        and seconds 00 to 59, three digits of milliseconds), as ``--clock``
        takes it and as a run reports it (``orbclone: wrote NAME.KRT: N clones
        (clock HH:MM:SS.mmm)``). The same solution, count and reading give the
        same records; with the reading of a run, exactly the values that run's
        clone file prints. Without it, the local time of day is read, as the
        program does, and the reading is given back in the metadata.

        Its resolution: the generator is seeded from the reading's seconds
        since midnight in single precision, so near readings can give the same
        clones. Every millisecond is its own seed before 04:33:04; from then
        about 2 ms give one seed, from 09:06:08 about 4 ms, and from 18:12:16
        about 8 ms. Calls in a tight loop without a clock may
        therefore get the same clones: give each its own reading.
    threads : int, optional
        The threads that draw, 1 to :data:`MOST_THREADS`, as ``--threads`` for
        the program: by default ``ORBCLONE_THREADS`` when it is set, otherwise
        every CPU this process may use; 1 draws on the calling thread alone.
        The values never depend on it.

    Returns
    -------
    numpy.ndarray
        ``count + 1`` records of :func:`clone_dtype`: ``code`` (int32, the
        deviation code), ``dist2`` (longdouble, the squared Mahalanobis distance
        of the record's offsets, 0 for record 0) and ``e q tp node w i a1 a2 a3``
        (longdouble: the nominal value plus the record's offset for the varied
        parameters, the nominal value for the others).

        ``records.dtype.metadata`` holds ``clock`` (the reading used, always:
        ``draw(s, n, clock=records.dtype.metadata["clock"])`` repeats the
        draw), the solution's ``epoch``, ``size_flag``, ``scaled_diameter``,
        ``diameter`` and ``magnitude`` (longdouble, named as :func:`read_krt`
        names the clone file's header values) and ``source`` (the solution's
        file, "" when it has none). numpy keeps the metadata through indexing
        and slicing, not through every operation that makes a new array.

    Raises
    ------
    TypeError
        When ``solution`` is neither a Solution nor a path.
    ValueError
        For a count outside 0 to :data:`MOST_CLONES`, a bad clock text, a bad
        ``threads`` (or ``ORBCLONE_THREADS`` when it decides), a covariance
        whose size does not match ``varied`` or that is complex, an element
        missing from ``elements`` (all of ``e q tp node w i a1 a2 a3`` are
        needed), a value that is not a finite real number (an element drawn
        from, or a covariance entry, named in the message), a singular or not
        positive definite covariance, and whatever :func:`read_input` refuses
        of a path.
    KeyboardInterrupt
        When Ctrl+C is pressed during a long draw (looked for at least every
        10 ms), or while a path is read (as :func:`read_input`).

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric, in the batch run's words: a
        path's, or a :class:`Solution`'s as :func:`read_input` made it, by its
        written digits when it is read; one made or changed by hand (such as
        ``np.tril(C)``) by its values, every mirrored pair that differs by more
        than 2^-50 of the larger of the two (what a matrix computed in double
        precision may differ by).
    """
    number = _count(count)
    reading = _clock(clock)
    thread_count = _threads(threads)
    solution = _solution_of(solution, "draw")
    nominal, covariance, source, _ = _solution_arrays(solution)
    header: Dict[str, object] = {name: np.longdouble(getattr(solution, name))
                                 for name in HEADER_FIELDS}
    header["source"] = solution.source
    records = np.empty(number + 1, dtype=clone_dtype(reading, header))  # every byte is written
    _core.draw(nominal, covariance, number, reading, records, source, thread_count)
    return records


def read_krt(path: PathLike, threads: Optional[int] = None) -> np.ndarray:
    """Read a clone file back, every value by the program's number rules.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The clone file (``NAME.KRT``), any name the file system holds, or a
        pipe or FIFO holding one (its bytes are kept in an unnamed temporary
        file in ``TMPDIR`` while they are read, since they are read twice).
    threads : int, optional
        The threads that parse the records, 1 to :data:`MOST_THREADS`: by
        default ``ORBCLONE_THREADS`` when it is set, otherwise every CPU this
        process may use. The records never depend on it.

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
        longdouble (NaN when the file has no record), and ``path`` (the name
        as ``os.fsdecode`` gives it).

    Raises
    ------
    TypeError
        When ``path`` is not a str, bytes or os.PathLike.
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
    name = _file_name(path, "the clone file name")
    thread_count = _threads(threads)

    def make_records(count: int, name_width: int) -> np.ndarray:
        return np.zeros(count, dtype=krt_dtype(name_width))

    records, header = _core.read_krt(name, make_records, thread_count)
    metadata: Dict[str, object] = {key: _scalar(value) for key, value in header.items()}
    metadata["path"] = os.fsdecode(name)
    return records.view(krt_dtype(records.dtype["name"].itemsize // 4, metadata))


def run(input: PathLike, output: PathLike, count: Optional[int] = None, clock: Optional[str] = None,
        threads: Optional[int] = None, method: str = "random", alpha: Optional[float] = None,
        beta: Optional[float] = None, kappa: Optional[float] = None, lov_sigma: Optional[float] = None,
        lov_spacing: Optional[str] = None, lov_scaling: Optional[str] = None) -> Optional[str]:
    """Run the program's batch run in-process.

    Writes the same ``JPLDAT.TMP`` (in the working directory) and
    ``OUTPUT.KRT``, byte for byte, as ``orbclone --input INPUT --output OUTPUT
    --count COUNT --clock CLOCK``; no echo is printed. With ``method="sigma"``
    or ``"lov"``, as ``orbclone ... --method sigma|lov`` with the same options
    and the same rules (see :func:`sigma_points` and :func:`lov`): the sigma
    points also write ``OUTPUT.WTS``, and the two files are put in place
    together or not at all; ``"random"`` and ``"lov"`` write no weights and
    remove an older ``OUTPUT.WTS`` as ``OUTPUT.KRT`` is put in place (a
    regular file; a folder, FIFO or link to no file is left), as the command
    does, so that a clone file never has weights that are not its own.

    Parameters
    ----------
    input : str, bytes or os.PathLike
        The input file; any name the file system holds.
    output : str, bytes or os.PathLike
        The clone file's name without ``.KRT``: any name ``--output`` takes (a
        name holding a control character, such as a newline, TAB, CR, ESC or
        DEL, is refused as the command refuses it).
    count : int
        The number of clones, 0 to :data:`MOST_CLONES` (for ``"lov"`` the points,
        from 1). Needed but for ``"sigma"``, where a count other than 2n is
        refused.
    clock : str, optional
        The seed, ``HH:MM:SS.mmm``; the local time of day when not given (see
        :func:`draw` on the readings it takes and their resolution). Only for
        ``"random"``: the other schemes read no clock.
    threads : int, optional
        The threads that write, 1 to :data:`MOST_THREADS`, as ``--threads``:
        by default ``ORBCLONE_THREADS`` when it is set, otherwise the CPUs
        this process may use, up to 8. The bytes never depend on it.
    method : str
        ``"random"`` (the default: clones drawn by the generator), ``"sigma"``
        or ``"lov"``, as ``--method``.
    alpha, beta, kappa : float, optional
        ``--alpha --beta --kappa`` of ``"sigma"`` (defaults 1, 2, 0).
    lov_sigma, lov_spacing, lov_scaling : optional
        ``--lov-sigma --lov-spacing --lov-scaling`` of ``"lov"`` (defaults 3,
        ``"uniform"``, ``"sigma"``). Each option and its default are a row of
        the library's option table (:data:`orbclone._core.OPTIONS`); one not
        given (None) takes its default.

    Returns
    -------
    str or None
        The clock reading used, ``HH:MM:SS.mmm``, always for ``"random"``:
        ``run(..., clock=`` the reading ``)`` writes the same clone file again;
        None for ``"sigma"`` and ``"lov"``, which read none.

    Raises
    ------
    TypeError
        When ``input`` or ``output`` is not a str, bytes or os.PathLike.
    ValueError
        With the command's reason when it would end without a clone file (an
        input that cannot be read, a singular or not positive definite
        covariance, a file that cannot be written), for an output name the
        command refuses, for a bad count, clock or ``threads``; for an option of another scheme, a clock with ``"sigma"``
        or ``"lov"``, and what the command refuses once the input is read (a
        count other than 2n, n + lambda <= 0). For ``"random"`` and ``"lov"``
        also when an older ``OUTPUT.WTS`` may not be removed (a link to a file,
        a write-protected file): both older files stay as they were.
    KeyboardInterrupt
        When Ctrl+C is pressed during the run, the reading of the input
        included: no clone file of this run is left (an older one stays as it
        was), as for the command.

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric beyond its digits, as the command warns.
    UserWarning
        When a run without weights removed an older ``OUTPUT.WTS`` (or left an
        entry of that name that holds none), in the words of the command's note.
    """
    # The options of the sampling schemes that were given (not None), by keyword: the
    # keywords of the library's option table, which are these parameters' names.
    options = {keyword: value for keyword, value in locals().items()
               if keyword in _SCHEME_OPTIONS and value is not None}
    scheme = _METHODS[_core.check_word("method", method, "method")]
    name = scheme["name"]
    for keyword in options:
        owner = _SCHEME_OPTIONS[keyword]["scheme"]
        if owner != name:
            raise ValueError(f"{keyword} belongs to method '{owner}', not '{name}'")
    # The numbers as longdouble, never through a double (as sigma_points' alpha).
    options = {keyword: _longdouble(value, keyword) if "number" in _SCHEME_OPTIONS[keyword]["kind"] else value
               for keyword, value in options.items()}
    if clock is not None and not scheme["reads_clock"]:
        raise ValueError(f"clock has no effect with method '{name}'")
    if count is None and scheme["needs_count"]:
        raise ValueError(f"count is needed for method '{name}'")
    number = -1 if count is None else _count(count, name)
    reading = _clock(clock) if scheme["reads_clock"] else ""
    input_name = _file_name(input, "the input file name")
    output_name = os.fsencode(_checked_path(output, "the output name"))
    return _core.run(input_name, output_name, number, reading, _threads(threads), name, options)


def _checked_path(path: object, what: str) -> Union[str, bytes]:
    """`path` as os.fspath gives it; TypeError for another type. (A NUL byte is
    left to the rule of the output name, which refuses every control byte.)"""
    try:
        return os.fspath(path)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), "
                        f"not {type(path).__name__}") from None


def import_answer(text: Union[str, bytes, bytearray, memoryview],
                  object: Optional[str] = None) -> Tuple[str, Tuple[str, ...]]:
    """Make an input file from a saved answer, as ``orbclone import`` does.

    Parameters
    ----------
    text : str, bytes, bytearray or memoryview
        The answer: the database's object look-up (JSON, asked with its full
        covariance matrix, full precision and physical parameters), an OrbFit
        element file or an mpc_orb.json (see :func:`read_answer`); the text
        itself, never a file name (see :func:`read_answer` for that). A str is
        taken as UTF-8; an answer saved in UTF-16 or UTF-32 is refused as such.
    object : str, optional
        The object to take from a file of several, as in :func:`read_answer`.

    Returns
    -------
    input_text : str
        The input file, lines ended by CR LF (write it with ``newline=""`` or
        as bytes to keep them).
    notes : tuple of str
        What the import did (values derived, parameters removed, ...), one line each.

    Raises
    ------
    TypeError
        For another type (an int would otherwise be taken as that many NUL bytes).
    ValueError
        When the import refuses the answer, with the command's reason.
    """
    if isinstance(text, str):
        data = text.encode("utf-8", "surrogateescape")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        raise TypeError("the answer must be its JSON text (str or bytes), "
                        f"not {type(text).__name__}")
    input_text, notes = _core.import_answer(data, _object_name(object))
    return input_text, tuple(notes)


# --- the deterministic sampling schemes --------------------------------------------

#: The dtype of the weights :func:`sigma_points` returns: the mean weight and the
#: covariance weight of each record, longdouble.
WEIGHTS_DTYPE: np.dtype = np.dtype([("mean", np.longdouble), ("cov", np.longdouble)], align=True)



def _longdouble(value: object, name: str) -> np.longdouble:
    """A finite real number as longdouble, never through a double: a longdouble,
    a decimal text, an int or a ``decimal.Decimal`` keeps every digit the
    longdouble holds (``np.longdouble("1e400")`` stays 1e400). The rule and its
    message are the library's (``_core.check_number``)."""
    number = None  # what no number is made of (a bool, a complex, an array, ...): the rule refuses it
    if not (isinstance(value, (bool, np.bool_)) or np.iscomplexobj(value) or np.ndim(value) != 0):
        exact = isinstance(value, decimal.Decimal) or (isinstance(value, int) and not isinstance(value, np.generic))
        try:
            number = np.longdouble(str(value) if exact else value)  # type: ignore[arg-type]
        except (TypeError, ValueError, OverflowError):
            pass
    return _core.check_number(number, value, name)


def _solution_of(solution: Union[Solution, PathLike], caller: str) -> Solution:
    """`solution` itself, or the input file it names read with read_input."""
    if isinstance(solution, Solution):
        return solution
    if not isinstance(solution, (str, bytes, os.PathLike)):
        raise TypeError(f"{caller}() takes a Solution or the path of an input file (str, bytes or "
                        f"os.PathLike), not {type(solution).__name__}")
    name = _file_name(solution, "the input file name")
    return _made_solution(_core.read_input(name, 3), os.fsdecode(name))  # warned at the caller's caller


def _solution_arrays(solution: Solution) -> Tuple[np.ndarray, np.ndarray, str, int]:
    """The nominal values of the clone fields, the covariance, the source's name, n.

    A covariance that is not the reader's own (a solution made or changed by
    hand) is judged for symmetry as the batch run judges one, with no digits to
    allow for, and warned of (CovarianceWarning) at the caller's caller.
    """
    covariance = np.asarray(solution.covariance)
    square = covariance.ndim == 2 and covariance.shape[0] == covariance.shape[1]
    source = _solution_name(solution)
    if not square or not 6 <= covariance.shape[0] <= 9:
        raise ValueError(f"the covariance of {source} must be n x n with n from 6 to 9")
    n = covariance.shape[0]
    if tuple(solution.varied) != _parameters.varied_names(n):
        raise ValueError(f"varied must be {_parameters.varied_names(n)} for a {n} x {n} covariance, "
                         f"not {tuple(solution.varied)}")
    if np.iscomplexobj(covariance):
        raise ValueError(f"the covariance of {source} is complex: its values must be real")
    elements = solution.elements
    if not isinstance(elements, Mapping):
        raise TypeError(f"the elements of {source} must be a mapping of {' '.join(ELEMENT_NAMES)}, "
                        f"not {type(elements).__name__}")
    missing = [name for name in CLONE_FIELDS if name not in elements]
    if missing:
        raise ValueError(f"the elements of {source} have no {' '.join(missing)}: the records need "
                         f"every one of {' '.join(CLONE_FIELDS)}")
    for name in CLONE_FIELDS:
        if np.iscomplexobj(elements[name]) or np.ndim(elements[name]) != 0:
            raise ValueError(f"the element {name} of {source} is {elements[name]!r}: the values drawn "
                             "from must be real numbers")
    nominal = np.array([elements[name] for name in CLONE_FIELDS], dtype=np.longdouble)
    values = covariance.astype(np.longdouble, copy=False)
    if not _judged_when_read(solution.covariance):
        _core.warn_if_asymmetric(values, source, 3)  # at the caller of draw, sigma_points or lov
    return nominal, values, source, n


def sigma_points(solution: Union[Solution, PathLike], alpha: float = 1.0, beta: float = 2.0,
                 kappa: float = 0.0) -> Tuple[np.ndarray, np.ndarray]:
    """The sigma points of the scaled unscented transform, as ``--method sigma`` writes them.

    With n the varied parameters, x0 the nominal values, C = L L' the covariance
    and its Cholesky factor (the program's own), lambda = alpha^2 (n + kappa) - n
    and s = sqrt(n + lambda): record 0 is x0, records 1..n are x0 + s L[:, i] and
    records n+1..2n are x0 - s L[:, i]. The weights are Wm0 = lambda / (n +
    lambda), Wc0 = Wm0 + 1 - alpha^2 + beta, and 1 / (2 (n + lambda)) for every
    other record (mean and covariance alike). With the defaults every point but
    the nominal lies at squared distance n, and the nominal has mean weight 0 and
    covariance weight 2. :func:`collapse` of the records with these weights gives
    back x0 and C.

    Parameters
    ----------
    solution : Solution, or str, bytes or os.PathLike
        The orbit solution (see :func:`read_input`), or the name of an input
        file, which is then read with :func:`read_input` first.
    alpha, beta, kappa : float
        The transform's parameters (defaults 1, 2, 0); a longdouble, a decimal
        text, an int or a ``decimal.Decimal`` keeps all its digits (never
        rounded through a double: ``np.longdouble("1e400")`` is taken).

    Returns
    -------
    records : numpy.ndarray
        2n + 1 records of :func:`clone_dtype`, exactly the values, codes and
        squared distances that ``--method sigma`` writes (the offsets are the
        rounded products s L(r, i), exactly).
    weights : numpy.ndarray
        2n + 1 entries of :data:`WEIGHTS_DTYPE`: fields ``mean`` and ``cov``
        (longdouble), the values ``NAME.WTS`` holds.

    Raises
    ------
    TypeError
        When ``solution`` is neither a Solution nor a path.
    ValueError
        When n + lambda = alpha^2 (n + kappa) is not greater than 0 (the points
        would not exist), a parameter is not a finite real number, or the
        solution is one :func:`draw` refuses (the covariance does not fit
        ``varied``, is complex, singular or not positive definite; an element
        is missing or not a finite real number; a path :func:`read_input`
        refuses).

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric, as :func:`draw` warns.
    """
    values = {k: _longdouble(v, k) for k, v in (("alpha", alpha), ("beta", beta), ("kappa", kappa))}
    nominal, covariance, source, n = _solution_arrays(_solution_of(solution, "sigma_points"))
    records = np.empty(2 * n + 1, dtype=clone_dtype())
    means, covs = _core.sigma_points(nominal, covariance, values["alpha"], values["beta"], values["kappa"],
                                     records, source, 1)
    weights = np.empty(2 * n + 1, dtype=WEIGHTS_DTYPE)
    weights["mean"] = means
    weights["cov"] = covs
    return records, weights


def lov(solution: Union[Solution, PathLike], count: int, sigma: float = 3.0, spacing: str = "uniform",
        scaling: str = "sigma", threads: Optional[int] = None) -> Tuple[np.ndarray, np.ndarray]:
    """Points along the linear line of variations, as ``--method lov`` writes them.

    With S = diag(sqrt(C_ii)) (``scaling="sigma"``) or S = I (``"none"``),
    (lambda1, v1) the largest eigenpair of S^-1 C S^-1 (the component of v1 of
    largest magnitude positive) and d = sqrt(lambda1) S v1, record k lies at
    x0 + sigma_k d, squared distance sigma_k^2; record 0 is x0 (sigma 0), records
    1..count ascend over [-sigma, sigma]: ``"uniform"`` sigma_k = -S_max + 2
    S_max (k - 1) / (count - 1) (0 for count 1), ``"probability"`` sigma_k =
    Phi^-1(Phi(-S_max) + (k - 1/2) (Phi(S_max) - Phi(-S_max)) / count).

    Parameters
    ----------
    solution : Solution, or str, bytes or os.PathLike
        The orbit solution (see :func:`read_input`), or the name of an input
        file, which is then read with :func:`read_input` first.
    count : int
        The points after the nominal, 1 to :data:`MOST_CLONES`.
    sigma : float
        S_max, greater than 0 (default 3); kept as ``alpha`` of
        :func:`sigma_points` is.
    spacing : str
        ``"uniform"`` (default) or ``"probability"``.
    scaling : str
        ``"sigma"`` (default, unit-free) or ``"none"``.
    threads : int, optional
        As for :func:`draw`; the values never depend on it.

    Returns
    -------
    records : numpy.ndarray
        ``count + 1`` records of :func:`clone_dtype`, the values ``--method lov``
        writes.
    sigmas : numpy.ndarray
        ``count + 1`` longdouble values, sigma_k of each record (0 for record 0).

    Raises
    ------
    TypeError
        When ``solution`` is neither a Solution nor a path.
    ValueError
        For a count below 1, a sigma not greater than 0, an unknown spacing or
        scaling, or a solution :func:`draw` refuses.

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric, as :func:`draw` warns.
    """
    number = _count(count, "lov")
    s_max = _longdouble(sigma, "sigma")
    if not s_max > 0:
        raise ValueError(f"sigma must be greater than 0, not {sigma!r}")
    nominal, covariance, source, _ = _solution_arrays(_solution_of(solution, "lov"))
    records = np.empty(number + 1, dtype=clone_dtype())
    sigmas = _core.lov(nominal, covariance, number, s_max, spacing, scaling, records, source, _threads(threads))
    return records, sigmas


def collapse(values: np.ndarray,
             weights: Optional[np.ndarray] = None) -> Tuple[np.ndarray, np.ndarray]:
    """The weighted mean and covariance of a set of points, in longdouble.

    mean = sum_i Wm_i x_i and covariance = sum_i Wc_i (x_i - mean)(x_i -
    mean)': the sigma-point convention, the mean weights for the mean and the
    covariance weights for the covariance, used as given (no normalisation, no
    N - 1). The sums are taken about the first point, which keeps the digits of
    offsets that are small beside the values (a perihelion time of 2.4e6 days
    varied by 1e-5), and the covariance from them without sums about the mean,
    so that weights of 1/alpha^2 and opposite signs (small alpha) cost it no
    digits (the bound: doc/sampling.md). The GIL is released; Ctrl+C stops it.

    Parameters
    ----------
    values : numpy.ndarray
        An (N, k) array; or a records array (:func:`draw`, :func:`sigma_points`,
        :func:`lov`, :func:`read_krt`), of which the fields of
        :data:`CLONE_FIELDS` that vary among the records are taken, in that
        order (which is the order of ``Solution.varied``).
    weights : numpy.ndarray, optional
        N entries of :data:`WEIGHTS_DTYPE` (fields ``mean`` and ``cov``, as
        :func:`sigma_points` gives them); None: 1/N for both (the mean, and the
        covariance that divides by N).

    Returns
    -------
    mean : numpy.ndarray
        k longdouble values.
    covariance : numpy.ndarray
        k x k longdouble, symmetric. For the records and weights of
        :func:`sigma_points` these are x0 and C, to within what the rounding of
        the record values allows (doc/sampling.md: for C it grows as 1/alpha,
        and at small alpha as 1/alpha^4).

    Raises
    ------
    ValueError
        For no points, weights that are not N of each kind, or a records array
        in which nothing varies.
    KeyboardInterrupt
        When Ctrl+C is pressed during a long collapse.
    """
    array = np.asarray(values)
    if array.dtype.names:
        varied = [f for f in CLONE_FIELDS if f in array.dtype.names
                  and np.any(array[f] != array[f][:1])]
        if not varied:
            raise ValueError("no field of the records varies")
        points = np.stack([np.asarray(array[f], dtype=np.longdouble) for f in varied], axis=1)
    else:
        points = np.asarray(array, dtype=np.longdouble)
    if points.ndim != 2 or points.shape[0] < 1 or points.shape[1] < 1:
        raise ValueError("the values must be an (N, k) array with N and k at least 1")
    count = points.shape[0]
    if weights is None:
        mean_weights = np.full(count, np.longdouble(1) / count, dtype=np.longdouble)
        cov_weights = mean_weights
    else:
        w = np.asarray(weights)
        if not w.dtype.names or "mean" not in w.dtype.names or "cov" not in w.dtype.names:
            raise ValueError("weights must have the fields 'mean' and 'cov' (see sigma_points)")
        if w.shape != (count,):
            raise ValueError(f"weights must be {count} entries, one per point, not {w.shape}")
        mean_weights = np.asarray(w["mean"], dtype=np.longdouble)
        cov_weights = np.asarray(w["cov"], dtype=np.longdouble)
    return _core.collapse(np.ascontiguousarray(points), np.ascontiguousarray(mean_weights),
                          np.ascontiguousarray(cov_weights))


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
    """The frame's word: the library's rule, ValueError with its message."""
    return str(_core.check_word("frame", frame, "frame"))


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


def _sun_state(sun_state: object) -> Optional[Tuple[np.longdouble, ...]]:
    """The Sun's state as six longdouble values, or None (never through a double:
    a longdouble or a str keeps its digits)."""
    if sun_state is None:
        return None
    message = (f"sun_state must be six numbers x, y, z, vx, vy, vz (au, au/d, in the frame of the states), "
               f"not {sun_state!r}")
    if isinstance(sun_state, (str, bytes)) or np.ndim(sun_state) != 1 or len(sun_state) != 6:  # type: ignore[arg-type]
        raise ValueError(message)
    values = tuple(_real(v, "each value of sun_state") for v in sun_state)  # type: ignore[union-attr]
    if not all(np.isfinite(v) for v in values):
        raise ValueError(message)
    return values


def states(records: np.ndarray, epoch: object, frame: str = "ecliptic", gm: object = GM_SUN,
           threads: Optional[int] = None, sun_state: object = None) -> np.ndarray:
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
    sun_state : sequence of six numbers, optional
        The Sun's barycentric state at the epoch, ``x y z vx vy vz`` (au, au/d,
        in ``frame``), from an ephemeris (doc/states.md shows how): added to each
        heliocentric state, so the states are barycentric (the same bits as
        ``orbclone export --sun-state``).

    Returns
    -------
    numpy.ndarray
        One record per input record, of :func:`state_dtype`: ``x y z`` (au) and
        ``vx vy vz`` (au/d), longdouble, heliocentric (barycentric with
        ``sun_state``). ``dtype.metadata`` holds ``epoch``, ``frame`` and ``gm``,
        and ``sun_state`` (six longdouble values) when it was given.

    Raises
    ------
    ValueError
        For records that are not a one-dimensional structured array with those
        floating fields, a bad epoch, frame, gm, ``threads`` or ``sun_state``
        (not six finite numbers), or a record that
        has no state: the message names the record (its index, and its name
        when the records have one) and what is wrong (a value that is not a
        number, q not above 0, e below 0, ...).
    KeyboardInterrupt
        When Ctrl+C is pressed during a long conversion (looked for about every
        10 ms).
    """
    data = _conversion_input(records, ELEMENT_FIELDS, "records")
    when = _real(epoch, "the epoch")
    mu = _real(gm, "gm")
    axes = _frame(frame)
    count = _threads(threads)
    sun = _sun_state(sun_state)
    metadata: Dict[str, object] = {"epoch": when, "frame": axes, "gm": mu}
    if sun is not None:
        metadata["sun_state"] = sun
    out = np.empty(len(data), dtype=state_dtype(metadata))
    result = _core.states(data, np.array([when], dtype=np.longdouble), np.array([mu], dtype=np.longdouble),
                          axes, out, count)
    _refused(records, result)
    if sun is not None:
        for field, value in zip(STATE_FIELDS, sun):
            out[field] += value  # one rounding each, as the export's ShiftedState
    return out


def elements_from_states(states: np.ndarray, epoch: object, frame: str = "ecliptic", gm: object = GM_SUN,
                         threads: Optional[int] = None, sun_state: object = None) -> np.ndarray:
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
    sun_state : sequence of six numbers, optional
        For barycentric states: the Sun's barycentric state that :func:`states`
        added, subtracted first (the states themselves are left as they are).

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
    sun = _sun_state(sun_state)
    if sun is not None:
        heliocentric = np.empty(len(data), dtype=[(name, np.longdouble) for name in STATE_FIELDS])
        for field, value in zip(STATE_FIELDS, sun):
            heliocentric[field] = data[field] - value
        data = heliocentric
    out = np.empty(len(data), dtype=element_dtype({"epoch": when, "gm": mu}))
    result = _core.elements_from_states(data, np.array([when], dtype=np.longdouble),
                                        np.array([mu], dtype=np.longdouble), axes, out, count)
    _refused(states, result)
    return out


def state_covariance(solution: Union[Solution, PathLike], frame: str = "ecliptic", gm: object = GM_SUN,
                     sun_state: object = None) -> Tuple[np.ndarray, np.ndarray]:
    """A solution's nominal state at its epoch and the state's covariance.

    The covariance of the heliocentric state that the solution's covariance C of
    ``e q tp node w i`` (and the A1..A3 it varies) makes to the first order:
    J C J^T, J the exact Jacobian of the state with respect to those parameters
    (the A rows carried through: the state at the epoch does not depend on them),
    in 80 bits (within a few units of 2^-64 of J C J^T computed at 40 digits:
    doc/states.md). The same values as ``orbclone export --format
    state-covariance --input FILE``.

    Parameters
    ----------
    solution : Solution, or str, bytes or os.PathLike
        The orbit solution (see :func:`read_input`), or the name of an input
        file, which is then read with :func:`read_input` first.
    frame : {"ecliptic", "equatorial"}
        The axes of the state and its covariance (see :func:`states`).
    gm : number
        GM of the central body, au^3/d^2 (:data:`GM_SUN` by default).
    sun_state : sequence of six numbers, optional
        The Sun's barycentric state at the epoch (au, au/d, in ``frame``): added
        to the state, which is then barycentric; the covariance is the same (the
        Sun's state taken as exact).

    Returns
    -------
    state : numpy.ndarray
        One record of :func:`state_dtype`: the nominal state (au, au/d); its
        ``dtype.metadata`` holds ``epoch`` (the solution's), ``frame``, ``gm``
        and ``sun_state`` when given.
    covariance : numpy.ndarray
        n x n longdouble, rows and columns ``x y z vx vy vz`` (au, au/d) and then
        the A1..A3 of ``solution.varied`` (au/d^2): ``("x", "y", "z", "vx",
        "vy", "vz") + solution.varied[6:]``. Exactly symmetric.

    Raises
    ------
    TypeError
        When ``solution`` is neither a Solution nor a path.
    ValueError
        For a solution :func:`draw` refuses, a bad frame, gm or ``sun_state``,
        or a nominal orbit that has no state (q not above 0, ...).

    Warns
    -----
    CovarianceWarning
        When the covariance is not symmetric, as :func:`draw` warns.
    """
    chosen = _solution_of(solution, "state_covariance")
    nominal, covariance, source, _ = _solution_arrays(chosen)
    when = _real(chosen.epoch, "the epoch")
    mu = _real(gm, "gm")
    axes = _frame(frame)
    sun = _sun_state(sun_state)
    values, result = _core.state_covariance(nominal, covariance, np.array([when], dtype=np.longdouble),
                                            np.array([mu], dtype=np.longdouble), axes, source)
    metadata: Dict[str, object] = {"epoch": when, "frame": axes, "gm": mu}
    if sun is not None:
        metadata["sun_state"] = sun
        values = values + np.array(sun, dtype=np.longdouble)  # one rounding each, as states()
    state = np.empty(1, dtype=state_dtype(metadata))
    for field, value in zip(STATE_FIELDS, values):
        state[field] = value
    return state, result


# --- seeds for many runs ---------------------------------------------------------

#: The distinct seeds the readings of one day give (00:00:00.000 to 23:59:59.999):
#: the most readings :func:`distinct_clocks` returns.
DISTINCT_SEEDS_PER_DAY: int = int(_core.DISTINCT_SEEDS_PER_DAY)


def distinct_clocks(count: int, start: Optional[str] = None) -> np.ndarray:
    """``count`` clock readings whose seeds all differ, from ``start`` on.

    The seed of a reading is its seconds since midnight in single precision:
    every millisecond is its own seed before 04:33:04.000; from then readings
    1 or 2 ms apart share one, from 09:06:08.000 3 or 4, from 18:12:16.000 7
    or 8. The rest of the seeding keeps different seeds apart (each its own
    state of the generator), so readings of different seeds draw different
    clones. A day holds :data:`DISTINCT_SEEDS_PER_DAY` (35831809) of them.

    The readings are ``start`` and then, each in turn, the first millisecond
    after the one before whose seed differs from it. After 23:59:59.999 the
    walk goes on from 00:00:00.000 (a reading is only a seed here, not a time)
    and stops before it would come back to the seed of ``start``: every start
    gives up to a whole day of readings, all of different seeds. The same
    ``count`` and ``start`` give the same readings, and the first k readings
    of any count are those of count k, so a list of objects can grow and keep
    the clones of the objects it had.

    Parameters
    ----------
    count : int
        How many readings, 0 to :data:`DISTINCT_SEEDS_PER_DAY`.
    start : str, optional
        The first reading, ``HH:MM:SS.mmm`` (second 00 to 59: a leap second's
        reading is no reading of the walk). Without it the local time of day is
        read, as :func:`draw` does; it is the first reading returned, so
        ``distinct_clocks(count, start=readings[0])`` gives them again.

    Returns
    -------
    numpy.ndarray
        ``count`` readings (str, dtype ``<U12``), each to be given as
        ``clock=`` to :func:`draw` or :func:`run`.

    Raises
    ------
    ValueError
        For a count outside 0 to :data:`DISTINCT_SEEDS_PER_DAY` or a bad start
        (not ``HH:MM:SS.mmm``, or a leap second's reading).
    """
    if isinstance(count, bool):
        raise ValueError(_distinct_count_message(count))
    try:
        number = operator.index(count)
    except TypeError:
        raise ValueError(_distinct_count_message(count)) from None
    if not 0 <= number <= DISTINCT_SEEDS_PER_DAY:
        raise ValueError(_distinct_count_message(count))
    reading = _clock(start)
    return _core.distinct_clocks(reading, number).astype("U12")


def _distinct_count_message(count: object) -> str:
    return (f"count must be a whole number from 0 to {DISTINCT_SEEDS_PER_DAY} (the distinct seeds "
            f"of a day), not {count!r}")
