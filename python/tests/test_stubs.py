"""The package's types: its own annotations (it is marked typed, with no stub of
its own), and the stub of the compiled extension, which has no annotations."""

from __future__ import annotations

import ast
import inspect
import pathlib

import orbclone
from orbclone import _core

PACKAGE = pathlib.Path(orbclone.__file__).parent
STUB = PACKAGE / "_core.pyi"


def stub_body() -> list:
    return ast.parse(STUB.read_text()).body


def stub_functions() -> dict:
    return {node.name: [a.arg for a in node.args.args]
            for node in stub_body() if isinstance(node, ast.FunctionDef)}


def stub_annotations() -> dict:
    return {node.target.id: ast.unparse(node.annotation)
            for node in stub_body()
            if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)}


def test_the_package_is_typed_by_its_annotations() -> None:
    # A type checker reads the package's own annotations (py.typed): every public
    # function has an annotation for each parameter and for its result, and every
    # public constant is annotated where it is made.
    assert (PACKAGE / "py.typed").is_file()
    assert not (PACKAGE / "__init__.pyi").exists(), "a stub would hide the annotations"
    missing = [name for name in orbclone.__all__ if not hasattr(orbclone, name)]
    assert not missing, missing
    functions = {name: value for name, value in vars(orbclone).items()
                 if inspect.isfunction(value) and value.__module__.startswith("orbclone")
                 and not name.startswith("_")}
    assert {"read_input", "draw", "read_krt", "run", "import_answer", "plot"} <= set(functions)
    for name, function in functions.items():
        signature = inspect.signature(function)
        unannotated = [p for p, v in signature.parameters.items() if v.annotation is inspect.Parameter.empty]
        assert not unannotated, (name, unannotated)
        assert signature.return_annotation is not inspect.Signature.empty, name
    constants = [name for name in orbclone.__all__
                 if not callable(getattr(orbclone, name)) and not inspect.isclass(getattr(orbclone, name))]
    assert constants and set(constants) <= set(orbclone.__annotations__), constants


def test_the_extension_stub_matches_the_extension() -> None:
    stub = stub_functions()
    functions = {name for name in dir(_core)
                 if callable(getattr(_core, name)) and not inspect.isclass(getattr(_core, name))
                 and not name.startswith("__")}
    assert set(stub) == functions
    for name, parameters in stub.items():
        # pybind11 states the parameters in the first line of the docstring.
        signature = getattr(_core, name).__doc__.splitlines()[0]
        inside = signature[signature.index("(") + 1:signature.index(")")]
        named = [p.split(":")[0].strip() for p in inside.split(",") if p.strip()]
        assert named == parameters, name
    # Every value and class of the extension is in the stub, and no other; the
    # plain ones are of the stub's type.
    classes = {node.name for node in stub_body() if isinstance(node, ast.ClassDef)}
    values = {name for name in dir(_core)
              if not name.startswith("__") and name not in functions} | {"__version__"}
    annotated = stub_annotations()
    assert set(annotated) | classes == values
    assert all(inspect.isclass(getattr(_core, name)) for name in classes)
    for name, annotation in annotated.items():
        if annotation in ("int", "str"):
            assert isinstance(getattr(_core, name), {"int": int, "str": str}[annotation]), name


def test_what_the_package_takes_from_the_extension_has_one_type() -> None:
    # A value the package hands on from the extension is annotated alike in both.
    annotated = stub_annotations()
    shared = {name for name in annotated if name in orbclone.__annotations__}
    assert {"MOST_CLONES", "__version__"} <= shared
    for name in shared:
        assert orbclone.__annotations__[name] == annotated[name], name


def test_the_module_prints_nothing_on_import(capfd) -> None:
    import importlib

    importlib.reload(orbclone)
    out, err = capfd.readouterr()
    assert out == "" and err == ""
