"""The wide generator (wide=True) and start=: the texts of quorble-print --wide and --start, for
the examples and for random words, values and starts; seeds of 64 bits; starts far into a stream
reached at once, on either generator."""

import itertools
import random

import pytest

import quorble
from support import EXAMPLES, entries, print_output


def print_texts(source, seed, n, start=0, wide=True, passes=False):
    """quorble-print's output for a seed word (bytes) or value (int)."""
    arguments = [b"--seed=" + seed] if isinstance(seed, bytes) else ["--seed-value", seed]
    if wide:
        arguments.append("--wide")
    if passes:
        arguments.append("--passes")
    return print_output("-n", n, "--start", start, *arguments, source)


def module_texts(source, seed, n, start=0, wide=True, passes=False):
    """The same, made by the module and written as quorble-print writes it."""
    grammar = quorble.Grammar.from_file(source)
    given = {"seed": seed} if isinstance(seed, bytes) else {"seed_value": seed}
    texts = grammar.texts(**given, n=n, start=start, wide=wide, passes=passes, raw=True)
    return entries(texts, passes)


@pytest.mark.parametrize("example", EXAMPLES, ids=lambda path: path.name)
def test_the_examples_are_quorble_prints_wide_texts(example):
    for start, passes in [(0, False), (1000, False), (0, True)]:
        assert module_texts(example, b"abc", 30, start, passes=passes) == print_texts(
            example, b"abc", 30, start, passes=passes)
    # The str texts are the same bytes.
    texts = quorble.Grammar.from_file(example).texts(seed="abc", wide=True, n=30)
    assert entries((t.encode("utf-8", "surrogateescape") for t in texts), False) == print_texts(
        example, b"abc", 30)


def random_trials(count):
    """Seeds, starts and sources drawn from a fixed sequence: words of any bytes but zero (they
    go through the command line), of up to 300 bytes; any 64-bit value and the ends of the range;
    starts near 0 and anywhere up to 2**63 - 1."""
    draw = random.Random(20)
    values = [0, 1, 65535, 65536, 2**63, 2**64 - 1]
    for trial in range(count):
        if trial % 2 == 0:
            seed = bytes(draw.randrange(1, 256) for _ in range(draw.choice([0, 1, 3, 255, 300])))
        else:
            seed = values[trial // 2] if trial // 2 < len(values) else draw.getrandbits(64)
        start = draw.choice([0, draw.randrange(5000), draw.randrange(2**63 - 5)])
        yield draw.choice(EXAMPLES), seed, start, draw.random() < 0.3


@pytest.mark.parametrize("source, seed, start, passes", list(random_trials(24)))
def test_random_words_values_and_starts_are_quorble_prints(source, seed, start, passes):
    assert module_texts(source, seed, 5, start, passes=passes) == print_texts(
        source, seed, 5, start, passes=passes)


@pytest.mark.parametrize("wide", [False, True])
@pytest.mark.parametrize("start", [65537, 10**12 + 7, 2**63 - 5])
def test_a_start_far_in_is_quorble_prints(start, wide):
    # Far past a cycle of the 16-bit stream: the library's seek, where making and dropping the
    # texts before it would never end.
    example = EXAMPLES[0]
    assert module_texts(example, b"abc", 5, start, wide=wide) == print_texts(
        example, b"abc", 5, start, wide=wide)


@pytest.mark.parametrize("wide", [False, True])
def test_start_is_the_same_stream_with_texts_left_out(wide):
    grammar = quorble.Grammar.from_file(EXAMPLES[0])
    whole = list(grammar.texts(seed="abc", n=60, wide=wide))
    for start in (0, 1, 17, 59):
        texts = grammar.texts(seed="abc", start=start, n=60 - start, wide=wide)
        assert list(texts) == whole[start:]
    endless = grammar.texts(seed="abc", start=30, wide=wide)
    assert list(itertools.islice(endless, 30)) == whole[30:]


def test_a_wide_seed_word_is_its_fnv_1a_hash_and_every_word_has_its_own():
    # The hashes, FNV-1a of the word's bytes, are fixed by the wide generator's definition.
    grammar = quorble.Grammar.from_file(EXAMPLES[0])

    def texts(**seed):
        return list(grammar.texts(**seed, wide=True, n=20))

    for words, value in [(["abc", b"abc", bytearray(b"abc")], 0xe71fa2190541574b),
                         (["café", "café".encode()], 0x48e8823acfa40d89),
                         (["", b""], 0xcbf29ce484222325)]:
        for word in words:
            assert texts(seed=word) == texts(seed_value=value), word
    # "abc" and "cab" have one byte sum, so one stream on the 16-bit generator, but not here.
    assert list(grammar.texts(seed="abc", n=20)) == list(grammar.texts(seed="cab", n=20))
    assert texts(seed="abc") != texts(seed="cab")


def test_without_a_seed_a_random_64_bit_seed():
    # A first text of 64 bits, eight draws of 256: from 2000 seeds of 64 bits, two alike would
    # be a chance of some 1 in 10**13; a seed of 16 bits (or the 16-bit generator) gives some
    # thirty pairs.
    byte = " | ".join("{%02x}" % i for i in range(256))
    grammar = quorble.Grammar.from_string(f"s: {{{'$b' * 8}}};\nb: {byte};\n")
    firsts = [next(grammar.texts(wide=True)) for _ in range(2000)]
    assert all(len(text) == 16 for text in firsts)
    assert len(set(firsts)) == len(firsts)
    # And the stream is the wide generator's: more distinct texts than the 65536 start states of
    # the 16-bit one could give.
    texts = set(grammar.texts(wide=True, n=70000))
    assert len(texts) == 70000
