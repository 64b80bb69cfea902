"""The conformance cases (tests/conformance/README.md) through the Python module: the texts of
each case as bytes, and as str encoded back, are those quorble-print wrote."""

import itertools

import pytest

import quorble
from support import CONFORMANCE_CASES, EXAMPLES, entries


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
    assert settings["passes"] in ("yes", "no") and settings["generator"] == "narrow", settings
    return settings


def case_texts(case, raw):
    settings = read_settings(case)
    grammar = quorble.Grammar.from_file(case / "source.txt")
    seed = ({"seed": settings["seed"]} if "seed" in settings
            else {"seed_value": int(settings["seed-value"])})
    return grammar.texts(**seed, n=int(settings["count"]), start=int(settings["start"]),
                         passes=settings["passes"] == "yes", raw=raw), settings["passes"] == "yes"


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


def test_start_is_the_same_stream_with_texts_left_out():
    # The cases hold one start; here any start against the stream it cuts.
    grammar = quorble.Grammar.from_file(EXAMPLES[0])
    whole = list(grammar.texts(seed="abc", n=60))
    for start in (0, 1, 17, 59):
        assert list(grammar.texts(seed="abc", start=start, n=60 - start)) == whole[start:]
    endless = grammar.texts(seed="abc", start=30)
    assert list(itertools.islice(endless, 30)) == whole[30:]
