"""Threads: iterators of one grammar on several threads at once, one iterator shared by several,
and the GIL given up while a text is made."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import quorble
from support import EXAMPLES

THREADS = 8


@pytest.mark.parametrize("wide", [False, True], ids=["narrow", "wide"])
def test_iterators_of_one_grammar_on_threads_at_once_give_their_own_streams(wide):
    grammar = quorble.Grammar.from_file(EXAMPLES[0])
    seeds = [f"seed {i}" for i in range(THREADS)]
    alone = {seed: list(grammar.texts(seed=seed, n=1500, wide=wide)) for seed in seeds}
    start = threading.Barrier(THREADS)

    def run(seed):
        texts = grammar.texts(seed=seed, n=1500, wide=wide)
        start.wait()
        return seed, list(texts)

    with ThreadPoolExecutor(THREADS) as pool:
        together = dict(pool.map(run, seeds))
    assert together == alone


@pytest.mark.parametrize("wide", [False, True], ids=["narrow", "wide"])
def test_threads_sharing_one_iterator_take_each_text_once(wide):
    grammar = quorble.Grammar.from_file(EXAMPLES[0])
    # From a start far in: on the wide generator a stream's texts do not come round.
    alone = list(grammar.texts(seed="abc", n=6000, start=2**40, wide=wide))
    shared_by_several = False
    # On a machine with few cores one thread may drain the iterator before the others run: the
    # trial is made again until the threads did share it (almost always the first time).
    for _ in range(20):
        shared = grammar.texts(seed="abc", n=6000, start=2**40, wide=wide)
        start = threading.Barrier(THREADS)

        def take(_):
            start.wait()
            return list(shared)

        with ThreadPoolExecutor(THREADS) as pool:
            taken = list(pool.map(take, range(THREADS)))
        assert sorted(text for texts in taken for text in texts) == sorted(alone)
        for texts in taken:  # each thread took its texts in the order of the stream
            stream = iter(alone)
            assert all(text in stream for text in texts)
        if sum(1 for texts in taken if texts) > 1:
            shared_by_several = True
            break
    assert shared_by_several, "the threads never took turns"


def test_the_gil_is_given_up_while_a_text_is_made():
    # A text that runs to the pass cap: a long text replaced again on every pass, some tenths of
    # a second. While another thread makes it, this one goes on running Python.
    grammar = quorble.Grammar.from_string("s: {$a " + "x" * 1000 + "};\na: {$a};\n")
    texts = grammar.texts(seed="abc", n=1)
    made = {}

    def make():
        made["from"] = time.perf_counter()
        made["text"] = next(texts)
        made["to"] = time.perf_counter()

    maker = threading.Thread(target=make)
    ticks = []
    maker.start()
    while maker.is_alive():
        ticks.append(time.perf_counter())
    maker.join()
    assert made["text"].startswith("$a x")
    during = [t for t in ticks if made["from"] <= t <= made["to"]]
    span = made["to"] - made["from"]
    # Held, the GIL would leave this thread one gap as long as the whole text.
    gaps = [b - a for a, b in zip([made["from"], *during], [*during, made["to"]])]
    assert max(gaps) < span / 2, (span, max(gaps), len(during))
