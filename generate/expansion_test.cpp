#include "generate/expansion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "generate/random.h"
#include "templates/template_table.h"
#include "tests/unit_support.h"

namespace {

const char PROMPT[] = "press any key to see next step";

class ExpansionTest : public ConsoleFixture {
 protected:
  void SetUp() override { reopen(pausing); }

  // Reads source into the grammar, on a stream afresh; it must read without an error.
  void load_ok(const std::string& source, long pass_cap = MAX_PASSES) {
    ASSERT_EQ(load_source(source, pass_cap), 1) << source << messages;
  }
  void reload(const std::string& source) { load_ok(source); }

  void fill_screen_with(char c) {
    console_move(console(), 0, 0);
    console_put_text(console(), std::string(25 * 80 - 1, c).c_str());
  }
  static bool rows_blank(const ScreenModel& screen, int from, int to) {
    for (int r = from; r <= to; ++r) {
      if (trimmed_row(screen, r) != "") return false;
    }
    return true;
  }

  std::shared_ptr<PausingTerminal> pausing = std::make_shared<PausingTerminal>();
};

TEST_F(ExpansionTest, SeedAbcGivesFoxFoxOwl) {
  load_ok("s: {I saw $n.};\nn: {a fox} | {an owl};\n");
  seed_random(stream.random, "abc");
  const char* texts[] = {"I saw a fox.", "I saw a fox.", "I saw an owl."};
  const unsigned states[] = {11949, 1768, 43719};  // one draw each, for "$n"
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
    EXPECT_STREQ(current_text(stream), texts[i]);
    EXPECT_EQ(random_state(stream.random), states[i]);
    EXPECT_EQ(row(0), texts[i]);
    EXPECT_EQ(console_screen(console()).cursor_row, 0);
    EXPECT_EQ(console_screen(console()).cursor_column,
              static_cast<int>(std::string(texts[i]).size()));
  }
  EXPECT_EQ(messages, "");
}

