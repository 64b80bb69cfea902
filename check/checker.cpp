#include "check/checker.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "check/join_finder.h"
#include "check/source_map.h"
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
// A quoted text longer than this is cut, and "..." shows where.
constexpr size_t QUOTED_LIMIT = 60;

constexpr const char CTRL_Z_MESSAGE[] =
    "a Ctrl-Z byte ends the input on this line: all the text after it is ignored; remove the byte";

// "1 text", "2 texts".
std::string count_of(long long n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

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

class Checker {
 public:
  Checker(const Grammar& grammar, const SourceMap& map, const CheckSettings& settings,
          SourceCheck& result)
      : grammar_(grammar),
        table_(grammar.table()),
        map_(map),
        settings_(settings),
        result_(result) {}

  void check_table(bool text_after_ctrl_z, long long ctrl_z_line);

 private:
  std::string quoted(std::string_view text) const {
    const bool cut = text.size() > QUOTED_LIMIT;
    std::string out = "\"";
    out += shown_text(cut ? text.substr(0, QUOTED_LIMIT - 3) : text, settings_.utf8);
    out += cut ? "...\"" : "\"";
    return out;
  }
  std::string name_of(int record) const { return quoted(table_.templates[record].name); }
  void add(long long line, const char* kind, std::string message) {
    const FindingKind* k = find_finding_kind(kind);
    result_.findings.push_back(Finding{line, k->severity, k->name, std::move(message)});
  }
  long long alternative_line(int record, int k) const {
    const DefinitionPlace& place = map_.definitions[record];
    return place.alternative_lines[k];
  }
  // The name of the definition that record took over by beginning where it did, or "".
  const std::string& lost_definition(int record) const {
    return map_.definitions[record].word_before_introducer;
  }

  void check_bytes(bool text_after_ctrl_z, long long ctrl_z_line);
  void check_skipped_text();
  void check_references();
  int check_reference(int record, std::string_view text, size_t dollar, long long line);
  std::string undefined_name_advice(std::string_view name);
  void check_templates();
  void check_cycles();
  void check_joins(const StartStateSurvey& survey, const JoinFinder& finder);
  void add_stats(const StartStateSurvey* survey);

  const Grammar& grammar_;
  const TemplateTable& table_;
  const SourceMap& map_;
  const CheckSettings& settings_;
  SourceCheck& result_;

  // Names whose references need no finding of their own: a definition that began by mistake
  // took them over, and its finding says so.
  std::set<std::string, std::less<>> lost_names_;
  // By record: the records its references name, and each distinct set of records with
  // alternatives that one of its alternatives refers to (what that alternative needs to finish).
  std::vector<Records> refers_;
  std::vector<std::unordered_set<Records>> needs_;
  std::vector<bool> reached_;
  std::unordered_map<std::string, std::string> advice_;  // undefined name to its advice
  std::set<int> meant_;                                  // the templates that advice points to
};

// Whether a name begins with a character that almost never starts a name on purpose: a "//"
// remark, a stray ";" and the like.
bool begins_by_mistake(std::string_view name) {
  return !name.empty() && std::string_view("/;|}*").find(name[0]) != std::string_view::npos;
}

// Where an error stands when the definition it is in began by mistake at line, named name.
std::string in_mistaken_beginning(std::string_view name, long long line, bool utf8) {
  const std::string named = "in a template named \"" + shown_text(name, utf8) + "\" that ";
  if (name[0] == '/') {
    return named + "begins at line " + std::to_string(line) +
           ": \"//\" does not begin a remark; write remarks as /* ... */";
  }
  return named + "a stray \"" + shown_text(name.substr(0, 1), utf8) + "\" begins at line " +
         std::to_string(line) + "; remove it";
}

void Checker::check_bytes(bool text_after_ctrl_z, long long ctrl_z_line) {
  const std::string_view first_name = table_.templates[0].name;
  if (first_name.substr(0, 3) == BYTE_ORDER_MARK) {
    const std::string& lost = lost_definition(0);
    if (first_name.size() > 3) lost_names_.insert(std::string(first_name.substr(3)));
    if (!lost.empty()) lost_names_.insert(lost);
    add(map_.definitions[0].line, "byte-order-mark",
        "the file starts with a byte-order mark, which becomes part of the first name, " +
            name_of(0) +
            (lost.empty() ? ""
                          : ", and that template takes the alternatives of " + quoted(lost) +
                                ", whose own name is lost") +
            "; save the file without a byte-order mark");
  }
  for (int r = 0; r < table_.template_count; ++r) {
    const DefinitionPlace& place = map_.definitions[r];
    if (place.name_zero_line >= 0) {
      add(place.name_zero_line, "zero-byte",
          "a zero byte cuts the name " + name_of(r) +
              ": the rest of the name after it is dropped; remove the byte");
    }
    for (const long long line : place.zero_byte_lines) {
      add(line, "zero-byte",
          "a zero byte cuts this alternative of " + name_of(r) +
              ": the rest of the alternative after it is dropped; remove the byte");
    }
  }
  if (text_after_ctrl_z) add(ctrl_z_line, "ctrl-z", CTRL_Z_MESSAGE);
}

void Checker::check_skipped_text() {
  for (const SkippedText& skipped : map_.skipped_texts) {
    if (skipped.definition >= table_.template_count) continue;
    // What a mistaken beginning skips belongs to its own finding.
    if (skipped.gap == SourceWatcher::Gap::AfterName &&
        (begins_by_mistake(table_.templates[skipped.definition].name) ||
         (skipped.definition == 0 &&
          std::string_view(table_.templates[0].name).substr(0, 3) == BYTE_ORDER_MARK))) {
      continue;
    }
    // Its first line, without the blanks at its end.
    std::string_view first_line = std::string_view(skipped.text).substr(0, skipped.text.find('\n'));
    while (is_blank(first_line.back())) first_line.remove_suffix(1);
    const std::string text = quoted(first_line);
    std::string message;
    switch (skipped.gap) {
      case SourceWatcher::Gap::AfterName:
        message = "the text " + text + " after the name " + name_of(skipped.definition) +
                  " is ignored, as a name ends at the first blank; remove it";
        break;
      case SourceWatcher::Gap::AfterIntroducer:
        message = "the text " + text + " before the \"{\" of an alternative of " +
                  name_of(skipped.definition) +
                  " is ignored; put it inside the braces or remove it";
        break;
      case SourceWatcher::Gap::AfterAlternative:
        message = "the text " + text + " after an alternative of " + name_of(skipped.definition) +
                  " is ignored; put it inside the braces or remove it";
        break;
    }
    add(skipped.line, "skipped-text", message);
  }
}

// What to say about "$name" when no template has that name. The template it points to, if
// any, needs no finding of its own for being unused: the reference was meant for it.
std::string Checker::undefined_name_advice(std::string_view name) {
  auto cached = advice_.find(std::string(name));
  if (cached != advice_.end()) return cached->second;
  std::string advice;
  int meant = -1;
  // A template named by a leading part: the reference ran on into the text after it.
  for (size_t length = name.size() - 1; length >= 1 && meant < 0; --length) {
    meant = engine_template_named(grammar_, name.data(), static_cast<int>(length));
    if (meant >= 0) {
      const std::string part(name.substr(0, length));
      advice = quoted(part) +
               " is a template: put a character that is not a letter or digit after " +
               quoted("$" + part);
    }
  }
  if (advice.empty()) {
    // A name a letter or two away: a typing mistake (none is guessed for a name this short).
    size_t best = name.size() >= 6 ? 3 : name.size() >= 3 ? 2 : 0;
    for (int r = 0; r < table_.template_count; ++r) {
      const std::string_view candidate = table_.templates[r].name;
      if (!is_referenceable_name(table_.templates[r].name)) continue;
      // Edit distance with transpositions, on two rows and the one before them.
      std::vector<size_t> before(candidate.size() + 1), last(candidate.size() + 1),
          row(candidate.size() + 1);
      for (size_t j = 0; j <= candidate.size(); ++j) last[j] = j;
      for (size_t i = 1; i <= name.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= candidate.size(); ++j) {
          const size_t cost = name[i - 1] == candidate[j - 1] ? 0 : 1;
          row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
          if (i > 1 && j > 1 && name[i - 1] == candidate[j - 2] &&
              name[i - 2] == candidate[j - 1]) {
            row[j] = std::min(row[j], before[j - 2] + 1);
          }
        }
        std::swap(before, last);
        std::swap(last, row);
      }
      if (last[candidate.size()] < best) {
        best = last[candidate.size()];
        meant = r;
        advice = "did you mean " + quoted("$" + std::string(candidate)) + "?";
      }
    }
  }
  if (advice.empty()) advice = "define a template " + quoted(name) + " or correct the name";
  if (meant >= 0) meant_.insert(meant);
  advice_.emplace(std::string(name), advice);
  return advice;
}

