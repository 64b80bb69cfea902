/*
 * Checks how texts are made fit for a terminal, how they are written as JSON strings, and how the
 * block-buffered output hands its bytes to a writer. The escaping tests are tables, each row an
 * input with what is expected of it, run through a small helper. The output tests put a
 * RecordingWriter in place of a descriptor, mostly with blocks of a few bytes, so that the
 * recorded writes show both the content and where it was cut. Scripted answers make the same
 * recorder give short writes and failures.
 */
#include "print/text_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The prefix in out shows that append_terminal_safe() adds to what is there: were it to clear or
// overwrite out, cutting off the first five characters would no longer leave the expected text.
std::string safe(std::string_view text, TerminalSafety safety) {
  std::string out = "kept:";
  append_terminal_safe(text, safety, out);
  return out.substr(5);
}

TEST(TerminalSafe, BytesThatWouldActOnATerminalBecomeQuestionMarks) {
  struct Case {
    const char* title;
    // Some literals in the table are split after an escape because a hex escape takes every hex
    // digit that follows: \x9b and the digit 1 in one literal would be read as \x9b1.
    std::string text;
    std::string utf8;   // under a UTF-8 locale
    std::string other;  // under any other locale
  } cases[] = {
      {"printable ASCII, line feeds and tabs", "a b~\n\tc", "a b~\n\tc", "a b~\n\tc"},
      {"the other C0 controls and DEL", "\x01\x07\x08\r\x1b\x1f\x7f", "???????", "???????"},
      {"an escape sequence loses only its ESC", "a\x1b[2Jb", "a?[2Jb", "a?[2Jb"},
      {"well-formed UTF-8 of width one, two and zero", "caf\xc3\xa9 \xe6\x97\xa5 e\xcc\x81",
       "caf\xc3\xa9 \xe6\x97\xa5 e\xcc\x81", "caf?? ??? e??"},
      {"four bytes, up to U+10FFFF", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
       "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "????????"},
      {"a C1 control as a character: one mark",
       "a\xc2\x9b"
       "1m\xc2\x80\xc2\x9f\xc2\xa0",
       "a?1m??\xc2\xa0", "a??1m??????"},
      {"C1 bytes on their own are not UTF-8",
       "a\x9b"
       "1m\x84",
       "a?1m?", "a?1m?"},
      {"format controls: bidi overrides, zero widths, BOM, soft hyphen, tags",
       "\xe2\x80\xae\xe2\x80\x8b\xe2\x81\xa6\xef\xbb\xbf\xc2\xad\xf3\xa0\x80\x81\xd8\x9c",
       "???????", "????????????????????"},
      {"the line and paragraph separators, as on the interactive screen",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a?b?", "a???b???"},
      {"the neighbours of format controls stay", "\xe2\x80\x8a\xe2\x80\xb0\xc2\xac\xc2\xae",
       "\xe2\x80\x8a\xe2\x80\xb0\xc2\xac\xc2\xae", "??????????"},
      {"overlong forms, surrogates and values past U+10FFFF: a mark a byte",
       "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80", "????????????", "????????????"},
      {"a sequence cut short, by the end or by ASCII",
       "x\xe2\x82"
       "A\xe2",
       "x??A?", "x??A?"},
      {"bytes that never start UTF-8", "\xf5\xff\xfe", "???", "???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(safe(c.text, TerminalSafety::Utf8Locale), c.utf8);
    EXPECT_EQ(safe(c.text, TerminalSafety::OtherLocale), c.other);
    EXPECT_EQ(safe(c.text, TerminalSafety::Raw), c.text);
  }
}

// Every write the output makes, and what the writer answers.
struct RecordingWriter {
  std::vector<std::string> writes;
  // Answers to the next writes: a count to take at most that many bytes, -1 to fail with
  // failure_errno; once used up, every write takes everything.
  std::vector<long> answers;
  int failure_errno = ENOSPC;

  TextOutput::Writer writer() {
    // The function keeps a pointer to this recorder, so the recorder has to outlive the output and
    // stay where it is; the tests declare it first for that.
    return [this](const char* bytes, size_t size) -> long {
      long taken = static_cast<long>(size);
      if (!answers.empty()) {
        // An answer larger than the write is cut to its size, as a writer cannot take more than it
        // was offered; -1 stays -1, being the smaller.
        taken = std::min(answers.front(), taken);
        answers.erase(answers.begin());
      }
      if (taken < 0) {
        errno = failure_errno;
        return -1;
      }
      // Just the bytes taken are recorded, so a retry of the rest appears as a write of its own
      // and all() joins to the stream without repeats. An answer of 0 records an empty string.
      writes.emplace_back(bytes, static_cast<size_t>(taken));
      return taken;
    };
  }
  std::string all() const {
    std::string joined;
    for (const std::string& w : writes) joined += w;
    return joined;
  }
};

TEST(TextOutput, WritesWholeBlocksAndTheRestAtTheFlush) {
  RecordingWriter recorder;
  TextOutput output(recorder.writer(), TerminalSafety::Raw, 16);
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    const std::string text = "text " + std::to_string(i);
    ASSERT_TRUE(output.put_entry(text, '\n'));
    expected += text + "\n";
  }
  // Ten entries of 7 bytes make 70: four blocks of 16 go out during the loop and 6 bytes wait for
  // the flush.
  EXPECT_EQ(recorder.writes.size(), expected.size() / 16);
  for (const std::string& w : recorder.writes) EXPECT_EQ(w.size(), 16u);
  ASSERT_TRUE(output.flush());
  EXPECT_EQ(recorder.all(), expected);
  EXPECT_EQ(recorder.writes.back().size(), expected.size() % 16);
  // An empty flush writes nothing.
  const size_t writes = recorder.writes.size();
  ASSERT_TRUE(output.flush());
  EXPECT_EQ(recorder.writes.size(), writes);
}

TEST(TextOutput, TextLongerThanABlockAndZeroSeparators) {
  RecordingWriter recorder;
  TextOutput output(recorder.writer(), TerminalSafety::Raw, 8);
  const std::string text(30, 'x');
  // The 30 bytes go out as three blocks of 8 straight from the text, and 6 stay in the block; the
  // separator makes 7 and the empty entry's separator 8. That full block waits for the flush,
  // which makes the fourth write.
  ASSERT_TRUE(output.put_entry(text, '\0'));
  ASSERT_TRUE(output.put_entry("", '\0'));
  ASSERT_TRUE(output.flush());
  EXPECT_EQ(recorder.all(), text + std::string(2, '\0'));
  EXPECT_EQ(recorder.writes.size(), 4u);
}

TEST(TextOutput, TerminalSafetyAppliesToTextsNotToSeparatorsOrOwnBytes) {
  RecordingWriter recorder;
  TextOutput output(recorder.writer(), TerminalSafety::OtherLocale);
  ASSERT_TRUE(
      output.put_entry("a\x1b"
                       "b\xe9",
                       '\0'));
  ASSERT_TRUE(output.put_entry("c", '\n'));
  ASSERT_TRUE(output.put_bytes("\x1b"));
  ASSERT_TRUE(output.flush());
  // The length is given because the expected bytes contain a zero, where a plain C string would
  // end.
  EXPECT_EQ(recorder.all(), std::string("a?b?\0c\n\x1b", 8));
}

TEST(TextOutput, ShortWritesAreTakenUpWhereTheyStopped) {
  RecordingWriter recorder;
  // The first block is offered as 8 bytes: 3 are taken, then 1 of the other 5, then the last 4,
  // the answer 5 being cut to what is left. The remaining "ijk" and the separator go out at the
  // flush.
  recorder.answers = {3, 1, 5};
  TextOutput output(recorder.writer(), TerminalSafety::Raw, 8);
  ASSERT_TRUE(output.put_entry("abcdefghijk", '\n'));
  ASSERT_TRUE(output.flush());
  EXPECT_EQ(recorder.all(), "abcdefghijk\n");
  ASSERT_GE(recorder.writes.size(), 4u);
  EXPECT_EQ(recorder.writes[0], "abc");
  EXPECT_EQ(recorder.writes[1], "d");
  EXPECT_EQ(recorder.writes[2], "efgh");
}

TEST(TextOutput, AFailedWriteEndsAllWritingAndKeepsItsReason) {
  struct Case {
    const char* title;
    long answer;
    int failure_errno;
    int reported;
  } cases[] = {
      {"a full device", -1, ENOSPC, ENOSPC},
      {"an I/O error", -1, EIO, EIO},
      // A write that takes nothing would be tried forever.
      {"a write that takes nothing", 0, 0, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RecordingWriter recorder;
    // The first block of 4 is taken and the second write gets the failure. After these two answers
    // the recorder would take anything, so "0123" as the whole record at the end shows that
    // nothing was tried after the failure.
    recorder.answers = {4, c.answer};
    recorder.failure_errno = c.failure_errno;
    TextOutput output(recorder.writer(), TerminalSafety::Raw, 4);
    EXPECT_EQ(output.error(), 0);
    EXPECT_FALSE(output.put_entry("0123456789", '\n'));
    EXPECT_EQ(output.error(), c.reported);
    EXPECT_FALSE(output.put_entry("more", '\n'));
    EXPECT_FALSE(output.put_bytes("more"));
    EXPECT_FALSE(output.flush());
    EXPECT_EQ(output.error(), c.reported);
    EXPECT_EQ(recorder.all(), "0123");
  }
}

std::string json(std::string_view text, TerminalSafety safety) {
  std::string out = "kept:";
  append_json_string(text, safety, out);
  return out.substr(5);
}

TEST(JsonString, EscapesWhatJsonAsksAndReplacesEachIllFormedSubsequenceOnce) {
  struct Case {
    const char* title;
    std::string text;
    std::string json;
  } cases[] = {
      {"plain text", "a fox, an owl", "\"a fox, an owl\""},
      {"the empty text", "", "\"\""},
      {"quotes and backslashes", "say \"\\\"", "\"say \\\"\\\\\\\"\""},
      {"the controls that have a short escape", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls, in lower-case hex", "\x01\x1b\x1f", "\"\\u0001\\u001b\\u001f\""},
      {"DEL, slash and the rest of ASCII as they are", "\x7f/~ ", "\"\x7f/~ \""},
      {"well-formed UTF-8 as it is, C1 and format controls too",
       "caf\xc3\xa9 \xf0\x9f\x98\x80\xc2\x9b\xe2\x80\xae",
       "\"caf\xc3\xa9 \xf0\x9f\x98\x80\xc2\x9b\xe2\x80\xae\""},
      // Unicode's own example of the maximal subparts: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"a cut sequence is one mark, each stray byte one",
       "a\xf1\x80\x80\xe1\x80\xc2"
       "b\x80"
       "c\x80\xbf"
       "d",
       "\"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
       "b\xef\xbf\xbd"
       "c\xef\xbf\xbd\xef\xbf\xbd"
       "d\""},
      {"overlong forms, surrogates and values past U+10FFFF: a mark a byte",
       "\xc0\xaf\xe0\x80\xed\xa0\x80\xf4\x90",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
       "\xef\xbf\xbd\xef\xbf\xbd\""},
      {"a sequence cut by the end", "x\xf0\x9f\x98", "\"x\xef\xbf\xbd\""},
      {"bytes that never begin a character", "\xf5\xff\xc1",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(json(c.text, TerminalSafety::Raw), c.json);
  }
}

// On a terminal the string stays the same text once read, but nothing in it acts on the terminal.
TEST(JsonString, OnATerminalWritesWhatWouldActOnItAsEscapes) {
  struct Case {
    const char* title;
    std::string text;
    std::string utf8;
    // For U+1F600 the pair is worked out from 0x1F600 - 0x10000 = 0xF600: its upper bits 0x3D give
    // d83d and its low ten bits 0x200 give de00.
    std::string other;
  } cases[] = {
      {"ASCII with its escapes", "a\"\n\x1b", "\"a\\\"\\n\\u001b\"", "\"a\\\"\\n\\u001b\""},
      {"DEL", "\x7f", "\"\\u007f\"", "\"\\u007f\""},
      {"a character the locale shows", "caf\xc3\xa9", "\"caf\xc3\xa9\"", "\"caf\\u00e9\""},
      {"C1 and format controls, line separators", "\xc2\x9b\xe2\x80\xae\xe2\x80\xa8",
       "\"\\u009b\\u202e\\u2028\"", "\"\\u009b\\u202e\\u2028\""},
      {"past U+FFFF, a surrogate pair", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"",
       "\"\\ud83d\\ude00\""},
      {"an ill-formed byte", "\xff", "\"\xef\xbf\xbd\"", "\"\\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(json(c.text, TerminalSafety::Utf8Locale), c.utf8);
    EXPECT_EQ(json(c.text, TerminalSafety::OtherLocale), c.other);
  }
}

}  // namespace
