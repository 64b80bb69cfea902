// The template table: every template of the source file, in file order.
// Filled once by the reader, read-only afterwards; it owns its copies and frees them when it goes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MAX_TEMPLATES = 256;
constexpr int MAX_ALTERNATIVES = 32767;  // the count is a 16-bit signed number
// A record's block of text stays readable this many bytes past the end of its last alternative,
// so that an engine may copy an alternative in whole blocks.
constexpr size_t TEXT_SLACK = 64;

struct Template {
  char* name = nullptr;  // zero-terminated copy
  // The alternatives in source order, one after another in one block, each zero-terminated:
  // alternative k starts at text + starts[k], and starts[count] is the end of the block in use.
  // No block when there are none.
  char* text = nullptr;
  uint32_t* starts = nullptr;
  int16_t count = 0;

  const char* alternative(int k) const { return text + starts[k]; }
  // The length of alternative k, its zero not counted.
  size_t alternative_length(int k) const { return starts[k + 1] - starts[k] - 1; }
};

// One table for each source read. It can be moved (the copies go with it), not copied.
struct TemplateTable {
  TemplateTable() = default;
  TemplateTable(TemplateTable&& other) noexcept;
  TemplateTable& operator=(TemplateTable&& other) noexcept;
  TemplateTable(const TemplateTable&) = delete;
  TemplateTable& operator=(const TemplateTable&) = delete;
  ~TemplateTable();

  Template templates[MAX_TEMPLATES];
  int16_t template_count = 0;
  long long line = 1;  // the reader's current source line
};

// Copies are zero-terminated: a zero byte in name or text ends the copy. When memory runs
// out, these throw std::bad_alloc and leave the record unchanged.

// Stores a copy of name in record index (replacing an earlier one).
void store_template_name(TemplateTable& table, const char* name, int index);
// Appends a copy of text as the last alternative of record index; returns 1. The caller keeps
// count at most MAX_ALTERNATIVES.
int add_alternative(TemplateTable& table, const char* text, int index);
// The index of the first record named name, byte for byte, or -1.
int find_template(const TemplateTable& table, const char* name);

// The bytes the table holds on the heap for its names and alternatives.
size_t template_table_memory(const TemplateTable& table);
