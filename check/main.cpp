// quorble-check: reports every mistake in template sources, one finding a line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/checker.h"
#include "common/command_line.h"
#include "common/utf8.h"

namespace {

constexpr const char PROGRAM[] = "quorble-check";
constexpr const char USAGE[] = "Usage: quorble-check [OPTION]... SOURCE...\n";

// Exit statuses. A finding raises the status only from CLEAN, so a TROUBLE left by one source
// outlasts findings in later ones.
enum Status { CLEAN = 0, FOUND = 1, TROUBLE = 2 };

// The kinds of one severity as lines of at most 78 characters, each indented by two blanks: each
// kind is appended where it fits, else on a new line.
std::string kind_list(Severity severity) {
  // Holds one blank at first; the blank put before each name makes the second of the indent.
  std::string out = " ";
  size_t line_start = 0;
  for (const FindingKind& kind : finding_kinds()) {
    if (kind.severity != severity) continue;
    // Counts the blank and the name to come: a line of 70 characters still takes a name of 7 (70 +
    // 1 + 7 = 78), while one of 8 begins a new line.
    if (out.size() - line_start + 1 + std::strlen(kind.name) > 78) {
      out += "\n ";
      // Points at the blank after the line feed, so the line feed itself does not count towards
      // the 78.
      line_start = out.size() - 1;
    }
    out += ' ';
    out += kind.name;
  }
  out += '\n';
  return out;
}

std::string help_text() {
  return std::string(USAGE) +
         "Report every mistake found in the templates of each SOURCE on standard output,\n"
         "one a line, as\n"
         "  SOURCE:LINE:COLUMN: error: MESSAGE [KIND]\n"
         "  SOURCE:LINE:COLUMN: warning: MESSAGE [KIND]\n"
         "where LINE is the line of SOURCE it is about and COLUMN the screen column where\n"
         "it begins, counted from 1 (a tab to the next multiple of 8 plus one, a wide\n"
         "character two in a UTF-8 locale); COLUMN is left out for a finding about a\n"
         "whole line, LINE too for one about the whole source.\n"
         "With SOURCE \"-\", read standard input.\n"
         "\n"
         "  -q, --quiet          write nothing; the exit status alone tells\n"
         "      --quick          leave out the expansion from every start state: no join\n"
         "                       is found, and a template only a join brings in counts as\n"
         "                       unused; quick enough to run on every change in an editor\n"
         "      --ignore KIND    report no warning of KIND (may be given again)\n"
         "      --stats          add figures about each source and the texts it gives\n"
         "      --seed WORD      with --stats, follow the texts that seed word WORD gives\n"
         "                       rather than those of the empty word\n"
         "  -h, --help           write this help and exit\n"
         "  -V, --version        write the version and exit\n"
         "\n"
         "Kinds of error:\n" +
         kind_list(Severity::Error) + "Kinds of warning:\n" + kind_list(Severity::Warning) +
         "\n"
         "Exit status: 0 when nothing was found, 1 when a source has a finding, 2 when a\n"
         "source could not be read or the usage is wrong.\n";
}

// Writes all of text to standard output; false when that failed.
bool put(const std::string& text) {
  // A short count means failure, with errno left for the caller to read before another call
  // changes it. Empty text counts as written.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Says that standard output could not be written; the status for it.
int write_error(int error) {
  std::fprintf(stderr, "%s: write error: %s\n", PROGRAM, std::strerror(error));
  return TROUBLE;
}

// Writes text and flushes it, as --help and --version answer.
int answer(const std::string& text) {
  // Cleared first, so that a failure that sets no errno can be told and is reported as EIO. The
  // flush belongs to the test because buffered text may fail only there.
  errno = 0;
  if (!put(text) || std::fflush(stdout) != 0) return write_error(errno != 0 ? errno : EIO);
  return CLEAN;
}

// Mistakes in the arguments end here, before a source is opened, so nothing has been checked when
// this status is returned.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s", PROGRAM, message.c_str(), try_help_line(PROGRAM).c_str());
  return TROUBLE;
}

}  // namespace

