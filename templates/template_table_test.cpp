#include "templates/template_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

class TemplateTableTest : public ::testing::Test {
 protected:
  // Stores name in the next record and counts it, as the reader does after a definition.
  int define(const char* name) {
    int index = table.template_count;
    store_template_name(table, name, index);
    ++table.template_count;
    return index;
  }

  TemplateTable table;
};

TEST_F(TemplateTableTest, AlternativesKeepTheirOrderAndAreCopies) {
  int index = define("noun");
  const Template& t = table.templates[index];
  std::string text = "fox";
  add_alternative(table, text.c_str(), index);
  EXPECT_EQ(t.count, 1);
  text = "river";
  add_alternative(table, text.c_str(), index);
  EXPECT_EQ(t.count, 2);
  add_alternative(table, "", index);
  text = "changed";

  ASSERT_EQ(t.count, 3);
  EXPECT_STREQ(t.alternative(0), "fox");
  EXPECT_STREQ(t.alternative(1), "river");
  EXPECT_STREQ(t.alternative(2), "");
}

TEST_F(TemplateTableTest, ManyAlternativesKeepTheirTextsAndLengths) {
  // Enough alternatives of growing length for both the block and the list of starts to grow
  // many times; a zero byte cuts a copy where it stands.
  int index = define("many");
  for (int k = 0; k < 3000; ++k) {
    const std::string text =
        std::string(static_cast<size_t>(k % 37), static_cast<char>('a' + k % 26)) + '\0' + "tail";
    add_alternative(table, text.c_str(), index);
  }
  const Template& t = table.templates[index];
  ASSERT_EQ(t.count, 3000);
  size_t bytes = 0;
  for (int k = 0; k < t.count; ++k) {
    SCOPED_TRACE(k);
    const std::string expected(static_cast<size_t>(k % 37), static_cast<char>('a' + k % 26));
    EXPECT_EQ(t.alternative(k), expected);
    EXPECT_EQ(t.alternative_length(k), expected.size());
    bytes += expected.size() + 1;
  }
  EXPECT_GE(template_table_memory(table), bytes + 3000 * sizeof(uint32_t));
  EXPECT_LE(template_table_memory(table), 2 * (bytes + 3000 * sizeof(uint32_t)) + 16);
}

TEST_F(TemplateTableTest, NameIsACopyAndCanBeReplaced) {
  std::string name = "first";
  store_template_name(table, name.c_str(), 0);
  name = "other";
  EXPECT_STREQ(table.templates[0].name, "first");
  store_template_name(table, "second", 0);
  EXPECT_STREQ(table.templates[0].name, "second");
}

TEST_F(TemplateTableTest, TemplateWithoutAlternatives) {
  int index = define("empty");
  const Template& t = table.templates[index];
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.text, nullptr);
  EXPECT_EQ(t.starts, nullptr);
  EXPECT_EQ(find_template(table, "empty"), index);
}

TEST_F(TemplateTableTest, FindsTheFirstOfDuplicateNames) {
  // The first "a" has no alternatives; it still wins over the second.
  define("a");
  int b = define("b");
  int second_a = define("a");
  add_alternative(table, "x", second_a);

  EXPECT_EQ(find_template(table, "a"), 0);
  EXPECT_EQ(find_template(table, "b"), b);
}

TEST_F(TemplateTableTest, NamesMatchByteForByte) {
  define("Noun");
  define("n\xe4me");
  const struct {
    const char* name;
    int index;
  } lookups[] = {
      {"Noun", 0}, {"noun", -1},   {"Noun ", -1},   {" Noun", -1},
      {"Nou", -1}, {"n\xe4me", 1}, {"n\xc4me", -1}, {"", -1},
  };
  for (const auto& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    EXPECT_EQ(find_template(table, lookup.name), lookup.index);
  }
}

TEST_F(TemplateTableTest, FindsOnlyCountedRecords) {
  // A name stored for a definition that never completed is not a template.
  define("a");
  store_template_name(table, "pending", 1);
  EXPECT_EQ(find_template(table, "pending"), -1);
}

TEST_F(TemplateTableTest, AMovedTableTakesEveryRecordAndLeavesAnEmptyOne) {
  int index = define("a");
  add_alternative(table, "x", index);
  store_template_name(table, "pending", 1);
  add_alternative(table, "y", 1);
  table.line = 42;

  const TemplateTable moved(std::move(table));
  EXPECT_EQ(moved.template_count, 1);
  EXPECT_EQ(moved.line, 42);
  EXPECT_STREQ(moved.templates[1].name, "pending");
  EXPECT_STREQ(moved.templates[1].alternative(0), "y");
  EXPECT_EQ(find_template(moved, "a"), 0);
  // The table moved from is as a new one, and its copies are the moved table's alone.
  EXPECT_EQ(table.template_count, 0);
  EXPECT_EQ(table.line, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(table.templates[i].name, nullptr);
    EXPECT_EQ(table.templates[i].text, nullptr);
    EXPECT_EQ(table.templates[i].starts, nullptr);
    EXPECT_EQ(table.templates[i].count, 0);
  }
  EXPECT_EQ(find_template(table, "a"), -1);
}

}  // namespace
