/*
 * Checks a reader that turns template source text into a TemplateTable, from the definitions it
 * stores to the error words, lines and columns it reports. A fixture holds one table and captures
 * the messages; a list of small sources runs through it as parameterised cases, while limits, a
 * failing stream and the error record have tests of their own. Later tests go to parse_source()
 * itself, some with watchers that write each callback down as a string, so that string comparisons
 * check order, places and texts together. Several tests read repeatedly into the same table and
 * rely on a new read replacing what the last one left.
 */
#include "templates/source_reader.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "templates/template_table.h"
#include "tests/unit_support.h"

using namespace std::string_literals;

namespace {

struct Definition {
  std::string name;
  std::vector<std::string> alternatives;
  bool operator==(const Definition&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Definition; otherwise a failed comparison prints raw bytes.
void PrintTo(const Definition& d, std::ostream* out) {
  *out << "{\"" << d.name << "\":";
  for (const std::string& a : d.alternatives) *out << " {" << a << "}";
  *out << "}";
}

// The defined templates, records 0 to template count - 1.
std::vector<Definition> defined_templates(const TemplateTable& table) {
  std::vector<Definition> result;
  // Stops at template_count, so the record of a definition that failed halfway is left out even
  // though it may hold a name and alternatives.
  for (int i = 0; i < table.template_count; ++i) {
    const Template& t = table.templates[i];
    // A std::string must not be built from a null pointer; the placeholder turns a missing name
    // into an ordinary mismatch that the failure message shows.
    Definition d{t.name != nullptr ? t.name : "(no name)", {}};
    for (int k = 0; k < t.count; ++k) d.alternatives.push_back(t.alternative(k));
    result.push_back(d);
  }
  return result;
}

// The table read into, and the reader's messages.
class SourceReaderTest : public ::testing::Test {
 protected:
  // The captured text outlasts a single read, so tests that read more than once clear messages
  // between reads.
  void SetUp() override { sink.capture(&messages); }

  // Gives 1 when the source has no error and defines at least one template, else 0. An empty
  // source and a broken one both give 0, and the messages tell them apart.
  int read_text(const std::string& source) { return read_source_text(table, source, sink); }

  TemplateTable table;
  Messages sink;
  std::string messages;
};

// One source with its expected outcome. The templates are those counted before any error, so
// result can be 0 while the list is not empty.
struct ReaderCase {
  // Also becomes the test's name once other characters are replaced by underscores, so titles must
  // still differ after that replacement.
  const char* title;
  // A std::string rather than a char pointer, so that a literal with the s suffix can carry a zero
  // byte in the middle of the source.
  std::string source;
  int result;
  std::vector<Definition> templates;
  std::string messages;
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.title; }

// Defined above CASES because objects in one source file are initialised in order of definition,
// and CASES copies these strings.
const std::string SYNTAX_ERROR1 = "Error: syntax error at line 1\n";
// Unlike the syntax error, this message has no line number; the line of an unexpected end is
// checked through the ReadError record further down.
const std::string EOF_IN_TEMPLATE = "Error: EOF found while parsing template\n";

const ReaderCase CASES[] = {
    // Definitions.
    {"bar introducer", "noun: {fox} | {river};", 1, {{"noun", {"fox", "river"}}}, ""},
    {"colon introducer", "noun: {fox} : {river};", 1, {{"noun", {"fox", "river"}}}, ""},
    {"name ended by whitespace", "noun\n:{fox};", 1, {{"noun", {"fox"}}}, ""},
    {"skipped text between alternatives", "x: {a} ignored | {b};", 1, {{"x", {"a", "b"}}}, ""},
    {"skipped text around introducers", "x junk : junk {a} junk ;", 1, {{"x", {"a"}}}, ""},
    {"empty alternative", "x: {} | {};", 1, {{"x", {"", ""}}}, ""},
    {"file order and duplicates",
     "a: {1};\na: {2};\nb: {3};",
     1,
     {{"a", {"1"}}, {"a", {"2"}}, {"b", {"3"}}},
     ""},
    {"no alternatives after colon", "e:;", 1, {{"e", {}}}, ""},
    {"no alternatives after blank", "e ;", 1, {{"e", {}}}, ""},
    {"semicolon belongs to the name", "e;\nf: {x};", 1, {{"e;", {"x"}}}, ""},
    {"semicolon after a bar ends the definition", "n: {a} | ;", 1, {{"n", {"a"}}}, ""},
    {"stray semicolon begins a name", "n: {x};;\nm: {y};", 1, {{"n", {"x"}}, {";", {"y"}}}, ""},
    {"name may begin with a brace", "{:{x};", 1, {{"{", {"x"}}}, ""},
    {"name may begin with a star", "*a: {x};", 1, {{"*a", {"x"}}}, ""},
    {"name keeps separators other than colon and brace",
     "a|}$*/b: {x};",
     1,
     {{"a|}$*/b", {"x"}}},
     ""},
    {"bytes of 128 and more are ordinary",
     "\xa0n\xff: {\x80\xfe};",
     1,
     {{"\xa0n\xff", {"\x80\xfe"}}},
     ""},
    {"vertical tab and form feed are whitespace", "a\x0b:{x}\x0c|{y};", 1, {{"a", {"x", "y"}}}, ""},

    // Alternative text.
    {"text kept verbatim",
     "v: { two\n lines $x /* c */ };",
     1,
     {{"v", {" two\n lines $x /* c */ "}}},
     ""},
    {"escaped brace keeps its backslash",
     "v: {sings \\} loudly};",
     1,
     {{"v", {"sings \\} loudly"}}},
     ""},
    {"two backslashes still escape the brace", "v: {a\\\\}b};", 1, {{"v", {"a\\\\}b"}}}, ""},
    {"zero byte ends the stored copy", "a\0b: {x\0y} | {z};"s, 1, {{"a", {"x", "z"}}}, ""},

    // Comments and slashes.
    {"slash star slash is a whole comment", "/*/", 0, {}, ""},
    {"only comments and blanks", "/* one */\n  /* two\n */\n\n", 0, {}, ""},
    {"comment between definitions",
     "a: {x};\n/* b: {y}; */\nc: {z};",
     1,
     {{"a", {"x"}}, {"c", {"z"}}},
     ""},
    {"comment right after a definition",
     "a: {x};/*c*/b: {y};",
     1,
     {{"a", {"x"}}, {"b", {"y"}}},
     ""},
    {"run of slashes then star opens a comment", "///* c */a: {x};", 1, {{"a", {"x"}}}, ""},
    {"lone slash then blank names a template", "// remark\nnoun: {fox};", 1, {{"/", {"fox"}}}, ""},
    {"lone slash then colon", "/: {x};", 1, {{"/", {"x"}}}, ""},
    {"slash then other character", "/a: {x};", 1, {{"/a", {"x"}}}, ""},
    {"lone slash at the end", "a: {x};\n/", 1, {{"a", {"x"}}}, ""},

    // Character source.
    {"carriage returns are invisible",
     "a\r:\r\n{x\r\ny}\r;\r\nb\r\r: {z};",
     1,
     {{"a", {"x\ny"}}, {"b", {"z"}}},
     ""},
    {"ctrl-z ends the input", "a: {x};\x1a b: {y};", 1, {{"a", {"x"}}}, ""},
    {"ctrl-z inside an alternative", "a: {x\x1ay};", 0, {}, EOF_IN_TEMPLATE},
    {"empty source", "", 0, {}, ""},
    {"blanks only", "  \n\t\n", 0, {}, ""},

    // Errors.
    {"brace without introducer", "noun {fox};", 0, {}, SYNTAX_ERROR1},
    {"brace without introducer on a later line",
     "a: {x};\n\nnoun\n{fox};",
     0,
     {{"a", {"x"}}},
     "Error: syntax error at line 4\n"},
    {"brace in a name", "ab{x};", 0, {}, SYNTAX_ERROR1},
    {"end of input in a name", "abc", 0, {}, SYNTAX_ERROR1},
    {"stray semicolon at the end",
     "n: {x};\n;",
     0,
     {{"n", {"x"}}},
     "Error: syntax error at line 2\n"},
    {"name of a colon then brace", ": {x};", 0, {}, SYNTAX_ERROR1},
    {"end of input after a name", "abc \n", 0, {}, EOF_IN_TEMPLATE},
    {"end of input after an alternative", "a: {x}", 0, {}, EOF_IN_TEMPLATE},
    {"brace after an alternative", "a: {x}\n {y};", 0, {}, "Error: syntax error at line 2\n"},
    {"end of input after a colon", "a:", 0, {}, EOF_IN_TEMPLATE},
    {"end of input after a bar", "a: {x} |", 0, {}, EOF_IN_TEMPLATE},
    {"bar where a brace is expected", "a: |{x};", 0, {}, SYNTAX_ERROR1},
    {"colon where a brace is expected",
     "a: {x} | \n\n: {y};",
     0,
     {},
     "Error: syntax error at line 3\n"},
    {"end of input in an alternative", "a: {x\n\\}", 0, {}, EOF_IN_TEMPLATE},
    {"templates before an error are not counted",
     "a: {x};\nb: {y",
     0,
     {{"a", {"x"}}},
     EOF_IN_TEMPLATE},
    {"unterminated comment",
     "a: {x};\n\n/* open\n\n",
     0,
     {{"a", {"x"}}},
     "Error: EOF found while skipping comment\nError skipping comment at line 3\n"},

    // Line numbers.
    {"line feeds in alternatives and skipped text",
     "a: {x\ny\n}\n{z};",
     0,
     {},
     "Error: syntax error at line 4\n"},
    {"line feeds in comments", "/*\n\n*/\n\nx {a};", 0, {}, "Error: syntax error at line 5\n"},
    {"line feed after a lone slash", "//\nx {a};", 0, {}, "Error: syntax error at line 2\n"},
    {"carriage returns do not count",
     "\r\r\n\r\nx\r{a};",
     0,
     {},
     "Error: syntax error at line 3\n"},
};

// The base fixture is not parameterised, so the parameter interface is mixed in here. GoogleTest
// builds a new fixture for each case, and no table contents pass from one to the next.
class SourceReaderCaseTest : public SourceReaderTest,
                             public ::testing::WithParamInterface<ReaderCase> {};

// The checks are EXPECT rather than ASSERT, so a wrong result still shows the templates and
// messages that came with it.
TEST_P(SourceReaderCaseTest, ReadsTemplatesOrReportsTheError) {
  const ReaderCase& c = GetParam();
  EXPECT_EQ(read_text(c.source), c.result);
  EXPECT_EQ(defined_templates(table), c.templates);
  EXPECT_EQ(messages, c.messages);
}

// The function names each case after its title, so "ctrl-z ends the input" runs as
// "ctrl_z_ends_the_input" instead of under a bare index.
INSTANTIATE_TEST_SUITE_P(Sources, SourceReaderCaseTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                           std::string name;
                           for (const char* p = info.param.title; *p != '\0'; ++p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. The cast is needed because std::isalnum is undefined for
                             // negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(SourceReaderTest, FailedDefinitionKeepsItsNameButIsNotCounted) {
  EXPECT_EQ(read_text("a: {x};\nb: {y} {z};"), 0);
  EXPECT_EQ(table.template_count, 1);
  ASSERT_NE(table.templates[1].name, nullptr);
  EXPECT_STREQ(table.templates[1].name, "b");
  EXPECT_EQ(table.templates[1].count, 1);
}

// A failed read between definitions leaves a good result, while one inside an alternative gives
// the same message as a real end of file.
TEST_F(SourceReaderTest, ReadErrorEndsTheInputLikeTheEndOfTheFile) {
  // A stream that delivers its text and then fails.
  struct Failing {
    std::string text;
    // The number of bytes already delivered; it never passes text.size().
    size_t at = 0;
  };
  // The write, seek and close hooks stay null, so closing the stream does not touch the cookie,
  // which is a local variable of the loop below.
  cookie_io_functions_t io{};
  // A lambda without captures converts to the plain function pointer that the C interface wants;
  // its state arrives through the cookie.
  io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    Failing* f = static_cast<Failing*>(cookie);
    // Returning -1 marks a read error, where 0 would mean an ordinary end of file and the test
    // would prove nothing new.
    if (f->at == f->text.size()) return -1;
    // The stream may ask for a whole buffer at once: for "a: {x};" it gets 7 bytes, and the next
    // call fails.
    size_t n = std::min(size, f->text.size() - f->at);
    std::copy_n(f->text.data() + f->at, n, buffer);
    f->at += n;
    return static_cast<ssize_t>(n);
  };
  const std::pair<std::string, std::string> cases[] = {
      {"a: {x};", ""},
      {"a: {x", EOF_IN_TEMPLATE},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    messages.clear();
    Failing failing{text};
    std::FILE* file = fopencookie(&failing, "r", io);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_source(table, file, sink), expected.empty() ? 1 : 0);
    // Confirms that the reader ran into the failure and did not stop before it. The file is still
    // open here, as read_source() leaves closing it to the caller.
    EXPECT_TRUE(std::ferror(file));
    std::fclose(file);
    EXPECT_EQ(messages, expected);
  }
}

TEST_F(SourceReaderTest, ReadsTheWholeTableButNotATemplateMore) {
  std::string source;
  for (int i = 0; i < MAX_TEMPLATES; ++i) source += "t" + std::to_string(i) + ": {x};\n";
  EXPECT_EQ(read_text(source), 1);
  EXPECT_EQ(table.template_count, MAX_TEMPLATES);
  EXPECT_STREQ(table.templates[MAX_TEMPLATES - 1].name, "t255");
  EXPECT_EQ(messages, "");

  // The 257th definition starts with the line feed after a lone "/" on line 257.
  const std::pair<std::string, std::string> extra[] = {
      {"u: {y};", "Error: too many templates (at most 256) at line 257\n"},
      {"/\n", "Error: too many templates (at most 256) at line 258\n"},
  };
  for (const auto& [tail, expected] : extra) {
    SCOPED_TRACE(tail);
    messages.clear();
    EXPECT_EQ(read_text(source + tail), 0);
    EXPECT_EQ(table.template_count, MAX_TEMPLATES);
    EXPECT_EQ(messages, expected);
  }
}

const std::string TOO_LONG1 =
    "Error: name or alternative too long (at most 4095 characters) at line 1\n";

TEST_F(SourceReaderTest, NamesAndAlternativesHoldAtMost4095Characters) {
  const std::string longest(SOURCE_TOKEN_SIZE - 1, 'n');
  // One character more than fits: 4096 against the 4095 of longest.
  const std::string over(SOURCE_TOKEN_SIZE, 'n');
  struct LengthCase {
    const char* title;
    std::string source;
    std::string messages;
  };
  const LengthCase cases[] = {
      {"longest name", longest + ": {x};", ""},
      {"longest name with its slash", "/" + longest.substr(1) + ": {x};", ""},
      {"longest alternative", "a: {" + longest + "};", ""},
      {"name too long", over + ": {x};", TOO_LONG1},
      {"name too long with its slash", "/" + longest + ": {x};", TOO_LONG1},
      {"name too long on a later line", "\n\n" + over + ": {x};",
       "Error: name or alternative too long (at most 4095 characters) at line 3\n"},
      {"alternative too long", "a: {" + over + "};", TOO_LONG1},
      {"alternative too long after line feeds", "a: {\n\n" + longest + "};",
       "Error: name or alternative too long (at most 4095 characters) at line 3\n"},
      {"4096th character is a line feed", "a: {" + longest + "\n};",
       "Error: name or alternative too long (at most 4095 characters) at line 2\n"},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.title);
    messages.clear();
    int result = read_text(c.source);
    EXPECT_EQ(messages, c.messages);
    if (!c.messages.empty()) {
      EXPECT_EQ(result, 0);
      // After an error there is no counted template, so record 0 is not looked at.
      continue;
    }
    ASSERT_EQ(result, 1);
    const Template& t = table.templates[0];
    ASSERT_EQ(t.count, 1);
    // Each good case pairs one text of 4095 characters with one of a single character, in either
    // order, so the sizes add up to 4096 and a shortened copy would show.
    EXPECT_EQ(std::string(t.name).size() + std::string(t.alternative(0)).size(), SOURCE_TOKEN_SIZE);
  }
}

// A template with count alternatives "{0}", "{1}", ..., one a line after the name's line.
std::string many_alternatives(int count) {
  std::string source = "a:\n";
  // For a count of 2 the source is "a:\n{0}\n|{1}\n;". Alternative i stands on line i + 2, which
  // the expected line number of the test for one alternative too many depends on.
  for (int i = 0; i < count; ++i) source += (i == 0 ? "{" : "|{") + std::to_string(i) + "}\n";
  return source + ";";
}

// The maximum of 32767 is the largest value of the int16_t in which a record keeps its count. The
// alternatives are numbered from 0, so the last one reads "32766".
TEST_F(SourceReaderTest, ReadsTheMostAlternatives) {
  EXPECT_EQ(read_text(many_alternatives(MAX_ALTERNATIVES)), 1);
  const Template& t = table.templates[0];
  ASSERT_EQ(t.count, MAX_ALTERNATIVES);
  EXPECT_STREQ(t.alternative(0), "0");
  EXPECT_STREQ(t.alternative(MAX_ALTERNATIVES - 1), "32766");
  EXPECT_EQ(messages, "");
}

TEST_F(SourceReaderTest, StopsAtTheClosingBraceOfAnAlternativeTooMany) {
  // The 32768th alternative stands on line 32769; its "}" ends that line.
  EXPECT_EQ(read_text(many_alternatives(MAX_ALTERNATIVES + 1)), 0);
  EXPECT_EQ(messages, "Error: too many alternatives (at most 32767) at line 32769\n");
  // The alternatives stored before the error stay in the record, and the count has not wrapped to
  // a negative number.
  EXPECT_EQ(table.templates[0].count, MAX_ALTERNATIVES);
}

TEST_F(SourceReaderTest, LineNumbersGoPast32767) {
  EXPECT_EQ(read_text(std::string(40000, '\n') + "x {a};"), 0);
  EXPECT_EQ(messages, "Error: syntax error at line 40001\n");
}

// The error record that the parse returns: what a program that reports on a source reads in its
// own words, and what read_source() writes.
TEST_F(SourceReaderTest, KeepsTheErrorWithTheLineOfWhatIsUnfinished) {
  // An expected ReadError. Without an error the words are empty and the line is 0, whether or not
  // the source defines a template.
  struct ErrorCase {
    std::string source;
    ReadErrorKind kind;
    const char* words;
    long long line;
  } cases[] = {
      {"a: {x};", ReadErrorKind::None, "", 0},
      {"/* only */", ReadErrorKind::None, "", 0},
      {"a: {x};\n\nnoun {fox};", ReadErrorKind::Syntax, "syntax error", 3},
      // An end of input: where the definition, the alternative or the comment began.
      {"a: {x};\nb: {y}\n\n", ReadErrorKind::EndInTemplate, "EOF found while parsing template", 2},
      {"a: {x};\nb:\n\n", ReadErrorKind::EndInTemplate, "EOF found while parsing template", 2},
      {"a: {x};\nb: {y} |\n{z\n\n", ReadErrorKind::EndInTemplate,
       "EOF found while parsing template", 3},
      {"a: {x};\n\n/* open\n\n", ReadErrorKind::EndInComment, "EOF found while skipping comment",
       3},
      {"a: {x};\n\n/\n: {y", ReadErrorKind::EndInTemplate, "EOF found while parsing template", 4},
      {"a: {" + std::string(SOURCE_TOKEN_SIZE, 'x') + "};", ReadErrorKind::TooLong,
       "name or alternative too long (at most 4095 characters)", 1},
  };
  for (const ErrorCase& c : cases) {
    // Cut short because one source holds more than 4096 characters, which would flood the failure
    // output.
    SCOPED_TRACE(c.source.substr(0, 40));
    // The parse writes nothing; read_source() writes the record's words.
    messages.clear();
    // fmemopen() takes a non-const buffer, but a stream opened with "r" does not write to it, so
    // the const_cast leaves the source unchanged.
    std::FILE* file = fmemopen(const_cast<char*>(c.source.data()), c.source.size(), "r");
    ASSERT_NE(file, nullptr);
    const ReadError error = parse_source(table, file);
    std::fclose(file);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.words, c.words);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(messages, "");
    // Reads the same source a second time by the route that does write messages, to compare its
    // wording with the record's.
    read_text(c.source);
    if (c.kind == ReadErrorKind::None) {
      EXPECT_EQ(messages, "");
    } else {
      EXPECT_TRUE(messages.starts_with("Error: "s + c.words)) << messages;
    }
  }
}

}  // namespace

