"""The Python texts against quorble-print's JSON lines, read with Python's own decoder: the texts
and their passes of a stream, and all() against --all --counts."""

import json

import pytest

import quorble
from support import CONFORMANCE_CASES, EXAMPLES, print_output

SOURCES = [*EXAMPLES, *(case / "source.txt" for case in CONFORMANCE_CASES
                        if case.name == "bytes-not-utf8")]


def lines(*arguments):
    return [json.loads(line) for line in print_output("--format", "jsonl", *arguments).splitlines()]


def as_json_reads_it(text: bytes) -> str:
    # JSON lines are UTF-8: each ill-formed subsequence of a text is one U+FFFD there.
    return text.decode("utf-8", "replace")


@pytest.mark.parametrize("wide", [False, True], ids=["narrow", "wide"])
@pytest.mark.parametrize("source", SOURCES, ids=lambda path: path.parent.name + "/" + path.name)
def test_texts_and_passes_are_quorble_prints_json_lines(source, wide):
    grammar = quorble.Grammar.from_file(source)
    texts = list(grammar.texts(seed="abc", n=200, passes=True, raw=True, wide=wide))
    written = lines("-n", 200, "-s", "abc", "--passes", *(["--wide"] if wide else []), source)
    assert [line["index"] for line in written] == list(range(200))
    assert [line["text"] for line in written] == [as_json_reads_it(t[-1]) for t in texts]
    assert [line["passes"] for line in written] == [[as_json_reads_it(p) for p in t] for t in texts]
    # As str, surrogateescape's bytes are the same text.
    as_str = list(grammar.texts(seed="abc", n=200, wide=wide))
    assert [as_json_reads_it(t.encode("utf-8", "surrogateescape")) for t in as_str] == [
        line["text"] for line in written]


# Each of the examples has some thousands of texts; two sources, one of them not UTF-8, show the
# same in a fraction of the time (the C interface's tests read every example's).
@pytest.mark.parametrize("source", [SOURCES[0].with_name("poem.txt"), SOURCES[-1]],
                         ids=lambda path: path.parent.name + "/" + path.name)
def test_all_is_all_with_counts(source):
    grammar = quorble.Grammar.from_file(source)
    written = lines("--all", "--counts", source)
    assert [(as_json_reads_it(text), count, state) for text, count, state in grammar.all(raw=True)] \
        == [(line["text"], line["count"], line["state"]) for line in written]
    texts = grammar.all()
    assert [text.encode("utf-8", "surrogateescape") for text, _, _ in texts] == [
        text for text, _, _ in grammar.all(raw=True)]
    assert sum(count for _, count, _ in texts) == 65536


def test_all_of_a_grammar_with_no_text_to_start_from():
    with pytest.raises(quorble.SourceError) as raised:
        quorble.Grammar.from_string("start ;\nn: {x};\n").all()
    assert (raised.value.kind, str(raised.value)) == ("empty-start", "No templates!")
