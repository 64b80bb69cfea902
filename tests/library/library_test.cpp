// libquorble through its C interface alone, linked as a program links it (the shared library):
// what each function gives for good and bad arguments, the reader's errors, streams taken in
// turns, the passes, the check with its flags and its cancel flag, and callbacks that use the
// library. That the texts, the errors and the findings are the programs' own is compared
// with the programs themselves in api_test.sh.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorble.h"
#include "../under_sanitizer.h"

namespace {

const std::string FOX = "s: {I saw $n.};\nn: {a fox} | {an owl};\n";

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct GrammarFree {
  void operator()(quorble_grammar* g) const { quorble_grammar_free(g); }
};
struct TextsFree {
  void operator()(quorble_texts* t) const { quorble_texts_free(t); }
};
using Grammar = std::unique_ptr<quorble_grammar, GrammarFree>;
using Texts = std::unique_ptr<quorble_texts, TextsFree>;

Grammar read_grammar(const std::string& source) {
  quorble_error error;
  Grammar grammar(quorble_grammar_read(source.data(), source.size(), &error));
  EXPECT_NE(grammar, nullptr) << error.message;
  return grammar;
}

// The next count texts of a stream.
std::vector<std::string> next_texts(quorble_texts* texts, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const char* text = nullptr;
    size_t size = 0;
    EXPECT_EQ(quorble_texts_next(texts, &text, &size), 1);
    if (text == nullptr) break;
    EXPECT_EQ(text[size], '\0');
    out.emplace_back(text, size);
  }
  return out;
}

std::vector<std::string> texts_from_value(const quorble_grammar* grammar, uint32_t value,
                                          int count) {
  Texts texts(quorble_texts_from_value(grammar, value));
  EXPECT_NE(texts, nullptr);
  return texts == nullptr ? std::vector<std::string>{} : next_texts(texts.get(), count);
}

struct FoundFinding {
  int severity;
  std::string kind;
  uint32_t line, column, end_line, end_column;
  std::string message;
};

void gather_finding(void* user, const quorble_finding* finding) {
  static_cast<std::vector<FoundFinding>*>(user)->push_back(
      FoundFinding{finding->severity, finding->kind, finding->line, finding->column,
                   finding->end_line, finding->end_column, finding->message});
}

TEST(LibraryTest, GivesTheProjectsVersion) {
  EXPECT_STREQ(quorble_version(), QUORBLE_VERSION);
  EXPECT_EQ(std::to_string(QUORBLE_VERSION_MAJOR) + "." + std::to_string(QUORBLE_VERSION_MINOR),
            QUORBLE_VERSION);
}

TEST(LibraryTest, NamesEveryKindOfErrorAndNothingElse) {
  const std::pair<int, const char*> names[] = {
      {QUORBLE_ERROR_NONE, ""},
      {QUORBLE_ERROR_OPEN, "open"},
      {QUORBLE_ERROR_READ, "read"},
      {QUORBLE_ERROR_SYNTAX, "syntax"},
      {QUORBLE_ERROR_END_OF_INPUT, "unexpected-end"},
      {QUORBLE_ERROR_COMMENT, "unterminated-comment"},
      {QUORBLE_ERROR_TOO_MANY_TEMPLATES, "too-many-templates"},
      {QUORBLE_ERROR_TOO_LONG, "too-long"},
      {QUORBLE_ERROR_TOO_MANY_ALTERNATIVES, "too-many-alternatives"},
      {QUORBLE_ERROR_NO_TEMPLATES, "no-templates"},
      {QUORBLE_ERROR_MEMORY, "memory"},
      {-1, ""},
      {11, ""},
  };
  for (const auto& [kind, name] : names) EXPECT_STREQ(quorble_error_kind_name(kind), name) << kind;
}

