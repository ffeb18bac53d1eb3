"""``python3 -m orbclone check|plot``: look at a clone file and check it.

check FILE.KRT [--input INPUT.txt] [--json]
    Exit status 0 when the file is consistent with the input (or no input is
    given), 1 when it is not, 2 for a usage error or a file that cannot be read.
plot FILE.KRT [--input INPUT.txt] --output PICTURE.png|.svg [--dpi DPI]
    Exit status 0 when the picture is written, 1 when it cannot be written,
    2 for a usage error or a file that cannot be read.
An error is one line on stderr; output that cannot be written (a full disk,
a closed pipe) is one such line and status 1, and so is memory that cannot be
had ("out of memory: ..."). File names that are not UTF-8
are read as any other and shown with their bytes as \\xNN.
"""

from __future__ import annotations

import argparse
import gc
import json
import math
import os
import sys
import tempfile
import warnings
from typing import Any, NoReturn, Optional, Sequence

EXIT_CONSISTENT = 0
EXIT_INCONSISTENT = 1
EXIT_USAGE = 2


class _Parser(argparse.ArgumentParser):
    """An argument parser whose usage errors are one line on stderr."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_USAGE, f"{self.prog}: {message} (see --help)\n")


class _Unreadable(Exception):
    """A file that cannot be read, with one line saying which and why."""


class _OutputFailed(Exception):
    """Standard output could not be written: the OSError as the cause."""


def _shown(name: str) -> str:
    """A name as messages show it (the package's rule: control characters as
    ``?``, bytes that are not UTF-8 as ``\\xNN``)."""
    from . import _shown as shown
    return shown(name)


def _write_out(text: str) -> None:
    """Writes `text` on stdout and flushes it; _OutputFailed when that fails.

    After a failure the descriptor is pointed at /dev/null, so that the
    interpreter's own flush at exit finds nothing to fail on (it would print a
    traceback and end with status 120)."""
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except OSError as error:
        try:
            descriptor = sys.stdout.fileno()
        except (AttributeError, OSError, ValueError):
            descriptor = -1
        if descriptor >= 0:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, descriptor)
            os.close(null)
        raise _OutputFailed(error.strerror or str(error)) from error


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(prog="python3 -m orbclone",
                     description="Check a clone file against its solution, or draw it.")
    commands = parser.add_subparsers(dest="command", required=True,
                                     metavar="check|plot")
    check = commands.add_parser(
        "check", help="the clones' statistics against the input's covariance",
        description="Check that the clones of FILE follow the covariance of INPUT. "
        "Exit status: 0 consistent (or no input given), 1 inconsistent, "
        "2 usage error or unreadable file.")
    check.add_argument("file", metavar="FILE.KRT", help="the clone file")
    check.add_argument("--input", metavar="INPUT.txt",
                       help="the input file the clones were drawn from")
    check.add_argument("--json", action="store_true",
                       help="print one JSON object instead of the table")
    plot = commands.add_parser(
        "plot", help="a corner plot of the offsets and the distances",
        description="Draw the clones of FILE: a corner plot of the offsets in "
        "units of sigma and the histogram of the squared distances.")
    plot.add_argument("file", metavar="FILE.KRT", help="the clone file")
    plot.add_argument("--input", metavar="INPUT.txt",
                      help="the input file the clones were drawn from")
    plot.add_argument("--output", "-o", metavar="PICTURE", required=True,
                      help="the picture to write: NAME.png or NAME.svg")
    plot.add_argument("--dpi", type=_positive, default=150,
                      help="dots per inch of a PNG (default 150)")
    return parser


def _positive(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not 10 <= value <= 2400:
        raise argparse.ArgumentTypeError(f"{text} is not from 10 to 2400")
    return value


def _finite(value: Any) -> Any:
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {k: _finite(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite(v) for v in value]
    return value


def _why(error: BaseException, path: str) -> str:
    shown = _shown(path)
    if isinstance(error, OSError) and error.strerror:
        return f"{_shown(error.filename) if error.filename else shown}: {error.strerror}"
    text = str(error) or type(error).__name__
    return text if shown in text else f"{shown}: {text}"


def _load(args: argparse.Namespace):  # type: ignore[no-untyped-def]
    from . import CovarianceWarning, read_input, read_krt
    try:
        records = read_krt(args.file)
    except (OSError, ValueError) as error:
        raise _Unreadable(_why(error, args.file)) from error
    solution = None
    if args.input is not None:
        # An asymmetric covariance is one line, as the batch run gives it, not
        # Python's warning with its source line.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", CovarianceWarning)
            try:
                solution = read_input(args.input)
            except (OSError, ValueError) as error:
                raise _Unreadable(_why(error, args.input)) from error
            finally:
                for warning in caught:
                    if issubclass(warning.category, CovarianceWarning):
                        sys.stderr.write(f"python3 -m orbclone {args.command}: warning: {warning.message}\n")
                    else:
                        warnings.showwarning(warning.message, warning.category, warning.filename,
                                             warning.lineno)
    return records, solution


def _check(args: argparse.Namespace) -> int:
    from .check import check, format_report
    from .scheme_check import recognise
    records, solution = _load(args)
    if recognise(records) is not None:  # sigma points or a line of variations
        return _check_scheme(args, records, solution)
    try:
        result = check(records, solution, name=_shown(os.path.basename(args.file)), keep_offsets=False)
    except ValueError as error:
        raise _Unreadable(f"{_shown(args.file)}: {error}") from error
    if args.json:
        # A value that is not finite (only a file holding NaN or Inf values
        # makes one) is written as null: the output stays JSON.
        _write_out(json.dumps(_finite(result.to_dict()), indent=2,
                              allow_nan=False) + "\n")
    else:
        _write_out(format_report(result))
    return EXIT_INCONSISTENT if result.consistent is False else EXIT_CONSISTENT


def _check_scheme(args: argparse.Namespace, records: Any, solution: Any) -> int:
    """A deterministic file: named as such, its points checked against the
    formulas when the input is given (and its NAME.WTS beside it, if there)."""
    from .scheme_check import check_scheme, format_scheme_report
    weights = os.path.splitext(args.file)[0] + ".WTS"
    try:
        result = check_scheme(records, solution, name=os.path.basename(args.file), weights_path=weights)
    except ValueError as error:
        raise _Unreadable(f"{args.file}: {error}") from error
    if args.json:
        sys.stdout.write(json.dumps(_finite(result.to_dict()), indent=2, allow_nan=False) + "\n")
    else:
        sys.stdout.write(format_scheme_report(result))
    return EXIT_INCONSISTENT if result.consistent is False else EXIT_CONSISTENT


def _plot(args: argparse.Namespace) -> int:
    from .plot import FORMATS, plot
    extension = os.path.splitext(args.output)[1].lower()
    if extension not in FORMATS:
        sys.stderr.write(f"python3 -m orbclone plot: --output {_shown(args.output)}: the"
                         " name must end in " + " or ".join(FORMATS) + "\n")
        return EXIT_USAGE
    records, solution = _load(args)
    if solution is None:
        _refuse_too_few_clones(records, args.file)
    # What is imported by now lives to the end of the process: frozen out of the
    # collector's way, so that its full collections do not walk it again and
    # again while matplotlib makes the figure's tens of thousands of objects
    # (0.1 s of 1.3 s for 10^6 clones; bench/README.md).
    import matplotlib.figure  # noqa: F401
    from scipy import linalg, special  # noqa: F401
    gc.freeze()
    try:
        fig = plot(records, solution, name=_shown(os.path.basename(args.file)))
    except ValueError as error:
        raise _Unreadable(f"{_shown(args.file)}: {error}") from error
    folder = os.path.dirname(os.path.abspath(args.output))
    # Written beside the picture and renamed: an older picture stays whole
    # until the new one is complete.
    try:
        handle, temporary = tempfile.mkstemp(prefix=".orbclone-plot-",
                                             suffix=extension, dir=folder)
    except OSError as error:
        sys.stderr.write(f"python3 -m orbclone plot: {_shown(args.output)}: "
                         f"{error.strerror or error}\n")
        return EXIT_INCONSISTENT
    try:
        with os.fdopen(handle, "wb") as stream:
            fig.savefig(stream, format=FORMATS[extension], dpi=args.dpi)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, args.output)
    except BaseException as error:  # no temporary left, whatever ended the writing
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if not isinstance(error, OSError):
            raise
        sys.stderr.write(f"python3 -m orbclone plot: {_shown(args.output)}: "
                         f"{error.strerror or error}\n")
        return EXIT_INCONSISTENT
    # The picture's path, so that a script (or a user) knows where it went.
    _write_out(_shown(args.output) + "\n")
    return EXIT_CONSISTENT


def _refuse_too_few_clones(records: Any, path: str) -> None:
    """Without an input the plot measures the clones by their own sample
    covariance about the nominal orbit, whose rank is at most the count of
    clones: fewer clones than varied parameters make it singular, whatever the
    clones are. Says so, instead of the factorisation's "not positive definite"
    (or, when rounding lets a singular matrix through, a meaningless picture)."""
    from . import CLONE_FIELDS
    clones = len(records) - 1
    varied = [f for f in CLONE_FIELDS if f in (records.dtype.names or ())
              and clones > 0 and bool((records[f][1:] != records[f][0]).any())]
    if 0 < clones < len(varied):
        n = len(varied)
        raise _Unreadable(
            f"{_shown(path)}: {clones} {'clones give' if clones > 1 else 'clone gives'}"
            f" a sample covariance of rank {clones} at most, singular for {n} varied"
            f" parameters: plot at least {n} clones, or give --input INPUT.txt to measure"
            " them by the input's covariance")


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Run the command line; returns the exit status."""
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:  # --help, or a usage error already reported
        return stop.code if isinstance(stop.code, int) else EXIT_USAGE
    try:
        if args.command == "check":
            return _check(args)
        return _plot(args)
    except _Unreadable as error:
        sys.stderr.write(f"python3 -m orbclone {args.command}: {error}\n")
        return EXIT_USAGE
    except _OutputFailed as error:
        sys.stderr.write(f"python3 -m orbclone {args.command}: write error: {error}\n")
        return EXIT_INCONSISTENT
    except MemoryError as error:
        # An allocation that failed (the records, the check's arrays, the
        # figure; numpy's own error or the extension's): one line in the
        # program's words, nothing written.
        words = str(error)
        if not words.startswith("out of memory"):
            words = (f"out of memory: could not allocate the memory to {args.command}"
                     f" {_shown(args.file)}")
        sys.stderr.write(f"python3 -m orbclone {args.command}: {words}\n")
        return EXIT_INCONSISTENT
    except ImportError as error:
        # scipy and matplotlib are needed here only (Debian's python3-scipy and
        # python3-matplotlib); the file was not checked.
        package = (getattr(error, "name", None) or "scipy").split(".")[0]
        sys.stderr.write(f"python3 -m orbclone {args.command}: needs the Python package"
                         f" {package} (Debian: apt-get install python3-{package})\n")
        return EXIT_USAGE


if __name__ == "__main__":
    sys.exit(main())