// Stands outside the unnamed namespace because argument-dependent lookup searches the namespace of
// SourcePlace and would not look into an unnamed one inside it.
void PrintTo(const SourcePlace& place, std::ostream* out) {
  *out << place.line << "." << place.column;
}

namespace {

// Writes down what a watcher is told, one line per event, places as LINE.COLUMN.
class RecordingWatcher : public SourceWatcher {
 public:
  static std::string at(SourcePlace place) {
    return std::to_string(place.line) + "." + std::to_string(place.column);
  }
  // The range is half open and counted from 1: the name "x" at the very start of a source is
  // 1.1-1.2.
  void definition(int index, const Name& name) override {
    events.push_back("definition " + std::to_string(index) + " " + at(name.begin) + "-" +
                     at(name.end) + ": " + std::string(name.text));
  }
  void alternative(int index, const Alternative& alternative) override {
    events.push_back("alternative " + std::to_string(index) + " " + at(alternative.open) + " " +
                     at(alternative.text_begin) + "-" + at(alternative.close) + ": " +
                     std::string(alternative.text));
  }
  // A gap is reported even when nothing was skipped, with empty ranges. The exception is a name
  // ended directly by its colon, as in "x:", which has no gap after the name; a name ended by a
  // blank has one that begins past that blank.
  void skipped(int index, const Skipped& skipped) override {
    const char* where = skipped.gap == Gap::AfterName         ? "after name"
                        : skipped.gap == Gap::AfterIntroducer ? "after introducer"
                                                              : "after alternative";
    // The separator is an int so that it can hold EOF, which has to be tested before the cast, as
    // EOF is no character.
    const std::string ended = skipped.separator == EOF
                                  ? std::string("EOF")
                                  : std::string(1, static_cast<char>(skipped.separator));
    events.push_back("skipped " + std::to_string(index) + " " + where + " " + at(skipped.begin) +
                     "-" + at(skipped.end) + " written " + at(skipped.written) + "-" +
                     at(skipped.written_end) + " [" + std::string(skipped.written_text) +
                     "] word " + at(skipped.last_word) + " [" +
                     std::string(skipped.last_word_text) + "] " + ended);
  }
  // Kept in the order of the calls, so comparing the whole vector also checks that the parts are
  // reported in source order.
  std::vector<std::string> events;
};

// parse_source()'s result as read_source() gives it.
int read_watched(TemplateTable& table, const std::string& source, RecordingWatcher& watcher) {
  // The size is passed explicitly, so a zero byte inside the source is read as data and does not
  // end it.
  std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
  const ReadError error = parse_source(table, file, &watcher);
  std::fclose(file);
  // Having no error is not enough for 1: a source of nothing but comments parses cleanly and still
  // gives 0.
  return error.kind == ReadErrorKind::None && table.template_count >= 1 ? 1 : 0;
}

TEST_F(SourceReaderTest, TellsAWatcherWhereEachPartStands) {
  RecordingWatcher watcher;
  // The s suffix applies to the joined literals as a whole, which keeps the zero byte in "{\0y}"
  // and what follows it.
  EXPECT_EQ(read_watched(table,
                         "x: {a} ignored | {b\nc};\n\n// remark\nn\n  :\n{\0y}\r\n; m ;\n"
                         "\tt\xC3\xA9 /*x*/ \r{z};"s,
                         watcher),
            0);
  // In "ignored |" the written range ends after the last word, at 1.15, while the written text
  // keeps the blank before the bar. The watcher also gets "\0y" whole, although the table's copy
  // of such a text stops at the zero byte.
  const std::vector<std::string> expected = {
      "definition 0 1.1-1.2: x",
      "skipped 0 after introducer 1.3-1.4 written 1.4-1.4 [] word 1.4 [] {",
      "alternative 0 1.4 1.5-1.6: a",
      "skipped 0 after alternative 1.7-1.16 written 1.8-1.15 [ignored ] word 1.8 [ignored] |",
      "skipped 0 after introducer 1.17-1.18 written 1.18-1.18 [] word 1.18 [] {",
      "alternative 0 1.18 1.19-2.2: b\nc",
      "skipped 0 after alternative 2.3-2.3 written 2.3-2.3 [] word 2.3 [] ;",
      // The second "/" of a remark begins a name where it stands, and the next definition's
      // name is skipped; the last word before the introducer is that name.
      "definition 1 4.2-4.3: /",
      "skipped 1 after name 4.4-6.3 written 4.4-5.2 [remark\nn\n  ] word 5.1 [n] :",
      "skipped 1 after introducer 6.4-7.1 written 7.1-7.1 [] word 7.1 [] {",
      "alternative 1 7.1 7.2-7.4: \0y"s,
      // The carriage return is dropped from the text but counted in the column.
      "skipped 1 after alternative 7.5-8.1 written 8.1-8.1 [] word 8.1 [] ;",
      "definition 2 8.3-8.4: m",
      "skipped 2 after name 8.5-8.5 written 8.5-8.5 [] word 8.5 [] ;",
      // A tab and a two-byte character are a byte each; a whole remark is not written.
      "definition 3 9.2-9.5: t\xC3\xA9",
      "skipped 3 after name 9.6-9.13 written 9.13-9.13 [] word 9.6 [/*x*/] {",
  };
  // The "{" right after a name is a syntax error, which ends the read.
  EXPECT_EQ(watcher.events, expected);
  EXPECT_EQ(messages, "");
}

// Writes down, as LINE.COLUMN/SCREEN, where the parts begin that a finding points to, with the
// screen columns it asks for.
class ScreenWatcher : public SourceWatcher {
 public:
  explicit ScreenWatcher(Screen screen) : screen_(screen) {}
  static std::string at(SourcePlace place) {
    return std::to_string(place.line) + "." + std::to_string(place.column) + "/" +
           std::to_string(place.screen);
  }
  // Tells the parse how to count the screen member of each place; with None that member stays 0.
  Screen screen_columns() const override { return screen_; }
  void definition(int, const Name& name) override { events.push_back("name " + at(name.begin)); }
  void alternative(int, const Alternative& alternative) override {
    events.push_back("{ " + at(alternative.open));
  }
  void skipped(int, const Skipped& skipped) override {
    // Leaves out gaps that hold blanks alone, so the lists of expected events stay short.
    if (!skipped.written_text.empty()) events.push_back("skipped " + at(skipped.written));
  }
  void ended(SourcePlace place) override { events.push_back("end " + at(place)); }
  std::vector<std::string> events;