// The reader's errors in its own words, at the line quorble-print names; the error is filled in
// whatever it held before.
TEST(LibraryTest, ReportsEachErrorOfTheReaderWithItsLine) {
  std::string many_templates;
  for (int i = 0; i < 257; ++i) many_templates += "t" + std::to_string(i) + ": {x};\n";
  std::string many_alternatives = "a: {x}";
  for (int i = 0; i < 32767; ++i) many_alternatives += "|{}";
  const struct {
    std::string source;
    int kind;
    uint32_t line;
    const char* message;
  } cases[] = {
      {"a: {x};\n\nnoun {fox};\n", QUORBLE_ERROR_SYNTAX, 3, "syntax error"},
      {"a: {x};\nb: {y}\n\n\n", QUORBLE_ERROR_END_OF_INPUT, 2, "EOF found while parsing template"},
      {"a: {x};\n/* open\n\n", QUORBLE_ERROR_COMMENT, 2, "EOF found while skipping comment"},
      {many_templates, QUORBLE_ERROR_TOO_MANY_TEMPLATES, 257, "too many templates (at most 256)"},
      {"a: {x};\n" + std::string(4096, 'n') + ": {y};\n", QUORBLE_ERROR_TOO_LONG, 2,
       "name or alternative too long (at most 4095 characters)"},
      {many_alternatives + ";\n", QUORBLE_ERROR_TOO_MANY_ALTERNATIVES, 1,
       "too many alternatives (at most 32767)"},
      {"", QUORBLE_ERROR_NO_TEMPLATES, 0, "no template is defined"},
      {"/* only a remark */\n", QUORBLE_ERROR_NO_TEMPLATES, 0, "no template is defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    quorble_error error;
    std::memset(&error, 'x', sizeof error);
    EXPECT_EQ(quorble_grammar_read(c.source.data(), c.source.size(), &error), nullptr);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.os_error, 0);
    EXPECT_EQ(error.line, c.line);
    EXPECT_STREQ(error.message, c.message);
    // Without an error to fill in, the same answer.
    EXPECT_EQ(quorble_grammar_read(c.source.data(), c.source.size(), nullptr), nullptr);
  }
}

TEST(LibraryTest, ReportsFilesThatDoNotOpenOrReadWithTheSystemsReason) {
  const struct {
    const char* path;
    int kind;
    int os_error;
  } cases[] = {
      {"/nonexistent/grammar.txt", QUORBLE_ERROR_OPEN, ENOENT},
      {"/", QUORBLE_ERROR_OPEN, EISDIR},
      {nullptr, QUORBLE_ERROR_OPEN, EINVAL},
      // Opens, but reading its first byte fails: nothing is mapped at address 0.
      {"/proc/self/mem", QUORBLE_ERROR_READ, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path == nullptr ? "NULL" : c.path);
    quorble_error error;
    EXPECT_EQ(quorble_grammar_read_file(c.path, &error), nullptr);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.os_error, c.os_error);
    EXPECT_EQ(error.line, 0u);
    EXPECT_STREQ(error.message, std::strerror(c.os_error));
  }
  quorble_error error;
  EXPECT_EQ(quorble_grammar_read(nullptr, 1, &error), nullptr);
  EXPECT_EQ(error.kind, QUORBLE_ERROR_READ);
  EXPECT_EQ(error.os_error, EINVAL);
}

TEST(LibraryTest, AFileAndItsBytesGiveTheSameGrammar) {
  const std::string path = QUORBLE_SOURCE_DIR "/examples/bestiary.txt";
  const std::string bytes = file_bytes(path);
  quorble_error error;
  std::memset(&error, 'x', sizeof error);
  const Grammar from_file(quorble_grammar_read_file(path.c_str(), &error));
  ASSERT_NE(from_file, nullptr);
  EXPECT_EQ(error.kind, QUORBLE_ERROR_NONE);
  EXPECT_EQ(error.os_error, 0);
  EXPECT_EQ(error.line, 0u);
  EXPECT_STREQ(error.message, "");
  const Grammar from_bytes = read_grammar(bytes);
  const std::vector<std::string> texts = texts_from_value(from_file.get(), 294, 20);
  EXPECT_EQ(texts_from_value(from_bytes.get(), 294, 20), texts);
  EXPECT_NE(texts.front(), texts.back());
}

