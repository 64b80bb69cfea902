/*
 * Writes the Markdown of a hover and works out the edits of a rename, both from a SourceIndex that
 * is only read. A hover lists a template's first alternatives, then runs the engine once per seed
 * to show sample texts, shortening and fencing what it quotes. A rename looks for a reason to
 * refuse before it collects any byte ranges, so its result holds a refusal or ranges, or neither
 * when the name stays the same.
 */
#include "lsp/features.h"

#include <algorithm>

#include "check/join_finder.h"
#include "common/text.h"
#include "generate/random.h"

namespace {

// Bytes of a text a hover shows, and of an alternative in its list.
constexpr size_t SHOWN_TEXT = 300;
constexpr size_t SHOWN_ALTERNATIVE = 80;

// text cut to at most limit bytes at a character's start, and "…" where it was cut; an
// alternative shows its first line only.
std::string cut(std::string_view text, size_t limit, bool first_line = false) {
  bool more = false;
  if (first_line && text.find('\n') != std::string_view::npos) {
    text = text.substr(0, text.find('\n'));
    more = true;
  }
  if (text.size() > limit) {
    // text[end] is the first byte left out, and while it is a continuation byte the cut would
    // split a character. With a limit of 80 and a three-byte character starting at byte 79, end
    // steps back from 80 to 79. The ellipsis comes on top of the limit.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    more = true;
  }
  std::string out(text);
  if (more) out += "\u2026";
  return out;
}

// A fenced block of Markdown around text: a fence longer than any run of backquotes in it.
std::string fenced(std::string_view text) {
  size_t longest = 0;
  for (size_t run = 0, i = 0; i < text.size(); ++i) {
    run = text[i] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // Three backquotes are the least Markdown takes as a fence. A text holding a run of three gets a
  // fence of four, so its own run cannot close the block.
  const std::string fence(std::max<size_t>(3, longest + 1), '`');
  std::string out = fence;
  out += "text\n";
  out += text;
  return out + "\n" + fence + "\n";
}

}  // namespace

std::string alternatives_count(int count) {
  return std::to_string(count) + (count == 1 ? " alternative" : " alternatives");
}

std::string hover_markdown(const SourceIndex& index, int record, std::string_view name) {
  if (record < 0) {
    std::string out = "`$";
    out += cut(name, SHOWN_ALTERNATIVE);
    return out + "` names no template, so it stays in the text as written.\n";
  }
  const Template& t = index.grammar().table().templates[record];
  std::string out = "**";
  out += cut(t.name, SHOWN_ALTERNATIVE);
  out += "**: " + alternatives_count(t.count);
  if (t.count == 0) {
    return out + ", so a reference to it stays in the text as written.\n";
  }
  out += "\n\n";
  std::string listed;
  for (int k = 0; k < std::min<int>(t.count, HOVER_ALTERNATIVES); ++k) {
    listed += '{';
    listed +=
        cut(std::string_view(t.alternative(k), t.alternative_length(k)), SHOWN_ALTERNATIVE, true);
    listed += "}\n";
  }
  // A template with 5 alternatives lists 3 and then says "2 more".
  if (static_cast<size_t>(t.count) > HOVER_ALTERNATIVES) {
    listed +=
        "\u2026 and " + std::to_string(t.count - static_cast<int>(HOVER_ALTERNATIVES)) + " more\n";
  }
  // Takes off the last line feed, as fenced() adds its own. listed cannot be empty, because a
  // count of 0 has returned above.
  listed.pop_back();
  out += fenced(listed);
  out += "\nTexts from seed values " + std::to_string(HOVER_SEEDS[0]) + ", " +
         std::to_string(HOVER_SEEDS[1]) + " and " + std::to_string(HOVER_SEEDS[2]) + ":\n\n";
  // Each from a stream of its own, with the checker's pass limit, so a hover never takes long.
  TextStream stream(CHECK_PASS_LIMIT);
  for (const unsigned seed : HOVER_SEEDS) {
    // The stream is used again for each seed, so its generator is made new: a sample depends on
    // its own seed and not on how much the one before drew.
    stream.random = RandomGenerator{};
    seed_random_value(stream.random, seed);
    const GenerationEnd end = engine_generate_from(index.grammar(), stream, record);
    out += fenced(cut(engine_text(stream), SHOWN_TEXT));
    // These notes tell of the engine's limits only; a text shortened to SHOWN_TEXT shows just the
    // ellipsis.
    if (end == GenerationEnd::PassCap) {
      out += "(still replacing after " + std::to_string(CHECK_PASS_LIMIT) + " passes)\n";
    } else if (end == GenerationEnd::LengthLimit) {
      out += "(cut at " + std::to_string(MAX_TEXT_LENGTH) + " characters)\n";
    }
  }
  return out;
}

// record must be the index of a template, as it is used without a check; the -1 of a reference
// that names none must not come here.
Rename rename_template(const SourceIndex& index, int record, const std::string& new_name) {
  Rename rename;
  const TemplatePlace& place = index.templates()[static_cast<size_t>(record)];
  std::string refusal;
  // A C string ends at its first NUL, so a name with one inside would be judged by its front part
  // alone; the search covers the whole string.
  if (!is_referenceable_name(new_name.c_str()) || new_name.find('\0') != std::string::npos) {
    refusal = "\"";
    refusal += cut(new_name, SHOWN_ALTERNATIVE);
    refusal += "\" cannot be the name of a template a reference names: use 1 to ";
    refusal += std::to_string(MAX_REFERENCE_LENGTH);
    refusal += " ASCII letters and digits";
  } else if (new_name != place.name) {
    for (const TemplatePlace& other : index.templates()) {
      if (other.name == new_name) {
        refusal = "another template is named \"";
        refusal += new_name;
        refusal += "\" already";
        break;
      }
    }
    for (const ReferencePlace& reference : index.references()) {
      // The first reason found is kept, so a clash with another template is reported ahead of a
      // stray reference.
      if (refusal.empty() && reference.record < 0 && reference.name == new_name) {
        refusal = "\"$";
        refusal += new_name;
        refusal +=
            "\" is written in the source and names no template: after the rename it would name "
            "this one";
      }
    }
  } else {
    return rename;  // the name it has: nothing to change
  }
  if (!refusal.empty()) {
    rename.refusal = std::move(refusal);
    return rename;
  }
  // The ranges cover names only: a reference's starts one byte after its dollar sign, which stays
  // in place.
  rename.ranges.emplace_back(place.name_begin, place.name_end);
  for (const ReferencePlace& reference : index.references()) {
    if (reference.record == record)
      rename.ranges.emplace_back(reference.dollar + 1, reference.name_end);
  }
  return rename;
}
