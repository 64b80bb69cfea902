"""What goes wrong: every kind of source error as SourceError, with quorble-print's line and
words; files that do not open as open() tells it; a grammar with no text to start from."""

import os
import pickle

import pytest

import quorble
from support import print_error

MANY_TEMPLATES = "".join(f"t{i}: {{x}};\n" for i in range(257)).encode()
MANY_ALTERNATIVES = b"a: {x}" + b"|{}" * 32767 + b";"
LONG_NAME = b"a: {x};\n" + b"n" * 4096 + b": {y};\n"

SOURCE_ERRORS = [
    ("syntax", b"a: {x};\n\nnoun {fox};\n", 3),
    ("unexpected-end", b"a: {x};\nb: {y}\n\n\n", 2),
    ("unterminated-comment", b"a: {x};\n/* open\n\n", 2),
    ("too-many-templates", MANY_TEMPLATES, 257),
    ("too-long", LONG_NAME, 2),
    ("too-many-alternatives", MANY_ALTERNATIVES, 1),
    ("no-templates", b"", 0),
    ("no-templates", b"/* nothing yet */\n", 0),
]


@pytest.mark.parametrize("kind, source, line", SOURCE_ERRORS,
                         ids=[f"{kind}-{i}" for i, (kind, _, _) in enumerate(SOURCE_ERRORS)])
def test_a_source_error_is_a_value_error_with_its_line_kind_and_message(kind, source, line,
                                                                       tmp_path):
    path = tmp_path / "source.txt"
    path.write_bytes(source)
    # quorble-print writes ":LINE: MESSAGE", or ": MESSAGE" where it names no line.
    said = print_error(path)
    message = said.split(": ", 1)[1] if line == 0 else said.removeprefix(f":{line}: ")
    assert said == (f": {message}" if line == 0 else f":{line}: {message}")
    for read in (lambda: quorble.Grammar.from_file(path),
                 lambda: quorble.Grammar.from_bytes(source),
                 lambda: quorble.Grammar.from_string(source.decode())):
        with pytest.raises(quorble.SourceError) as raised:
            read()
        error = raised.value
        assert isinstance(error, ValueError)
        assert (error.kind, error.line, str(error)) == (kind, line, message)


def unreadable_file(tmp_path):
    """A file that does not open for reading: root reads any file, but not a write-only one of
    /proc/sys."""
    if os.geteuid() == 0:
        return "/proc/sys/vm/compact_memory"
    path = tmp_path / "unreadable.txt"
    path.write_bytes(b"s: {x};\n")
    path.chmod(0)
    return path


@pytest.mark.parametrize("name, error", [
    ("missing", FileNotFoundError),
    ("folder", IsADirectoryError),
    ("unreadable", PermissionError),
    ("read-error", OSError),
])
def test_a_file_that_cannot_be_read_raises_what_open_raises(name, error, tmp_path):
    path = {"missing": tmp_path / "missing.txt", "folder": tmp_path,
            "unreadable": unreadable_file(tmp_path),
            # Opens, but reading it fails (EIO: nothing is mapped at offset 0).
            "read-error": "/proc/self/mem"}[name]
    with pytest.raises(OSError) as opened:
        with open(path, "rb") as file:
            file.read()
    assert type(opened.value) is error
    for read in (quorble.Grammar.from_file, quorble.check):
        with pytest.raises(OSError) as raised:
            read(path)
        got, expected = raised.value, opened.value
        assert (type(got), got.errno, got.strerror) == (
            type(expected), expected.errno, expected.strerror)
        # Named as open() names a file; a failed read too, which read() does not name.
        assert got.filename == os.fspath(path)
        if expected.filename is not None:
            assert str(got) == str(expected)


@pytest.mark.parametrize("options", [{}, {"passes": True}, {"start": 2**40},
                                     {"wide": True, "start": 2**40, "passes": True}])
def test_no_text_to_start_from_raises_on_iterating(options):
    # Read without error, as quorble reads it, but no text: "No templates!".
    grammar = quorble.Grammar.from_string("start ;\nn: {x};\n")
    texts = grammar.texts(seed="abc", n=3, **options)
    for _ in range(2):  # and again: the stream stays as it is
        with pytest.raises(quorble.SourceError) as raised:
            next(texts)
        assert (raised.value.kind, raised.value.line, str(raised.value)) == (
            "empty-start", 0, "No templates!")


def test_a_source_error_of_ones_own_and_one_pickled():
    made = quorble.SourceError("made by hand")
    assert (str(made), made.line, made.kind) == ("made by hand", 0, "")
    with pytest.raises(quorble.SourceError) as raised:
        quorble.Grammar.from_string("a: {x};\nb: {y}")
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (type(copy), str(copy), copy.line, copy.kind) == (
        quorble.SourceError, str(raised.value), 2, "unexpected-end")