TEST(LibraryTest, RefusesMissingArgumentsAndSeedsOutOfRange) {
  const Grammar grammar = read_grammar(FOX);
  const char* text = nullptr;
  size_t size = 0;
  EXPECT_EQ(quorble_texts_from_word(nullptr, "abc", 3), nullptr);
  EXPECT_EQ(quorble_texts_from_word(grammar.get(), nullptr, 1), nullptr);
  EXPECT_EQ(quorble_texts_from_value(nullptr, 0), nullptr);
  EXPECT_EQ(quorble_texts_from_value(grammar.get(), 65536), nullptr);
  EXPECT_EQ(quorble_texts_from_value(grammar.get(), UINT32_MAX), nullptr);
  EXPECT_EQ(quorble_texts_next(nullptr, &text, &size), -1);
  EXPECT_EQ(quorble_texts_next_passes(nullptr, nullptr, nullptr, &text, &size), -1);
  const Texts texts(quorble_texts_from_value(grammar.get(), 65535));
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(quorble_texts_next(texts.get(), nullptr, &size), -1);
  EXPECT_EQ(quorble_texts_next(texts.get(), &text, nullptr), -1);
  EXPECT_EQ(quorble_texts_next_passes(texts.get(), nullptr, nullptr, nullptr, &size), -1);
  EXPECT_EQ(quorble_check(nullptr, 1, 0, nullptr, nullptr, nullptr), -1);
  quorble_grammar_free(nullptr);
  quorble_texts_free(nullptr);
}

