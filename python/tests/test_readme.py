"""The README as written: in a fresh clone of the repository, on a machine whose
`python3` and `python` on PATH are not the system's (as with pyenv or conda), the
run command, then every example of the README in order, in one shell: its first
screen, a batch run, the import, the Python session.

The examples are read from the README itself, between the marks
`<!-- example: NAME ... -->` and `<!-- end of example -->`, so the test and the
README cannot drift apart. In an example's code lines, `$ COMMAND` (after an
optional `(env) ` prompt) is a command, and the lines after it are what it prints:
each must come out, in that order (a line in parentheses stands for lines left
out). A command followed by `>>>` lines names an interpreter, and those lines are
a session for it, run by doctest. The run command is the first screen's
`bash tools/run.sh`, its dialogue answered on stdin; `bash tools/test.sh` is the
suite this test belongs to, so it is not run again here.
"""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

import pytest

SOURCE_DIR = pathlib.Path(
    os.environ.get("ORBCLONE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))

BEGIN = re.compile(r"^<!-- example: (.+?)(?: \(.*\))? -->$")
END = "<!-- end of example -->"
PROMPT = re.compile(r"^(?:\([^)]*\) )?\$ (.+)$")
LEFT_OUT = re.compile(r"^\(.*\)$")
RUN_COMMAND = "bash tools/run.sh"
DIALOGUE_ANSWERS = "apophis_7.txt\napophis\n100\n"  # what the first screen says to type


@dataclass
class Command:
    """One `$ ` line of an example, what it must print, or its Python session."""

    text: str
    expected: List[str] = field(default_factory=list)
    session: Optional[List[str]] = None


@dataclass
class Example:
    name: str
    plain_lines: List[str]  # code lines without a prompt (the first screen's two commands)
    commands: List[Command]


def examples(readme: str) -> List[Example]:
    """The marked examples of the README, in order."""
    found: List[Example] = []
    current: Optional[Example] = None
    for line in readme.splitlines():
        begin = BEGIN.match(line)
        if begin:
            assert current is None, f"example {begin.group(1)!r} starts inside {current.name!r}"
            current = Example(begin.group(1), [], [])
            continue
        if line == END:
            assert current is not None, "an end of example without its start"
            found.append(current)
            current = None
            continue
        if current is None:
            continue
        if not line.startswith("    "):
            if line.strip() and current.commands:
                current.commands.append(Command(""))  # prose ends the last command's output
            continue
        code = line[4:].rstrip()
        prompt = PROMPT.match(code)
        if prompt:
            current.commands.append(Command(prompt.group(1)))
        elif code.startswith(">>>") or (current.commands and current.commands[-1].session):
            command = current.commands[-1]
            command.session = (command.session or []) + [code]
        elif current.commands and current.commands[-1].text:
            current.commands[-1].expected.append(code)
        elif code:
            current.plain_lines.append(code)
    assert current is None, f"example {current.name!r} has no end"
    for example in found:
        example.commands = [c for c in example.commands if c.text]
    return found


def run_command_line(first: Example) -> str:
    lines = [line.split("#")[0].strip() for line in first.plain_lines]
    assert RUN_COMMAND in lines, f"the first screen does not show {RUN_COMMAND!r}: {first.plain_lines}"
    return RUN_COMMAND


def appears_in_order(expected: List[str], output: str) -> Tuple[bool, str]:
    """Whether every shown line (but those in parentheses) comes out, in order."""
    lines = [line.rstrip() for line in output.replace("\r\n", "\n").split("\n")]
    at = 0
    for want in expected:
        if LEFT_OUT.match(want):
            continue
        while at < len(lines) and lines[at] != want:
            at += 1
        if at == len(lines):
            return False, want
        at += 1
    return True, ""


def decoy_interpreters(folder: pathlib.Path) -> None:
    """A python3 and a python that are not the system's: they fail as a pyenv
    interpreter without numpy would, but loudly."""
    folder.mkdir()
    for name in ("python3", "python"):
        path = folder / name
        path.write_text("#!/bin/sh\n"
                        f"echo \"{name} on PATH: not the system's interpreter (test decoy)\" >&2\n"
                        "exit 97\n")
        path.chmod(0o755)


def test_readme_examples_work_as_written_after_the_run_command(tmp_path: pathlib.Path) -> None:
    if shutil.which("git") is None:
        pytest.exit("skipped: git is not installed (the test clones the repository)", returncode=77)
    if subprocess.run(["git", "-C", str(SOURCE_DIR), "rev-parse", "--git-dir"],
                      capture_output=True).returncode != 0:
        pytest.exit(f"skipped: {SOURCE_DIR} is not a git checkout", returncode=77)

    clone = tmp_path / "orbclone"
    subprocess.run(["git", "clone", "-q", str(SOURCE_DIR), str(clone)], check=True)
    found = examples((clone / "README.md").read_text(encoding="utf-8"))
    assert found and found[0].name == "first screen", [e.name for e in found]
    assert all(e.commands for e in found), [e.name for e in found if not e.commands]

    decoys = tmp_path / "decoys"
    decoy_interpreters(decoys)
    test_env = ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "ORBCLONE_TEST_DATA",
                "ORBCLONE_SOURCE_DIR", "ORBCLONE_BUILD_DIR", "ORBCLONE_BINARY",
                "ORBCLONE_PYTHON_INSTALL_DIR")
    env = {key: value for key, value in os.environ.items() if key not in test_env}
    env["PATH"] = f"{decoys}:{env.get('PATH', '/usr/bin:/bin')}"
    env["PYTHONNOUSERSITE"] = "1"

    # The run command, as the first screen shows it, with no terminal (a new
    # session, so that the dialogue cannot reach one): the dialogue reads its
    # answers from stdin.
    result = subprocess.run(["bash", "-c", run_command_line(found[0])], cwd=clone, env=env,
                            input=DIALOGUE_ANSWERS, capture_output=True, text=True,
                            start_new_session=True, timeout=1500)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    assert (clone / "samples" / "apophis.KRT").is_file(), "the dialogue wrote no clone file"

    # Every example's commands in one shell, in order, as a reader types them.
    out = tmp_path / "out"
    out.mkdir()
    script = ["exec </dev/null"]
    commands: List[Tuple[str, Command]] = []
    for example in found:
        for command in example.commands:
            k = len(commands)
            text = command.text
            if command.session is not None:
                session = out / f"{k}.session.txt"
                session.write_text("\n".join(command.session) + "\n")
                text = f"{command.text} -m doctest {session}"
            script.append(f"{{ {text}\n}} >{out}/{k} 2>&1; echo $? >{out}/{k}.status")
            commands.append((example.name, command))
    subprocess.run(["bash", "-c", "\n".join(script)], cwd=clone, env=env,
                   start_new_session=True, timeout=900, check=True)

    failures = []
    for k, (name, command) in enumerate(commands):
        output = (out / str(k)).read_text(errors="replace")
        status = (out / f"{k}.status").read_text().strip()
        where = f"README, {name}: $ {command.text}"
        ok, missing = appears_in_order(command.expected, output)
        if status != "0":
            failures.append(f"{where}\nexit status {status}, printed:\n{output}")
        elif not ok:
            failures.append(f"{where}\nthe README shows {missing!r}, but it printed:\n{output}")
    assert not failures, "\n\n".join(failures)


# The parser on a small README: guards against a command's output swallowing the
# next command, prose taken as output, and a session taken as output.
SMALL_README = """\
text
<!-- example: first screen (note) -->

    bash tools/run.sh     # build
    bash tools/test.sh

Prose.

    $ . .venv/bin/activate
    (env) $ echo a
    a
    (left out)
    (env) $ python
    >>> 1 + 1
    2

<!-- end of example -->
    $ not an example
"""


def test_the_examples_are_read_as_the_readme_shows_them() -> None:
    [first] = examples(SMALL_README)
    assert first.name == "first screen"
    assert run_command_line(first) == RUN_COMMAND
    assert [c.text for c in first.commands] == [". .venv/bin/activate", "echo a", "python"]
    assert [c.expected for c in first.commands] == [[], ["a", "(left out)"], []]
    assert first.commands[2].session == [">>> 1 + 1", "2"]
    assert appears_in_order(["a", "(left out)", "c"], "a\r\nb\nc \n") == (True, "")
    assert appears_in_order(["c", "a"], "a\nc\n") == (False, "a")
