"""quorble.check(): the findings of quorble-check, from a path or from bytes, quick or whole."""

import pathlib
import re

import pytest

import quorble
from support import SOURCE_DIR

FINDINGS = sorted((SOURCE_DIR / "tests/check/findings").glob("*.txt"))


def as_quorble_check_writes(findings, name):
    """The lines quorble-check writes for the findings of a source called name."""
    lines = []
    for f in findings:
        where = f":{f.line}" if f.line > 0 else ""
        lines.append(f"{name}{where}: {f.severity}: {f.message} [{f.kind}]\n")
    return "".join(lines)


@pytest.mark.parametrize("source", FINDINGS, ids=lambda path: path.stem)
def test_findings_are_quorble_checks(source):
    # Each .expected holds what quorble-check writes for the source, called g.txt, less the
    # screen columns it writes (the module's columns count bytes).
    expected = re.sub(r"^(g\.txt:\d+):\d+:", r"\1:", source.with_suffix(".expected").read_text(),
                      flags=re.MULTILINE)
    for given in (source, str(source), source.read_bytes()):
        assert as_quorble_check_writes(quorble.check(given), "g.txt") == expected
    quick = as_quorble_check_writes(quorble.check(source, quick=True), "g.txt")
    if "[join]" in expected:
        # No joins without the survey, and every other finding still there.
        assert "[join]" not in quick
        assert set(l for l in expected.splitlines() if "[join]" not in l) <= set(quick.splitlines())
    else:
        assert quick == expected


def test_a_finding_is_a_named_tuple():
    findings = quorble.check(b"s: {$nmae};\nname: {x};\n")
    assert findings, "a mistyped name is found"
    for finding in findings:
        assert isinstance(finding, quorble.Finding) and isinstance(finding, tuple)
        line, column, end_line, end_column, severity, kind, message = finding
        assert (line, column, end_line, end_column, severity, kind, message) == (
            finding.line, finding.column, finding.end_line, finding.end_column,
            finding.severity, finding.kind, finding.message)
        assert severity in ("error", "warning") and kind and message
        assert repr(finding).startswith("quorble.Finding(line=")
    assert quorble.check(b"s: {x};\n") == []


@pytest.mark.parametrize("source", [3, None, ["a.txt"], pathlib.PurePath])
def test_check_takes_a_path_or_bytes_alone(source):
    with pytest.raises(TypeError):
        quorble.check(source)
    with pytest.raises(TypeError):
        quorble.check(b"s: {x};", True)
