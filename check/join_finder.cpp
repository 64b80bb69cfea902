#include "check/join_finder.h"

#include <algorithm>
#include <cstring>

#include "generate/random.h"
#include "templates/template_table.h"

JoinFinder::JoinFinder(long pass_limit) : pass_limit_(pass_limit) {
  const TemplateTable& table = template_table();
  used_.assign(static_cast<size_t>(std::max<int>(table.template_count, 1)), false);
  first_alternative_.resize(static_cast<size_t>(std::max<int>(table.template_count, 0)));
  for (int record = 0; record < table.template_count; ++record) {
    const Template& t = table.templates[record];
    first_alternative_[static_cast<size_t>(record)] = static_cast<uint32_t>(alternatives_.size());
    for (int k = 0; k < t.count; ++k) {
      // As the engine takes them: an alternative holds at most MAX_TEXT_LENGTH characters.
      alternatives_.push_back(Alternative{
          t.alternatives[k], static_cast<uint32_t>(strnlen(t.alternatives[k], MAX_TEXT_LENGTH)),
          record});
    }
  }
}

std::string_view JoinFinder::text() const {
  const TracedText& t = texts_[result_];
  return std::string_view(t.bytes, static_cast<size_t>(t.length));
}

TextOrigin JoinFinder::origin(uint32_t alternative, uint32_t offset) const {
  const int record = alternatives_[alternative].record;
  return TextOrigin{record,
                    static_cast<int>(alternative - first_alternative_[static_cast<size_t>(record)]),
                    static_cast<int>(offset)};
}

// Moves the input cursor to the segment that holds byte position of in.
void JoinFinder::seek(const TracedText& in, int position) {
  while (segment_ < in.segments.size() &&
         segment_start_ + static_cast<int>(in.segments[segment_].length) <= position) {
    segment_start_ += static_cast<int>(in.segments[segment_].length);
    ++segment_;
  }
}

// Appends in's bytes [from, to) with their origins; false when the output became full, which
// ends the generation (the bytes that fit are kept), as in the engine.
bool JoinFinder::copy(const TracedText& in, int from, int to, TracedText& out) {
  const int room = MAX_TEXT_LENGTH - out.length;
  const bool full = to - from >= room;
  if (full) to = from + room;
  std::memcpy(out.bytes + out.length, in.bytes + from, static_cast<size_t>(to - from));
  out.length += to - from;
  seek(in, from);
  while (from < to) {
    const Segment& s = in.segments[segment_];
    const int segment_end = segment_start_ + static_cast<int>(s.length);
    const int piece_end = std::min(to, segment_end);
    const auto offset = s.offset + static_cast<uint32_t>(from - segment_start_);
    const auto length = static_cast<uint32_t>(piece_end - from);
    Segment* last = out.segments.empty() ? nullptr : &out.segments.back();
    if (last != nullptr && last->insertion == s.insertion && last->alternative == s.alternative &&
        last->offset + last->length == offset) {
      last->length += length;
    } else {
      out.segments.push_back(Segment{s.insertion, s.alternative, offset, length});
    }
    from = piece_end;
    if (from == segment_end) {
      segment_start_ = segment_end;
      ++segment_;
    }
  }
  return !full;
}

// Appends alternative k of record as a new insertion; false when the output became full.
bool JoinFinder::insert(int record, int k, TracedText& out) {
  const uint32_t index = first_alternative_[static_cast<size_t>(record)] + static_cast<uint32_t>(k);
  const Alternative& a = alternatives_[index];
  const int room = MAX_TEXT_LENGTH - out.length;
  const bool full = static_cast<int>(a.length) >= room;
  const auto length = static_cast<uint32_t>(full ? room : static_cast<int>(a.length));
  std::memcpy(out.bytes + out.length, a.text, length);
  out.length += static_cast<int>(length);
  const uint32_t insertion = next_insertion_++;
  if (length > 0) out.segments.push_back(Segment{insertion, index, 0, length});
  return !full;
}