TEST_F(ExpansionTest, ReferencesResolveOrStayAsWritten) {
  struct Case {
    std::string source;
    std::string text;
  };
  // Every template has one alternative, so no case draws a random number.
  const std::vector<Case> cases = {
      {"s: {a $ b $. c $};", "a $ b $. c $"},
      {"s: {x$5y};\nn: {N};", "x$5y"},
      {"s: {$5};\n5: {five};", "five"},
      {"s: {$$n};\nn: {N};", "$N"},
      {"s: {$nx $n.};\nn: {N};", "$nx N."},
      {"s: {$n_x $n-x};\nn: {N};", "N_x N-x"},
      {"s: {$N};\nn: {lower};", "$N"},
      {"s: {$a-b};\na-b: {never};\na: {A};", "A-b"},
      {"s: {$\xC3\xA9 $\xC3};\n\xC3\xA9: {high};", "$\xC3\xA9 $\xC3"},
      {"s: {$e};\ne: ;\n", "$e"},
      {"s: {$n};\nn: ;\nn: {second};", "$n"},
      {"s: {$n};\nn: {first};\nn: {second};", "first"},
      {"s: {<$a>};\na: {[$b]};\nb: {$c$c};\nc: {C};", "<[CC]>"},
      {"s: {100% $n%d};\nn: {%s};", "100% %s%d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    reload(c.source);
    ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
    EXPECT_EQ(current_text(stream), c.text);
    EXPECT_EQ(row(0), c.text);
    EXPECT_EQ(random_state(stream.random), 0u);  // no draw
  }
}

// A name ends at the first byte that is not an ASCII letter or digit, wherever it falls: every
// byte after names of every length up to 20.
TEST_F(ExpansionTest, ANameEndsAtTheFirstByteThatIsNotALetterOrDigit) {
  auto is_name_byte = [](int b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  };
  for (int length = 1; length <= 20; ++length) {
    const std::string name(static_cast<size_t>(length), 'q');
    for (int b = 1; b < 256; ++b) {
      // "}" and "\\" end or escape the alternative; the reader drops a carriage return and
      // stops at Ctrl-Z, as a text-mode read does.
      if (b == '}' || b == '\\' || b == 13 || b == 26) continue;
      const std::string after(1, static_cast<char>(b));
      SCOPED_TRACE("length " + std::to_string(length) + ", then byte " + std::to_string(b));
      reload("s: {$" + name + after + "};\n" + name + ": {R};\n");
      ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
      ASSERT_EQ(current_text(stream), is_name_byte(b) ? "$" + name + after : "R" + after);
    }
  }
}

TEST_F(ExpansionTest, DrawsInTextOrderOnlyForSeveralAlternatives) {
  load_ok("s: {$n $o $m $n} | {other};\nn: {a} | {b} | {c};\no: {O};\nm: {x} | {y};\n");
  seed_random(stream.random, "abc");
  ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
  // Draws: s (state 11949, 0 of 2), n (1768, 0 of 3), m (43719, 1 of 2), n (40058, 1 of 3).
  EXPECT_STREQ(current_text(stream), "a O y b");
  EXPECT_EQ(random_state(stream.random), 40058u);
}

TEST_F(ExpansionTest, ShowsTheTextFromTheTopOfAClearedScreen) {
  fill_screen_with('#');
  load_ok("s: {one\ntwo\tx$e};\ne: {};");
  ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
  EXPECT_EQ(row(0), "one");
  EXPECT_EQ(row(1), "two     x");
  EXPECT_TRUE(rows_blank(console_screen(console()), 2, 24));
  EXPECT_EQ(console_screen(console()).cursor_row, 1);
  EXPECT_EQ(console_screen(console()).cursor_column, 9);

  fill_screen_with('#');
  show_text(console(), stream);
  EXPECT_EQ(row(1), "two     x");
  EXPECT_TRUE(rows_blank(console_screen(console()), 2, 24));
}

TEST_F(ExpansionTest, EmptyResultLeavesAClearedScreen) {
  fill_screen_with('#');
  load_ok("s: {$e};\ne: {};");
  ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
  EXPECT_STREQ(current_text(stream), "");
  EXPECT_TRUE(rows_blank(console_screen(console()), 0, 24));
  EXPECT_EQ(console_screen(console()).cursor_row, 0);
  EXPECT_EQ(console_screen(console()).cursor_column, 0);
}

TEST_F(ExpansionTest, NothingToExpandFailsAndLeavesTheScreen) {
  const char* sources[] = {nullptr, "s: ;\nn: {x};"};  // no template; a start without alternatives
  for (const char* source : sources) {
    SCOPED_TRACE(source == nullptr ? "empty table" : source);
    messages.clear();
    if (source != nullptr) {
      load_ok(source);
    } else {
      grammar.emplace(TemplateTable{});
      stream = TextStream();
    }
    fill_screen_with('#');
    EXPECT_EQ(generate_text(console(), *grammar, stream, false), 0);
    EXPECT_EQ(messages, "No templates!\n");
    EXPECT_EQ(row(10), std::string(80, '#'));
    EXPECT_EQ(random_state(stream.random), 0u);
  }
}

TEST_F(ExpansionTest, LengthLimitEndsTheGenerationMidAlternative) {
  // Each pass doubles the text: 8, 16, ... 2048 characters after pass 9; pass 10 reaches the
  // limit in the middle of an alternative, with references left, and ends everything.
  load_ok("s: {$g$g};\ng: {$g$g};");
  for (int i = 0; i < 9; ++i) pausing->type("k");
  ASSERT_NO_THROW(EXPECT_EQ(generate_text(console(), *grammar, stream, true), 1));
  std::string expected;
  for (int i = 0; i < 2047; ++i) expected += "$g";
  expected += "$";
  EXPECT_EQ(current_text(stream), expected);
  EXPECT_EQ(pausing->pending_bursts(), 0u);
  ASSERT_EQ(pausing->pauses.size(), 9u);

  for (const ScreenModel& pause : pausing->pauses) {
    EXPECT_EQ(trimmed_row(pause, 20), PROMPT);
    EXPECT_TRUE(rows_blank(pause, 21, 24));
    EXPECT_EQ(pause.row, 21);  // the output position, not the visible cursor
    EXPECT_EQ(pause.column, 0);
  }
  const ScreenModel& first = pausing->pauses.front();
  EXPECT_EQ(trimmed_row(first, 0), "$g$g$g$g");
  EXPECT_EQ(first.cursor_row, 0);
  EXPECT_EQ(first.cursor_column, 8);
  // 2048 characters fill the 25 rows, scroll once and end 48 columns into the last row.
  const ScreenModel& last = pausing->pauses.back();
  EXPECT_EQ(last.row_text(19), expected.substr(0, 80));
  EXPECT_EQ(last.cursor_row, 24);
  EXPECT_EQ(last.cursor_column, 48);

  EXPECT_EQ(row(24).find("press"), std::string::npos);
  EXPECT_EQ(row(20).find("press"), std::string::npos);
}

// The output fills up while fewer than eight bytes of its buffer are left and more text is to
// be copied: the copy stops at the limit and writes nothing past the buffer (a build with
// AddressSanitizer reports any byte that lands beyond it).
TEST_F(ExpansionTest, TextReachingTheLimitNearTheBufferEndStaysInTheBuffer) {
  for (int length = 4088; length <= 4094; ++length) {
    SCOPED_TRACE(length);
    reload("s: {$x ABCDEFGHIJ};\nx: {" + std::string(static_cast<size_t>(length), 'y') + "};");
    ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
    const std::string expected =
        (std::string(static_cast<size_t>(length), 'y') + " ABCDEFGHIJ").substr(0, 4095);
    EXPECT_EQ(current_text(stream), expected);
  }
}

TEST_F(ExpansionTest, LengthLimitAtTheEndOfAPassStillEndsTheGeneration) {
  struct Case {
    int length;        // of the one alternative of h, which begins with "$k"
    std::string text;  // the result
    int pauses;
  };
  const std::vector<Case> cases = {
      {4095, "$k" + std::string(4093, '-'), 0},  // the first pass fills the buffer exactly
      {4094, "z" + std::string(4092, '-'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    pausing->pauses.clear();
    reload("s: {$h};\nh: {$k" + std::string(c.length - 2, '-') + "};\nk: {z};");
    for (int i = 0; i < c.pauses; ++i) pausing->type("k");
    ASSERT_NO_THROW(EXPECT_EQ(generate_text(console(), *grammar, stream, true), 1));
    EXPECT_EQ(current_text(stream), c.text);
    EXPECT_EQ(pausing->pauses.size(), static_cast<size_t>(c.pauses));
    EXPECT_EQ(pausing->pending_bursts(), 0u);
  }
}

TEST_F(ExpansionTest, DebugPausesAfterEachChangingPassButNotTheLast) {
  load_ok("s: {I saw $n.};\nn: {a fox} | {an owl};\n");
  seed_random(stream.random, "abc");
  pausing->type("k");
  ASSERT_NO_THROW(EXPECT_EQ(generate_text(console(), *grammar, stream, true), 1));
  EXPECT_EQ(pausing->pending_bursts(), 0u);
  ASSERT_EQ(pausing->pauses.size(), 1u);
  const ScreenModel& pause = pausing->pauses[0];
  EXPECT_EQ(trimmed_row(pause, 0), "I saw a fox.");
  EXPECT_EQ(trimmed_row(pause, 20), PROMPT);
  EXPECT_EQ(pause.cursor_row, 0);
  EXPECT_EQ(pause.cursor_column, 12);

  EXPECT_STREQ(current_text(stream), "I saw a fox.");
  EXPECT_EQ(row(0), "I saw a fox.");
  EXPECT_TRUE(rows_blank(console_screen(console()), 1, 24));
}

TEST_F(ExpansionTest, ATypedCharacterIsOneKeyAtAPause) {
  load_ok("s: {$a};\na: {$b};\nb: {x};\n");
  pausing->type("\xc3\xa9");  // two pauses, each taking one character
  pausing->type("\xe2\x82\xac");
  pausing->type("z");
  ASSERT_NO_THROW(EXPECT_EQ(generate_text(console(), *grammar, stream, true), 1));
  EXPECT_EQ(pausing->pauses.size(), 2u);
  EXPECT_EQ(pausing->pending_bursts(), 1u) << "the key after them is left for the next read";
  EXPECT_EQ(row(0), "x");
}

TEST_F(ExpansionTest, EndlessCyclesStopAtThePassCap) {
  struct Case {
    std::string name;
    std::string source;
    std::string text;
  };
  std::string seven;
  for (int i = 0; i < 7; ++i)
    seven += "t" + std::to_string(i) + ": {$t" + std::to_string((i + 1) % 7) + "};\n";
  // Grows by one "x" every 256 passes, so the length limit comes before the pass cap.
  std::string growing;
  for (int i = 0; i < 255; ++i)
    growing += "t" + std::to_string(i) + ": {$t" + std::to_string(i + 1) + "};\n";
  growing += "t255: {x$t0};\n";
  const std::vector<Case> cases = {
      {"two", "a: {$b}; b: {$a};", "$b"},
      {"seven", seven, "$t5"},
      {"growing", growing, std::string(4090, 'x') + "$t100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reload(c.source);
    ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
    EXPECT_EQ(current_text(stream), c.text);
  }
}

TEST_F(ExpansionTest, NoPauseAfterThePassAtTheCap) {
  load_ok("a: {$b}; b: {$a};", 5);
  // An arrow key is one key, so it ends one pause.
  for (const char* key : {"k", "\x1b[A", "k", "k"}) pausing->type(key);
  ASSERT_NO_THROW(EXPECT_EQ(generate_text(console(), *grammar, stream, true), 1));
  EXPECT_STREQ(current_text(stream), "$a");
  EXPECT_EQ(pausing->pauses.size(), 4u);
  EXPECT_EQ(pausing->pending_bursts(), 0u);
  // The cap counts the passes of one generation.
  ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
  EXPECT_STREQ(current_text(stream), "$a");
}

TEST_F(ExpansionTest, OverlongReferenceNamesMatchNothing) {
  struct Case {
    int length;
    std::string text;
  };
  const std::vector<Case> cases = {
      {255, "long!"},
      {256, "$" + std::string(256, 'a') + "!"},
      {300, "$" + std::string(300, 'a') + "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string name(static_cast<size_t>(c.length), 'a');
    // Neither the whole name nor its first 255 characters may match a longer reference.
    reload("s: {$" + name + "!};\n" + name + ": {long};\n" + std::string(255, 'a') + ": {prefix};");
    ASSERT_EQ(generate_text(console(), *grammar, stream, false), 1);
    EXPECT_EQ(current_text(stream), c.text);
  }
}

}  // namespace

// A text that takes every pass up to the cap: a start of 2,047 references to a template that
// only ever replaces itself. With a cap of 5,000 passes it takes a good part of a second.
class LongGenerationTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    auto t = std::make_shared<MemoryTerminal>(25, 80);
    t->set_terminal(true);
    reopen(t);
    std::string source = "s: {";
    for (int i = 0; i < 2047; ++i) source += "$x";
    source += "};\nx: {$x} | {$x};\n";
    ASSERT_EQ(load_source(source, 5000), 1);
    seed_random(stream.random, "abc");
  }
};

// Typed while the text is made: Ctrl-Z suspends at once; the keys around it wait, in order, for
// the next key read.
TEST_F(LongGenerationTest, CtrlZSuspendsAtOnceAndTheOtherKeysWaitTheirTurn) {
  terminal->type("x");
  terminal->type("\x1a");
  terminal->type("y");
  EXPECT_EQ(generate_text(console(), *grammar, stream, false), 1);
  EXPECT_EQ(terminal->suspends(), 1);
  EXPECT_EQ(terminal->pending_bursts(), 0u);
  EXPECT_EQ(console_read_char(console()), 'x');
  EXPECT_EQ(console_read_char(console()), 'y');
}

TEST_F(LongGenerationTest, CtrlCEndsTheRunBeforeTheText) {
  terminal->type("x");
  terminal->type("\x03");
  EXPECT_TRUE(ends_run([this] { generate_text(console(), *grammar, stream, false); },
                       RunEnded::Reason::Interrupt));
  EXPECT_EQ(terminal->suspends(), 0);
}

// Keys from a file or a pipe are not looked at before the next key read: Ctrl-C there is a key
// in its turn.
TEST_F(LongGenerationTest, KeysNotFromATerminalWaitForTheNextKeyRead) {
  terminal->set_terminal(false);
  terminal->type("x");
  terminal->type("\x03");
  EXPECT_EQ(generate_text(console(), *grammar, stream, false), 1);
  EXPECT_EQ(terminal->pending_bursts(), 2u);
  EXPECT_EQ(console_read_char(console()), 'x');
}
