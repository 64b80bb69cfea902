// quorble-survey-bench SOURCE...
//
// Runs quorble-check's survey of the start states on each SOURCE (read with the real reader),
// as the check runs it and as --stats runs it, and prints for each: whether a name can join
// (else the check has no survey to run), the seconds it took, the work it used out of the
// budget, the start states tried (and whether what it found is settled: every state tried, or
// nothing left to find) and the pairs its memo kept. Figures only; it checks nothing.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "check/join_finder.h"
#include "generate/engine.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"

namespace {

using Clock = std::chrono::steady_clock;

// The check ends once nothing is left to find; it is given no record as reached by the written
// references, so it waits for each one a reference can name to be used (the checker waits only
// for those the written references do not reach).
void survey(const char* name, const char* how, const Grammar& grammar, bool origins, bool check) {
  const Clock::time_point start = Clock::now();
  JoinFinder finder(grammar, CHECK_PASS_LIMIT, origins);
  const std::vector<bool> none(static_cast<size_t>(grammar.table().template_count), false);
  const StartStateSurvey s = survey_start_states(
      finder, SURVEY_WORK_LIMIT, nullptr,
      PassMemo::bytes_for(template_table_memory(grammar.table())), &none, check);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "%-24s %-6s %8.3f s  work %6.2f%% of the budget  %5u states tried%s  %8zu pairs kept\n", name,
      how, seconds, 100.0 * static_cast<double>(s.work) / SURVEY_WORK_LIMIT, s.tried,
      s.settled ? ", settled" : "", s.memo_pairs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s SOURCE...\n", argc > 0 ? argv[0] : "quorble-survey-bench");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::FILE* file = std::fopen(argv[i], "r");
    if (file == nullptr) {
      std::perror(argv[i]);
      return 1;
    }
    TemplateTable table;
    const ReadError error = parse_source(table, file);
    std::fclose(file);
    if (error.kind != ReadErrorKind::None || table.template_count < 1 ||
        table.templates[0].count < 1) {
      std::printf("%-24s not a source the survey runs on\n", argv[i]);
      continue;
    }
    const Grammar grammar(std::move(table));
    const Clock::time_point start = Clock::now();
    const bool may_join = engine_names_may_join(grammar);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-24s names %s join (decided in %.3f s)\n", argv[i], may_join ? "may" : "cannot",
                seconds);
    if (may_join) survey(argv[i], "check", grammar, true, true);
    survey(argv[i], "stats", grammar, may_join, false);
  }
  return 0;
}
