// The checker: every mistake in a source, each with its line, as quorble-check reports them.
//
// A source is read by the program's own reader; when the reader stops at an error, that error is
// the only finding. Otherwise the table is looked over as it stands (names, references, skipped
// text, cycles) and expanded from every start state of the random generator to find the names
// that form across insertions (join_finder.h).
#pragma once

#include <cstdio>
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
  Severity severity = Severity::Warning;
  const char* kind = "";
  std::string message;
  bool operator==(const Finding&) const = default;
};

struct CheckSettings {
  bool stats = false;
  // Whether messages show the well-formed UTF-8 characters of names and texts as they are
  // (shown_text() in common/utf8.h).
  bool utf8 = false;
  // How much expanding from the start states may cost (see join_finder.h).
  long long work_limit = SURVEY_WORK_LIMIT;
  // Whether to expand from the start states at all: without it no join is found, and a template
  // that only a join brings in counts as unused.
  bool survey = true;
  // With stats: the seed word whose sequence of texts the figures follow (none: the empty
  // word's), as the interactive program seeds its generator from it.
  std::optional<std::string> seed_word;
  // While it is 0 the check goes on; once it is not, the survey stops after the text it is on and
  // the check ends with cancelled set (for a caller on another thread). It is read every
  // PASSES_PER_POLL passes of a text too, so a check stops within milliseconds.
  const volatile int* cancel = nullptr;
};

struct SourceCheck {
  bool unreadable = false;  // reading failed (read_errno says why): nothing is reported
  bool cancelled = false;   // stopped by CheckSettings::cancel: the findings are not complete
  int read_errno = 0;
  std::vector<Finding> findings;   // the findings about the whole source first, then by line
  std::vector<std::string> stats;  // the --stats lines, without the source's name
};

// Reads file into the template table (emptied first) and checks it. The reader's messages are
// not written: its error becomes a finding.
SourceCheck check_source(std::FILE* file, const CheckSettings& settings);

// "SOURCE:LINE: warning: MESSAGE [KIND]", or "SOURCE: ..." for the whole source; no line end.
std::string finding_line(std::string_view source_name, const Finding& finding);
