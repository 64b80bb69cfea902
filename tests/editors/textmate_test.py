"""The TextMate grammar, editors/textmate/quorble.tmLanguage.json.

It is JSON; every regular expression in it compiles with Python's re (and, when node is
installed, as a JavaScript RegExp: the grammar keeps to what both read, which Oniguruma reads
too); every include names a rule; every scope follows TextMate's naming and ends in ".quorble".
Then a small tokenizer that works as TextMate's do (line by line, the earliest match first, a
rule's end before its patterns at the same place) gives the scopes at the places where the
reader's rules decide, and shows no error in the examples.

Usage: textmate_test.py SOURCE_DIR
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else "."
GRAMMAR_PATH = os.path.join(SOURCE_DIR, "editors", "textmate", "quorble.tmLanguage.json")
# The first part of a scope name that TextMate's conventions know.
SCOPE_ROOTS = {"comment", "constant", "entity", "invalid", "keyword", "markup", "meta", "storage",
               "string", "support", "variable", "punctuation"}
PATTERN_KEYS = ("match", "begin", "end", "firstLineMatch")


def load_grammar():
    with open(GRAMMAR_PATH, encoding="utf-8") as f:
        return json.load(f)


def walk(node, found):
    """Every dictionary in the grammar, depth first."""
    if isinstance(node, dict):
        found.append(node)
        for value in node.values():
            walk(value, found)
    elif isinstance(node, list):
        for value in node:
            walk(value, found)
    return found


class Tokenizer:
    """Scopes for each character of a text, as a TextMate engine gives them."""

    def __init__(self, grammar):
        self.grammar = grammar
        self.compiled = {}

    def regex(self, source):
        if source not in self.compiled:
            self.compiled[source] = re.compile(source)
        return self.compiled[source]

    def rules(self, patterns):
        """The rules of a patterns list, includes resolved."""
        out = []
        for rule in patterns:
            if "include" in rule:
                name = rule["include"]
                target = self.grammar if name == "$self" else self.grammar["repository"][name[1:]]
                out.extend(self.rules(target["patterns"]) if "patterns" in target and
                           "begin" not in target and "match" not in target else [target])
            else:
                out.append(rule)
        return out

    @staticmethod
    def paint(scopes, start, end, names):
        for i in range(start, end):
            scopes[i] = scopes[i] + [n for n in names if n]

    def paint_captures(self, scopes, match, captures, base):
        for group, capture in (captures or {}).items():
            group = int(group)
            if match.start(group) >= 0:
                self.paint(scopes, match.start(group), match.end(group), base + [capture["name"]])

    def tokenize(self, text):
        """A list of scope lists, one for each character of text."""
        scopes = [[] for _ in text]
        stack = []  # (rule, its end regex, scopes it adds)
        line_start = 0
        for line in text.splitlines(keepends=True):
            position = 0
            while position <= len(line):
                base = [s for _, _, names in stack for s in names]
                patterns = self.rules(stack[-1][0].get("patterns", []) if stack
                                      else self.grammar["patterns"])
                best = None
                if stack:
                    m = stack[-1][1].search(line, position)
                    if m:
                        best = (m.start(), 0, "end", m, None)
                for order, rule in enumerate(patterns, 1):
                    m = self.regex(rule.get("match") or rule["begin"]).search(line, position)
                    if m and (best is None or m.start() < best[0]):
                        best = (m.start(), order, "rule", m, rule)
                if best is None:
                    self.paint(scopes, line_start + position, line_start + len(line), base)
                    break
                start, _, kind, m, rule = best
                self.paint(scopes, line_start + position, line_start + start, base)
                shifted = [line_start + m.start(), line_start + m.end()]
                if kind == "end":
                    end_rule = stack[-1][0]
                    self.paint(scopes, *shifted, base)
                    self.paint_captures(scopes, Shifted(m, line_start),
                                        end_rule.get("endCaptures"), base)
                    stack.pop()
                elif "match" in rule:
                    self.paint(scopes, *shifted, base + [rule.get("name")])
                    self.paint_captures(scopes, Shifted(m, line_start), rule.get("captures"),
                                        base + [rule.get("name")])
                else:
                    names = [rule.get("name")]
                    self.paint(scopes, *shifted, base + names)
                    self.paint_captures(scopes, Shifted(m, line_start), rule.get("beginCaptures"),
                                        base + names)
                    stack.append((rule, self.regex(rule["end"]), names))
                if m.end() == position and kind != "end":
                    raise AssertionError(f"a rule matched nothing at {position} of {line!r}")
                position = m.end()
                if position == len(line) and kind != "end":
                    break
            line_start += len(line)
        return scopes


class Shifted:
    """A match whose positions are counted from the start of the text, not of its line."""

    def __init__(self, match, offset):
        self.match, self.offset = match, offset

    def start(self, group=0):
        s = self.match.start(group)
        return s + self.offset if s >= 0 else -1

    def end(self, group=0):
        return self.match.end(group) + self.offset


RULES_SOURCE = (
    "/* a comment, with // and { and $x in it */\n"
    "story: {I saw $animal, $$price, $ab_c and $n5x \\} a /* b */ $ c} ignored | {b};\n"
    "// a remark line\n"
    "lost: {swallowed};\n"
    "/*/ n: {x};;\n"
    "kept: {x};\n"
    "e;\n"
    "  : {y};\n"
    "multi\n  :\n    {a\nb $inside}\n  | {c};\n"
    "//* slashes before a comment */\n"
    "t: {$" + "a" * 255 + " $" + "b" * 256 + "};\n"
    "early {brace};\n")


class GrammarTest(unittest.TestCase):
    def setUp(self):
        self.grammar = load_grammar()

    def test_its_regular_expressions_compile(self):
        sources = [node[key] for node in walk(self.grammar, []) for key in PATTERN_KEYS
                   if isinstance(node.get(key), str)]
        self.assertGreater(len(sources), 5)
        for source in sources:
            with self.subTest(source=source):
                re.compile(source)
        node = shutil.which("node")
        if node is None:
            print("node is not installed: the grammar's expressions are compiled by Python only")
            return
        script = ("const sources = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                  "for (const s of sources) { try { new RegExp(s); } catch (e) {"
                  " console.log(s + ': ' + e.message); } }")
        result = subprocess.run([node, "-e", script], input=json.dumps(sources), text=True,
                                capture_output=True, timeout=60)
        self.assertEqual(("", 0), (result.stdout + result.stderr, result.returncode))

    def test_names_and_includes(self):
        self.assertEqual("source.quorble", self.grammar["scopeName"])
        self.assertEqual(["quorble"], self.grammar["fileTypes"])
        first_line = re.compile(self.grammar["firstLineMatch"])
        for line, marks in [("/* quorble */", True), ("  /*quorble */ ", True),
                            ("/* quorble: a bestiary */", False), ("a: {b};", False)]:
            with self.subTest(line=line):
                self.assertEqual(marks, first_line.search(line) is not None)
        repository = self.grammar["repository"]
        for node in walk(self.grammar, []):
            if "include" in node:
                self.assertIn(node["include"][1:], repository, node)
            for key in ("name", "contentName"):
                if isinstance(node.get(key), str) and node is not self.grammar:
                    scope = node[key]
                    with self.subTest(scope=scope):
                        self.assertRegex(scope, r"^[a-z]+(\.[a-z-]+)*\.quorble$")
                        self.assertIn(scope.split(".")[0], SCOPE_ROOTS)

    def scope_at(self, text, scopes, pattern):
        """The innermost scope where pattern's first match (its group 1, if any) begins."""
        m = re.search(pattern, text, re.MULTILINE)
        self.assertIsNotNone(m, pattern)
        at = m.start(1) if m.re.groups else m.start()
        return scopes[at][-1] if scopes[at] else None

    def test_scopes_follow_the_reader(self):
        scopes = Tokenizer(self.grammar).tokenize(RULES_SOURCE)
        cases = [
            (r"^/\* a comment", "punctuation.definition.comment.begin.quorble"),
            (r"// and \{", "comment.block.quorble"),
            (r"^story", "entity.name.function.template.quorble"),
            (r"^story(:)", "punctuation.separator.alternative.quorble"),
            (r"^story: (\{)", "punctuation.definition.string.begin.quorble"),
            (r"\{(I saw)", "string.quoted.other.alternative.quorble"),
            (r"\$animal", "variable.other.reference.quorble"),
            (r"\$animal(,)", "string.quoted.other.alternative.quorble"),
            (r"\$\$price", "constant.character.escape.dollar.quorble"),
            (r"\$(\$price)", "variable.other.reference.quorble"),
            (r"\$ab", "variable.other.reference.quorble"),
            (r"\$ab(_c)", "string.quoted.other.alternative.quorble"),
            (r"\$n5x", "variable.other.reference.quorble"),
            (r"\\\}", "constant.character.escape.brace.quorble"),
            (r"/\* b", "string.quoted.other.alternative.quorble"),
            (r"\$ c", "string.quoted.other.alternative.quorble"),
            (r" c(\})", "punctuation.definition.string.end.quorble"),
            (r"ignored", "comment.block.skipped.quorble"),
            (r"ignored (\|)", "punctuation.separator.alternative.quorble"),
            (r"\{b\}(;)", "punctuation.terminator.definition.quorble"),
            (r"^/(/) a remark", "invalid.deprecated.stray-name.quorble"),
            (r"a remark", "comment.block.skipped.quorble"),
            (r"^lost", "comment.block.skipped.quorble"),
            (r"\{(swallowed)", "string.quoted.other.alternative.quorble"),
            (r"^/\*/", "punctuation.definition.comment.begin.quorble"),
            (r"^/\*/ (n)", "entity.name.function.template.quorble"),
            (r"\{x\};(;)", "invalid.deprecated.stray-name.quorble"),
            (r"^kept", "comment.block.skipped.quorble"),
            (r"^e(;)", "entity.name.function.template.quorble"),
            (r"^  (:) \{y\}", "punctuation.separator.alternative.quorble"),
            (r"^multi", "entity.name.function.template.quorble"),
            (r"^b \$inside", "string.quoted.other.alternative.quorble"),
            (r"\$inside", "variable.other.reference.quorble"),
            (r"^  (\|) \{c\}", "punctuation.separator.alternative.quorble"),
            (r"^//\*", "punctuation.definition.comment.begin.quorble"),
            (r"slashes before", "comment.block.quorble"),
            (r"\$a", "variable.other.reference.quorble"),
            (r"\$b", "string.quoted.other.alternative.quorble"),
            (r"^early (\{)", "invalid.illegal.brace-without-introducer.quorble"),
        ]
        self.assertEqual([(p, s) for p, s in cases],
                         [(p, self.scope_at(RULES_SOURCE, scopes, p)) for p, _ in cases])
        twice = "twice: | {x};\n"
        self.assertEqual("invalid.illegal.introducer-twice.quorble",
                         self.scope_at(twice, Tokenizer(self.grammar).tokenize(twice),
                                       r"^twice: (\|)"))

    def test_examples_show_no_mistake(self):
        examples = sorted(glob.glob(os.path.join(SOURCE_DIR, "examples", "*.txt")))
        self.assertTrue(examples)
        tokenizer = Tokenizer(self.grammar)
        for example in examples:
            with self.subTest(example=os.path.basename(example)):
                with open(example, encoding="utf-8") as f:
                    text = f.read()
                scopes = tokenizer.tokenize(text)
                wrong = sorted({s for at in scopes for s in at if s.startswith("invalid.")})
                self.assertEqual([], wrong)
                self.assertEqual("punctuation.definition.comment.begin.quorble", scopes[0][-1])
                name = re.search(r"^[^ \t\n/]", text, re.MULTILINE).start()
                self.assertEqual("entity.name.function.template.quorble", scopes[name][-1])


if __name__ == "__main__":
    unittest.main(verbosity=1)
