#include "check/checker.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "check/join_finder.h"
#include "check/source_map.h"
#include "common/screen_column.h"
#include "common/text.h"
#include "common/utf8.h"
#include "generate/engine.h"
#include "generate/random.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"

namespace {

constexpr FindingKind KINDS[] = {
    {"syntax", Severity::Error},
    {"unexpected-end", Severity::Error},
    {"unterminated-comment", Severity::Error},
    {"too-many-templates", Severity::Error},
    {"too-long", Severity::Error},
    {"too-many-alternatives", Severity::Error},
    {"no-templates", Severity::Error},
    {"empty-start", Severity::Error},
    {"undefined-name", Severity::Warning},
    {"no-alternatives", Severity::Warning},
    {"lone-dollar", Severity::Warning},
    {"stray-name", Severity::Warning},
    {"skipped-text", Severity::Warning},
    {"duplicate-name", Severity::Warning},
    {"unreferenceable", Severity::Warning},
    {"unused", Severity::Warning},
    {"cycle", Severity::Warning},
    {"join", Severity::Warning},
    {"incomplete", Severity::Warning},
    {"byte-order-mark", Severity::Warning},
    {"ctrl-z", Severity::Warning},
    {"zero-byte", Severity::Warning},
};

constexpr const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr int CTRL_Z = 26;
// Undefined names whose meant template is kept, so that a name written again is not looked up
// again.
constexpr size_t ADVICE_KEPT = 65536;
// The cells the search for a name a letter or two away may fill in, over a whole check: about a
// quarter of a second. A source with more undefined names than that covers gets the plain
// advice for the rest.
constexpr long long EDIT_WORK_LIMIT = 400'000'000;
// A quoted text longer than this is cut, and "..." shows where.
constexpr size_t QUOTED_LIMIT = 60;

// Used both for a source with templates and for one without, so that the two findings read alike.
constexpr const char CTRL_Z_MESSAGE[] =
    "a Ctrl-Z byte ends the input on this line: all the text after it is ignored; remove the byte";

// "1 text", "2 texts".
std::string count_of(long long n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Gives "a", "a and b" or "a, b and c"; an empty list gives an empty string.
std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

// A set of records.
using Records = std::bitset<MAX_TEMPLATES>;

// The check of a table that was read whole. The findings that need the whole table first
// (about templates, cycles and joins: a few for each template, besides the joins) are settled
// up front and kept; those about the parts of definitions (bytes, skipped text, references)
// are settled one at a time as the source is walked again, in source order, and merged with
// the kept ones by line. So a source with millions of findings never holds them all.
class Checker {
 public:
  Checker(const Grammar& grammar, const SourceMap& map, const CheckSettings& settings,
          SourceCheck& result)
      : grammar_(grammar),
        table_(grammar.table()),
        map_(map),
        settings_(settings),
        result_(result),
        bytes_(map),
        skipped_(map),
        references_(map) {}

  // Looks the table over and settles the findings that need all of it; result.cancelled when
  // the cancel flag stopped it.
  void check_table(bool text_after_ctrl_z);
  // Then hands on every finding to found, in order: by line (the findings about the whole
  // source, at line 0, first), on one line in the order the checks run (bytes, skipped text,
  // references, then the kept ones), a report equal to the one before it dropped. Stops, with
  // result.cancelled, once the cancel flag is set.
  void report(const FindingSink& found);

 private:
  std::string quoted(std::string_view text) const {
    const bool cut = text.size() > QUOTED_LIMIT;
    std::string out = "\"";
    out += shown_text(cut ? text.substr(0, QUOTED_LIMIT - 3) : text, settings_.utf8);
    out += cut ? "...\"" : "\"";
    return out;
  }
  std::string name_of(int record) const { return quoted(table_.templates[record].name); }
  // A finding about the stretch [begin, end); one without a column has none. It goes where
  // the check that settles it puts its findings (findings_).
  void add(SourcePlace begin, SourcePlace end, const char* kind, std::string message) {
    const FindingKind* k = find_finding_kind(kind);
    if (begin.column == 0) end = begin;
    findings_->push_back(Finding{begin.line, begin.column, begin.column == 0 ? 0 : end.line,
                                 end.column, k->severity, k->name, std::move(message),
                                 begin.column == 0 ? 0 : begin.screen});
  }
  // A finding about the name of record.
  void add_at_name(int record, const char* kind, std::string message) {
    const DefinitionPlace& place = map_.definitions[record];
    add(place.begin, place.end, kind, std::move(message));
  }
  // Where the text of the alternative whose "{" stands at open begins, right after it.
  static SourcePlace text_after(SourcePlace open) {
    return SourcePlace{open.line, open.column + 1, open.screen == 0 ? 0 : open.screen + 1};
  }
  // Where the text of alternative k of record begins.
  SourcePlace alternative_text(int record, int k) const {
    return text_after(map_.alternative_open(record, k));
  }
  // The place of byte offset of an alternative's text that begins at begin, with its screen
  // column as this check counts them.
  SourcePlace place_at(std::string_view text, size_t offset, SourcePlace begin) const {
    return ::place_at(text, offset, begin, settings_.utf8);
  }
  // The name of the definition that record took over by beginning where it did, or "".
  const std::string& lost_definition(int record) const {
    return map_.definitions[record].word_before_introducer;
  }

  void collect_lost_names();
  bool is_lost(std::string_view name) const {
    return lost_names_.count(name) != 0 || map_.lost_to_forgotten_semicolon(name);
  }
  bool step_bytes();
  bool step_skipped();
  bool step_references();
  void check_references();
  int check_reference(int record, std::string_view text, size_t dollar, SourcePlace at,
                      bool report);
  int meant_for(std::string_view name);
  int search_meant(std::string_view name);
  std::string undefined_name_advice(std::string_view name, int meant) const;
  size_t edit_distance_below(std::string_view name, std::string_view candidate, size_t limit);
  void index_names();
  void check_templates();
  void check_cycles();
  void check_joins(const StartStateSurvey& survey, const JoinFinder& finder);
  void add_stats(const StartStateSurvey* survey);

  const Grammar& grammar_;
  const TemplateTable& table_;
  const SourceMap& map_;
  const CheckSettings& settings_;
  SourceCheck& result_;

  // Where add() puts a finding: the kept ones while the table is looked over, then the
  // findings of the walk being stepped.
  std::vector<Finding> kept_;
  std::vector<Finding>* findings_ = &kept_;
  bool text_after_ctrl_z_ = false;
  // The walks over the source, each where it has got to (step_bytes(), step_skipped(),
  // step_references()).
  struct BytesWalk {
    explicit BytesWalk(const SourceMap& map) : alternatives(map) {}
    enum class Stage { ByteOrderMark, Records, CtrlZ, Done } stage = Stage::ByteOrderMark;
    int record = 0;
    int alternative = -1;  // -1: the name is next
    AlternativeCursor alternatives;
  } bytes_;
  SkippedCursor skipped_;
  struct ReferencesWalk {
    explicit ReferencesWalk(const SourceMap& map) : alternatives(map) {}
    int record = 0;
    int alternative = -1;  // -1: none begun
    std::string_view text;
    size_t from = 0;  // where the next "$" is looked for
    size_t counted = 0;
    size_t index = 0;   // of the next alternative begun, counted over every record
    SourcePlace place;  // where text[counted] stands
    AlternativeCursor alternatives;
  } references_;

  // Names whose references need no finding of their own: a definition that began by mistake
  // took them over, and its finding says so (those a ";" left out lost: SourceMap).
  std::set<std::string, std::less<>> lost_names_;
  // By record: the records its references name, and each distinct set of records with
  // alternatives that one of its alternatives refers to (what that alternative needs to
  // finish): whether the empty set is one, and the others in needs_ from needs_begin_[record],
  // each as its size less one and its records in a byte each.
  std::vector<Records> refers_;
  Records needs_nothing_;
  // By alternative, of every record in turn: whether each of its references names a template
  // with alternatives, so that none has a finding and the second look can pass it by.
  std::vector<bool> quiet_;
  std::vector<uint8_t> needs_;
  std::vector<size_t> needs_begin_;
  std::vector<bool> reached_;
  // Undefined names with the template each was meant for (-1: none), up to ADVICE_KEPT of
  // them; the log of the others' (meant_for()).
  std::map<std::string, int, std::less<>> advice_;
  std::vector<int16_t> advice_log_;
  size_t replayed_ = 0;
  bool replaying_ = false;
  std::set<int> meant_;  // the templates that advice points to
  // The names a reference can take, to their first record, and their lengths; the other
  // records by the run of letters and digits their names begin with.
  std::vector<bool> referenceable_record_;
  std::unordered_map<std::string_view, int> referenceable_;
  std::set<size_t> name_lengths_;
  std::map<std::string, std::vector<int>, std::less<>> unreferenceable_by_run_;
  // The edit distance search: its rows, and the cells it has filled in.
  std::vector<size_t> rows_[3];
  long long edit_work_ = 0;
};

// Whether a name begins with a character that almost never starts a name on purpose: a "//"
// remark, a stray ";" and the like.
bool begins_by_mistake(std::string_view name) {
  // The test for an empty name has to come first, as name[0] of an empty view is undefined.
  return !name.empty() && std::string_view("/;|}*").find(name[0]) != std::string_view::npos;
}

// Where an error stands when the definition it is in began by mistake at line, named name.
std::string in_mistaken_beginning(std::string_view name, long long line, bool utf8) {
  // The name must not be empty; check_source() makes sure of that by asking begins_by_mistake()
  // first.
  const std::string named = "in a template named \"" + shown_text(name, utf8) + "\" that ";
  if (name[0] == '/') {
    return named + "begins at line " + std::to_string(line) +
           ": \"//\" does not begin a remark; write remarks as /* ... */";
  }
  return named + "a stray \"" + shown_text(name.substr(0, 1), utf8) + "\" begins at line " +
         std::to_string(line) + "; remove it";
}

// The names of definitions that a mistaken beginning or a byte-order mark took over, known
// before any reference is looked at.
void Checker::collect_lost_names() {
  const std::string_view first_name = table_.templates[0].name;
  if (first_name.substr(0, 3) == BYTE_ORDER_MARK) {
    if (first_name.size() > 3) lost_names_.insert(std::string(first_name.substr(3)));
    if (!lost_definition(0).empty()) lost_names_.insert(lost_definition(0));
  }
  for (int r = 0; r < table_.template_count; ++r) {
    if (begins_by_mistake(table_.templates[r].name) && !lost_definition(r).empty())
      lost_names_.insert(lost_definition(r));
  }
}

// One step of the walk for the bytes the reader treats in its own way: the byte-order mark,
// then each definition's name and alternatives in turn, then the Ctrl-Z; false once done.
bool Checker::step_bytes() {
  BytesWalk& walk = bytes_;
  switch (walk.stage) {
    case BytesWalk::Stage::ByteOrderMark: {
      walk.stage = BytesWalk::Stage::Records;
      if (std::string_view(table_.templates[0].name).substr(0, 3) != BYTE_ORDER_MARK) break;
      const std::string& lost = lost_definition(0);
      const SourcePlace mark = map_.definitions[0].begin;
      add(mark, SourcePlace{mark.line, mark.column + 3}, "byte-order-mark",
          "the file starts with a byte-order mark, which becomes part of the first name, " +
              name_of(0) +
              (lost.empty() ? ""
                            : ", and that template takes the alternatives of " + quoted(lost) +
                                  ", whose own name is lost") +
              "; save the file without a byte-order mark");
      break;
    }
    case BytesWalk::Stage::Records: {
      const int r = walk.record;
      if (r >= table_.template_count) {
        walk.stage = BytesWalk::Stage::CtrlZ;
        break;
      }
      const DefinitionPlace& place = map_.definitions[r];
      const Template& t = table_.templates[r];
      if (walk.alternative < 0) {
        // Without a zero byte in any alternative, only the names have something to find.
        walk.alternative = map_.any_zero_byte() ? 0 : t.count;
        if (place.name_zero_column >= 0) {
          const SourcePlace zero =
              place_at(place.name, static_cast<size_t>(place.name_zero_column - place.begin.column),
                       place.begin);
          add(zero, SourcePlace{zero.line, zero.column + 1}, "zero-byte",
              "a zero byte cuts the name " + name_of(r) +
                  ": the rest of the name after it is dropped; remove the byte");
        }
      } else if (walk.alternative < t.count) {
        const int k = walk.alternative++;
        const AlternativePlace alternative = walk.alternatives.next();
        if (alternative.zero_byte) {
          // The copy ends where the zero byte stood.
          const SourcePlace zero =
              place_at(t.alternative(k), t.alternative_length(k), text_after(alternative.open));
          add(zero, SourcePlace{zero.line, zero.column + 1}, "zero-byte",
              "a zero byte cuts this alternative of " + name_of(r) +
                  ": the rest of the alternative after it is dropped; remove the byte");
        }
      } else {
        ++walk.record;
        walk.alternative = -1;
      }
      break;
    }
    case BytesWalk::Stage::CtrlZ:
      walk.stage = BytesWalk::Stage::Done;
      if (text_after_ctrl_z_) {
        add(map_.end, SourcePlace{map_.end.line, map_.end.column + 1}, "ctrl-z", CTRL_Z_MESSAGE);
      }
      break;
    case BytesWalk::Stage::Done: return false;
  }
  return true;
}

// One step of the walk over the skipped texts, in source order: the finding for the next one;
// false once none is left.
bool Checker::step_skipped() {
  SkippedText skipped;
  if (!skipped_.next(skipped)) return false;
  // What a mistaken beginning skips belongs to its own finding.
  if (skipped.gap == SourceWatcher::Gap::AfterName &&
      (begins_by_mistake(table_.templates[skipped.definition].name) ||
       (skipped.definition == 0 &&
        std::string_view(table_.templates[0].name).substr(0, 3) == BYTE_ORDER_MARK))) {
    return true;
  }
  const std::string text = quoted(skipped.first_line);
  if (skipped.forgotten_semicolon) {
    // A word and a ":" after an alternative: the next definition, after a forgotten ";". Its
    // name is lost, and this finding says so for each reference to it.
    add(skipped.stretch, skipped.stretch, "skipped-text",
        "a \";\" is missing after this alternative of " + name_of(skipped.definition) +
            ": the definition of " + text + " that follows is taken as part of " +
            name_of(skipped.definition) + ", its name skipped and its alternatives added to " +
            name_of(skipped.definition) + "; put a \";\" after the \"}\"");
    return true;
  }
  std::string message;
  switch (skipped.gap) {
    case SourceWatcher::Gap::AfterName:
      message = "the text " + text + " after the name " + name_of(skipped.definition) +
                " is ignored, as a name ends at the first blank; remove it";
      break;
    case SourceWatcher::Gap::AfterIntroducer:
      message = "the text " + text + " before the \"{\" of an alternative of " +
                name_of(skipped.definition) + " is ignored; put it inside the braces or remove it";
      break;
    case SourceWatcher::Gap::AfterAlternative:
      message = "the text " + text + " after an alternative of " + name_of(skipped.definition) +
                " is ignored; put it inside the braces or remove it";
      break;
  }
  add(skipped.begin, skipped.end, "skipped-text", message);
  return true;
}

// The template that "$name" was meant for when no template has that name, or -1. That template
// needs no finding of its own for being unused: the reference was meant for it. The first look
// at the references searches (search_meant()) and logs each answer that the names kept did not
// hold; the second takes them from the log in the same order: so both give the same answers,
// and the search's work is spent once.
int Checker::meant_for(std::string_view name) {
  int meant = -1;
  const auto cached = advice_.find(name);
  if (cached != advice_.end()) {
    meant = cached->second;
  } else {
    if (replaying_) {
      meant = advice_log_[replayed_++];
    } else {
      meant = search_meant(name);
      advice_log_.push_back(static_cast<int16_t>(meant));
    }
    // Only so many are kept: a source may hold millions of distinct names.
    if (advice_.size() < ADVICE_KEPT) advice_.emplace(std::string(name), meant);
  }
  if (meant >= 0) meant_.insert(meant);
  return meant;
}

int Checker::search_meant(std::string_view name) {
  // A template named by a leading part: the reference ran on into the text after it. The
  // longest such part, found among the lengths templates have.
  for (auto length = name_lengths_.rbegin(); length != name_lengths_.rend(); ++length) {
    if (*length >= name.size()) continue;
    const auto named = referenceable_.find(name.substr(0, *length));
    if (named != referenceable_.end()) return named->second;
  }
  // A name a letter or two away: a typing mistake (none is guessed for a name this short).
  int meant = -1;
  size_t best = name.size() >= 6 ? 3 : name.size() >= 3 ? 2 : 0;
  for (int r = 0; r < table_.template_count && best > 0; ++r) {
    if (!referenceable_record_[static_cast<size_t>(r)]) continue;
    const size_t distance = edit_distance_below(name, table_.templates[r].name, best);
    if (distance < best) {
      best = distance;
      meant = r;
    }
  }
  return meant;
}

// What to say about "$name" when no template has that name and it was meant for the template
// meant (-1: none).
std::string Checker::undefined_name_advice(std::string_view name, int meant) const {
  if (meant < 0) return "define a template " + quoted(name) + " or correct the name";
  const std::string meant_name = table_.templates[meant].name;
  // A leading part names it. A template a letter or two away never does: the search for a
  // leading part would have found it first.
  if (meant_name.size() < name.size() && name.starts_with(meant_name)) {
    return quoted(meant_name) +
           " is a template: put a character that is not a letter or digit after " +
           quoted("$" + meant_name);
  }
  return "did you mean " + quoted("$" + meant_name) + "?";
}

// The edit distance (with transpositions of neighbours) from name to candidate when it is below
// limit, else limit. Only the cells within limit - 1 of the diagonal can hold less, and the
// search stops at the first row in which none does; once the search's work is spent it says
// limit for every pair.
size_t Checker::edit_distance_below(std::string_view name, std::string_view candidate,
                                    size_t limit) {
  const size_t n = name.size();
  const size_t m = candidate.size();
  if ((n > m ? n - m : m - n) >= limit) return limit;
  if (edit_work_ >= EDIT_WORK_LIMIT) return limit;
  const size_t band = limit - 1;
  std::vector<size_t>& before = rows_[0];
  std::vector<size_t>& last = rows_[1];
  std::vector<size_t>& row = rows_[2];
  for (std::vector<size_t>* r : {&before, &last, &row}) r->assign(m + 1, limit);
  for (size_t j = 0; j <= std::min(m, band); ++j) last[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    const size_t from = i > band ? i - band : 1;
    const size_t to = std::min(m, i + band);
    std::fill(row.begin(), row.end(), limit);
    row[0] = i < limit ? i : limit;
    size_t lowest = row[0];
    for (size_t j = from; j <= to; ++j) {
      const size_t cost = name[i - 1] == candidate[j - 1] ? 0 : 1;
      size_t cell = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && name[i - 1] == candidate[j - 2] && name[i - 2] == candidate[j - 1]) {
        cell = std::min(cell, before[j - 2] + 1);
      }
      row[j] = std::min(cell, limit);
      lowest = std::min(lowest, row[j]);
    }
    edit_work_ += static_cast<long long>(to - from + 1);
    if (lowest >= limit) return limit;
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[m];
}

// The "$" at text[dollar] in an alternative of record, which stands at place; the record the
// reference is replaced from, or -1. Its finding, if any, only with report: the first look at
// every reference only learns what the references need, the second reports on them, and both
// look up the advice for undefined names alike.
int Checker::check_reference(int record, std::string_view text, size_t dollar, SourcePlace at,
                             bool report) {
  const size_t name_end = static_cast<size_t>(
      reference_name_end(text.data() + dollar + 1, text.data() + text.size()) - text.data());
  const std::string_view name = text.substr(dollar + 1, name_end - dollar - 1);
  const auto reference = [&] { return quoted(text.substr(dollar, name_end - dollar)); };
  // From the "$" to the end of the name.
  const SourcePlace end{at.line, at.column + static_cast<long long>(name_end - dollar)};
  if (name.empty()) {
    // "$$" puts a "$" before a reference; a "$" at the end may meet the text after it (that is
    // for the join finder).
    if (name_end == text.size() || text[name_end] == '$' || !report) return -1;
    char32_t ch;
    const size_t next = std::max<size_t>(1, utf8_character(text, name_end, ch));
    add(at, end, "lone-dollar",
        "a \"$\" before " + quoted(text.substr(name_end, next)) +
            " is no reference and stays in the text as written; to refer to a template, put its "
            "name (ASCII letters and digits) right after the \"$\"");
    return -1;
  }
  if (name.size() > MAX_REFERENCE_LENGTH) {
    if (!report) return -1;
    add(at, end, "undefined-name",
        reference() +
            " has a name of more than 255 characters, which names no template, so it "
            "stays in the text as written; shorten the name");
    return -1;
  }
  const int target = engine_template_named(grammar_, name.data(), static_cast<int>(name.size()));
  if (target < 0) {
    if (is_lost(name)) return -1;
    // The text may go on to spell a template that no reference can name ("$my-name"): one
    // whose name begins with exactly this run of letters and digits.
    int spelled = -1;
    const auto spelled_here = unreferenceable_by_run_.find(name);
    if (spelled_here != unreferenceable_by_run_.end()) {
      for (const int r : spelled_here->second) {
        const std::string_view candidate = table_.templates[r].name;
        if (text.substr(dollar + 1).starts_with(candidate) &&
            (spelled < 0 || candidate.size() > std::strlen(table_.templates[spelled].name))) {
          spelled = r;
        }
      }
    }
    std::string advice;
    if (spelled >= 0) {
      meant_.insert(spelled);
      if (report)
        advice = "the template " + name_of(spelled) +
                 " is meant, but a reference's name holds only ASCII letters and digits: rename "
                 "the template";
    } else {
      const int meant = meant_for(name);
      if (report) advice = undefined_name_advice(name, meant);
    }
    if (report) {
      add(at, end, "undefined-name",
          reference() + " names no template, so it stays in the text as written; " + advice);
    }
    return -1;
  }
  refers_[record].set(target);
  const bool has_alternatives = table_.templates[target].count > 0;
  if (report && !has_alternatives) {
    add(at, end, "no-alternatives",
        reference() + " names the template at line " +
            std::to_string(map_.definitions[target].line()) +
            ", which has no alternatives, so it stays in the text as written; give that template "
            "an alternative");
  }
  // What a pass replaces the reference from: the first record of the name, when it has an
  // alternative (one look-up serves both).
  return has_alternatives ? target : -1;
}

// What the searches for a meant template look in: the names a reference can take, and the
// others by the run of letters and digits they begin with.
void Checker::index_names() {
  referenceable_record_.assign(static_cast<size_t>(table_.template_count), false);
  for (int r = 0; r < table_.template_count; ++r) {
    const char* name = table_.templates[r].name;
    if (is_referenceable_name(name)) {
      referenceable_record_[static_cast<size_t>(r)] = true;
      referenceable_.emplace(name, r);  // the first of a name wins, as in a pass
      name_lengths_.insert(std::strlen(name));
    } else {
      const char* end = name + std::strlen(name);
      const std::string_view run(name, static_cast<size_t>(name_run_end(name, end, end) - name));
      if (!run.empty() && run.size() <= MAX_REFERENCE_LENGTH) {
        unreferenceable_by_run_[std::string(run)].push_back(r);
      }
    }
  }
}

// The first look at every reference: which records each names, and what each alternative needs
// to finish; no finding yet (step_references() reports them in turn).
void Checker::check_references() {
  index_names();
  refers_.assign(static_cast<size_t>(table_.template_count), Records{});
  needs_begin_.assign(static_cast<size_t>(table_.template_count) + 1, 0);
  quiet_.clear();
  // The distinct sets of one record: as many as it has alternatives at most. Those of one
  // record each (an alternative with one reference, the usual case) by that record, so that
  // they cost no hashing.
  std::unordered_set<Records> distinct;
  Records distinct_single;
  for (int r = 0; r < table_.template_count; ++r) {
    const Template& t = table_.templates[r];
    needs_begin_[static_cast<size_t>(r)] = needs_.size();
    distinct.clear();
    distinct_single.reset();
    Records last;
    for (int k = 0; k < t.count; ++k) {
      const std::string_view text(t.alternative(k), t.alternative_length(k));
      Records needs;
      int needed = -1;  // a record it needs: the only one unless several
      bool several = false;
      bool quiet = true;
      for (size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        const int target = check_reference(r, text, at, SourcePlace{}, false);
        if (target >= 0) {
          several = several || (needed >= 0 && target != needed);
          needs.set(needed = target);
        } else {
          quiet = false;
        }
      }
      quiet_.push_back(quiet);
      // The same needs as the alternative before add nothing (a template often repeats them).
      if (k > 0 && needs == last) continue;
      last = needs;
      if (needs.none()) {
        needs_nothing_.set(r);
        continue;
      }
      bool first_seen = false;
      if (!several) {
        first_seen = !distinct_single.test(static_cast<size_t>(needed));
        distinct_single.set(static_cast<size_t>(needed));
      } else {
        first_seen = distinct.insert(needs).second;
      }
      if (first_seen) {
        needs_.push_back(static_cast<uint8_t>(needs.count() - 1));
        for (int n = 0; n < table_.template_count; ++n) {
          if (needs[static_cast<size_t>(n)]) needs_.push_back(static_cast<uint8_t>(n));
        }
      }
    }
  }
  needs_begin_.back() = needs_.size();
  std::unordered_set<Records>().swap(distinct);
  // The second look, which reports, asks for the same names in the same order.
  advice_.clear();
  replaying_ = true;
}

// One step of the walk over the references, alternative by alternative in source order: the
// next "$"; false once none is left.
bool Checker::step_references() {
  ReferencesWalk& walk = references_;
  for (;;) {
    if (walk.alternative >= 0) {
      const size_t at = walk.text.find('$', walk.from);
      if (at != std::string_view::npos) {
        walk.place = place_at(walk.text.substr(walk.counted), at - walk.counted, walk.place);
        walk.counted = at;
        walk.from = at + 1;
        check_reference(walk.record, walk.text, at, walk.place, true);
        return true;
      }
      ++walk.alternative;
    } else {
      walk.alternative = 0;
    }
    while (walk.record < table_.template_count &&
           walk.alternative >= table_.templates[walk.record].count) {
      ++walk.record;
      walk.alternative = 0;
    }
    if (walk.record >= table_.template_count) return false;
    const Template& t = table_.templates[walk.record];
    walk.text =
        std::string_view(t.alternative(walk.alternative), t.alternative_length(walk.alternative));
    walk.counted = 0;
    // An alternative whose references have no finding is passed by: neither its place nor a
    // "$" is looked for.
    if (quiet_[walk.index++]) {
      walk.from = walk.text.size();
      continue;
    }
    walk.alternatives.move_to(walk.index - 1);
    walk.place = text_after(walk.alternatives.next().open);
    walk.from = 0;
  }
}

void Checker::check_templates() {
  for (int r = 0; r < table_.template_count; ++r) {
    const char* name = table_.templates[r].name;
    if (r == 0 && std::string_view(name).substr(0, 3) == BYTE_ORDER_MARK) continue;
    if (begins_by_mistake(name)) {
      const std::string lost = lost_definition(r);
      const std::string taken = lost.empty() ? ""
                                             : " that takes the alternatives of " + quoted(lost) +
                                                   ", whose own name is lost";
      std::string message;
      if (name[0] == '/') {
        message = "a template named " + name_of(r) + " begins here" + taken +
                  ": \"//\" does not begin a remark; write remarks as /* ... */";
      } else {
        message = "a stray " + quoted(std::string_view(name, 1)) + " begins a template named " +
                  name_of(r) + " here" + taken + "; remove it";
      }
      // The stray character, or the "/" of a "//" remark that begins the name.
      const SourcePlace begin = map_.definitions[r].begin;
      add(begin, SourcePlace{begin.line, begin.column + 1}, "stray-name", message);
      continue;
    }
    if (r == 0) continue;
    const int first = find_template(table_, name);
    if (first >= 0 && first < r) {
      add_at_name(r, "duplicate-name",
                  "the template " + name_of(r) +
                      " is never used, as the first template of that name, at line " +
                      std::to_string(map_.definitions[first].line()) +
                      ", always wins; rename this one or merge their alternatives");
    } else if (!is_referenceable_name(name) && meant_.count(r) == 0) {
      const char* end = name + std::strlen(name);
      const bool too_long =
          end - name > MAX_REFERENCE_LENGTH && name_run_end(name, end, end) == end;
      add_at_name(r, "unreferenceable",
                  "no reference can name the template " + name_of(r) +
                      (too_long ? ", as a reference's name has at most 255 characters,"
                                : ", as a reference's name holds only ASCII letters and digits,") +
                      " so it is never used; rename it");
    } else if (!reached_[r] && meant_.count(r) == 0) {
      add_at_name(r, "unused",
                  "the template " + name_of(r) +
                      " is never used: nothing reachable from the first template, " + name_of(0) +
                      ", refers to it; refer to it as " + quoted(std::string("$") + name) +
                      " or remove it");
    }
  }
}

// Templates from which no finished text can be reached: every alternative refers to one of
// them. Among them, the cycles they run in, each with the templates that lead only into it.
void Checker::check_cycles() {
  const int count = table_.template_count;
  // Calls each distinct set of records that an alternative of record needs (but the empty one)
  // with its records, until it returns true; whether one did.
  const auto any_needs = [this](int record, const auto& test) {
    const size_t end = needs_begin_[static_cast<size_t>(record) + 1];
    for (size_t at = needs_begin_[static_cast<size_t>(record)]; at < end;) {
      const size_t size = needs_[at] + size_t{1};
      if (test(std::span<const uint8_t>(needs_.data() + at + 1, size))) return true;
      at += 1 + size;
    }
    return false;
  };
  Records finishing;
  for (bool changed = true; changed;) {
    changed = false;
    for (int r = 0; r < count; ++r) {
      if (finishing[r]) continue;
      if (needs_nothing_[r] || any_needs(r, [&finishing](std::span<const uint8_t> needs) {
            return std::all_of(needs.begin(), needs.end(),
                               [&finishing](uint8_t t) { return finishing[t]; });
          })) {
        finishing.set(r);
        changed = true;
      }
    }
  }
  // The stuck templates that a text can meet, and which of them each refers to.
  Records stuck;
  std::vector<Records> next(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    if (finishing[r] || table_.templates[r].count == 0 || !reached_[r]) {
      continue;
    }
    stuck.set(r);
  }
  for (int r = 0; r < count; ++r) {
    if (!stuck[r]) continue;
    any_needs(r, [&next, r](std::span<const uint8_t> needs) {
      for (const uint8_t t : needs) next[r].set(t);
      return false;
    });
    next[r] &= stuck;
  }
  // What each stuck template leads to, itself excluded unless it comes back.
  std::vector<Records> leads(static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    if (!stuck[r]) continue;
    Records seen = next[r];
    for (Records frontier = seen; frontier.any();) {
      Records more;
      for (int t = 0; t < count; ++t) {
        if (frontier[t]) more |= next[t];
      }
      frontier = more & ~seen;
      seen |= more;
    }
    leads[r] = seen;
  }
  Records reported;
  for (int r = 0; r < count; ++r) {
    if (!stuck[r] || !leads[r][r] || reported[r]) {
      continue;
    }
    // The cycle of r: the templates it leads to that lead back to it.
    std::vector<std::string> members;
    std::vector<std::string> leading;
    Records cycle;
    for (int t = 0; t < count; ++t) {
      if (t == r || (leads[r][t] && leads[t][r])) {
        cycle.set(t);
        members.push_back(name_of(t));
      }
    }
    reported |= cycle;
    // The templates that are in no cycle themselves and lead into this one.
    for (int t = 0; t < count; ++t) {
      if (stuck[t] && !leads[t][t] && leads[t][r]) {
        leading.push_back(name_of(t));
      }
    }
    const bool one = members.size() == 1;
    std::string message = join_words(members) +
                          (one ? " refers to itself" : " refer to each other") +
                          " with no way out: no text that uses " + (one ? "it" : "them") +
                          " can finish, so such a text ends at the pass cap or at 4095 characters";
    if (!leading.empty()) {
      message +=
          "; " + join_words(leading) + (leading.size() == 1 ? " leads" : " lead") + " only into it";
    }
    message += one ? "; give " + members[0] + " an alternative that does not lead back to it"
                   : "; give one of them an alternative that does not lead back into them";
    add_at_name(r, "cycle", message);
  }
}

void Checker::check_joins(const StartStateSurvey& survey, const JoinFinder& finder) {
  for (const Join& join : finder.joins()) {
    std::string shown_by;
    if (join.state < START_STATES - 1) {
      shown_by = "seed value " + std::to_string(join.state) + " shows it";
    } else {
      // No seed starts a generation at the last state; a text that ends there does.
      unsigned before = START_STATES;
      for (unsigned s = 0; s < std::min(survey.tried, START_STATES - 1) && before == START_STATES;
           ++s) {
        if (!survey.stopped[s] && survey.end_state[s] == join.state) before = s;
      }
      if (before == START_STATES) continue;  // it never happens
      shown_by = "the second text of seed value " + std::to_string(before) + " shows it";
    }
    const Template& left = table_.templates[join.left.record];
    // The left part where this alternative holds it whole, else its last byte, which this
    // alternative wrote.
    const std::string_view left_text(left.alternative(join.left.alternative),
                                     left.alternative_length(join.left.alternative));
    const auto last = static_cast<size_t>(join.left.offset);
    const size_t first = last + 1 >= join.left_part.size() &&
                                 left_text.substr(last + 1 - join.left_part.size(),
                                                  join.left_part.size()) == join.left_part
                             ? last + 1 - join.left_part.size()
                             : last;
    const SourcePlace at =
        place_at(left_text, first, alternative_text(join.left.record, join.left.alternative));
    const SourcePlace stretch_end =
        place_at(left_text, last + 1, alternative_text(join.left.record, join.left.alternative));
    const std::string formed = join.left_part + join.right_part;
    const std::string_view name = std::string_view(formed).substr(1);
    std::string outcome;
    if (name.size() > MAX_REFERENCE_LENGTH) {
      outcome = "which is too long to name a template and stays as written";
    } else if (engine_reference_target(grammar_, name.data(), static_cast<int>(name.size())) >= 0) {
      outcome = "which is replaced by an alternative of " + quoted(name);
    } else if (engine_template_named(grammar_, name.data(), static_cast<int>(name.size())) >= 0) {
      outcome = "which names a template without alternatives and stays as written";
    } else {
      outcome = "which names no template and stays as written";
    }
    // The references whose texts meet there: the right part always came with one; the left
    // part with one too, unless it stood in the start text.
    auto reference_to = [this](int record) {
      return quoted(std::string("$") + table_.templates[record].name);
    };
    const std::string left_from = join.left_in_start_text
                                      ? ", in the start text,"
                                      : ", which " + reference_to(join.left.record) + " inserts,";
    add(at, stretch_end, "join",
        quoted(join.left_part) + " from this alternative of " + name_of(join.left.record) +
            left_from + " runs into " + quoted(join.right_part) + " from " +
            name_of(join.right.record) + ", which " + reference_to(join.right.record) +
            " inserts: a pass reads them as one reference, " + quoted(formed) + ", " + outcome +
            " (" + shown_by + "); keep a character that is not a letter or digit between them");
  }
}

void Checker::add_stats(const StartStateSurvey* survey) {
  int alternatives = 0;
  int reachable = 0;
  for (int r = 0; r < table_.template_count; ++r) {
    alternatives += table_.templates[r].count;
    reachable += reached_[r] ? 1 : 0;
  }
  result_.stats.push_back(count_of(table_.template_count, "template") + ", " +
                          count_of(alternatives, "alternative") + ", " +
                          count_of(reachable, "template") + " reachable from the first");
  if (survey == nullptr) return;
  auto average = [survey](long long total) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(total) / survey->tried);
    return std::string(text);
  };
  result_.stats.push_back(
      (survey->tried == START_STATES
           ? "from the " + std::to_string(START_STATES) + " start states: texts of "
           : "from the first " + std::to_string(survey->tried) + " start states: texts of ") +
      std::to_string(survey->shortest) + " to " + std::to_string(survey->longest) +
      " characters, " + average(survey->total_length) + " on average; " +
      average(survey->total_passes) + " passes and " + average(survey->total_replacements) +
      " replacements per text on average; at the 4095-character limit: " +
      std::to_string(survey->at_length_limit) + ", stopped at " + std::to_string(CHECK_PASS_LIMIT) +
      " passes: " + std::to_string(survey->stopped_count));