// The seed is the byte sum of every byte given, modulo 65536: a zero byte does not end the word,
// and NULL with no bytes is the empty word.
TEST(LibraryTest, SeedsAStreamWithTheByteSumOfEveryByteOfTheWord) {
  const Grammar grammar = read_grammar(file_bytes(QUORBLE_SOURCE_DIR "/examples/tavern.txt"));
  const auto from_word = [&grammar](const std::string& word) {
    Texts texts(quorble_texts_from_word(grammar.get(), word.data(), word.size()));
    EXPECT_NE(texts, nullptr);
    return next_texts(texts.get(), 10);
  };
  EXPECT_EQ(from_word(std::string("a\0b", 3)), texts_from_value(grammar.get(), 'a' + 'b', 10));
  EXPECT_NE(from_word(std::string("a\0b", 3)), from_word("a"));
  // 258 bytes of 255: 65536 + 254.
  EXPECT_EQ(from_word(std::string(258, '\xff')), texts_from_value(grammar.get(), 254, 10));
  Texts empty(quorble_texts_from_word(grammar.get(), nullptr, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(next_texts(empty.get(), 10), texts_from_value(grammar.get(), 0, 10));
}

// The wide generator: a word's seed is its FNV-1a hash, every byte counted; its texts are those
// of its definition (quorble-print --wide gives the same, api_test.sh compares them).
TEST(LibraryTest, SeedsAWideStreamWithTheHashOfTheWord) {
  EXPECT_EQ(quorble_wide_seed("", 0), 0xcbf29ce484222325u);
  EXPECT_EQ(quorble_wide_seed(nullptr, 0), 0xcbf29ce484222325u);
  EXPECT_EQ(quorble_wide_seed("abc", 3), 0xe71fa2190541574bu);
  EXPECT_EQ(quorble_wide_seed("caf\xC3\xA9", 5), 0x48e8823acfa40d89u);
  EXPECT_NE(quorble_wide_seed("a\0b", 3), quorble_wide_seed("a", 1));
  EXPECT_NE(quorble_wide_seed("abc", 3), quorble_wide_seed("cab", 3));

  const Grammar grammar = read_grammar("s: {$n $n $n};\nn: {a} | {b} | {c};\n");
  const Texts texts(quorble_texts_from_wide(grammar.get(), quorble_wide_seed("abc", 3)));
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(next_texts(texts.get(), 3), (std::vector<std::string>{"b a b", "b b b", "b b b"}));
  EXPECT_EQ(quorble_texts_from_wide(nullptr, 1), nullptr);
}

// A seek makes a text the next one: at once on the wide generator, forward or back; on the
// 16-bit one forward from where the stream stands, or back from its start.
TEST(LibraryTest, SeeksToAnyTextOfAStream) {
  const Grammar grammar = read_grammar(file_bytes(QUORBLE_SOURCE_DIR "/examples/bestiary.txt"));
  const Texts wide(quorble_texts_from_wide(grammar.get(), UINT64_MAX));
  const Texts narrow(quorble_texts_from_value(grammar.get(), 4321));
  for (quorble_texts* stream : {wide.get(), narrow.get()}) {
    const std::vector<std::string> run = next_texts(stream, 30);
    for (const uint64_t index : {12u, 3u, 29u, 0u, 0u, 17u}) {
      EXPECT_EQ(quorble_texts_seek(stream, index), 1);
      EXPECT_EQ(next_texts(stream, 1)[0], run[index]) << index;
    }
  }
  // Far on, on the wide generator at once, and the last text there is.
  EXPECT_EQ(quorble_texts_seek(wide.get(), UINT64_MAX), 1);
  EXPECT_EQ(next_texts(wide.get(), 1).size(), 1u);
  // The 16-bit stream comes round, so a seek far on is as quick as one round.
  EXPECT_EQ(quorble_texts_seek(narrow.get(), UINT64_MAX), 1);
  EXPECT_EQ(next_texts(narrow.get(), 1).size(), 1u);
  EXPECT_EQ(quorble_texts_seek(nullptr, 0), -1);
  // Where there is no text, a seek does nothing and says so as the next text does.
  const Grammar empty = read_grammar("start ;\nn: {x};\n");
  const Texts none(quorble_texts_from_value(empty.get(), 0));
  EXPECT_EQ(quorble_texts_seek(none.get(), 99), 1);
  const char* text = nullptr;
  size_t size = 0;
  EXPECT_EQ(quorble_texts_next(none.get(), &text, &size), 0);
}

// A first template without alternatives reads as a grammar, but no stream of it gives a text.
TEST(LibraryTest, GivesNoTextWhereTheFirstTemplateHasNoAlternative) {
  const Grammar grammar = read_grammar("start ;\nn: {x};\n");
  const Texts texts(quorble_texts_from_word(grammar.get(), "abc", 3));
  ASSERT_NE(texts, nullptr);
  const char* text = nullptr;
  size_t size = 0;
  EXPECT_EQ(quorble_texts_next(texts.get(), &text, &size), 0);
  int passes = 0;
  EXPECT_EQ(quorble_texts_next_passes(
                texts.get(), [](void* user, const char*, size_t) { ++*static_cast<int*>(user); },
                &passes, &text, &size),
            0);
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(text, nullptr);
}

// Streams of two grammars, and two streams of one, taken in turns, with checks between them:
// each gives what it gives alone.
TEST(LibraryTest, StreamsTakenInTurnsGiveWhatEachGivesAlone) {
  const Grammar bestiary = read_grammar(file_bytes(QUORBLE_SOURCE_DIR "/examples/bestiary.txt"));
  const Grammar poem = read_grammar(file_bytes(QUORBLE_SOURCE_DIR "/examples/poem.txt"));
  const std::vector<std::string> alone[] = {texts_from_value(bestiary.get(), 7, 12),
                                            texts_from_value(poem.get(), 7, 12),
                                            texts_from_value(bestiary.get(), 4000, 12)};
  Texts streams[] = {Texts(quorble_texts_from_value(bestiary.get(), 7)),
                     Texts(quorble_texts_from_value(poem.get(), 7)),
                     Texts(quorble_texts_from_value(bestiary.get(), 4000))};
  std::vector<std::string> in_turns[3];
  for (int i = 0; i < 12; ++i) {
    for (int s = 0; s < 3; ++s) in_turns[s].push_back(next_texts(streams[s].get(), 1).at(0));
    EXPECT_EQ(quorble_check(FOX.data(), FOX.size(), QUORBLE_CHECK_QUICK, nullptr, nullptr, nullptr),
              0);
  }
  for (int s = 0; s < 3; ++s) EXPECT_EQ(in_turns[s], alone[s]) << s;
  EXPECT_NE(alone[0], alone[2]);
}

TEST(LibraryTest, AStreamOutlivesAnotherGrammarFreed) {
  const Grammar poem = read_grammar(file_bytes(QUORBLE_SOURCE_DIR "/examples/poem.txt"));
  const std::vector<std::string> expected = texts_from_value(poem.get(), 99, 5);
  const Texts texts(quorble_texts_from_value(poem.get(), 99));
  Grammar other = read_grammar(FOX);
  texts_from_value(other.get(), 1, 1);
  other.reset();
  EXPECT_EQ(next_texts(texts.get(), 5), expected);
}

// With "abc" the fox source draws 0, 0 and 1 (the written example): two passes each, the start
// text and the finished one.
TEST(LibraryTest, HandsOutTheStartTextAndEveryPassEndingWithTheText) {
  const Grammar grammar = read_grammar(FOX + "x: {$y$y};\ny: {$z};\nz: {!};\n");
  const Texts texts(quorble_texts_from_word(grammar.get(), "abc", 3));
  std::vector<std::string> passes;
  const auto gather = [](void* user, const char* text, size_t size) {
    EXPECT_EQ(text[size], '\0');
    static_cast<std::vector<std::string>*>(user)->emplace_back(text, size);
  };
  const char* text = nullptr;
  size_t size = 0;
  for (const char* expected : {"I saw a fox.", "I saw a fox.", "I saw an owl."}) {
    passes.clear();
    ASSERT_EQ(quorble_texts_next_passes(texts.get(), gather, &passes, &text, &size), 1);
    EXPECT_EQ(std::string(text, size), expected);
    EXPECT_EQ(passes, (std::vector<std::string>{"I saw $n.", expected}));
  }
  // A text of one alternative and no reference is its own start text.
  const Grammar plain = read_grammar("s: {nothing to replace};\n");
  const Texts plain_texts(quorble_texts_from_value(plain.get(), 0));
  passes.clear();
  ASSERT_EQ(quorble_texts_next_passes(plain_texts.get(), gather, &passes, &text, &size), 1);
  EXPECT_EQ(passes, std::vector<std::string>{"nothing to replace"});
  // pass may be NULL.
  EXPECT_EQ(quorble_texts_next_passes(plain_texts.get(), nullptr, nullptr, &text, &size), 1);
  EXPECT_EQ(std::string(text, size), "nothing to replace");
}

// A text that reaches the length limit ends with it, the last pass handed out being the text.
TEST(LibraryTest, HandsOutTheTextCutAtTheLengthLimitAsItsLastPass) {
  const Grammar grammar = read_grammar("a: {xy$a$a};\n");
  const Texts texts(quorble_texts_from_value(grammar.get(), 0));
  std::vector<std::string> passes;
  const char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(quorble_texts_next_passes(
                texts.get(),
                [](void* user, const char* t, size_t n) {
                  static_cast<std::vector<std::string>*>(user)->emplace_back(t, n);
                },
                &passes, &text, &size),
            1);
  EXPECT_EQ(size, 4095u);
  ASSERT_GE(passes.size(), 3u);
  EXPECT_EQ(passes.front(), "xy$a$a");
  EXPECT_EQ(passes.back(), std::string(text, size));
  EXPECT_LT(passes[passes.size() - 2].size(), 4095u);
}

TEST(LibraryTest, ChecksAsTheCheckerDoesWithTheKindSeverityAndLine) {
  const std::string source =
      "s: {the $noun$plural $gone};\nnoun: {$beast};\nplural: {s};\n"
      "beast: {owl};\n";
  std::vector<FoundFinding> found;
  EXPECT_EQ(quorble_check(source.data(), source.size(), 0, nullptr, gather_finding, &found), 2);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, "undefined-name");
  EXPECT_EQ(found[0].severity, QUORBLE_SEVERITY_WARNING);
  EXPECT_EQ(found[0].line, 1u);
  EXPECT_EQ(found[0].message.rfind("\"$gone\" names no template", 0), 0u) << found[0].message;
  EXPECT_EQ(found[1].kind, "join");
  EXPECT_EQ(found[1].line, 2u);
  // The stretches: "$gone" from its "$", and the "$beast" whose text ends the join's left part.
  EXPECT_EQ(found[0].column, 22u);
  EXPECT_EQ(found[0].end_line, 1u);
  EXPECT_EQ(found[0].end_column, 27u);
  EXPECT_EQ(found[1].column, 8u);
  EXPECT_EQ(found[1].end_line, 2u);
  EXPECT_EQ(found[1].end_column, 14u);
  // Without the survey of the start states, no join; found may be NULL to count.
  found.clear();
  EXPECT_EQ(quorble_check(source.data(), source.size(), QUORBLE_CHECK_QUICK, nullptr,
                          gather_finding, &found),
            1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "undefined-name");
  EXPECT_EQ(quorble_check(source.data(), source.size(), 0, nullptr, nullptr, nullptr), 2);

  // An error of the reader is the one finding; a source of no bytes is one too.
  found.clear();
  EXPECT_EQ(quorble_check("a: {x};\n\nnoun {fox};\n", 21, 0, nullptr, gather_finding, &found), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].severity, QUORBLE_SEVERITY_ERROR);
  EXPECT_EQ(found[0].kind, "syntax");
  EXPECT_EQ(found[0].line, 3u);
  EXPECT_EQ(found[0].message.rfind("syntax error: ", 0), 0u) << found[0].message;
  EXPECT_EQ(found[0].column, 6u);  // the "{" after a name and a blank
  EXPECT_EQ(found[0].end_column, 7u);
  found.clear();
  EXPECT_EQ(quorble_check(nullptr, 0, 0, nullptr, gather_finding, &found), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "no-templates");
  EXPECT_EQ(found[0].line, 0u);
}

