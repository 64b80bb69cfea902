"""What the tests of the Python module share: the programs they compare it with, and the trees
they read. ctest names them in the environment (cmake/python.cmake)."""

import os
import pathlib
import subprocess

SOURCE_DIR = pathlib.Path(os.environ["QUORBLE_SOURCE_DIR"])
BUILD_DIR = pathlib.Path(os.environ["QUORBLE_BUILD_DIR"])
QUORBLE_PRINT = os.environ["QUORBLE_PRINT"]
QUORBLE_CHECK = os.environ["QUORBLE_CHECK"]
VERSION = os.environ["QUORBLE_VERSION"]
EXAMPLES = sorted((SOURCE_DIR / "examples").glob("*.txt"))
CONFORMANCE_CASES = sorted(p for p in (SOURCE_DIR / "tests/conformance/cases").iterdir())


def print_output(*arguments, program=QUORBLE_PRINT) -> bytes:
    """What quorble-print writes with these arguments (bytes as they are, others as str); it
    must succeed."""
    arguments = [a if isinstance(a, bytes) else str(a) for a in arguments]
    return subprocess.run([program, *arguments], check=True,
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL).stdout


def print_error(source) -> str:
    """The one line quorble-print writes for a source it cannot use, without its name."""
    run = subprocess.run([QUORBLE_PRINT, str(source)], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    assert run.returncode == 1, run
    prefix = f"quorble-print: {source}"
    line = run.stderr.decode()
    assert line.startswith(prefix) and line.endswith("\n"), line
    return line[len(prefix):-1]


def entries(texts, passes: bool) -> bytes:
    """Texts (bytes), or lists of passes, written as quorble-print writes them."""
    if passes:
        return b"".join(b"".join(p + b"\n" for p in text) + b"\n" for text in texts)
    return b"".join(text + b"\n" for text in texts)
