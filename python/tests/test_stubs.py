"""The type stubs name what the modules have, with the same parameters."""

from __future__ import annotations

import ast
import inspect
import pathlib

import orbclone
from orbclone import _core

PACKAGE = pathlib.Path(orbclone.__file__).parent


def stub_functions(stub: pathlib.Path) -> dict:
    tree = ast.parse(stub.read_text())
    return {
        node.name: [a.arg for a in node.args.args]
        for node in tree.body
        if isinstance(node, ast.FunctionDef)
    }


def stub_names(stub: pathlib.Path) -> set:
    names = set()
    for node in ast.parse(stub.read_text()).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.ImportFrom):
            names.update(alias.asname or alias.name for alias in node.names)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return names


def test_the_package_stub_matches_the_package() -> None:
    # Every public name is in the stub, and every stubbed function has the
    # runtime's parameters, in order.
    stub = PACKAGE / "__init__.pyi"
    assert set(orbclone.__all__) <= stub_names(stub), set(orbclone.__all__) - stub_names(stub)
    # Functions of the package's own modules offered at its top (re-exported).
    offered = {name for name, value in vars(orbclone).items()
               if inspect.isfunction(value) and value.__module__.startswith("orbclone")
               and not name.startswith("_")}
    assert offered <= stub_names(stub), offered - stub_names(stub)
    for name, parameters in stub_functions(stub).items():
        assert list(inspect.signature(getattr(orbclone, name)).parameters) == parameters, name
    fields = [f for f in orbclone.Solution.__dataclass_fields__]
    solution_stub = next(n for n in ast.parse(stub.read_text()).body
                         if isinstance(n, ast.ClassDef) and n.name == "Solution")
    stubbed = [n.target.id for n in solution_stub.body if isinstance(n, ast.AnnAssign)]
    assert stubbed == fields


def test_the_extension_stub_matches_the_extension() -> None:
    stub = stub_functions(PACKAGE / "_core.pyi")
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


def test_the_module_prints_nothing_on_import(capfd) -> None:
    import importlib

    importlib.reload(orbclone)
    out, err = capfd.readouterr()
    assert out == "" and err == ""