// The "$" at text[dollar] in an alternative of record, which stands on line; the record the
// reference is replaced from, or -1.
int Checker::check_reference(int record, std::string_view text, size_t dollar, long long line) {
  const size_t name_end = static_cast<size_t>(
      reference_name_end(text.data() + dollar + 1, text.data() + text.size()) - text.data());
  const std::string_view name = text.substr(dollar + 1, name_end - dollar - 1);
  const std::string reference = quoted(text.substr(dollar, name_end - dollar));
  if (name.empty()) {
    // "$$" puts a "$" before a reference; a "$" at the end may meet the text after it (that is
    // for the join finder).
    if (name_end == text.size() || text[name_end] == '$') return -1;
    char32_t ch;
    const size_t next = std::max<size_t>(1, utf8_character(text, name_end, ch));
    add(line, "lone-dollar",
        "a \"$\" before " + quoted(text.substr(name_end, next)) +
            " is no reference and stays in the text as written; to refer to a template, put its "
            "name (ASCII letters and digits) right after the \"$\"");
    return -1;
  }
  if (name.size() > MAX_REFERENCE_LENGTH) {
    add(line, "undefined-name",
        reference +
            " has a name of more than 255 characters, which names no template, so it "
            "stays in the text as written; shorten the name");
    return -1;
  }
  const int target = engine_template_named(grammar_, name.data(), static_cast<int>(name.size()));
  if (target < 0) {
    if (lost_names_.count(name) != 0) return -1;
    // The text may go on to spell a template that no reference can name ("$my-name").
    int spelled = -1;
    for (int r = 0; r < table_.template_count; ++r) {
      const std::string_view candidate = table_.templates[r].name;
      if (!is_referenceable_name(table_.templates[r].name) && candidate.starts_with(name) &&
          text.substr(dollar + 1).starts_with(candidate) &&
          (spelled < 0 || candidate.size() > std::strlen(table_.templates[spelled].name))) {
        spelled = r;
      }
    }
    std::string advice;
    if (spelled >= 0) {
      meant_.insert(spelled);
      advice = "the template " + name_of(spelled) +
               " is meant, but a reference's name holds only ASCII letters and digits: rename "
               "the template";
    } else {
      advice = undefined_name_advice(name);
    }
    add(line, "undefined-name",
        reference + " names no template, so it stays in the text as written; " + advice);
    return -1;
  }
  refers_[record].set(target);
  if (table_.templates[target].count == 0) {
    add(line, "no-alternatives",
        reference + " names the template at line " + std::to_string(map_.definitions[target].line) +
            ", which has no alternatives, so it stays in the text as written; give that template "
            "an alternative");
  }
  return engine_reference_target(grammar_, name.data(), static_cast<int>(name.size()));
}

