"""Grammars and their texts: the ways to read a source and to seed a stream give quorble-print's
texts; wrong arguments are refused."""

import itertools

import pytest

import quorble
from support import EXAMPLES, print_output

FOX = "s: {I saw $n.};\nn: {a fox} | {an owl};\n"


@pytest.mark.parametrize("example", EXAMPLES, ids=lambda path: path.name)
def test_every_way_to_read_a_source_gives_the_texts_of_quorble_print(example):
    expected = print_output("-n", 30, "-s", "abc", example)
    source = example.read_bytes()
    grammars = [quorble.Grammar.from_file(example), quorble.Grammar.from_file(str(example)),
                quorble.Grammar.from_file(bytes(example)), quorble.Grammar.from_bytes(source),
                quorble.Grammar.from_bytes(bytearray(source)),
                quorble.Grammar.from_string(source.decode("utf-8", "surrogateescape"))]
    for grammar in grammars:
        assert b"".join(t + b"\n" for t in grammar.texts(seed="abc", n=30, raw=True)) == expected


@pytest.mark.parametrize("seeds, arguments", [
    ([{"seed": "abc"}, {"seed": b"abc"}, {"seed": bytearray(b"cab")}], ["-s", "abc"]),
    ([{"seed": "café"}, {"seed": "café".encode()}], ["-s", "café"]),
    ([{"seed": ""}, {"seed": b""}], ["-s", ""]),
    ([{"seed": b"\xff\x00z"}, {"seed": "\udcff\x00z"}], ["--seed-value", 0xff + ord("z")]),
    ([{"seed_value": 0}, {"seed_value": 65535}], ["--seed-value", 0]),
    ([{"seed_value": 4242}], ["--seed-value", 4242]),
], ids=["word", "utf-8", "empty", "any-bytes", "value-0", "value"])
def test_seeds_are_those_of_quorble_print(seeds, arguments):
    # A word's bytes are taken as they are: str as UTF-8 (surrogateescape giving bytes back).
    example = EXAMPLES[0]
    expected = print_output("-n", 25, *arguments, example)
    grammar = quorble.Grammar.from_file(example)
    for seed in seeds:
        texts = grammar.texts(**seed, n=25)
        assert "".join(t + "\n" for t in texts).encode("utf-8", "surrogateescape") == expected


def test_without_a_count_the_stream_has_no_end():
    grammar = quorble.Grammar.from_file(EXAMPLES[1])
    expected = print_output("-n", 3000, "-s", "xyz", EXAMPLES[1])
    texts = grammar.texts(seed="xyz", raw=True)
    assert b"".join(t + b"\n" for t in itertools.islice(texts, 3000)) == expected
    assert next(texts) is not None  # still going


def test_without_a_seed_a_random_seed_value():
    grammar = quorble.Grammar.from_file(EXAMPLES[0])
    drawn = [list(grammar.texts(n=4)) for _ in range(6)]
    # Each is the stream of some seed value; six draws of 65536 are not all the same one.
    first = {}
    for value in range(65536):
        first.setdefault(next(grammar.texts(seed_value=value)), []).append(value)
    for texts in drawn:
        assert any(list(grammar.texts(seed_value=v, n=4)) == texts for v in first[texts[0]])
    assert len({tuple(texts) for texts in drawn}) > 1


def test_passes_end_with_the_text_itself():
    grammar = quorble.Grammar.from_string(FOX)
    assert list(grammar.texts(seed="abc", n=3)) == ["I saw a fox.", "I saw a fox.", "I saw an owl."]
    assert list(grammar.texts(seed="abc", n=3, passes=True)) == [
        ["I saw $n.", "I saw a fox."], ["I saw $n.", "I saw a fox."], ["I saw $n.", "I saw an owl."]]
    assert next(grammar.texts(seed="abc", passes=True, raw=True)) == [b"I saw $n.", b"I saw a fox."]
    assert list(grammar.texts(seed="abc", n=0)) == []


def test_a_text_that_is_not_utf_8_keeps_its_bytes():
    grammar = quorble.Grammar.from_bytes(b"s: {caf\xc3\xa9 \xff\xc3};\n")
    assert next(grammar.texts(seed="abc", raw=True)) == b"caf\xc3\xa9 \xff\xc3"
    text = next(grammar.texts(seed="abc"))
    assert text == "café \udcff\udcc3"
    assert text.encode("utf-8", "surrogateescape") == b"caf\xc3\xa9 \xff\xc3"


@pytest.mark.parametrize("arguments, error", [
    ({"seed": "a", "seed_value": 1}, TypeError),
    ({"seed": 3}, TypeError),
    ({"seed_value": "3"}, TypeError),
    ({"seed_value": 65536}, ValueError),
    ({"seed_value": -1}, ValueError),
    ({"seed_value": 2**64}, ValueError),
    ({"seed_value": 65536, "wide": False}, ValueError),
    ({"seed_value": 2**64, "wide": True}, ValueError),
    ({"seed_value": -1, "wide": True}, ValueError),
    ({"seed_value": 1.0, "wide": True}, TypeError),
    ({"seed": 3, "wide": True}, TypeError),
    ({"start": 2**63, "wide": True}, ValueError),
    ({"n": -1}, ValueError),
    ({"n": 2**63}, ValueError),
    ({"n": 1.5}, TypeError),
    ({"start": -1}, ValueError),
    ({"start": None}, TypeError),
    ({"colour": "red"}, TypeError),
])
def test_wrong_arguments_to_texts(arguments, error):
    grammar = quorble.Grammar.from_string(FOX)
    with pytest.raises(error):
        grammar.texts(**arguments)


def test_arguments_are_keywords_and_objects_come_from_the_module_alone():
    grammar = quorble.Grammar.from_string(FOX)
    with pytest.raises(TypeError):
        grammar.texts("abc")
    for make in (quorble.Grammar, quorble.Texts):
        with pytest.raises(TypeError):
            make()
    with pytest.raises(TypeError):
        quorble.Grammar.from_string(b"s: {x};")
    with pytest.raises(TypeError):
        quorble.Grammar.from_bytes("s: {x};")