  // How many texts the start states give, told apart by a 64-bit hash of their bytes.
  std::vector<uint64_t> hashes(survey->text_hash.begin(),
                               survey->text_hash.begin() + survey->tried);
  std::sort(hashes.begin(), hashes.end());
  size_t distinct = 0;
  size_t most = 0;
  for (size_t i = 0, run = 0; i < hashes.size(); ++i) {
    run = i > 0 && hashes[i] == hashes[i - 1] ? run + 1 : 1;
    if (run == 1) ++distinct;
    most = std::max(most, run);
  }
  char share[32];
  std::snprintf(share, sizeof share, "%.1f%%", 100.0 * static_cast<double>(most) / survey->tried);
  result_.stats.push_back(
      (survey->tried == START_STATES ? "from the " + std::to_string(START_STATES)
                                     : "from the first " + std::to_string(survey->tried)) +
      " start states: " + count_of(static_cast<long long>(distinct), "distinct text") +
      "; the most frequent one comes from " + std::to_string(most) + " of them (" + share + ")");

  // The texts from the seed word: the generator starts at its byte sum (modulo 65535, as it
  // is taken at the first draw), and each text starts where the one before left it, until a
  // start state comes round again.
  const std::string from = settings_.seed_word
                               ? "from the seed word " + quoted(*settings_.seed_word) + ": "
                               : std::string("from the empty seed word: ");
  std::vector<int32_t> seen(START_STATES, -1);
  std::vector<uint64_t> texts_seen;
  unsigned state = settings_.seed_word ? word_seed_value(*settings_.seed_word) % 65535u : 0;
  int32_t texts = 0;
  while (seen[state] < 0) {
    seen[state] = texts++;
    if (state >= survey->tried) {
      result_.stats.push_back(from + "not followed, as not every start state was tried");
      return;
    }
    // A text stopped at the pass limit that draws would draw on in the program, up to its own
    // pass cap: where it leaves the generator is not known.
    if (survey->stopped[state] && survey->drew[state]) {
      result_.stats.push_back(from + "not followed, as a text in it runs past " +
                              std::to_string(CHECK_PASS_LIMIT) + " passes");
      return;
    }
    texts_seen.push_back(survey->text_hash[state]);
    state = survey->end_state[state];
  }
  std::sort(texts_seen.begin(), texts_seen.end());
  const auto different = static_cast<long long>(std::unique(texts_seen.begin(), texts_seen.end()) -
                                                texts_seen.begin());
  result_.stats.push_back(from + count_of(seen[state], "text") +
                          " before the sequence enters its cycle of " +
                          count_of(texts - seen[state], "text") + ", " +
                          count_of(different, "distinct text") + " in all");
}