void Checker::check_references() {
  refers_.assign(static_cast<size_t>(table_.template_count), Records{});
  needs_.assign(static_cast<size_t>(table_.template_count), {});
  for (int r = 0; r < table_.template_count; ++r) {
    const Template& t = table_.templates[r];
    for (int k = 0; k < t.count; ++k) {
      const std::string_view text(t.alternative(k), strnlen(t.alternative(k), MAX_TEXT_LENGTH));
      Records needs;
      long long line = alternative_line(r, k);
      size_t counted = 0;  // line is where text[counted] stands
      for (size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        line += std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                           text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        counted = at;
        const int target = check_reference(r, text, at, line);
        if (target >= 0) needs.set(target);
      }
      needs_[r].insert(needs);
    }
  }
}

void Checker::check_templates() {
  for (int r = 0; r < table_.template_count; ++r) {
    const char* name = table_.templates[r].name;
    const long long line = map_.definitions[r].line;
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
      add(line, "stray-name", message);
      continue;
    }
    if (r == 0) continue;
    const int first = find_template(table_, name);
    if (first >= 0 && first < r) {
      add(line, "duplicate-name",
          "the template " + name_of(r) +
              " is never used, as the first template of that name, at line " +
              std::to_string(map_.definitions[first].line) +
              ", always wins; rename this one or merge their alternatives");
    } else if (!is_referenceable_name(name) && meant_.count(r) == 0) {
      const char* end = name + std::strlen(name);
      const bool too_long =
          end - name > MAX_REFERENCE_LENGTH && name_run_end(name, end, end) == end;
      add(line, "unreferenceable",
          "no reference can name the template " + name_of(r) +
              (too_long ? ", as a reference's name has at most 255 characters,"
                        : ", as a reference's name holds only ASCII letters and digits,") +
              " so it is never used; rename it");
    } else if (!reached_[r] && meant_.count(r) == 0) {
      add(line, "unused",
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
  Records finishing;
  for (bool changed = true; changed;) {
    changed = false;
    for (int r = 0; r < count; ++r) {
      if (finishing[r]) continue;
      for (const Records& needs : needs_[r]) {
        if ((needs & ~finishing).none()) {
          finishing.set(r);
          changed = true;
          break;
        }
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
    for (const Records& needs : needs_[r]) next[r] |= needs;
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
    add(map_.definitions[r].line, "cycle", message);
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
    const char* left_text = left.alternative(join.left.alternative);
    const long long line = line_at(left_text, static_cast<size_t>(join.left.offset),
                                   alternative_line(join.left.record, join.left.alternative));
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
    add(line, "join",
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

void Checker::check_table(bool text_after_ctrl_z, long long ctrl_z_line) {
  check_bytes(text_after_ctrl_z, ctrl_z_line);
  check_skipped_text();
  // The names that mistaken beginnings took over are known before references are looked at.
  for (int r = 0; r < table_.template_count; ++r) {
    if (begins_by_mistake(table_.templates[r].name) && !lost_definition(r).empty())
      lost_names_.insert(lost_definition(r));
  }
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
    survey = survey_start_states(*finder, settings_.work_limit, settings_.cancel,
                                 PassMemo::bytes_for(template_table_memory(table_)));
    if (survey.cancelled) {
      result_.cancelled = true;
      return;
    }
    if (survey.tried < START_STATES && may_join) {
      add(0, "incomplete",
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
    add(map_.definitions[0].line, "empty-start",
        "the first template, " + name_of(0) +
            ", has no alternatives, so every run ends with "
            "\"No templates!\"; give it an alternative, as in " +
            quoted(std::string(table_.templates[0].name) + ": {a text};"));
  }
  check_templates();
  check_cycles();
  if (may_join) check_joins(survey, *finder);
  if (settings_.stats) add_stats(surveyed ? &survey : nullptr);
}

// The finding for an error that stopped the reader.
Finding read_error_finding(const ReadError& error) {
  const char* kind = "syntax";
  switch (error.kind) {
    case ReadErrorKind::None:
    case ReadErrorKind::Syntax: break;
    case ReadErrorKind::EndInTemplate: kind = "unexpected-end"; break;
    case ReadErrorKind::EndInComment: kind = "unterminated-comment"; break;
    case ReadErrorKind::TooManyTemplates: kind = "too-many-templates"; break;
    case ReadErrorKind::TooLong: kind = "too-long"; break;
    case ReadErrorKind::TooManyAlternatives: kind = "too-many-alternatives"; break;
  }
  return Finding{error.line, Severity::Error, kind, error.words};
}

}  // namespace

std::span<const FindingKind> finding_kinds() { return KINDS; }

const FindingKind* find_finding_kind(std::string_view name) {
  for (const FindingKind& kind : KINDS) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

SourceCheck check_source(std::FILE* file, const CheckSettings& settings) {
  SourceCheck result;
  TemplateTable table;
  SourceMap map;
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
      finding.message += ", " + in_mistaken_beginning(map.definitions[failing].name,
                                                      map.definitions[failing].line, settings.utf8);
    }
    result.findings.push_back(finding);
    return result;
  }
  // The reader stops at a Ctrl-Z as at the end of the file; whatever follows it is ignored.
  const long long ctrl_z_line = table.line;
  bool text_after_ctrl_z = false;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    if (!is_blank(c) && c != CTRL_Z) {
      text_after_ctrl_z = true;
      break;
    }
  }
  if (table.template_count < 1) {
    result.findings.push_back(Finding{0, Severity::Error, "no-templates",
                                      "the source defines no template, so the program stops at "
                                      "once; define one, as in \"s: {a text};\""});
    if (text_after_ctrl_z) {
      result.findings.push_back(Finding{ctrl_z_line, Severity::Warning, "ctrl-z", CTRL_Z_MESSAGE});
    }
    return result;
  }
  const Grammar grammar(std::move(table));
  Checker(grammar, map, settings, result).check_table(text_after_ctrl_z, ctrl_z_line);
  if (result.cancelled) return result;
  std::stable_sort(result.findings.begin(), result.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  result.findings.erase(std::unique(result.findings.begin(), result.findings.end()),
                        result.findings.end());
  return result;
}

std::string finding_line(std::string_view source_name, const Finding& finding) {
  std::string line(source_name);
  if (finding.line > 0) line += ":" + std::to_string(finding.line);
  line += finding.severity == Severity::Error ? ": error: " : ": warning: ";
  return line + finding.message + " [" + finding.kind + "]";
}
