// quorble-check as a program: sources written to a fresh folder, the program run there with
// pipes for its standard streams, and what it writes and its exit status compared exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// The status of -1 is a value no finished child gives, so a run whose pipes could not be made
// fails its test's check of the status too.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; 128 + N after signal N
};

// A folder of source files for one test, removed afterwards.
class SourceFolder {
 public:
  SourceFolder() {
    // mkdtemp writes the folder's real name over the six X's in place, so it needs a string of its
    // own that can be changed; path_ is taken from it only after the call.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorble-check-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = pattern;
  }
  // Removes the whole tree, so a folder made inside it, or files another program left there, go as
  // well.
  ~SourceFolder() { std::filesystem::remove_all(path_); }
  // The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
  // are in the file before run_check starts the program.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs quorble-check with the arguments in folder, input on its standard input; stdout_path, when
// given, is opened for its standard output instead of a pipe.
Outcome run_check(const SourceFolder& folder, const std::vector<std::string>& arguments,
                  const std::string& input = "", const char* stdout_path = nullptr,
                  const char* locale = "C.UTF-8") {
  // In each pair, [0] is the end to read from and [1] the end to write to.
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    // The pipe for standard output is made in this case too. Nobody then writes into it, so the
    // parent finds its end at once and out stays empty.
    if (stdout_path != nullptr) {
      const int fd = open(stdout_path, O_WRONLY);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    // The copies at 0, 1 and 2 are all the program needs. If it kept in[1], it would hold the
    // writing end of its own standard input and never see the end of that input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // The child leaves by _exit, so it neither flushes the test's buffered output a second time
    // nor runs its exit handlers. The statuses 126 and 127 lie outside the 0, 1 and 2 that the
    // tests expect.
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    // execv wants pointers to char that are not const, and a null pointer after the last one. The
    // strings themselves stay in arguments, which outlives the call.
    std::vector<char*> argv{const_cast<char*>(QUORBLE_CHECK_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // LC_ALL overrides the other locale variables, so columns and system messages do not depend on
    // the environment the tests run in. It is set after the fork, so the test process keeps its
    // own.
    setenv("LC_ALL", locale, 1);
    // The working folder has already changed, so a relative path would be looked up in the test's
    // folder: the macro has to hold an absolute one.
    execv(QUORBLE_CHECK_BINARY, argv.data());
    _exit(127);
  }
  // The parent lets go of the child's ends. With out[1] or err[1] still open here, the reads below
  // would never meet the end of the stream, even after the program has exited.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is small; the program may leave it unread.
  signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing to a program that has already gone returns -1 instead of killing
  // the test process.
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    // A program that did not read its input is no failure here.
  }
  // Closing this end is what tells a program reading "-" that its input is over.
  close(in[1]);
  Outcome run;
  // Both streams are read side by side. Reading one to its end first could leave the program
  // blocked on the other as soon as that pipe is full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open_fds = 2; open_fds > 0;) {
    // The limit of 60 seconds is for each wait, not for the whole run: any output or the end of a
    // stream starts it anew.
    if (poll(fds, 2, 60000) <= 0) break;
    for (pollfd& p : fds) {
      // A closed stream has the descriptor -1, which poll passes over. Any event counts, not just
      // POLLIN, because the end of a pipe can be told by POLLHUP alone, and the read below then
      // returns 0.
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open_fds;
      } else {
        (p.fd == out[0] ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // For example, a program that exits with 2 gives 2, and one killed by signal 11 gives 128 + 11 =
  // 139.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// One case of the table in tests/check/findings: a source and what the program writes for it
// as g.txt. The exit status is 1 when it writes a finding, 0 when not.
struct Case {
  std::string name;
  std::string source;
  std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A file that cannot be opened gives an empty string, not an error. For findings_table() a missing
// .expected therefore looks like a source without findings, which is why CheckTableFilesTest looks
// for the pairs by itself.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every NAME.txt of the table with its NAME.expected, by name.
std::vector<Case> findings_table() {
  // The macro has to be a string literal, since it is joined to the one after it at compile time.
  const std::filesystem::path folder = QUORBLE_SOURCE_DIR "/tests/check/findings";
  std::vector<Case> cases;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Only the .txt side of a pair makes a case; otherwise each pair would be counted twice.
    if (entry.path().extension() != ".txt") continue;
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".expected");
    cases.push_back(
        Case{entry.path().stem().string(), file_bytes(entry.path()), file_bytes(expected)});
  }
  // A directory is listed in no particular order; sorting gives the cases the same order on every
  // machine.
  std::sort(cases.begin(), cases.end(),
            [](const Case& a, const Case& b) { return a.name < b.name; });
  return cases;
}

class CheckTableTest : public testing::TestWithParam<Case> {};

// Each case as written and with carriage-return line ends: the same lines either way.
TEST_P(CheckTableTest, ReportsTheFindingAtItsLine) {
  const Case& c = GetParam();
  std::string crlf;
  // For example, "a\nb" becomes "a\r\nb".
  for (char ch : c.source) crlf += ch == '\n' ? "\r\n" : std::string(1, ch);
  for (const std::string& source : {c.source, crlf}) {
    SCOPED_TRACE(source == c.source ? "line feeds" : "carriage returns and line feeds");
    SourceFolder folder;
    // The name is fixed because the lines in the .expected files begin with it, whatever the case
    // itself is called.
    folder.write("g.txt", source);
    const Outcome run = run_check(folder, {"g.txt"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.out.empty() ? 0 : 1);
  }
}

// A source without its lines, or lines without their source, would drop out of the table unseen.
TEST(CheckTableFilesTest, EverySourceHasItsLinesAndEveryLinesTheirSource) {
  for (const auto& entry :
       std::filesystem::directory_iterator(QUORBLE_SOURCE_DIR "/tests/check/findings")) {
    const std::filesystem::path& path = entry.path();
    // A file with neither extension gives a null pointer and is passed over, so other files may
    // lie in the folder.
    const char* other = path.extension() == ".txt"        ? ".expected"
                        : path.extension() == ".expected" ? ".txt"
                                                          : nullptr;
    if (other == nullptr) continue;
    // replace_extension changes the path it is called on, so it works on a copy; path is still
    // needed for the message.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path).replace_extension(other)))
        << path << " has no " << other;
  }
}

INSTANTIATE_TEST_SUITE_P(Findings, CheckTableTest, testing::ValuesIn(findings_table()),
                         [](const testing::TestParamInfo<Case>& info) {
                           // A test's name may hold only letters, digits and underscores, so a
                           // source a-b.txt gives a_b. Sources whose names differ only in the
                           // characters replaced would get the same name, which GoogleTest
                           // refuses.
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

TEST(CheckProgramTest, FindsNothingInTheExamples) {
  SourceFolder folder;
  for (const auto& entry : std::filesystem::directory_iterator(QUORBLE_SOURCE_DIR "/examples")) {
    SCOPED_TRACE(entry.path().string());
    // The program runs in the empty folder, so the example is given by its full path.
    const Outcome run = run_check(folder, {entry.path().string()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// A source without findings, for tests that need a clean one. AddsFiguresWithStats also depends on
// its exact texts, so changing a word here changes the figures there.
const std::string FOX = "s: {I saw $n.};\nn: {a fox} | {an owl};\n";
// Begins at the colon so that a test can put the source's name before it. Column 5 is the "$" in
// "s: {$gone": the "s", the colon, the space and the brace take columns 1 to 4. It fits only
// sources that begin that way.
const std::string GONE_LINE =
    ":1:5: warning: \"$gone\" names no template, so it stays in the text "
    "as written; define a template \"gone\" or correct the name [undefined-name]\n";

TEST(CheckProgramTest, ChecksEverySourceInTurnAndSaysWhichCouldNotBeRead) {
  SourceFolder folder;
  folder.write("clean.txt", FOX);
  folder.write("one.txt", "s: {$gone};\n");
  folder.write("two.txt", "s: {x};\n\ns {y};\n");
  // A directory can be opened for reading but not read, so it reaches the "cannot read" message,
  // while missing.txt stops at "cannot open".
  std::filesystem::create_directory(folder.path() / "folder.txt");
  const Outcome run =
      run_check(folder, {"one.txt", "clean.txt", "missing.txt", "two.txt", "folder.txt"});
  EXPECT_EQ(run.out, "one.txt" + GONE_LINE +
                         "two.txt:3:3: error: syntax error: an alternative's \"{\" must follow "
                         "\":\" or \"|\"; put \":\" after a template's name and \"|\" between its "
                         "alternatives [syntax]\n");
  EXPECT_EQ(run.err,
            "quorble-check: cannot open \"missing.txt\": No such file or directory\n"
            "quorble-check: cannot read \"folder.txt\": Is a directory\n");
  // Findings and unreadable sources come together here, and the 2 for the unreadable ones wins
  // over the 1 for findings.
  EXPECT_EQ(run.status, 2);

  // Findings alone give 1, nothing at all 0.
  EXPECT_EQ(run_check(folder, {"clean.txt", "one.txt"}).status, 1);
  EXPECT_EQ(run_check(folder, {"clean.txt", "clean.txt"}).status, 0);
}

TEST(CheckProgramTest, ReadsStandardInputForADash) {
  SourceFolder folder;
  folder.write("clean.txt", FOX);
  const Outcome run = run_check(folder, {"clean.txt", "-"}, "s: {$gone};\n");
  // Standard input is named "<stdin>" in the lines, and the clean file before it adds none.
  EXPECT_EQ(run.out, "<stdin>" + GONE_LINE);
  EXPECT_EQ(run.status, 1);
}

TEST(CheckProgramTest, QuietPrintsNothingAndOnlySetsTheStatus) {
  SourceFolder folder;
  folder.write("clean.txt", FOX);
  folder.write("one.txt", "s: {$gone};\n");
  // The last case puts options between the sources and shows that --quiet also silences the
  // figures of --stats.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"-q", "one.txt"}, 1},
      {{"--quiet", "clean.txt"}, 0},
      {{"clean.txt", "--quiet", "--stats", "one.txt"}, 1},
  };
  for (const auto& [arguments, status] : cases) {
    const Outcome run = run_check(folder, arguments);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, status);
  }
  // A source that cannot be opened is still named.
  const Outcome missing = run_check(folder, {"-q", "missing.txt"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "quorble-check: cannot open \"missing.txt\": No such file or directory\n");
  EXPECT_EQ(missing.status, 2);
}

TEST(CheckProgramTest, IgnoresTheKindsOfWarningItIsTold) {
  SourceFolder folder;
  // One finding of each of three kinds: the undefined name "$gone", the lone "$" before the x, and
  // the template u that nothing refers to.
  folder.write("g.txt", "s: {$gone $ x};\nu: {y};\n");
  const Outcome all = run_check(folder, {"g.txt"});
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.out.find("[lone-dollar]"), std::string::npos);

  // Both spellings of the option are used, and a second --ignore adds to the first instead of
  // replacing it.
  const Outcome some = run_check(folder, {"--ignore", "lone-dollar", "--ignore=unused", "g.txt"});
  EXPECT_EQ(some.out, "g.txt" + GONE_LINE);
  EXPECT_EQ(some.status, 1);

  // Options after the source count as well. With all three kinds ignored the status is 0, so an
  // ignored warning does not count as a finding.
  const Outcome none = run_check(
      folder, {"g.txt", "--ignore=undefined-name", "--ignore=lone-dollar", "--ignore=unused"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.status, 0);
}

TEST(CheckProgramTest, RefusesAWrongUsageWithStatus2) {
  SourceFolder folder;
  // The source exists and is clean, so a status of 2 can come only from the usage; a missing file
  // would give 2 as well.
  folder.write("g.txt", FOX);
  const std::string try_help = "Try 'quorble-check --help' for more information.\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "quorble-check: missing SOURCE\n"},
      {{"-qx", "g.txt"}, "quorble-check: invalid option -- 'x'\n"},
      {{"--frobnicate=1", "g.txt"}, "quorble-check: unrecognized option '--frobnicate'\n"},
      {{"--quiet=yes", "g.txt"}, "quorble-check: option '--quiet' doesn't allow an argument\n"},
      {{"g.txt", "--ignore"}, "quorble-check: option '--ignore' requires an argument\n"},
      {{"--ignore=typo", "g.txt"}, "quorble-check: unknown kind 'typo' for --ignore\n"},
      {{"--ignore", "syntax", "g.txt"},
       "quorble-check: 'syntax' is a kind of error, which cannot be ignored\n"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const Outcome run = run_check(folder, arguments);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message + try_help);
    EXPECT_EQ(run.status, 2);
  }
}

TEST(CheckProgramTest, AnswersHelpAndVersion) {
  SourceFolder folder;
  for (const char* option : {"-h", "--help"}) {
    const Outcome run = run_check(folder, {option});
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the usage line.
    EXPECT_EQ(run.out.rfind("Usage: quorble-check [OPTION]... SOURCE...\n", 0), 0u) << run.out;
    for (const char* kind : {"syntax", "unterminated-comment", "undefined-name", "join", "cycle",
                             "zero-byte", "--ignore KIND", "--stats", "-q, --quiet"}) {
      EXPECT_NE(run.out.find(kind), std::string::npos) << kind;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  for (const char* option : {"-V", "--version"}) {
    // No file ignored.txt exists in the folder, so the status of 0 shows that the version is
    // answered without opening a source.
    const Outcome run = run_check(folder, {option, "ignored.txt"});
    EXPECT_EQ(run.out, "quorble-check " QUORBLE_VERSION "\n");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(CheckProgramTest, AddsFiguresWithStats) {
  SourceFolder folder;
  folder.write("fox.txt", FOX);
  const Outcome run = run_check(folder, {"--stats", "fox.txt"});
  EXPECT_EQ(
      run.out,
      "fox.txt: stats: 2 templates, 3 alternatives, 2 templates reachable from the first\n"
      "fox.txt: stats: from the 65536 start states: texts of 12 to 13 characters, 12.5 on "
      "average; 2.0 passes and 1.0 replacements per text on average; at the 4095-character "
      "limit: 0, stopped at 10000 passes: 0\n"
      "fox.txt: stats: from the 65536 start states: 2 distinct texts; the most frequent one "
      "comes from 32768 of them (50.0%)\n"
      "fox.txt: stats: from the empty seed word: 0 texts before the sequence enters its cycle "
      "of 65536 texts, 2 distinct texts in all\n");
  EXPECT_EQ(run.status, 0);
}

// --seed follows another word's texts; it is of use only with --stats.
TEST(CheckProgramTest, FollowsTheTextsOfTheSeedWordGiven) {
  SourceFolder folder;
  folder.write("story.txt", file_bytes(QUORBLE_SOURCE_DIR "/bench/story-41.txt"));
  const Outcome run = run_check(folder, {"--stats", "--seed", "abc", "story.txt"});
  // The figures add up: 71 texts before the cycle and 706 in it are 777, so no text occurs twice.
  // Only this line is looked for, as the other figures are not the subject here.
  EXPECT_NE(run.out.find("story.txt: stats: from the seed word \"abc\": 71 texts before the "
                         "sequence enters its cycle of 706 texts, 777 distinct texts in all\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 0);
  const Outcome alone = run_check(folder, {"--seed", "abc", "story.txt"});
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err,
            "quorble-check: --seed is of use only with --stats\n"
            "Try 'quorble-check --help' for more information.\n");
  EXPECT_EQ(alone.status, 2);
}

TEST(CheckProgramTest, ReportsAFailedWrite) {
  SourceFolder folder;
  folder.write("one.txt", "s: {$gone};\n");
  // Every write to /dev/full fails for lack of space. The source needs a finding, since a clean
  // one would write nothing that could fail, and the failure's 2 replaces the finding's 1.
  const Outcome run = run_check(folder, {"one.txt"}, "", "/dev/full");
  EXPECT_EQ(run.err, "quorble-check: write error: No space left on device\n");
  EXPECT_EQ(run.status, 2);
}

TEST(CheckProgramTest, SaysAFailedWriteOfTheHelpAndTheVersion) {
  SourceFolder folder;
  for (const char* option : {"--help", "--version"}) {
    // No source is given, so only the failed write can turn the usual 0 into 2.
    const Outcome run = run_check(folder, {option}, "", "/dev/full");
    EXPECT_EQ(run.err, "quorble-check: write error: No space left on device\n") << option;
    EXPECT_EQ(run.status, 2);
  }
}

// Each finding's column is where its stretch begins on the screen: a tab to the next multiple of
// 8 plus one, a character of two bytes one column, a CJK character two; in the C locale a byte
// each.
TEST(CheckProgramTest, GivesTheScreenColumnWhereEachFindingBegins) {
  struct ColumnCase {
    const char* title;
    std::string source;
    const char* locale;
    std::string begins;  // what a line written begins with
  };
  // Worked out for some cases: in "s: {" the brace is column 4. After it, "café" fills 5 to 8 and
  // the space 9, so "$" is at 10; two CJK characters also fill 5 to 8. With tabs, the brace moves
  // to 9, x is at 10 and the second tab leads to 17. In the C locale the three bytes of one
  // character fill 5 to 7, so "$" is at 9. An empty source has neither line nor column.
  const ColumnCase cases[] = {
      {"after accented text", "s: {caf\xC3\xA9 $gone};\n", "C.UTF-8",
       "g.txt:1:10: warning: \"$gone\""},
      {"after CJK text", "s: {\xE7\x8C\xAB\xE7\x8C\xAB $gone};\n", "C.UTF-8",
       "g.txt:1:10: warning: \"$gone\""},
      {"after a tab", "s:\t{x\t$gone};\n", "C.UTF-8", "g.txt:1:17: warning: \"$gone\""},
      {"in the C locale", "s: {\xE7\x8C\xAB $gone};\n", "C", "g.txt:1:9: warning: \"$gone\""},
      {"on a later line of an alternative", "s: {x\n  $gone};\n", "C.UTF-8",
       "g.txt:2:3: warning: \"$gone\""},
      {"a stray semicolon", "s: {x};\n  ;\nn: {y};\n", "C.UTF-8", "g.txt:2:3: warning: a stray"},
      {"a // line", "s: {x};\n\t// note\nn: {y};\n", "C.UTF-8",
       "g.txt:2:10: warning: a template named \"/\""},
      {"a skipped stretch", "s: {x}  junk | {y};\n", "C.UTF-8",
       "g.txt:1:9: warning: the text \"junk\""},
      {"a join", "s: {$n$p};\nn: {fox} | {  $be};\np: {ast};\nbeast: {b};\n", "C.UTF-8",
       "g.txt:2:15: warning: \"$be\" from this alternative"},
      {"a syntax error", "s: {x};\nn {y};\n", "C.UTF-8", "g.txt:2:3: error: syntax error"},
      {"a whole line", "s: {x};\n\x1A\x1A x", "C.UTF-8", "g.txt:2:1: warning: a Ctrl-Z"},
      {"the whole source", "", "C.UTF-8", "g.txt: error: the source defines no template"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::string crlf;
    for (char ch : c.source) crlf += ch == '\n' ? "\r\n" : std::string(1, ch);
    for (const std::string& source : {c.source, crlf}) {
      SourceFolder folder;
      folder.write("g.txt", source);
      const Outcome run = run_check(folder, {"g.txt"}, "", nullptr, c.locale);
      // The line feed put before both strings makes the search match only at the start of a line,
      // the first one included. Other findings may stand before or after it.
      EXPECT_NE(("\n" + run.out).find("\n" + c.begins), std::string::npos) << run.out;
      // Read from a pipe, the same column.
      const Outcome piped = run_check(folder, {"-"}, source, nullptr, c.locale);
      // Cuts off "g.txt", five characters, so "g.txt:1:10" becomes "<stdin>:1:10".
      const std::string piped_begins = "<stdin>" + c.begins.substr(5);
      EXPECT_NE(("\n" + piped.out).find("\n" + piped_begins), std::string::npos) << piped.out;
    }
  }
}

// The columns are counted as the source is read, so a source from a pipe has them however long
// it is: here past 17 MiB of remarks.
TEST(CheckProgramTest, GivesColumnsInALongSourceFromAPipe) {
  SourceFolder folder;
  std::string input = "s: {x};\n";
  long long line = 2;
  // The shift binds tighter than the comparison, so the limit is 17 << 20, or 17825792 bytes. line
  // starts at 2, after the first template, and goes up with each remark, so it ends as the number
  // of the line added next.
  for (; input.size() < 17 << 20; ++line) input += "/* a remark that the reader skips */\n";
  input += "\tt: {\xE7\x8C\xAB $gone};\n";
  const Outcome run = run_check(folder, {"-"}, input);
  const std::string at = "<stdin>:" + std::to_string(line) + ":";
  // The tab puts t at column 9 and the brace at 12; the CJK character fills 13 and 14 and the
  // space 15, so "$" is at 16. The whole output is compared, so the remarks must give no finding,
  // and the order of the two lines counts: the undefined name comes first although its column is
  // the later one.
  EXPECT_EQ(run.out, at +
                         "16: warning: \"$gone\" names no template, so it stays in the text as "
                         "written; define a template \"gone\" or correct the name "
                         "[undefined-name]\n" +
                         at +
                         "9: warning: the template \"t\" is never used: nothing reachable from "
                         "the first template, \"s\", refers to it; refer to it as \"$t\" or "
                         "remove it [unused]\n");
  EXPECT_EQ(run.status, 1);
}

// Vim's quickfix list, reading quorble-check's lines with a screen column (%v), puts the cursor
// on the "$" of the reference.
TEST(CheckProgramTest, PutsVimOnTheReference) {
  if (std::system("command -v vim >/dev/null 2>&1") != 0) GTEST_SKIP() << "no vim";
  SourceFolder folder;
  // The three ways of counting differ here: "$" is at screen column 17, but it is the 16th byte
  // and the 13th character of the line. Only a true screen column leads Vim to it.
  folder.write("g.txt", "s: {\tcaf\xC3\xA9 \xE7\x8C\xAB $gone};\n");
  const Outcome run = run_check(folder, {"g.txt"});
  folder.write("findings", run.out);
  // Vim starts without the user's settings, and cfile jumps to the first finding. The echo then
  // writes the line from the cursor to its end into place; col() counts from 1 and the string
  // index from 0, hence the - 1.
  const std::string script = "cd " + folder.path().string() +
                             " && LC_ALL=C.UTF-8 vim -es -u NONE -i NONE -N "
                             "-c 'set encoding=utf-8 errorformat=%f:%l:%v:\\ %m' "
                             "-c 'cfile findings' -c 'redir! > place' "
                             "-c 'echo getline(\".\")[col(\".\") - 1 :]' -c 'redir END' "
                             "-c 'qa!' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(script.c_str()), 0);
  const std::string place = file_bytes(folder.path() / "place");
  // This fails if the cursor is past the "$", and the next check fails if it stopped at the "c" of
  // the accented word or before.
  EXPECT_NE(place.find("$gone};"), std::string::npos) << run.out << place;
  EXPECT_EQ(place.find("caf"), std::string::npos) << place;
}

TEST(CheckProgramTest, LeavesOutTheSurveyWhenQuick) {
  SourceFolder folder;
  // A join, which only the survey finds, and an undefined name, which needs none.
  folder.write("g.txt", "s: {$n$p $gone};\nn: {$be};\np: {ast};\nbeast: {b};\n");
  // The join: n gives "$be" and p gives "ast", so "$n$p" can become "$beast", the name of the last
  // template.
  const Outcome full = run_check(folder, {"g.txt"});
  const Outcome quick = run_check(folder, {"--quick", "g.txt"});
  EXPECT_NE(full.out.find("[join]"), std::string::npos) << full.out;
  // The whole output is compared, so a join line in the quick run would fail the test. What
  // remains is judged from the source as written, where "be" is no template and nothing refers to
  // "beast".
  EXPECT_EQ(quick.out,
            "g.txt:1:10: warning: \"$gone\" names no template, so it stays in the text as "
            "written; define a template \"gone\" or correct the name [undefined-name]\n"
            "g.txt:2:5: warning: \"$be\" names no template, so it stays in the text as "
            "written; define a template \"be\" or correct the name [undefined-name]\n"
            "g.txt:4:1: warning: the template \"beast\" is never used: nothing reachable from the "
            "first template, \"s\", refers to it; refer to it as \"$beast\" or remove it "
            "[unused]\n");
  EXPECT_EQ(quick.status, 1);
}

}  // namespace