int main(int argc, char** argv) {
  CheckSettings settings;
  settings.utf8 = utf8_locale();
  // Each finding's column as the screen shows it, for an editor to follow.
  settings.screen_columns = true;
  bool quiet = false;
  std::set<std::string, std::less<>> ignored;

  enum { QUIET, QUICK, IGNORE, STATS, SEED, HELP, VERSION };
  static constexpr CommandOption OPTIONS[] = {
      {'q', "quiet", false, QUIET}, {0, "quick", false, QUICK}, {0, "ignore", true, IGNORE},
      {0, "stats", false, STATS},   {0, "seed", true, SEED},    {'h', "help", false, HELP},
      {'V', "version", false, VERSION},
  };
  // With argc 0 there is no program name to pass over: both ends are then argv and the list is
  // empty, where argv + 1 would lie past the end.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLineReader reader(OPTIONS, arguments, settings.utf8);
  // Options take effect in the order given. --help and --version answer as soon as they are
  // reached, so a missing SOURCE is not reported then, but a bad --ignore before them is.
  while (reader.next()) {
    switch (reader.option().id) {
      case QUIET: quiet = true; break;
      case QUICK: settings.survey = false; break;
      case IGNORE: {
        const FindingKind* kind = find_finding_kind(reader.argument());
        std::string name = "'";
        name += shown_text(reader.argument(), settings.utf8);
        name += '\'';
        if (kind == nullptr) return usage_error("unknown kind " + name + " for --ignore");
        if (kind->severity == Severity::Error) {
          return usage_error(name + " is a kind of error, which cannot be ignored");
        }
        ignored.emplace(reader.argument());
        break;
      }
      case STATS: settings.stats = true; break;
      case SEED: settings.seed_word = std::string(reader.argument()); break;
      case HELP: return answer(help_text());
      case VERSION: return answer(std::string(PROGRAM) + " " QUORBLE_VERSION "\n");
    }
  }
  // The loop also ends when the reader meets a mistake, so error() has to be asked before the
  // operands are used.
  if (!reader.error().empty()) return usage_error(reader.error());
  if (reader.operands().empty()) return usage_error("missing SOURCE");
  // Tested after the loop, so that --seed may come before --stats.
  if (settings.seed_word && !settings.stats)
    return usage_error("--seed is of use only with --stats");

  int status = CLEAN;
  // These keep the first failed write only; errno of a later one would hide the cause. Checking
  // goes on after it, as the findings still set the status.
  bool written = true;
  int write_errno = 0;
  try {
    for (const std::string_view path : reader.operands()) {
      const bool standard_input = path == "-";
      const std::string shown = shown_source_name(path, settings.utf8);
      // The path is copied into a string because fopen() needs a terminating zero, which a
      // string_view does not promise.
      std::FILE* file = standard_input ? stdin : std::fopen(std::string(path).c_str(), "r");
      if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open \"%s\": %s\n", PROGRAM, shown.c_str(),
                     std::strerror(errno));
        status = TROUBLE;
        continue;
      }
      const auto write_finding = [&](const Finding& finding) {
        // The order matters: an ignored warning must return before it touches the status, and
        // --quiet must return only after the status is set, since the exit status is all it gives.
        if (finding.severity == Severity::Warning && ignored.count(finding.kind) != 0) return;
        if (status == CLEAN) status = FOUND;
        if (quiet) return;
        if (!put(finding_line(shown, finding, finding.screen_column) + "\n") && written) {
          written = false;
          write_errno = errno;
        }
      };
      const SourceCheck check = check_source(file, settings, write_finding);
      // Standard input was not opened here, so it is not closed here either.
      if (file != stdin) std::fclose(file);
      if (check.unreadable) {
        // The reason comes from the result and not from errno, which fclose() may have changed by
        // now. Stats of such a source are left out, and the next source follows.
        std::fprintf(stderr, "%s: cannot read \"%s\": %s\n", PROGRAM, shown.c_str(),
                     std::strerror(check.read_errno));
        status = TROUBLE;
        continue;
      }
      for (const std::string& line : check.stats) {
        if (!quiet && !put(shown + ": stats: " + line + "\n") && written) {
          written = false;
          write_errno = errno;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Ends the whole run: sources after this one are not checked, whatever status was reached
    // before.
    std::fprintf(stderr, "%s: out of memory\n", PROGRAM);
    return TROUBLE;
  }
  errno = 0;
  // Text may still sit in the buffer, so the last failure can show up only at this flush. A
  // failure recorded earlier keeps its own errno.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && written) {
    written = false;
    write_errno = errno != 0 ? errno : EIO;
  }
  // A failed write outranks the findings: the status becomes TROUBLE even where it was FOUND.
  if (!written) return write_error(write_errno);
  return status;
}
