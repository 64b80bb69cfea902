"""Random texts from a file of templates: Quorble's own engine, the very texts that
quorble-print writes, byte for byte."""

import os
from typing import Iterator, Literal, TypeVar, final, overload

__version__: str
__all__ = ["Grammar", "Texts", "Finding", "SourceError", "check"]

_T = TypeVar("_T", str, bytes, list[str], list[bytes])
_Seed = str | bytes | bytearray | memoryview
_Path = str | os.PathLike[str] | os.PathLike[bytes]

class SourceError(ValueError):
    """A source that cannot be read as templates; str(error) is the reader's message."""

    line: int
    """The line of the source where the error stands, from 1; 0 where it names none."""
    kind: str
    """'syntax', 'unexpected-end', 'unterminated-comment', 'too-many-templates', 'too-long',
    'too-many-alternatives', 'no-templates', 'memory', or 'empty-start' (no text to start
    from: the message is 'No templates!')."""

@final
class Texts(Iterator[_T]):
    """An iterator over the texts of a Grammar, made by Grammar.texts()."""

    def __iter__(self) -> Texts[_T]: ...
    def __next__(self) -> _T: ...

@final
class Grammar:
    """A source of templates, read and prepared; it does not change once made."""

    @classmethod
    def from_file(cls, path: _Path | bytes) -> Grammar:
        """Read the source file at path."""
    @classmethod
    def from_bytes(cls, source: bytes | bytearray | memoryview) -> Grammar:
        """Read a Grammar from the bytes of a source."""
    @classmethod
    def from_string(cls, source: str) -> Grammar:
        """Read a Grammar from a source given as str, taken as UTF-8."""
    @overload
    def texts(
        self,
        *,
        seed: _Seed | None = None,
        seed_value: int | None = None,
        n: int | None = None,
        start: int = 0,
        wide: bool = False,
        passes: Literal[False] = False,
        raw: Literal[False] = False,
    ) -> Texts[str]:
        """The texts quorble-print writes: for a seed word or a seed_value (0 to 65535, to
        2**64 - 1 with wide), else a random seed; n of them (None: no end) from position start;
        wide for the 64-bit generator of --wide; each as its passes, or as bytes with raw."""
    @overload
    def texts(
        self,
        *,
        seed: _Seed | None = None,
        seed_value: int | None = None,
        n: int | None = None,
        start: int = 0,
        wide: bool = False,
        passes: Literal[False] = False,
        raw: Literal[True],
    ) -> Texts[bytes]: ...
    @overload
    def texts(
        self,
        *,
        seed: _Seed | None = None,
        seed_value: int | None = None,
        n: int | None = None,
        start: int = 0,
        wide: bool = False,
        passes: Literal[True],
        raw: Literal[False] = False,
    ) -> Texts[list[str]]: ...
    @overload
    def texts(
        self,
        *,
        seed: _Seed | None = None,
        seed_value: int | None = None,
        n: int | None = None,
        start: int = 0,
        wide: bool = False,
        passes: Literal[True],
        raw: Literal[True],
    ) -> Texts[list[bytes]]: ...
    @overload
    def all(self, *, raw: Literal[False] = False) -> list[tuple[str, int, int]]:
        """Every distinct text, with the number of start states that give it and the lowest."""
    @overload
    def all(self, *, raw: Literal[True]) -> list[tuple[bytes, int, int]]: ...

@final
class Finding(tuple[int, int, int, int, str, str, str]):
    """One finding of check(): what quorble-check reports, and where."""

    n_fields: int
    n_sequence_fields: int
    n_unnamed_fields: int
    def __new__(cls, sequence: tuple[int, int, int, int, str, str, str]) -> Finding: ...
    @property
    def line(self) -> int: ...
    @property
    def column(self) -> int: ...
    @property
    def end_line(self) -> int: ...
    @property
    def end_column(self) -> int: ...
    @property
    def severity(self) -> Literal["error", "warning"]: ...
    @property
    def kind(self) -> str: ...
    @property
    def message(self) -> str: ...

def check(source: _Path | bytes | bytearray | memoryview, *, quick: bool = False) -> list[Finding]:
    """Check a source as quorble-check does: a path, or the source itself as bytes."""
