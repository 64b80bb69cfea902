// quorble-check as a program: sources written to a fresh folder, the program run there with
// pipes for its standard streams, and what it writes and its exit status compared exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; 128 + N after signal N
};

// A folder of source files for one test, removed afterwards.
class SourceFolder {
 public:
  SourceFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorble-check-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = pattern;
  }
  ~SourceFolder() { std::filesystem::remove_all(path_); }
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
                  const std::string& input = "", const char* stdout_path = nullptr) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    if (stdout_path != nullptr) {
      const int fd = open(stdout_path, O_WRONLY);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(QUORBLE_CHECK_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(QUORBLE_CHECK_BINARY, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is small; the program may leave it unread.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    // A program that did not read its input is no failure here.
  }
  close(in[1]);
  Outcome run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open_fds = 2; open_fds > 0;) {
    if (poll(fds, 2, 60000) <= 0) break;
    for (pollfd& p : fds) {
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
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// One source, its findings as the program prints them for g.txt, and the exit status.
struct Case {
  const char* title;
  std::string source;
  std::string out;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

const std::string W = "g.txt:";  // every line of the table starts with the source's name

const Case CASES[] = {
    // Errors of the reader, in its words, at the line of what is wrong or unfinished.
    {"syntax error", "a: {x};\n\nnoun {fox};\n", W + "3: error: syntax error [syntax]\n", 1},
    {"end of input after an alternative", "a: {x};\nb: {y}\n\n\n",
     W + "2: error: EOF found while parsing template [unexpected-end]\n", 1},
    {"end of input inside an alternative", "a: {x};\nb: {y} |\n  {z\n\n",
     W + "3: error: EOF found while parsing template [unexpected-end]\n", 1},
    {"end of input inside a comment", "a: {x};\n/* open\n\n\n",
     W + "2: error: EOF found while skipping comment [unterminated-comment]\n", 1},
    {"name too long", "a: {x};\n" + std::string(4096, 'n') + ": {y};\n",
     W + "2: error: name or alternative too long (at most 4095 characters) [too-long]\n", 1},
    {"an empty source", "",
     W + " error: the source defines no template, so the program stops "
         "at once; define one, as in \"s: {a text};\" [no-templates]\n",
     1},
    {"only a remark", "/* nothing yet */\n",
     W + " error: the source defines no template, so the "
         "program stops at once; define one, as in \"s: {a text};\" [no-templates]\n",
     1},
    {"a first template without alternatives", "start ;\n",
     W + "1: error: the first template, \"start\", has no alternatives, so every run ends with "
         "\"No templates!\"; give it an alternative, as in \"start: {a text};\" [empty-start]\n",
     1},

    // References.
    {"a name that runs on", "s: {$nx};\nn: {x};\n",
     W + "1: warning: \"$nx\" names no template, so it stays in the text as written; \"n\" is a "
         "template: put a character that is not a letter or digit after \"$n\" [undefined-name]\n",
     1},
    {"a name that is gone", "s: {one\ntwo $gone};\n",
     W + "2: warning: \"$gone\" names no template, so it stays in the text as written; define a "
         "template \"gone\" or correct the name [undefined-name]\n",
     1},
    {"a name mistyped", "s: {$nuon};\nnoun: {owl};\n",
     W + "1: warning: \"$nuon\" names no template, so it stays in the text as written; did you "
         "mean \"$noun\"? [undefined-name]\n",
     1},
    {"a name mistyped, and a template truly unused", "s: {$nuon};\nnoun: {owl};\nverb: {x};\n",
     W +
         "1: warning: \"$nuon\" names no template, so it stays in the text as written; did you "
         "mean \"$noun\"? [undefined-name]\n" +
         W +
         "3: warning: the template \"verb\" is never used: nothing reachable from the first "
         "template, \"s\", refers to it; refer to it as \"$verb\" or remove it [unused]\n",
     1},
    {"a name too long", "s: {$" + std::string(256, 'n') + "};\n",
     W + "1: warning: \"$" + std::string(56, 'n') +
         "...\" has a name of more than 255 characters, "
         "which names no template, so it stays in the text as written; shorten the name "
         "[undefined-name]\n",
     1},
    {"a template without alternatives", "s: {a $e};\ne ;\n",
     W + "1: warning: \"$e\" names the template at line 2, which has no alternatives, so it stays "
         "in the text as written; give that template an alternative [no-alternatives]\n",
     1},
    {"a dollar before a blank", "s: {costs 5 $ each};\n",
     W + "1: warning: a \"$\" before \" \" is no reference and stays in the text as written; to "
         "refer to a template, put its name (ASCII letters and digits) right after the \"$\" "
         "[lone-dollar]\n",
     1},
    {"a dollar before a line feed", "s: {5 $\n};\n",
     W + "1: warning: a \"$\" before \"\\n\" is no reference and stays in the text as written; to "
         "refer to a template, put its name (ASCII letters and digits) right after the \"$\" "
         "[lone-dollar]\n",
     1},
    {"a dollar before a reference, and one at the end", "s: {costs $$n, or $};\nn: {(ten)};\n", "",
     0},
    // "$$" puts a "$" before what a reference gives; it is a join only when the name formed
    // there names a template.
    {"a dollar written before a reference's text", "s: {costs $$n};\nn: {5} | {ten};\n", "", 0},
    {"a dollar written before a reference's text that names a template",
     "s: {costs $$n};\nn: {ten};\nten: {TEN};\n",
     W + "1: warning: \"$\" from this alternative of \"s\" runs into \"ten\" from \"n\": a pass "
         "reads them as one reference, \"$ten\", which is replaced by an alternative of \"ten\" "
         "(seed value 0 shows it); keep a character that is not a letter or digit between them "
         "[join]\n",
     1},

    // Definitions that began by mistake, and skipped text.
    {"a remark line", "// remark\na: {x};\n",
     W + "1: warning: a template named \"/\" begins here that takes the alternatives of \"a\", "
         "whose own name is lost: \"//\" does not begin a remark; write remarks as /* ... */ "
         "[stray-name]\n",
     1},
    {"a remark line without a blank", "s: {$a};\n//remark\na: {x};\n",
     W + "2: warning: a template named \"/remark\" begins here that takes the alternatives of "
         "\"a\", whose own name is lost: \"//\" does not begin a remark; write remarks as /* ... "
         "*/ [stray-name]\n",
     1},
    {"a stray semicolon", "n: {x};;\nm: {y};\n",
     W + "1: warning: a stray \";\" begins a template named \";\" here that takes the "
         "alternatives of \"m\", whose own name is lost; remove it [stray-name]\n",
     1},
    {"a remark closed twice", "a: {x};\n/* note */*/\nb: {y};\n",
     W + "2: warning: a stray \"*\" begins a template named \"*/\" here that takes the "
         "alternatives of \"b\", whose own name is lost; remove it [stray-name]\n",
     1},
    {"a remark line that leads to an error", "// note: the sky\nsky: {grey} | {blue};\n",
     W + "2: error: syntax error, in a template named \"/\" that begins at line 1: \"//\" does not "
         "begin a remark; write remarks as /* ... */ [syntax]\n",
     1},
    {"a stray semicolon that leads to an error", "a: {x};\n;\nb {y};\n",
     W + "3: error: syntax error, in a template named \";\" that a stray \";\" begins at line 2; "
         "remove it [syntax]\n",
     1},
    {"text between alternatives", "x: {a} ignored | {b};\n",
     W + "1: warning: the text \"ignored\" after an alternative of \"x\" is ignored; put it "
         "inside the braces or remove it [skipped-text]\n",
     1},
    {"text after a name and before a brace", "x junk\n: {a} |\n\n  more {b};\n",
     W +
         "1: warning: the text \"junk\" after the name \"x\" is ignored, as a name ends at the "
         "first blank; remove it [skipped-text]\n" +
         W +
         "4: warning: the text \"more\" before the \"{\" of an alternative of \"x\" is ignored; "
         "put it inside the braces or remove it [skipped-text]\n",
     1},
    {"a remark between alternatives", "x: {a} /* the other */ | {b};\n", "", 0},

    // Templates never used.
    {"a duplicate name", "a: {$b};\nb: {x};\nb: {y};\n",
     W + "3: warning: the template \"b\" is never used, as the first template of that name, at "
         "line 2, always wins; rename this one or merge their alternatives [duplicate-name]\n",
     1},
    {"a name no reference can spell", "a: {x};\nmy-name: {y};\n",
     W + "2: warning: no reference can name the template \"my-name\", as a reference's name "
         "holds only ASCII letters and digits, so it is never used; rename it [unreferenceable]\n",
     1},
    {"a name no reference can spell, written in a reference", "a: {the $my-name};\nmy-name: {y};\n",
     W + "1: warning: \"$my\" names no template, so it stays in the text as written; the template "
         "\"my-name\" is meant, but a reference's name holds only ASCII letters and digits: rename "
         "the template [undefined-name]\n",
     1},
    {"an unreachable template", "a: {$b};\nb: {x};\nc: {$b};\n",
     W + "3: warning: the template \"c\" is never used: nothing reachable from the first template, "
         "\"a\", refers to it; refer to it as \"$c\" or remove it [unused]\n",
     1},

    // Cycles.
    {"a cycle of two", "a: {$b};\nb: {$a};\n",
     W + "1: warning: \"a\" and \"b\" refer to each other with no way out: no text that uses them "
         "can finish, so such a text ends at the pass cap or at 4095 characters; give one of them "
         "an alternative that does not lead back into them [cycle]\n",
     1},
    {"a cycle that others lead into", "a: {$b};\nb: {$c};\nc: {$c};\n",
     W + "3: warning: \"c\" refers to itself with no way out: no text that uses it can finish, so "
         "such a text ends at the pass cap or at 4095 characters; \"a\" and \"b\" lead only into "
         "it; give \"c\" an alternative that does not lead back to it [cycle]\n",
     1},
    {"a text that grows to the limit", "a: {x$a};\n",
     W + "1: warning: \"a\" refers to itself with no way out: no text that uses it can finish, so "
         "such a text ends at the pass cap or at 4095 characters; give \"a\" an alternative that "
         "does not lead back to it [cycle]\n",
     1},
    {"a cycle with a way out", "a: {x} | {$a};\n", "", 0},

    // Names formed across insertions.
    {"a dollar inserted before letters", "s: {$d$w};\nd: {x$};\nw: {yes};\n",
     W + "2: warning: \"$\" from this alternative of \"d\" runs into \"yes\" from \"w\": a pass "
         "reads them as one reference, \"$yes\", which names no template and stays as written "
         "(seed "
         "value 0 shows it); keep a character that is not a letter or digit between them [join]\n",
     1},
    {"a noun and its plural",
     "s: {the $noun$plural};\nnoun: {$beast};\nplural: {s};\nbeast: {owl};\n",
     W + "2: warning: \"$beast\" from this alternative of \"noun\" runs into \"s\" from "
         "\"plural\": "
         "a pass reads them as one reference, \"$beasts\", which names no template and stays as "
         "written (seed value 0 shows it); keep a character that is not a letter or digit between "
         "them [join]\n",
     1},
    {"a join over three passes", "t: {$L$R}; L: {q$}; R: {$S}; S: {z}; z: {JOINED};\n",
     W + "1: warning: \"$\" from this alternative of \"L\" runs into \"z\" from \"S\": a pass "
         "reads "
         "them as one reference, \"$z\", which is replaced by an alternative of \"z\" (seed value "
         "0 shows it); keep a character that is not a letter or digit between them [join]\n",
     1},
    {"no join when both names are replaced in one pass",
     "t: {$L$R}; L: {q$n}; R: {$S}; S: {z}; n: {w}; nz: {JOINED};\n",
     W + "1: warning: the template \"nz\" is never used: nothing reachable from the first "
         "template, \"t\", refers to it; refer to it as \"$nz\" or remove it [unused]\n",
     1},
    // The first seed whose two draws take "-$" and then "x" is 5.
    {"a join that only some seeds show", "s: {$a$b};\na: {-} | {-$};\nb: {x} | {-};\n",
     W + "2: warning: \"$\" from this alternative of \"a\" runs into \"x\" from \"b\": a pass "
         "reads "
         "them as one reference, \"$x\", which names no template and stays as written (seed value "
         "5 shows it); keep a character that is not a letter or digit between them [join]\n",
     1},

    // Bytes the reader treats in its own way.
    {"a zero byte", "a: {x\ny\0z};\n"s,
     W + "2: warning: a zero byte cuts this alternative of \"a\": the rest of the alternative "
         "after it is dropped; remove the byte [zero-byte]\n",
     1},
    {"a byte-order mark", "\xEF\xBB\xBFs: {x};\n",
     W + "1: warning: the file starts with a byte-order mark, which becomes part of the first "
         "name, \"\\xef\\xbb\\xbfs\"; save the file without a byte-order mark [byte-order-mark]\n",
     1},
    {"a Ctrl-Z", "a: {x};\n\x1a b: {y};\n",
     W + "2: warning: a Ctrl-Z byte ends the input on this line: all the text after it is "
         "ignored; remove the byte [ctrl-z]\n",
     1},
    {"a Ctrl-Z at the very end", "a: {x};\n\x1a", "", 0},
};

class CheckTableTest : public testing::TestWithParam<Case> {};

// Each case as written and with carriage-return line ends: the same lines either way.
TEST_P(CheckTableTest, ReportsTheFindingAtItsLine) {
  const Case& c = GetParam();
  std::string crlf;
  for (char ch : c.source) crlf += ch == '\n' ? "\r\n" : std::string(1, ch);
  for (const std::string& source : {c.source, crlf}) {
    SCOPED_TRACE(source == c.source ? "line feeds" : "carriage returns and line feeds");
    SourceFolder folder;
    folder.write("g.txt", source);
    const Outcome run = run_check(folder, {"g.txt"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(Findings, CheckTableTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.title; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(CheckProgramTest, FindsNothingInTheExamples) {
  SourceFolder folder;
  for (const auto& entry : std::filesystem::directory_iterator(QUORBLE_SOURCE_DIR "/examples")) {
    SCOPED_TRACE(entry.path().string());
    const Outcome run = run_check(folder, {entry.path().string()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

const std::string FOX = "s: {I saw $n.};\nn: {a fox} | {an owl};\n";
const std::string GONE_LINE =
    ":1: warning: \"$gone\" names no template, so it stays in the text "
    "as written; define a template \"gone\" or correct the name [undefined-name]\n";

TEST(CheckProgramTest, ChecksEverySourceInTurnAndSaysWhichCouldNotBeRead) {
  SourceFolder folder;
  folder.write("clean.txt", FOX);
  folder.write("one.txt", "s: {$gone};\n");
  folder.write("two.txt", "s: {x};\n\ns {y};\n");
  std::filesystem::create_directory(folder.path() / "folder.txt");
  const Outcome run =
      run_check(folder, {"one.txt", "clean.txt", "missing.txt", "two.txt", "folder.txt"});
  EXPECT_EQ(run.out, "one.txt" + GONE_LINE + "two.txt:3: error: syntax error [syntax]\n");
  EXPECT_EQ(run.err,
            "quorble-check: cannot open \"missing.txt\": No such file or directory\n"
            "quorble-check: cannot read \"folder.txt\": Is a directory\n");
  EXPECT_EQ(run.status, 2);

  // Findings alone give 1, nothing at all 0.
  EXPECT_EQ(run_check(folder, {"clean.txt", "one.txt"}).status, 1);
  EXPECT_EQ(run_check(folder, {"clean.txt", "clean.txt"}).status, 0);
}

TEST(CheckProgramTest, ReadsStandardInputForADash) {
  SourceFolder folder;
  folder.write("clean.txt", FOX);
  const Outcome run = run_check(folder, {"clean.txt", "-"}, "s: {$gone};\n");
  EXPECT_EQ(run.out, "<stdin>" + GONE_LINE);
  EXPECT_EQ(run.status, 1);
}

TEST(CheckProgramTest, QuietPrintsNothingAndOnlySetsTheStatus) {
  SourceFolder folder;
  folder.write("clean.txt", FOX);
  folder.write("one.txt", "s: {$gone};\n");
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
  folder.write("g.txt", "s: {$gone $ x};\nu: {y};\n");
  const Outcome all = run_check(folder, {"g.txt"});
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.out.find("[lone-dollar]"), std::string::npos);

  const Outcome some = run_check(folder, {"--ignore", "lone-dollar", "--ignore=unused", "g.txt"});
  EXPECT_EQ(some.out, "g.txt" + GONE_LINE);
  EXPECT_EQ(some.status, 1);

  const Outcome none = run_check(
      folder, {"g.txt", "--ignore=undefined-name", "--ignore=lone-dollar", "--ignore=unused"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.status, 0);
}

TEST(CheckProgramTest, RefusesAWrongUsageWithStatus2) {
  SourceFolder folder;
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
    EXPECT_EQ(run.out.rfind("Usage: quorble-check [OPTION]... SOURCE...\n", 0), 0u) << run.out;
    for (const char* kind : {"syntax", "unterminated-comment", "undefined-name", "join", "cycle",
                             "zero-byte", "--ignore KIND", "--stats", "-q, --quiet"}) {
      EXPECT_NE(run.out.find(kind), std::string::npos) << kind;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  for (const char* option : {"-V", "--version"}) {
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
      "fox.txt: stats: from the empty seed word: 0 texts before the sequence enters its cycle "
      "of 65536 texts\n");
  EXPECT_EQ(run.status, 0);
}

TEST(CheckProgramTest, ReportsAFailedWrite) {
  SourceFolder folder;
  folder.write("one.txt", "s: {$gone};\n");
  const Outcome run = run_check(folder, {"one.txt"}, "", "/dev/full");
  EXPECT_EQ(run.err, "quorble-check: write error: No space left on device\n");
  EXPECT_EQ(run.status, 2);
}

}  // namespace
