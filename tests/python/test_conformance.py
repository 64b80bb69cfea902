"""The conformance cases (tests/conformance/README.md) through the Python module: the texts of
each case as bytes, and as str encoded back, are those quorble-print wrote."""

import pytest

import quorble
from support import CONFORMANCE_CASES, entries


def read_settings(case):
    """The case's settings: KEY VALUE lines, the value the rest of the line."""
    settings = {"start": "0", "passes": "no", "generator": "narrow"}
    for line in (case / "settings").read_bytes().split(b"\n"):
        if not line or line.startswith(b"#"):
            continue
        key, _, value = line.partition(b" ")
        key = key.decode()
        assert key in ("seed", "seed-value", "count", "start", "passes", "generator"), key
        settings[key] = value if key == "seed" else value.decode()
    assert ("seed" in settings) != ("seed-value" in settings), "one of seed and seed-value"
    assert settings["passes"] in ("yes", "no"), settings
    assert settings["generator"] in ("narrow", "wide"), settings
    return settings


def case_texts(case, raw):
    settings = read_settings(case)
    grammar = quorble.Grammar.from_file(case / "source.txt")
    seed = ({"seed": settings["seed"]} if "seed" in settings
            else {"seed_value": int(settings["seed-value"])})
    passes = settings["passes"] == "yes"
    return grammar.texts(**seed, n=int(settings["count"]), start=int(settings["start"]),
                         wide=settings["generator"] == "wide", passes=passes, raw=raw), passes


@pytest.mark.parametrize("case", CONFORMANCE_CASES, ids=lambda case: case.name)
def test_case_as_bytes_and_as_str(case):
    expected = (case / "expected").read_bytes()
    texts, passes = case_texts(case, raw=True)
    assert entries(texts, passes) == expected

    def encoded(text):
        return text.encode("utf-8", "surrogateescape")

    texts, passes = case_texts(case, raw=False)
    if passes:
        got = [[encoded(p) for p in text] for text in texts]
    else:
        got = [encoded(text) for text in texts]
    assert entries(got, passes) == expected