void Checker::check_table(bool text_after_ctrl_z) {
  text_after_ctrl_z_ = text_after_ctrl_z;
  // The names that were taken over are known before references are looked at.
  collect_lost_names();
  check_references();

  // What the first template can reach through the references written in the table.
  reached_.assign(static_cast<size_t>(table_.template_count), false);
  reached_[0] = true;
  for (std::vector<int> todo{0}; !todo.empty();) {
    const int r = todo.back();
    todo.pop_back();
    for (int t = 0; t < table_.template_count; ++t) {
      if (refers_[r][t] && !reached_[t]) {
        reached_[t] = true;
        todo.push_back(t);
      }
    }
  }

  const bool expands = table_.templates[0].count > 0;
  // Where the engine's own check proves that no name can form across an insertion, there is no
  // join to look for: the start states are expanded only for the figures, without origins.
  const bool may_join = expands && settings_.survey && engine_names_may_join(grammar_);
  const bool surveyed = expands && settings_.survey && (may_join || settings_.stats);
  StartStateSurvey survey;
  std::unique_ptr<JoinFinder> finder;
  if (surveyed) {
    finder = std::make_unique<JoinFinder>(grammar_, CHECK_PASS_LIMIT, may_join);
    // Without the figures, the survey ends once nothing is left to find.
    survey = survey_start_states(*finder, settings_.work_limit, settings_.cancel,
                                 PassMemo::bytes_for(template_table_memory(table_)), &reached_,
                                 !settings_.stats);
    if (survey.cancelled) {
      result_.cancelled = true;
      return;
    }
    if (!survey.settled && may_join) {
      add(SourcePlace{}, SourcePlace{}, "incomplete",
          "expanding the texts from every start state takes too long: only the first " +
              std::to_string(survey.tried) + " of " + std::to_string(START_STATES) +
              " were tried, so a name that forms across an insertion only from the others is "
              "not reported");
    }
    // A template that a name formed across an insertion brings in is reached too.
    for (int r = 0; r < table_.template_count; ++r) {
      if (finder->used(r)) reached_[r] = true;
    }
  } else if (!expands) {
    add_at_name(0, "empty-start",
                "the first template, " + name_of(0) +
                    ", has no alternatives, so every run ends with "
                    "\"No templates!\"; give it an alternative, as in " +
                    quoted(std::string(table_.templates[0].name) + ": {a text};"));
  }
  check_templates();
  check_cycles();
  if (may_join) check_joins(survey, *finder);
  if (settings_.stats) add_stats(surveyed ? &survey : nullptr);
  std::stable_sort(kept_.begin(), kept_.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
}

void Checker::report(const FindingSink& found) {
  // The walks in the order their checks run; a walk steps until it has a finding or is done.
  struct Walk {
    std::vector<Finding> ready;
    size_t taken = 0;
    bool done = false;
  };
  Walk walks[4];
  walks[3].ready = std::move(kept_);
  walks[3].done = true;
  const auto front = [this, &walks](int i) -> Finding* {
    Walk& walk = walks[i];
    while (walk.taken == walk.ready.size() && !walk.done) {
      walk.ready.clear();
      walk.taken = 0;
      findings_ = &walk.ready;
      walk.done = !(i == 0 ? step_bytes() : i == 1 ? step_skipped() : step_references());
    }
    return walk.taken < walk.ready.size() ? &walk.ready[walk.taken] : nullptr;
  };
  Finding last;
  bool any = false;
  for (;;) {
    int next = -1;
    Finding* chosen = nullptr;
    for (int i = 0; i < 4; ++i) {
      Finding* finding = front(i);
      if (finding != nullptr && (chosen == nullptr || finding->line < chosen->line)) {
        next = i;
        chosen = finding;
      }
    }
    if (chosen == nullptr) return;
    if (settings_.cancel != nullptr && __atomic_load_n(settings_.cancel, __ATOMIC_RELAXED) != 0) {
      result_.cancelled = true;
      return;
    }
    ++walks[next].taken;
    if (any && last.same_report(*chosen)) continue;
    ++result_.findings;
    found(*chosen);
    last = std::move(*chosen);
    any = true;
  }
}

// The finding for an error that stopped the reader: its words, and how to put it right.
Finding read_error_finding(const ReadError& error) {
  const char* kind = "syntax";
  std::string advice;
  switch (error.kind) {
    case ReadErrorKind::None:
    case ReadErrorKind::Syntax:
      if (error.character == '{') {
        advice =
            ": an alternative's \"{\" must follow \":\" or \"|\"; put \":\" after a template's "
            "name and \"|\" between its alternatives";
      } else if (error.character == ':' || error.character == '|') {
        advice = ": a \"" + std::string(1, static_cast<char>(error.character)) +
                 "\" must be followed by an alternative in braces; add the alternative, as in "
                 "\"{a text}\", or remove the \"" +
                 std::string(1, static_cast<char>(error.character)) + "\"";
      } else {
        advice =
            ": the source ends inside a template's name; end the definition, as in "
            "\"name: {a text};\", or remove the name";
      }
      break;
    case ReadErrorKind::EndInTemplate:
      kind = "unexpected-end";
      advice = error.in_alternative
                   ? ": the alternative that begins here has no closing \"}\"; close it, and end "
                     "the definition with \";\""
                   : ": the definition that begins here has no closing \";\"; end it with \";\"";
      break;
    case ReadErrorKind::EndInComment:
      kind = "unterminated-comment";
      advice = ": the comment that begins here never ends; close it with \"*/\"";
      break;
    case ReadErrorKind::TooManyTemplates:
      kind = "too-many-templates";
      advice = "; merge templates that belong together, or split the source into two";
      break;
    case ReadErrorKind::TooLong:
      kind = "too-long";
      advice =
          "; shorten it, or split it into templates that refer to each other (an "
          "alternative that runs on too far may lack its \"}\")";
      break;
    case ReadErrorKind::TooManyAlternatives:
      kind = "too-many-alternatives";
      advice = "; share the alternatives among several templates, as in \"x: {$x1} | {$x2};\"";
      break;
  }
  const long long end_line = error.begin.column == 0 ? 0 : error.end.line;
  return Finding{error.line,
                 error.begin.column,
                 end_line,
                 error.end.column,
                 Severity::Error,
                 kind,
                 error.words + advice,
                 error.begin.column == 0 ? 0 : error.begin.screen};
}

}  // namespace

