#include "check/join_finder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t NO_ALTERNATIVE = UINT32_MAX;  // an Origin that is not known or not needed

// What a pass and a "$" read cost beside the bytes written, in bytes' worth (as measured: a
// byte is copied in well under a nanosecond, a pass of two bytes takes some 20 ns).
constexpr long long PASS_WORK = 256;
constexpr long long DOLLAR_WORK = 128;

bool is_name_or_dollar(char c) {
  return c == '$' || is_name_character(static_cast<unsigned char>(c));
}

}  // namespace

JoinFinder::JoinFinder(const Grammar& grammar, long pass_limit)
    : grammar_(grammar), pass_limit_(pass_limit) {
  const TemplateTable& table = grammar.table();
  used_.assign(static_cast<size_t>(std::max<int>(table.template_count, 1)), false);
  first_alternative_.resize(static_cast<size_t>(std::max<int>(table.template_count, 0)));
  for (int record = 0; record < table.template_count; ++record) {
    const Template& t = table.templates[record];
    first_alternative_[static_cast<size_t>(record)] = static_cast<uint32_t>(alternatives_.size());
    for (int k = 0; k < t.count; ++k) {
      // As the engine takes them: an alternative holds at most MAX_TEXT_LENGTH characters.
      const char* text = t.alternative(k);
      const auto length = static_cast<uint32_t>(strnlen(text, MAX_TEXT_LENGTH));
      alternatives_.push_back(
          Alternative{text, length, static_cast<uint32_t>(dollar_offsets_.size())});
      for (uint32_t at = 0; at < length; ++at) {
        if (text[at] == '$') dollar_offsets_.push_back(static_cast<uint16_t>(at));
      }
    }
  }
  alternatives_.push_back(Alternative{"", 0, static_cast<uint32_t>(dollar_offsets_.size())});
}

std::string_view JoinFinder::text() const {
  const TracedText& t = texts_[result_];
  return std::string_view(t.bytes, static_cast<size_t>(t.length));
}

TextOrigin JoinFinder::origin(Origin at) const {
  // The last record whose alternatives start at or before this one (a record without any
  // starts where the next one does).
  const auto after =
      std::upper_bound(first_alternative_.begin(), first_alternative_.end(), at.alternative);
  const auto record = static_cast<int>(after - first_alternative_.begin()) - 1;
  return TextOrigin{
      record, static_cast<int>(at.alternative - first_alternative_[static_cast<size_t>(record)]),
      static_cast<int>(at.offset)};
}

// Appends in's bytes [from, to), which hold no "$", and the edges among them; false when the
// output became full, which ends the generation (the bytes that fit are kept), as in the engine.
bool JoinFinder::copy(const TracedText& in, int from, int to, TracedText& out) {
  const int room = MAX_TEXT_LENGTH - out.length;
  const bool full = to - from >= room;
  if (full) to = from + room;
  const int shift = out.length - from;
  std::memcpy(out.bytes + out.length, in.bytes + from, static_cast<size_t>(to - from));
  out.length += to - from;
  // An edge at the first byte stays only when the byte before it was copied just before.
  while (edge_ < in.edges.size() && (in.edges[edge_].position < from ||
                                     (in.edges[edge_].position == from && copied_to_ != from))) {
    ++edge_;
  }
  for (; edge_ < in.edges.size() && in.edges[edge_].position < to; ++edge_) {
    Edge edge = in.edges[edge_];
    edge.position += shift;
    out.edges.push_back(edge);
  }
  copied_to_ = to;
  return !full;
}

