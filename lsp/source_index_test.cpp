#include "lsp/source_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text of [begin, end) of source.
std::string at(const std::string& source, size_t begin, size_t end) {
  return source.substr(begin, end - begin);
}

}  // namespace

TEST(SourceIndex, PlacesDefinitionsAlternativesAndReferencesAsTheReaderReadsThem) {
  // Carriage returns inside a name's line and an alternative, which the reader drops; a name
  // that begins with a remembered "/"; "$$" and a too long name.
  const std::string source = "/* r */ s\r: {a $n\r\n$$n $" + std::string(300, 'x') +
                             "} | {b} ;\n/x: {$s};\nn: {c};\nn: {d};\n";
  const SourceIndex index(source);
  ASSERT_EQ(index.templates().size(), 4u);
  const TemplatePlace& s = index.templates()[0];
  EXPECT_EQ(at(source, s.name_begin, s.name_end), "s");
  ASSERT_EQ(s.alternatives.size(), 2u);
  EXPECT_EQ(source[s.alternatives[0].open], '{');
  EXPECT_EQ(source[s.alternatives[0].close], '}');
  EXPECT_EQ(s.alternatives[0].text.find('\r'), std::string::npos);
  EXPECT_EQ(at(source, s.alternatives[1].open, s.alternatives[1].close + 1), "{b}");
  EXPECT_EQ(source[s.end - 1], ';');
  EXPECT_EQ(at(source, index.templates()[1].name_begin, index.templates()[1].name_end), "/x");

  struct Expected {
    std::string text;  // "$" and name as the source holds them
    int record;
    int definition;
  };
  const std::vector<Expected> expected{
      {"$n", 2, 0}, {"$n", 2, 0}, {"$" + std::string(300, 'x'), -1, 0}, {"$s", 0, 1}};
  ASSERT_EQ(index.references().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const ReferencePlace& r = index.references()[i];
    EXPECT_EQ(at(source, r.dollar, r.name_end), expected[i].text);
    EXPECT_EQ(r.record, expected[i].record);  // the first "n", as the engine takes it
    EXPECT_EQ(r.definition, expected[i].definition);
  }
  // What a position is on.
  const size_t second_n = source.find("$$n") + 1;
  EXPECT_EQ(index.reference_at(second_n), &index.references()[1]);  // "$$n": its own "$"
  EXPECT_EQ(index.record_at(second_n + 2), std::optional<int>(2));  // right after the name
  EXPECT_EQ(index.record_at(source.find("n: {d}")), std::optional<int>(3));
  EXPECT_EQ(index.record_at(source.find("{b}")), std::nullopt);
}

TEST(SourceIndex, KeepsTheDefinitionsReadWholeBeforeAnError) {
  const std::string source = "s: {$t};\nt: {x};\nu: {unfinished $t";
  const SourceIndex index(source);
  ASSERT_EQ(index.templates().size(), 2u);
  EXPECT_EQ(index.grammar().table().template_count, 2);
  ASSERT_EQ(index.references().size(), 1u);
  EXPECT_EQ(index.references()[0].record, 1);
  EXPECT_TRUE(SourceIndex("").templates().empty());
}