// Every start state of this source runs to the checker's pass limit, drawing at each pass, and a
// name may form after its "$$": the survey would take seconds.
const std::string SLOW_SURVEY = "a: {$$b} | {$b};\nb: {$a} | {x$a};\n";

TEST(LibraryTest, ACheckCancelledBeforeItStartsFindsNothing) {
  const volatile int cancel = 1;
  int calls = 0;
  EXPECT_EQ(quorble_check(
                SLOW_SURVEY.data(), SLOW_SURVEY.size(), 0, &cancel,
                [](void* user, const quorble_finding*) { ++*static_cast<int*>(user); }, &calls),
            -2);
  EXPECT_EQ(calls, 0);
}

TEST(LibraryTest, ACheckCancelledFromAnotherThreadStopsSoon) {
  volatile int cancel = 0;
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
  });
  const auto start = std::chrono::steady_clock::now();
  std::vector<FoundFinding> found;
  const long result =
      quorble_check(SLOW_SURVEY.data(), SLOW_SURVEY.size(), 0, &cancel, gather_finding, &found);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(found.empty());
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  // Quick, it has no survey to stop and finds the cycle.
  volatile int not_cancelled = 0;
  EXPECT_EQ(quorble_check(SLOW_SURVEY.data(), SLOW_SURVEY.size(), QUORBLE_CHECK_QUICK,
                          &not_cancelled, gather_finding, &found),
            1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "cycle");
}

