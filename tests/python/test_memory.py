"""A million texts through one iterator in flat memory: nothing is kept for a text once it is
given, as a str, as bytes or as passes."""

import collections
import itertools

import pytest

import quorble


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS in /proc/self/status")


@pytest.mark.parametrize("count, options", [
    (1_000_000, {}),
    (200_000, {"raw": True}),
    (200_000, {"passes": True}),
])
def test_texts_in_flat_memory(count, options):
    grammar = quorble.Grammar.from_string("s: {a $n} | {b $n};\nn: {fox} | {owl};\n")
    texts = grammar.texts(seed="abc", **options)
    drain = collections.deque(maxlen=0).extend
    drain(itertools.islice(texts, 20_000))  # warmed up: the allocators' pools in use
    before = resident_kib()
    drain(itertools.islice(texts, count))
    grown = resident_kib() - before
    # One byte kept a text would be a megabyte.
    assert grown < 512, f"{grown} KiB more after {count} texts"
