// The checker: every mistake in a source, each with its line, as quorble-check reports them.
//
// A source is read by the program's own reader; when the reader stops at an error, that error is
// the only finding. Otherwise the table is looked over as it stands (names, references, skipped
// text, cycles) and expanded from every start state of the random generator to find the names
// that form across insertions (join_finder.h).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/join_finder.h"

enum class Severity { Error, Warning };

struct FindingKind {
  const char* name;
  Severity severity;
};

// Every kind of finding, errors first.
std::span<const FindingKind> finding_kinds();
// The kind called name, or nullptr.
const FindingKind* find_finding_kind(std::string_view name);

struct Finding {
  long long line = 0;  // 0: about the whole source
  // The stretch it concerns, from column on line to end_column on end_line, end excluded, in
  // bytes of the line from 1 (SourcePlace in templates/source_reader.h); all 0 where it has none.
  long long column = 0;
  long long end_line = 0;
  long long end_column = 0;
  Severity severity = Severity::Warning;
  const char* kind = "";
  std::string message;
  // The screen column where the stretch begins (common/screen_column.h), as the check was told
  // to count them (CheckSettings::screen_columns); 0 where it has none, or when not told.
  long long screen_column = 0;
  // The same report, wherever it stands on its line.
  bool same_report(const Finding& other) const {
    return line == other.line && severity == other.severity &&
           std::string_view(kind) == other.kind && message == other.message;
  }
};

// Takes each finding as the check settles it.
using FindingSink = std::function<void(const Finding&)>;

struct CheckSettings {
  bool stats = false;
  // Whether messages show the well-formed UTF-8 characters of names and texts as they are
  // (shown_text() in common/utf8.h).
  bool utf8 = false;
  // How much expanding from the start states may cost (see join_finder.h).
  long long work_limit = SURVEY_WORK_LIMIT;
  // Whether findings give the screen column where they begin, counted as utf8 says: the read
  // then counts the screen column of every byte.
  bool screen_columns = false;
  // Whether to expand from the start states at all: without it no join is found, and a template
  // that only a join brings in counts as unused (quorble-check --quick).
  bool survey = true;
  // With stats: the seed word whose sequence of texts the figures follow (none: the empty
  // word's), as the interactive program seeds its generator from it.
  std::optional<std::string> seed_word;
  // While it is 0 the check goes on; once it is not, the survey stops after the text it is on,
  // no more findings are handed on, and the check ends with cancelled set (for a caller on
  // another thread). It is read every PASSES_PER_POLL passes of a text too, so a check stops
  // within milliseconds.
  const volatile int* cancel = nullptr;
};

struct SourceCheck {
  bool unreadable = false;  // reading failed (read_errno says why): nothing is reported
  bool cancelled = false;   // stopped by CheckSettings::cancel: the findings are not complete
  int read_errno = 0;
  long long findings = 0;          // how many were handed on
  std::vector<std::string> stats;  // the --stats lines, without the source's name
};

// Reads file into the template table (emptied first) and checks it, handing each finding to
// found as soon as it is settled: the findings about the whole source first, then by line (on
// one line, in the order the checks run), a report equal to the one before it on its line
// dropped. The findings about templates, cycles and joins are settled first and kept; the
// others are settled one by one as the source is walked again, so the findings of a huge source
// are never all in memory, and what is kept of the source stays within a few bytes for each of
// its alternatives and skipped stretches. The reader's messages are not written: its error
// becomes a finding.
SourceCheck check_source(std::FILE* file, const CheckSettings& settings, const FindingSink& found);

// The screen column of byte column `column` (from 1) of line, as the GNU Coding Standards count
// it (common/screen_column.h): from 1, a tab to the next multiple of 8 plus one, and with utf8 a
// well-formed character its wcwidth (1 where it has none), any other byte 1; without utf8 one
// column a byte.
long long screen_column(std::string_view line, long long column, bool utf8);

// "SOURCE:LINE:COLUMN: warning: MESSAGE [KIND]" with the screen column given (0: none), or
// "SOURCE:LINE: ..." without one, "SOURCE: ..." for the whole source; no line end.
std::string finding_line(std::string_view source_name, const Finding& finding,
                         long long shown_column = 0);