// A callback may call the library (for another stream): nothing is held while it runs.
TEST(LibraryTest, CallbacksMayUseTheLibrary) {
  const Grammar poem = read_grammar(file_bytes(QUORBLE_SOURCE_DIR "/examples/poem.txt"));
  const std::vector<std::string> expected = texts_from_value(poem.get(), 5, 3);
  struct Inner {
    quorble_texts* texts;
    std::vector<std::string> got;
    long findings = 0;
  } inner{quorble_texts_from_value(poem.get(), 5), {}, 0};
  const std::string source = "s: {$gone};\n";
  ASSERT_EQ(quorble_check(
                source.data(), source.size(), 0, nullptr,
                [](void* user, const quorble_finding*) {
                  auto* in = static_cast<Inner*>(user);
                  in->got = next_texts(in->texts, 3);
                },
                &inner),
            1);
  EXPECT_EQ(inner.got, expected);

  const Grammar fox = read_grammar(FOX);
  const Texts texts(quorble_texts_from_word(fox.get(), "abc", 3));
  const char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(quorble_texts_next_passes(
                texts.get(),
                [](void* user, const char*, size_t) {
                  const std::string s = "s: {$gone};\n";
                  static_cast<Inner*>(user)->findings +=
                      quorble_check(s.data(), s.size(), 0, nullptr, nullptr, nullptr);
                },
                &inner, &text, &size),
            1);
  EXPECT_EQ(inner.findings, 2);
  EXPECT_EQ(std::string(text, size), "I saw a fox.");
  quorble_texts_free(inner.texts);
}