// Appends alternative k of record as a new insertion; false when the output became full.
bool JoinFinder::insert(int record, int k, TracedText& out) {
  const uint32_t index = first_alternative_[static_cast<size_t>(record)] + static_cast<uint32_t>(k);
  const Alternative& a = alternatives_[index];
  const int room = MAX_TEXT_LENGTH - out.length;
  const bool full = static_cast<int>(a.length) >= room;
  const int length = full ? room : static_cast<int>(a.length);
  if (length > 0 && out.length > 0 && is_name_character(static_cast<unsigned char>(a.text[0])) &&
      is_name_or_dollar(out.bytes[out.length - 1])) {
    // Written after a "$" and at most MAX_REFERENCE_LENGTH name characters, the reference
    // that "$" begins reaches into this insertion.
    const char* end = out.bytes + out.length;
    const char* run = name_run_start(out.bytes, end, MAX_REFERENCE_LENGTH);
    if (run > out.bytes && run[-1] == '$' && end - run <= MAX_REFERENCE_LENGTH) {
      out.edges.push_back(Edge{out.length, last_, index});
    }
  }
  for (uint32_t d = a.first_dollar; d < alternatives_[index + 1].first_dollar; ++d) {
    const int offset = dollar_offsets_[d];
    if (offset >= length) break;
    const Origin before = offset > 0 ? Origin{index, static_cast<uint32_t>(offset - 1)} : last_;
    out.dollars.push_back(
        Dollar{out.length + offset, Origin{index, static_cast<uint32_t>(offset)}, before});
  }
  std::memcpy(out.bytes + out.length, a.text, static_cast<size_t>(length));
  out.length += length;
  if (length > 0) last_ = Origin{index, static_cast<uint32_t>(length - 1)};
  copied_to_ = -1;
  return !full;
}

// Whether the reference at dollar, read across edge, is what "$$" before a reference is written
// for: a "$" that stays in front of the inserted text. That holds while the name it forms
// replaces nothing; a name that does name a template is a join like any other.
bool JoinFinder::written_dollar_before(const Edge& edge, int dollar, int record) const {
  if (record >= 0 || edge.position != dollar + 1 || edge.left.alternative == NO_ALTERNATIVE) {
    return false;
  }
  const Alternative& a = alternatives_[edge.left.alternative];
  return edge.left.offset + 1 < a.length && a.text[edge.left.offset + 1] == '$';
}

// The reference in[dollar, name_end) is read across edge: a join, noted once for the byte
// before the edge.
void JoinFinder::note_join(const TracedText& in, const Edge& edge, int dollar, int name_end,
                           unsigned state) {
  const uint64_t key = (static_cast<uint64_t>(edge.left.alternative) << 32) | edge.left.offset;
  if (!join_index_.emplace(key, joins_.size()).second) return;
  joins_.push_back(Join{
      origin(edge.left), origin(Origin{edge.right_alternative, 0}),
      std::string(in.bytes + dollar, static_cast<size_t>(edge.position - dollar)),
      std::string(in.bytes + edge.position, static_cast<size_t>(name_end - edge.position)), state});
}

JoinFinder::PassEnd JoinFinder::run_pass(const TracedText& in, TracedText& out,
                                         TracedGeneration& generation, unsigned state) {
  out.length = 0;
  out.dollars.clear();
  out.edges.clear();
  last_ = Origin{NO_ALTERNATIVE, 0};
  copied_to_ = -1;
  edge_ = 0;
  bool replaced = false;
  int read = 0;
  for (size_t d = 0;; ++d) {
    const int dollar = d < in.dollars.size() ? in.dollars[d].position : in.length;
    if (dollar > read) {
      if (!copy(in, read, dollar, out)) return PassEnd::LengthLimit;
      if (d < in.dollars.size()) last_ = in.dollars[d].before;
    }
    if (dollar == in.length) break;

    // The name: the longest run of name characters after the "$", looked at no further than
    // one character past the longest name that can match.
    const int name = dollar + 1;
    const int name_end = static_cast<int>(
        reference_name_end(in.bytes + name, in.bytes + in.length, in.bytes + TEXT_BUFFER_SIZE) -
        in.bytes);
    const int record = engine_reference_target(grammar_, in.bytes + name, name_end - name);
    size_t e = edge_;
    while (e < in.edges.size() && in.edges[e].position <= dollar) ++e;
    if (e < in.edges.size() && in.edges[e].position < name_end &&
        !written_dollar_before(in.edges[e], dollar, record)) {
      note_join(in, in.edges[e], dollar, name_end, state);
    }
    if (record >= 0) {
      if (grammar_.table().templates[record].count >= 2) ++generation.draws;
      const int k = engine_draw_alternative(grammar_, random_, record);
      ++generation.replacements;
      replaced = true;
      used_[static_cast<size_t>(record)] = true;
      if (!insert(record, k, out)) return PassEnd::LengthLimit;
      read = name_end;
    } else {
      // Unresolved: the "$" alone; the name's characters follow as ordinary text.
      if (out.length + 1 >= MAX_TEXT_LENGTH) {
        out.bytes[out.length++] = '$';
        return PassEnd::LengthLimit;
      }
      out.dollars.push_back(Dollar{out.length, in.dollars[d].self, last_});
      out.bytes[out.length++] = '$';
      last_ = in.dollars[d].self;
      copied_to_ = name;
      read = name;
    }
  }
  return replaced ? PassEnd::Replaced : PassEnd::Unchanged;
}