std::span<const FindingKind> finding_kinds() { return KINDS; }

// The pointer leads into KINDS, which never changes, so it stays valid as long as the program
// runs. An unknown name gives null.
const FindingKind* find_finding_kind(std::string_view name) {
  for (const FindingKind& kind : KINDS) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

SourceCheck check_source(std::FILE* file, const CheckSettings& settings, const FindingSink& found) {
  SourceCheck result;
  const auto hand_on = [&result, &found](const Finding& finding) {
    ++result.findings;
    found(finding);
  };
  TemplateTable table;
  using Screen = SourceWatcher::Screen;
  SourceMap map(!settings.screen_columns ? Screen::None
                : settings.utf8          ? Screen::Utf8
                                         : Screen::Bytes);
  // The reader's own messages are not written: its error becomes a finding.
  errno = 0;
  const ReadError error = parse_source(table, file, &map);
  const int read_errno = errno;
  if (std::ferror(file)) {
    result.unreadable = true;
    result.read_errno = read_errno;
    return result;
  }
  if (error.kind != ReadErrorKind::None) {
    Finding finding = read_error_finding(error);
    // An error in a definition that began by mistake is that beginning's fault.
    const auto failing = static_cast<size_t>(table.template_count);
    if (failing < map.definitions.size() && begins_by_mistake(map.definitions[failing].name)) {
      // Its own advice is to remove that beginning.
      finding.message = error.words + ", " +
                        in_mistaken_beginning(map.definitions[failing].name,
                                              map.definitions[failing].line(), settings.utf8);
    }
    hand_on(finding);
    return result;
  }
  // The reader stops at a Ctrl-Z as at the end of the file; whatever follows it is ignored.
  bool text_after_ctrl_z = false;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (!is_blank(c) && c != CTRL_Z) {
      text_after_ctrl_z = true;
      break;
    }
  }
  if (table.template_count < 1) {
    hand_on(Finding{0, 0, 0, 0, Severity::Error, "no-templates",
                    "the source defines no template, so the program stops at once; define one, "
                    "as in \"s: {a text};\""});
    if (text_after_ctrl_z) {
      hand_on(Finding{map.end.line, map.end.column, map.end.line, map.end.column + 1,
                      Severity::Warning, "ctrl-z", CTRL_Z_MESSAGE, map.end.screen});
    }
    return result;
  }
  const Grammar grammar(std::move(table));
  Checker checker(grammar, map, settings, result);
  checker.check_table(text_after_ctrl_z);
  if (!result.cancelled) checker.report(found);
  return result;
}

long long screen_column(std::string_view line, long long column, bool utf8) {
  return screen_column_after(1, line.substr(0, static_cast<size_t>(std::max(column - 1, 0LL))),
                             utf8);
}

std::string finding_line(std::string_view source_name, const Finding& finding,
                         long long shown_column) {
  std::string line(source_name);
  if (finding.line > 0) line += ":" + std::to_string(finding.line);
  if (finding.line > 0 && shown_column > 0) line += ":" + std::to_string(shown_column);
  line += finding.severity == Severity::Error ? ": error: " : ": warning: ";
  return line + finding.message + " [" + finding.kind + "]";
}
