#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

The input formats are described at the top of source_fuzz.cpp and keys_fuzz.cpp.
Run from anywhere; it rewrites only the files it names. The files named by a
hash beside them are inputs from long fuzzing runs, kept by a merge
(-merge=1 -use_counters=0) for the coverage edges they add.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def source(mode_cap, seed, text, utf8=True, large=False):
    """The mode byte (cap 1-64, terminal), the seed word and the source text."""
    mode = ((mode_cap - 1) << 2) | (0 if utf8 else 1) | (2 if large else 0)
    return bytes([mode]) + seed + b"\n" + text


def keys(settings, calls, row, column, pairs):
    """The four header bytes, then (gap in ms, bytes) pairs: the first byte of
    each group after the gap, the rest with no gap."""
    out = bytearray([settings, calls, row, column])
    for gap, data in pairs:
        code = gap if gap < 128 else 128 + min(127, gap // 20)
        for i, byte in enumerate(data):
            out += bytes([code if i == 0 else 0, byte])
    return bytes(out)


def sources():
    with open(os.path.join(HERE, "..", "..", "examples", "bestiary.txt"), "rb") as f:
        bestiary = f.read()
    write("source_fuzz", "bestiary", source(17, b"bestiary", bestiary))
    write("source_fuzz", "simple", source(8, b"hello",
          b"start: {Hello $who, $greeting} | {Bye $who};\nwho: {world} | {moon};\n"
          b"greeting: {how are you} | {nice $who};\n"))
    write("source_fuzz", "cycle", source(64, b"loop", b"a: {$a and $b};\nb: {$a} | {x};\n"))
    write("source_fuzz", "growing", source(40, b"grow", b"a: {$a$a$a};\n", large=True))
    write("source_fuzz", "comments", source(4, b"c",
          b"/* leading\n comment */ a: {x $b /* not a comment */};\n/**/b:{y}|{z};/* * / */\n"))
    write("source_fuzz", "open-comment", source(2, b"", b"a: {x};\n/* never\nclosed"))
    write("source_fuzz", "syntax-errors", source(2, b"s", b"a: {x} b {y};\n"))
    write("source_fuzz", "eof-in-template", source(2, b"e", b"a: {x} | {unfinished"))
    long_ok = b"n" * 255
    long_bad = b"m" * 256
    write("source_fuzz", "long-names", source(6, b"names",
          b"start: {$" + long_ok + b" / $" + long_bad + b"};\n" + long_ok + b": {ok};\n" +
          long_bad + b": {never};\n"))
    write("source_fuzz", "long-alternative", source(3, b"len",
          b"a: {" + b"L" * 4094 + b"$b};\nb: {" + b"T" * 100 + b"};\n"))
    write("source_fuzz", "too-long-alternative", source(3, b"len",
          b"a: {x};\nb: {" + b"T" * 4096 + b"};\n"))
    write("source_fuzz", "escapes-slashes", source(5, b"esc",
          b"/a: {x\\}y $b};\nb/c: {/};\nb: {\\\\} | {$/a};\n"))
    write("source_fuzz", "crlf-ctrl-z", source(5, b"dos",
          b"a: {line one\r\nline two $b};\r\nb: {\r\n};\r\n\x1a c: {ignored"))
    write("source_fuzz", "bytes", source(9, b"caf\xc3\xa9",
          b"a: {caf\xc3\xa9 \x9b2J \x1b[2J \x07\t\x08 $b};\nb: {\xe2\x80\xae rtl \x00 nul};\n"))
    write("source_fuzz", "bytes-no-utf8", source(9, b"x",
          b"a: {caf\xc3\xa9 \x9b2J \xff\xfe $b};\nb: {\xcd\xba};\n", utf8=False))
    write("source_fuzz", "utf8-text", source(6, b"abc",
          b"a: {Caf\xc3\xa9 au lait, 5\xe2\x82\xac \xe2\x80\x94 na\xc3\xafve stra\xc3\x9fe $b $c};\n"
          b"b: {\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81\xcc\x82\xcc\x83 \xf0\x9f\x98\x80\xe2\x80\x8d"
          b"\xef\xb8\x8f \xe2\x80\x9cq\xe2\x80\x9d} | {\xc2\x9b\xe2\x80\xa8\xcc\x81};\n"
          b"c: {" + b"x" * 78 + b"\xe6\x97\xa5\xe6\x97\xa5\t\xe6\x97\xa5\x08\x08y};\n"))
    write("source_fuzz", "no-alternatives", source(2, b"none", b"a;\nb: {x};\n"))
    write("source_fuzz", "too-many", source(2, b"many",
          b"".join(b"t%d: {%d};" % (i, i) for i in range(257))))
    write("source_fuzz", "duplicates", source(12, b"0123456789abcdefXYZ",
          b"a: {$b $b $b};\nb: {1};\nb: {2} | {3};\nc:{};\n"))
    # Tables the fast engine runs, one that reaches the length limit; traps where a name forms
    # across an insertion, which run flat.
    write("source_fuzz", "fast-story", source(64, b"story",
          b"s: {$who $did, then $did.} | {$who: $did!};\nwho: {the $adj fox} | {Anna};\n"
          b"adj: {red} | {old} | {};\ndid: {ran} | {sang $how} | {$did and $did};\n"
          b"how: {well} | {badly};\n"))
    write("source_fuzz", "fast-limit", source(30, b"grow",
          b"s: {$g};\ng: {$g $g.} | {$g, $g and $g} | {w};\n"))
    write("source_fuzz", "join-traps", source(20, b"trap",
          b"s: {$noun$plural $$name $zz$tail};\nnoun: {$beast} | {$bird};\nplural: {s} | {};\n"
          b"beast: {owl};\nbeasts: {OWLS};\nbird: {jay};\nname: {label};\nlabel: {L};\n"
          b"tail: {top};\nzztop: {Z};\n"))


def key_inputs():
    write("keys_fuzz", "word-enter", keys(0, 0x00, 20, 64, [(0, b"hello world\r")]))
    write("keys_fuzz", "arrows", keys(0, 0xAA, 5, 10, [
        (100, b"ab\x1b[A"), (100, b"\x1bOB"), (100, b"\x1b[1;5C"), (100, b"\x1b[d"),
        (100, b"\x1bOa"), (100, b"\x1b[H\x1b[F\x1bOH\x1b[4~")]))
    write("keys_fuzz", "alt-keys", keys(0, 0xFF, 0, 0, [
        (100, b"\x1ba"), (100, b"\x1bQ"), (100, b"\x1b1"), (100, b"\x1b0"), (100, b"\x1bz"),
        (100, b"\x1b"), (10, b"m"), (100, b"\x1b"), (60, b"p")]))
    write("keys_fuzz", "lone-escape", keys(0, 0x00, 23, 0, [
        (100, b"abc"), (100, b"\x1b"), (100, b"\x1b\x1b"), (100, b"\x1b\r")]))
    write("keys_fuzz", "partial-csi", keys(0, 0x00, 20, 64, [
        (100, b"x\x1b[1;"), (1500, b"y"), (100, b"\x1b["), (900, b"5~"), (100, b"\x1bO"),
        (100, b"\r")]))
    write("keys_fuzz", "function-keys", keys(0, 0xFF, 0, 0, [
        (100, b"\x1b[15~\x1b[24^\x1b[23$\x1b[17@\x1b[[A\x1b[[E\x1bOP\x1b[1;2Q\x1b[Z"
              b"\x1b[2;5~\x1b[3~\x1b[5~\x1b[6~\x1b[99~")]))
    write("keys_fuzz", "paste-and-replies", keys(0, 0x00, 12, 40, [
        (100, b"\x1b[200~pasted text\x1b[201~"), (100, b"\x1b[12;40R\x1b[?1;2c\x1b[I\x1b[O"),
        (100, b"\x1b]0;title\x07\x1bPq#0\x1b\\\x1b_app\x1b\\\x1b^pm\x1b\x1b[A"), (100, b"\r")]))
    write("keys_fuzz", "backspace", keys(0, 0x00, 3, 78, [
        (0, b"abc\x7f\x7f\x08\x08\x08\x08de"), (100, b"\x08\r")]))
    write("keys_fuzz", "full-line", keys(0, 0x00, 24, 0, [(0, b"a" * 300 + b"\x7fb\r")]))
    write("keys_fuzz", "ctrl-keys", keys(2, 0x55, 10, 10, [
        (100, b"\x00\x1a\x01\x7f"), (100, b"\x1a"), (100, b"z\x03never")]))
    write("keys_fuzz", "high-bytes", keys(1 | 8, 0xF0, 9, 25, [
        (100, b"caf\xc3\xa9 \x9b2J \xe2\x80\xae\xff\x80\x85\r"), (100, b"\x1b[\x9b1\r")]))
    write("keys_fuzz", "overlong-csi", keys(12, 0x0F, 59, 190, [
        (100, b"\x1b[" + b"1234567890" * 4 + b"A"), (100, b"\x1b[1;2;3;4~\x1b[1 ;5~"),
        (100, b"\x1b]" + b"t" * 300 + b"\x07ok\r")]))
    write("keys_fuzz", "slow-typing", keys(4, 0x3C, 22, 255, [
        (200, b"s"), (200, b"l"), (30, b"o"), (49, b"w"), (2000, b"\x1b"), (40, b"["),
        (999, b"B"), (1000, b"\n")]))

    # Typed UTF-8: characters in pieces and cut short, invalid forms, combining
    # marks rubbed out, a wide character at the edge, a line filled with
    # characters of several bytes; the same bytes in the C locale.
    utf8_typing = [
        (100, b"\xc3\xa9\xe2\x82\xac" b"ab"), (30, b"\xe2"), (30, b"\x82"), (30, b"\xac"),
        (100, b"\xf0\x9f\x98\x80\x7f"), (100, b"e\xcc\x81\xcc\x81\x7f\x7f\x7f"),
        (100, b"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf8"), (100, b"\xe2"),
        (1200, b"\x82"), (100, b"\xc3\r")]
    write("keys_fuzz", "utf8-typing", keys(0, 0x00, 20, 64, utf8_typing))
    write("keys_fuzz", "utf8-typing-c-locale", keys(1, 0x00, 20, 64, utf8_typing))
    write("keys_fuzz", "utf8-wide-at-edge", keys(0, 0x04, 24, 79, [
        (100, b"\xe4\xb8\xad\xe4\xb8\xad\x7f"), (100, b"\xe4\xb8\xad"), (100, b"\xc3\xa9"),
        (100, b"x\x7f\x7f\r")]))
    write("keys_fuzz", "utf8-full-line", keys(0, 0x00, 2, 0, [
        (0, b"\xe2\x82\xac" * 84 + b"\xc3\xa9\xc3\xa9a\x7f\xf0\x9f\x98\x80\r")]))


def checks():
    """The mode byte (bit 0 UTF-8, bit 1 --stats), then the source text."""
    cases = {
        "remark": b"// remark\na: {x};\n",
        "stray": b"n: {x};;\nm: {y};\n",
        "names": b"s: {$nx $gone $ here $$n $nuon};\nn: {x};\nnoun: {y};\ne ;\n",
        "plural": b"s: {the $noun$plural};\nnoun: {$beast} | {$bird};\nplural: {s} | {};\n"
                  b"beast: {owl};\n",
        "three-passes": b"t: {$L$R}; L: {q$}; R: {$S}; S: {z}; z: {JOINED};\n",
        "unused": b"a: {x};\na: {y};\nmy-name: {z};\nb: {q};\n",
        "cycles": b"a: {$b} | {$d};\nb: {$c}; c: {$c};\nd: {x$d};\n",
        "skipped": b"x junk : {a} ignored | more {b} /* ok */ ;\n",
        "bytes": b"\xef\xbb\xbfs: {x\x00y \xc3\xa9 \x1b[m};\n\x1a rest",
        "error-in-remark": b"// note: the sky\nsky: {grey} | {blue};\n",
        "crlf": b"s: {$a}\r\n  | {$b};\r\na: {x};\r\n",
    }
    for name, text in cases.items():
        write("check_fuzz", name, bytes([3]) + text)
        write("check_fuzz", name + "-c", bytes([0]) + text)


sources()
key_inputs()
checks()
