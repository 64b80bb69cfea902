#include "lsp/source_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "common/text.h"
#include "lsp/positions.h"
#include "lsp/source_stream.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"

namespace {

constexpr char CARRIAGE_RETURN = '\r';

// Keeps where each definition, alternative and ";" stands, as the reader says.
class PlaceWatcher : public SourceWatcher {
 public:
  explicit PlaceWatcher(std::string_view source) : source_(source), lines_(source) {}

  void definition(int index, const Name& name) override {
    if (places.size() <= static_cast<size_t>(index)) places.resize(static_cast<size_t>(index) + 1);
    TemplatePlace& place = places[static_cast<size_t>(index)];
    place = TemplatePlace{};
    place.name_begin = offset(name.begin);
    place.name_end = offset(name.end);
    // Carriage returns before its terminator, which the reader dropped, are not the name's.
    while (place.name_end > place.name_begin && source_[place.name_end - 1] == CARRIAGE_RETURN) {
      --place.name_end;
    }
    place.name.assign(name.text.substr(0, name.text.find('\0')));
    place.end = place.name_end;
  }
  void alternative(int index, const Alternative& alternative) override {
    TemplatePlace& place = places[static_cast<size_t>(index)];
    AlternativePlace kept;
    kept.open = offset(alternative.open);
    kept.close = offset(alternative.close);
    kept.text.assign(alternative.text.substr(0, alternative.text.find('\0')));
    place.end = kept.close + 1;
    place.alternatives.push_back(std::move(kept));
  }
  void skipped(int index, const Skipped& skipped) override {
    // Only a ";" ends the definition; skipped.end is where it stands.
    if (skipped.separator == ';') places[static_cast<size_t>(index)].end = offset(skipped.end) + 1;
  }

  std::vector<TemplatePlace> places;

 private:
  size_t offset(const SourcePlace& place) { return lines_.offset(place.line, place.column); }

  std::string_view source_;
  ReaderLines lines_;
};

}  // namespace

SourceIndex::SourceIndex(std::string_view source) {
  TemplateTable table;
  {
    PlaceWatcher watcher(source);
    parse_source(table, SourceStream(source).file(), &watcher);
    // The definitions read whole; an unfinished one after them is left out.
    watcher.places.resize(static_cast<size_t>(table.template_count));
    templates_ = std::move(watcher.places);
  }
  grammar_ = std::make_unique<Grammar>(std::move(table));

  for (size_t r = 0; r < templates_.size(); ++r) {
    for (const AlternativePlace& alternative : templates_[r].alternatives) {
      // Where each byte of the text stands in the source: the bytes after the "{", carriage
      // returns passed.
      const std::string_view text = alternative.text;
      std::vector<size_t> places(text.size());
      size_t at = alternative.open + 1;
      for (size_t i = 0; i < text.size(); ++i, ++at) {
        while (source[at] == CARRIAGE_RETURN) ++at;
        places[i] = at;
      }
      for (size_t dollar = text.find('$'); dollar != std::string_view::npos;
           dollar = text.find('$', dollar + 1)) {
        const char* name = text.data() + dollar + 1;
        // The whole run, however long: a name too long for any template still stands there.
        const char* end = name_run_end(name, text.data() + text.size(), text.data() + text.size());
        if (end == name) continue;  // a lone "$" names nothing
        ReferencePlace reference;
        reference.dollar = places[dollar];
        reference.name_end = places[static_cast<size_t>(end - text.data()) - 1] + 1;
        reference.name.assign(name, end);
        reference.record = engine_template_named(*grammar_, name, static_cast<int>(end - name));
        reference.definition = static_cast<int>(r);
        references_.push_back(std::move(reference));
      }
    }
  }
}

const ReferencePlace* SourceIndex::reference_at(size_t offset) const {
  // The last that begins at or before offset: of "$a$b", the second at its own "$".
  auto it = std::upper_bound(references_.begin(), references_.end(), offset,
                             [](size_t at, const ReferencePlace& r) { return at < r.dollar; });
  if (it == references_.begin()) return nullptr;
  --it;
  return offset <= it->name_end ? &*it : nullptr;
}

int SourceIndex::definition_at(size_t offset) const {
  for (size_t r = 0; r < templates_.size(); ++r) {
    if (templates_[r].name_begin <= offset && offset <= templates_[r].name_end) {
      return static_cast<int>(r);
    }
  }
  return -1;
}

std::optional<int> SourceIndex::record_at(size_t offset) const {
  if (const ReferencePlace* reference = reference_at(offset)) return reference->record;
  const int record = definition_at(offset);
  if (record >= 0) return record;
  return std::nullopt;
}