// Out of memory, the library answers as it says and the program goes on. In a child whose memory
// is capped (not under a sanitizer, whose shadow memory needs far more).
TEST(LibraryTest, AnswersOutOfMemoryWithoutEndingTheProgram) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer's shadow memory does not fit the cap";
  // Some 120 MB of alternatives, which the table copies.
  std::string big;
  for (int t = 0; t < 30; ++t) {
    big += "t" + std::to_string(t) + ":";
    for (int k = 0; k < 1000; ++k) big += "{" + std::string(4000, 'x') + "}|";
    big += "{};\n";
  }
  const Grammar fox = read_grammar(FOX);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What the process has for data now, and 64 MB more: the data limit counts what an
    // allocator reserved and makes writable later too, where an address-space limit would not.
    rlimit limit{};
    getrlimit(RLIMIT_DATA, &limit);
    std::ifstream status("/proc/self/status");
    long data_kb = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmData:", 0) == 0) data_kb = std::stol(line.substr(7));
    }
    limit.rlim_cur = static_cast<rlim_t>(data_kb) * 1024 + (64 << 20);
    setrlimit(RLIMIT_DATA, &limit);
    quorble_error error;
    const bool refused = quorble_grammar_read(big.data(), big.size(), &error) == nullptr &&
                         error.kind == QUORBLE_ERROR_MEMORY &&
                         std::strcmp(error.message, "out of memory") == 0;
    const bool checked = quorble_check(big.data(), big.size(), 0, nullptr, nullptr, nullptr) == -1;
    // And the library still works, what the failed calls took given back.
    quorble_texts* texts = quorble_texts_from_word(fox.get(), "abc", 3);
    const char* text = nullptr;
    size_t size = 0;
    const bool works = texts != nullptr && quorble_texts_next(texts, &text, &size) == 1 &&
                       std::string(text, size) == "I saw a fox.";
    _exit(refused && checked && works ? 0 : 1 + refused * 2 + checked * 4 + works * 8);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