// The reference in[dollar, name_end) has a name: a join when its bytes are not all of one
// insertion.
void JoinFinder::note_join(const TracedText& in, int dollar, int name_end, unsigned state) {
  seek(in, dollar);
  size_t j = segment_;
  const uint32_t insertion = in.segments[j].insertion;
  int end = segment_start_ + static_cast<int>(in.segments[j].length);
  while (end < name_end) {
    ++j;
    if (in.segments[j].insertion != insertion) {
      const Segment& before = in.segments[j - 1];
      const Segment& after = in.segments[j];
      const uint32_t left_offset = before.offset + before.length - 1;
      const uint64_t key = (static_cast<uint64_t>(before.alternative) << 32) | left_offset;
      if (join_index_.emplace(key, joins_.size()).second) {
        joins_.push_back(Join{origin(before.alternative, left_offset),
                              origin(after.alternative, after.offset),
                              std::string(in.bytes + dollar, static_cast<size_t>(end - dollar)),
                              std::string(in.bytes + end, static_cast<size_t>(name_end - end)),
                              state});
      }
      return;
    }
    end += static_cast<int>(in.segments[j].length);
  }
}

JoinFinder::PassEnd JoinFinder::run_pass(const TracedText& in, TracedText& out,
                                         TracedGeneration& generation, unsigned state) {
  out.length = 0;
  out.segments.clear();
  segment_ = 0;
  segment_start_ = 0;
  bool replaced = false;
  int read = 0;
  while (read < in.length) {
    const void* found = std::memchr(in.bytes + read, '$', static_cast<size_t>(in.length - read));
    const int dollar = found == nullptr ? in.length : static_cast<int>(static_cast<const char*>(found) - in.bytes);
    if (dollar > read && !copy(in, read, dollar, out)) return PassEnd::LengthLimit;
    if (dollar == in.length) break;

    // The name: the longest run of name characters after the "$", looked at no further than
    // one character past the longest name that can match.
    const int name = dollar + 1;
    const int scan_end = std::min(in.length, name + MAX_REFERENCE_LENGTH + 1);
    int name_end = name;
    while (name_end < scan_end && is_name_character(static_cast<unsigned char>(in.bytes[name_end]))) {
      ++name_end;
    }
    if (name_end > name) note_join(in, dollar, name_end, state);
    const int record = engine_reference_target(in.bytes + name, name_end - name);
    if (record >= 0) {
      if (template_table().templates[record].count >= 2) ++generation.draws;
      const int k = engine_draw_alternative(record);
      ++generation.replacements;
      replaced = true;
      used_[static_cast<size_t>(record)] = true;
      if (!insert(record, k, out)) return PassEnd::LengthLimit;
      read = name_end;
    } else {
      // Unresolved: the "$" alone; the name's characters follow as ordinary text.
      if (!copy(in, dollar, dollar + 1, out)) return PassEnd::LengthLimit;
      read = name;
    }
  }
  return replaced ? PassEnd::Replaced : PassEnd::Unchanged;
}

TracedGeneration JoinFinder::generate(unsigned state) {
  TracedGeneration generation;
  random_start_at(state);
  next_insertion_ = 0;
  TracedText* in = &texts_[0];
  TracedText* out = &texts_[1];
  in->length = 0;
  in->segments.clear();
  if (template_table().templates[0].count >= 2) ++generation.draws;
  insert(0, engine_draw_alternative(0), *in);
  used_[0] = true;

  for (long pass = 1;; ++pass) {
    const PassEnd end = run_pass(*in, *out, generation, state);
    generation.passes = pass;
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
  generation.end_state = random_state();
  return generation;
}

StartStateSurvey survey_start_states(JoinFinder& finder) {
  StartStateSurvey survey;
  survey.end_state.resize(START_STATES);
  survey.stopped.resize(START_STATES);
  survey.shortest = MAX_TEXT_LENGTH;
  for (unsigned state = 0; state < START_STATES; ++state) {
    const TracedGeneration g = finder.generate(state);
    // Without a draw the generation does not depend on the state.
    const unsigned runs = state == 0 && g.draws == 0 ? START_STATES : 1;
    for (unsigned s = state; s < state + runs; ++s) {
      survey.end_state[s] = static_cast<uint16_t>(g.draws == 0 ? s : g.end_state);
      survey.stopped[s] = g.end == TracedEnd::Stopped;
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
