// libFuzzer target: arbitrary bytes as a source file, checked by quorble-check's checker.
//
// Input: one mode byte, then the source text.
//   mode bit 0   messages show UTF-8 characters (a UTF-8 locale)
//   mode bit 1   --stats
//   mode bit 2   screen columns, as quorble-check counts them
//
// The expansion from every start state is cut short by a small work limit, so that an input
// takes a millisecond or so.
//
// Checks: a source in memory always reads; every finding is of a known kind and its severity;
// only the findings about the whole source have no line, and they come first; the others stand
// in line order, on lines the reader reached; an error of the reader is the only finding; a
// message holds no control byte (and, outside a UTF-8 locale, no byte of 128 or more), so each
// is one line that cannot act on a terminal; the figures come only when asked for; a finding
// has a screen column exactly when it has a column and the screen columns were asked for.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/checker.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool about_the_whole_source(std::string_view kind) {
  return kind == "no-templates" || kind == "incomplete";
}

bool is_reader_error(std::string_view kind) {
  return kind == "syntax" || kind == "unexpected-end" || kind == "unterminated-comment" ||
         kind == "too-many-templates" || kind == "too-long" || kind == "too-many-alternatives";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CheckSettings settings;
  settings.utf8 = (data[0] & 1) != 0;
  settings.stats = (data[0] & 2) != 0;
  settings.screen_columns = (data[0] & 4) != 0;
  settings.work_limit = 5'000'000;
  MemorySource source{data + 1, size - 1};
  std::FILE* file = open_memory(source);
  FUZZ_CHECK(file != nullptr, "fopencookie failed");
  std::vector<Finding> findings;
  const SourceCheck check =
      check_source(file, settings, [&findings](const Finding& f) { findings.push_back(f); });
  std::fclose(file);

  FUZZ_CHECK(!check.unreadable, "a source in memory did not read");
  // The line the reader reached, as the reader's own parse tells it.
  MemorySource again{data + 1, size - 1};
  std::FILE* reread = open_memory(again);
  FUZZ_CHECK(reread != nullptr, "fopencookie failed");
  TemplateTable table;
  parse_source(table, reread);
  std::fclose(reread);
  const long long last_line = table.line;
  long long previous = 0;
  bool reader_error = false;
  for (const Finding& finding : findings) {
    const FindingKind* kind = find_finding_kind(finding.kind);
    FUZZ_CHECK(kind != nullptr, "unknown kind %s", finding.kind);
    FUZZ_CHECK(kind->severity == finding.severity, "%s with the wrong severity", finding.kind);
    FUZZ_CHECK((finding.line == 0) == about_the_whole_source(finding.kind), "%s at line %lld",
               finding.kind, finding.line);
    FUZZ_CHECK(finding.line >= previous, "%s at line %lld after line %lld", finding.kind,
               finding.line, previous);
    FUZZ_CHECK(finding.line <= last_line, "%s at line %lld past line %lld", finding.kind,
               finding.line, last_line);
    previous = finding.line;
    FUZZ_CHECK((finding.screen_column > 0) == (settings.screen_columns && finding.column > 0),
               "%s at column %lld has screen column %lld", finding.kind, finding.column,
               finding.screen_column);
    reader_error = reader_error || is_reader_error(finding.kind);
    for (unsigned char c : finding.message) {
      FUZZ_CHECK(c >= 32 && c != 127 && (settings.utf8 || c < 128),
                 "byte 0x%02x in the message of %s", c, finding.kind);
    }
  }
  FUZZ_CHECK(!reader_error || findings.size() == 1, "a reader's error and %zu findings",
             findings.size());
  FUZZ_CHECK(settings.stats || check.stats.empty(), "figures not asked for");
  return 0;
}