TracedGeneration JoinFinder::generate(unsigned state) {
  TracedGeneration generation;
  random_start_at(random_, state);
  TracedText* in = &texts_[0];
  TracedText* out = &texts_[1];
  in->length = 0;
  in->dollars.clear();
  in->edges.clear();
  last_ = Origin{NO_ALTERNATIVE, 0};
  if (grammar_.table().templates[0].count >= 2) ++generation.draws;
  insert(0, engine_draw_alternative(grammar_, random_, 0), *in);
  used_[0] = true;

  for (long pass = 1;; ++pass) {
    const PassEnd end = run_pass(*in, *out, generation, state);
    generation.passes = pass;
    generation.work +=
        out->length + PASS_WORK + DOLLAR_WORK * static_cast<long long>(in->dollars.size());
    if (end == PassEnd::Unchanged) break;
    if (end == PassEnd::LengthLimit) {
      generation.end = TracedEnd::LengthLimit;
      break;
    }
    if (pass >= pass_limit_) {
      generation.end = TracedEnd::Stopped;
      break;
    }
    std::swap(in, out);
  }
  result_ = out == &texts_[0] ? 0 : 1;
  generation.length = out->length;
  generation.end_state = random_state(random_);
  return generation;
}

StartStateSurvey survey_start_states(JoinFinder& finder, long long work_limit,
                                     const volatile int* cancel) {
  StartStateSurvey survey;
  survey.end_state.resize(START_STATES);
  survey.stopped.resize(START_STATES);
  survey.drew.resize(START_STATES);
  survey.shortest = MAX_TEXT_LENGTH;
  long long work = 0;
  for (unsigned state = 0; state < START_STATES && work < work_limit; ++state) {
    if (cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0) {
      survey.cancelled = true;
      break;
    }
    const TracedGeneration g = finder.generate(state);
    work += g.work;
    // Without a draw the generation does not depend on the state.
    const unsigned runs = state == 0 && g.draws == 0 ? START_STATES : 1;
    survey.tried = state + runs;
    for (unsigned s = state; s < state + runs; ++s) {
      survey.end_state[s] = static_cast<uint16_t>(g.draws == 0 ? s : g.end_state);
      survey.stopped[s] = g.end == TracedEnd::Stopped;
      survey.drew[s] = g.draws > 0;
    }
    survey.shortest = std::min(survey.shortest, g.length);
    survey.longest = std::max(survey.longest, g.length);
    survey.total_length += static_cast<long long>(g.length) * runs;
    survey.total_passes += static_cast<long long>(g.passes) * runs;
    survey.total_replacements += static_cast<long long>(g.replacements) * runs;
    if (g.end == TracedEnd::LengthLimit) survey.at_length_limit += runs;
    if (g.end == TracedEnd::Stopped) survey.stopped_count += runs;
    if (runs > 1) break;
  }
  return survey;
}
