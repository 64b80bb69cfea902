// Where the templates, alternatives and references of a source stand, as byte offsets into it:
// what the language server answers from. The source is read by the program's own reader, which
// says where each part begins and ends; the references in an alternative, and the record each
// names, follow the engine's own rules (generate/engine.h, common/text.h).
//
// A source the reader stops in still has the definitions it read whole before the error, and
// those are what the index holds: an author is mostly in the middle of typing one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generate/engine.h"

struct AlternativePlace {
  size_t open = 0;   // its "{"
  size_t close = 0;  // its "}"
  std::string text;  // as the table holds it (up to a zero byte)
};

struct TemplatePlace {
  std::string name;  // as the table holds it (up to a zero byte)
  size_t name_begin = 0, name_end = 0;
  size_t end = 0;  // just past the ";" that ends the definition
  std::vector<AlternativePlace> alternatives;
};

struct ReferencePlace {
  size_t dollar = 0;    // the "$"
  size_t name_end = 0;  // just past its name
  std::string name;
  int record = -1;     // the record the name names (engine_template_named), or -1
  int definition = 0;  // in an alternative of this record
};

class SourceIndex {
 public:
  explicit SourceIndex(std::string_view source);

  // By record: every definition the reader read whole.
  const std::vector<TemplatePlace>& templates() const { return templates_; }
  // Every reference, in source order; the name runs from dollar + 1 to name_end.
  const std::vector<ReferencePlace>& references() const { return references_; }
  // The grammar of those definitions.
  const Grammar& grammar() const { return *grammar_; }

  // The reference whose "$" or name holds offset, or that ends there; nullptr if none.
  const ReferencePlace* reference_at(size_t offset) const;
  // The record whose name in its definition holds offset or ends there, or -1.
  int definition_at(size_t offset) const;
  // The record a name at offset stands for: a reference's (-1 when unresolved) or a
  // definition's; nullopt when offset is on neither.
  std::optional<int> record_at(size_t offset) const;

 private:
  std::vector<TemplatePlace> templates_;
  std::vector<ReferencePlace> references_;
  std::unique_ptr<Grammar> grammar_;
};