 private:
  Screen screen_;
};

TEST_F(SourceReaderTest, CountsScreenColumnsForAWatcherThatAsks) {
  const std::string source = "\tn\xE7\x8C\xAB: {a}\t| x {b}\r\n m: {c};\x1A";
  struct ScreenCase {
    SourceWatcher::Screen screen;
    std::vector<std::string> events;
  };
  const ScreenCase cases[] = {
      // A tab to the next multiple of 8 plus one, a CJK character two columns, a carriage
      // return one.
      {SourceWatcher::Screen::Utf8,
       {"name 1.2/9", "{ 1.8/14", "skipped 1.14/27", "{ 1.16/29", "skipped 2.2/2", "{ 2.5/5",
        "end 2.9/9"}},
      // A byte each (but the tab).
      {SourceWatcher::Screen::Bytes,
       {"name 1.2/9", "{ 1.8/15", "skipped 1.14/27", "{ 1.16/29", "skipped 2.2/2", "{ 2.5/5",
        "end 2.9/9"}},
      {SourceWatcher::Screen::None,
       {"name 1.2/0", "{ 1.8/0", "skipped 1.14/0", "{ 1.16/0", "skipped 2.2/0", "{ 2.5/0",
        "end 2.9/0"}},
  };
  // The C library's character decoding follows LC_CTYPE, so the test sets a UTF-8 locale itself
  // and does not depend on the environment it runs in.
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  ASSERT_NE(utf8, locale_t{});
  // Changes the locale of the calling thread alone and keeps the earlier one, to be put back at
  // the end.
  const locale_t before = uselocale(utf8);
  for (const ScreenCase& c : cases) {
    ScreenWatcher watcher(c.screen);
    std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
    EXPECT_EQ(parse_source(table, file, &watcher).kind, ReadErrorKind::None);
    std::fclose(file);
    EXPECT_EQ(watcher.events, c.events);
  }
  // An error's place has its screen column too.
  ScreenWatcher watcher(SourceWatcher::Screen::Utf8);
  // The wide character fills screen columns 1 and 2, and the tab moves the brace to 9. In bytes
  // the brace is the fifth, after three for the character and one for the tab.
  const std::string wrong = "s: {x};\n\xE7\x8C\xAB\t{";
  std::FILE* file = fmemopen(const_cast<char*>(wrong.data()), wrong.size(), "r");
  const ReadError error = parse_source(table, file, &watcher);
  std::fclose(file);
  EXPECT_EQ(ScreenWatcher::at(error.begin), "2.5/9");
  // The old locale has to be back in use before the new one is freed, because freeing a locale
  // that is still in use is undefined.
  uselocale(before);
  freelocale(utf8);
}

// The kept texts are cut at their limits, but the places still cover the full stretch. The stretch
// has to stay longer than SKIPPED_TEXT_KEPT, or the expected text would run on past the bar.
TEST_F(SourceReaderTest, KeepsOnlyTheStartOfALongSkippedStretch) {
  RecordingWatcher watcher;
  const std::string word(SKIPPED_WORD_KEPT + 10, 'w');
  const std::string source = "x: {a} /* open " + std::string(1000, 'k') + " " + word + " | {b};";
  EXPECT_EQ(read_watched(table, source, watcher), 1);
  // An ASSERT, because the next check indexes the vector. The seven events are the definition, two
  // alternatives and the gaps before and after each of them.
  ASSERT_EQ(watcher.events.size(), 7u);
  // An unclosed remark is written from its "/".
  EXPECT_EQ(watcher.events[3], "skipped 0 after alternative 1.7-1." +
                                   std::to_string(source.find('|') + 1) + " written 1.8-1." +
                                   std::to_string(source.find('|')) + " [" +
                                   source.substr(7, SKIPPED_TEXT_KEPT) + "] word 1." +
                                   std::to_string(source.find(word) + 1) + " [" +
                                   word.substr(0, SKIPPED_WORD_KEPT) + "] |");
}

TEST_F(SourceReaderTest, PlacesEachErrorAtTheStretchAtFault) {
  struct PlaceCase {
    std::string source;
    long long line;
    // A half-open range, so a single character spans one column and an end of input inside a name
    // gives an empty range just past the name.
    SourcePlace begin, end;
  };
  // In the first too-long case the brace is at column 4 and the 4095 fitting characters take
  // columns 5 to 4099, so the "y" that does not fit is at 4100.
  const PlaceCase cases[] = {
      // The character that does not belong, or the end of input inside a name.
      {"a: {x};\n  b {y};", 2, {2, 5}, {2, 6}},
      {"a: {x} | :", 1, {1, 10}, {1, 11}},
      {"a: {x};\nb", 2, {2, 2}, {2, 2}},
      {"a: {x};\r\nab{", 2, {2, 3}, {2, 4}},
      // An end of input: the unfinished alternative's "{", the name, the remark's "/*".
      {"a: {x};\n b: {y\n\n", 2, {2, 5}, {2, 6}},
      {"a: {x};\nbc:\n\n", 2, {2, 1}, {2, 3}},
      {"a: {x};\n\n  /* open\n\n", 3, {3, 3}, {3, 5}},
      // The character that does not fit; a line feed that does not fit stands on the line
      // before the error's, which then has no column.
      {"a: {" + std::string(SOURCE_TOKEN_SIZE - 1, 'x') + "y};", 1, {1, 4100}, {1, 4101}},
      {"a: {" + std::string(SOURCE_TOKEN_SIZE - 1, 'x') + "\n};", 2, {2, 0}, {2, 0}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 30));
    std::FILE* file = fmemopen(const_cast<char*>(c.source.data()), c.source.size(), "r");
    // No watcher is passed: the error record carries its places without one.
    const ReadError error = parse_source(table, file);
    std::fclose(file);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.begin, c.begin);
    EXPECT_EQ(error.end, c.end);
  }
}

}  // namespace
