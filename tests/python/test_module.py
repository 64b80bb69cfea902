"""The module as a user meets it in the interpreter: its version, the stub beside it that names
what it has, and the documentation that help() shows."""

import ast
import inspect
import pathlib
import pydoc

import quorble
from support import VERSION


def stub():
    path = pathlib.Path(quorble.__file__).with_name("quorble.pyi")
    return ast.parse(path.read_text())


def stub_names(tree):
    return {node.name if not isinstance(node, ast.AnnAssign) else node.target.id: node
            for node in tree.body
            if isinstance(node, (ast.ClassDef, ast.FunctionDef, ast.AnnAssign))}


def test_the_version_is_the_builds():
    assert quorble.__version__ == VERSION


def test_the_stub_declares_what_the_module_has():
    declared = stub_names(stub())
    assert set(quorble.__all__) | {"__version__"} <= set(declared)
    assert {name for name in dir(quorble) if not name.startswith("_")} == set(quorble.__all__)
    for name in ("Grammar", "Texts", "Finding", "SourceError"):
        methods = {node.name for node in declared[name].body if isinstance(node, ast.FunctionDef)}
        attributes = {node.target.id for node in declared[name].body
                      if isinstance(node, ast.AnnAssign)}
        public = {n for n in vars(getattr(quorble, name)) if not n.startswith("_")}
        if name == "Finding":
            public -= {"n_fields", "n_sequence_fields", "n_unnamed_fields"}
        assert public <= methods | attributes, name
    # The keywords of texts() and check(), as the module takes them.
    for function, node in ((quorble.Grammar.texts, next(n for n in declared["Grammar"].body
                                                         if getattr(n, "name", "") == "texts")),
                           (quorble.check, declared["check"])):
        taken = [p for p in inspect.signature(function).parameters if p != "self"]
        args = node.args
        stubbed = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs if a.arg != "self"]
        assert taken == stubbed, function


def test_help_tells_of_everything():
    shown = pydoc.render_doc(quorble, renderer=pydoc.plaintext)
    for name in quorble.__all__:
        assert getattr(quorble, name).__doc__, name
        assert name in shown
    for method in ("from_file", "from_bytes", "from_string", "texts"):
        doc = getattr(quorble.Grammar, method).__doc__
        assert doc and method in shown, method
    for field in quorble.Finding.__match_args__:
        assert field in shown
    assert "Random texts from a file of templates" in shown
    assert "seed_value" in shown and "surrogateescape" in shown
