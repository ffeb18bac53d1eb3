"""The tutorial notebook examples/tutorial.ipynb: committed without outputs, and
run from top to bottom in a Jupyter kernel (nbclient, ipykernel) as a reader
runs it in examples/, with what each step must show."""

from __future__ import annotations

import json
import os
import pathlib
import shutil
import subprocess

import pytest

import orbclone
from conftest import SOURCE_DIR

NOTEBOOK = SOURCE_DIR / "examples" / "tutorial.ipynb"


def outputs(cell) -> dict:
    """The output of a code cell by kind: its mime types' data, and its printed text."""
    shown: dict = {}
    for output in cell.outputs:
        if output.output_type == "stream":
            shown["stream"] = shown.get("stream", "") + output.text
        elif output.output_type in ("execute_result", "display_data"):
            shown.update(output.data)
    return shown


def test_the_notebook_is_committed_without_outputs() -> None:
    # As a reader gets it, and so that a diff shows only what was written: no
    # outputs, no execution counts, no metadata a run leaves behind.
    notebook = json.loads(NOTEBOOK.read_text(encoding="utf-8"))
    code = [cell for cell in notebook["cells"] if cell["cell_type"] == "code"]
    assert code
    for cell in code:
        assert cell["outputs"] == [] and cell["execution_count"] is None, cell["source"]
        assert cell["metadata"] == {}, cell["source"]
    assert set(notebook["metadata"]) <= {"kernelspec", "language_info"}


def test_the_notebook_runs_from_top_to_bottom(tmp_path: pathlib.Path, monkeypatch) -> None:
    try:
        import nbformat
        from nbclient import NotebookClient
    except ImportError:
        pytest.fail("nbclient is missing (Debian: python3-nbclient python3-ipykernel, bash tools/deps.sh test)")
    program = os.environ.get("ORBCLONE_BINARY")
    if not program:
        pytest.skip("ORBCLONE_BINARY is not set (run through ctest)")
    # The notebook in an examples/ beside the repository's samples/, as in the
    # repository; the program on PATH, as the run command's environment has it;
    # Jupyter's and IPython's own files in the test's folder.
    folder = tmp_path / "examples"
    folder.mkdir()
    (tmp_path / "samples").symlink_to(SOURCE_DIR / "samples")
    monkeypatch.setenv("PATH", f"{pathlib.Path(program).parent}{os.pathsep}{os.environ.get('PATH', '')}")
    package = pathlib.Path(orbclone.__file__).resolve().parents[1]  # this test's package, for the kernel
    monkeypatch.setenv("PYTHONPATH", f"{package}{os.pathsep}{os.environ.get('PYTHONPATH', '')}")
    for name, sub in (("JUPYTER_RUNTIME_DIR", "runtime"), ("IPYTHONDIR", "ipython"),
                      ("JUPYTER_CONFIG_DIR", "config"), ("MPLCONFIGDIR", "matplotlib")):
        monkeypatch.setenv(name, str(tmp_path / sub))
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    client = NotebookClient(notebook, timeout=300, kernel_name="python3",
                            resources={"metadata": {"path": str(folder)}})
    client.execute()  # a cell that raises fails here, naming the cell

    shown = {cell.source.splitlines()[-1]: outputs(cell) for cell in notebook.cells if cell.cell_type == "code"}
    solution = shown["solution"]
    assert "Solution of ../samples/67p.json" in solution["text/html"] and "<table>" in solution["text/html"]
    assert "text/plain" in solution
    verdict = shown["result"]
    assert "<strong>verdict: consistent</strong>" in verdict["text/html"]
    figure = shown["orbclone.plot(clones, solution)"]
    assert figure["image/png"], "the corner plot is not shown inline"
    assert shown[' all(np.allclose(clones[f], written[f], rtol=1e-14, atol=0) for f in ("a1", "a2", "a3")))'][
        "text/plain"] == "(True, True)"
    small = (folder / "run" / "small.in").read_text().splitlines()
    assert small[0].startswith(")O+_06") and len([line for line in small if line.startswith(" C")]) == 1001
    assert " style (Cartesian, Asteroidal, Cometary) = Cartesian" in small
    assert small[0] in shown[next(k for k in shown if k.startswith("print(\"\".join"))]["stream"]
    assert " central mass (solar) = 0.999999999995026937" in (folder / "run" / "param.in").read_text().splitlines()

    # Everything it wrote is what git ignores in examples/, as the notebook and
    # doc/python.md say. Fault guarded: a step that writes a new file (Mercury's
    # files in run/) left to show in `git status` after a reader's run.
    written = sorted(str(p.relative_to(tmp_path)) for p in folder.rglob("*") if p.is_file())
    if shutil.which("git") is None or not (SOURCE_DIR / ".git").exists():
        pytest.skip("the source tree is no git checkout: its .gitignore is not checked")
    ignored = subprocess.run(["git", "-C", str(SOURCE_DIR), "check-ignore", "--no-index", *written],
                             capture_output=True, text=True)
    assert ignored.returncode in (0, 1), ignored.stderr
    assert sorted(ignored.stdout.splitlines()) == written, set(written) - set(ignored.stdout.splitlines())
