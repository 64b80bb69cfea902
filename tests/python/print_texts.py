"""print_texts.py SOURCE WORD COUNT: COUNT texts of SOURCE for the seed WORD, each followed by a
line feed, as quorble-print -n COUNT -s WORD SOURCE writes them; a Python program as a user
writes one."""

import sys

import quorble

source, word, count = sys.argv[1:]
grammar = quorble.Grammar.from_file(source)
for text in grammar.texts(seed=word, n=int(count)):
    sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape") + b"\n")
