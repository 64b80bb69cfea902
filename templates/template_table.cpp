// The template table: the records of every definition, their copied names and alternatives.
//
// A record's alternatives share one block of text and one list of where each starts (and where
// the last ends), so a source of many tiny alternatives costs a few bytes for each, not an
// allocation. Both grow to the next power of two, so a long definition is copied a few times
// while it is read, not once for every alternative; the size in use gives the capacity, so
// nothing else is kept. The block of text keeps TEXT_SLACK bytes past its last zero. Copies
// live on the heap as long as the table. When memory runs out while copying, the routines throw
// std::bad_alloc and leave the record as it was before the call.
#include "templates/template_table.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The room a block holding used elements has: used rounded up to a power of two.
size_t capacity_for(size_t used) { return used == 0 ? 0 : std::bit_ceil(used); }

// Makes room for needed elements of size bytes in a block that holds used; throws
// std::bad_alloc when it cannot, leaving the block as it was.
template <typename T>
void reserve(T*& block, size_t used, size_t needed) {
  if (needed <= capacity_for(used)) return;
  void* grown = std::realloc(block, capacity_for(needed) * sizeof(T));
  if (grown == nullptr) throw std::bad_alloc();
  block = static_cast<T*>(grown);
}

// Frees every copy of the table's records.
void free_records(TemplateTable& table) {
  // Records past the count may hold the name or alternatives of a definition that failed.
  for (Template& record : table.templates) {
    std::free(record.text);
    std::free(record.starts);
    std::free(record.name);
    record = Template{};
  }
}

}  // namespace

TemplateTable::TemplateTable(TemplateTable&& other) noexcept { *this = std::move(other); }

TemplateTable& TemplateTable::operator=(TemplateTable&& other) noexcept {
  if (this == &other) return *this;
  free_records(*this);
  for (int i = 0; i < MAX_TEMPLATES; ++i) templates[i] = std::exchange(other.templates[i], {});
  template_count = std::exchange(other.template_count, 0);
  line = std::exchange(other.line, 1);
  return *this;
}

TemplateTable::~TemplateTable() { free_records(*this); }

void store_template_name(TemplateTable& table, const char* name, int index) {
  Template& record = table.templates[index];
  // A zero byte ends the copy: the name is taken as a zero-terminated string.
  const size_t size = std::strlen(name) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, name, size);
  std::free(record.name);
  record.name = copy;
}

int add_alternative(TemplateTable& table, const char* text, int index) {
  Template& record = table.templates[index];
  // A zero byte ends the copy, as for a name.
  const size_t size = std::strlen(text) + 1;
  const auto count = static_cast<size_t>(record.count);
  const size_t used = count == 0 ? 0 : record.starts[count];
  reserve(record.text, count == 0 ? 0 : used + TEXT_SLACK, used + size + TEXT_SLACK);
  reserve(record.starts, count == 0 ? 0 : count + 1, count + 2);
  std::memcpy(record.text + used, text, size);
  record.starts[count] = static_cast<uint32_t>(used);
  record.starts[count + 1] = static_cast<uint32_t>(used + size);
  record.count = static_cast<int16_t>(count + 1);
  return 1;
}

int find_template(const TemplateTable& table, const char* name) {
  for (int i = 0; i < table.template_count; ++i) {
    const char* candidate = table.templates[i].name;
    if (candidate != nullptr && std::strcmp(candidate, name) == 0) return i;
  }
  return -1;
}

size_t template_table_memory(const TemplateTable& table) {
  size_t bytes = 0;
  for (const Template& record : table.templates) {
    if (record.name != nullptr) bytes += std::strlen(record.name) + 1;
    if (record.count > 0) {
      bytes += capacity_for(record.starts[record.count] + TEXT_SLACK) +
               capacity_for(static_cast<size_t>(record.count) + 1) * sizeof(uint32_t);
    }
  }
  return bytes;
}
