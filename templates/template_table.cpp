// The template table: the records of every definition, their copied names and alternatives.
//
// Copies live on the heap and are kept until exit. When memory runs out while copying, the
// routines throw std::bad_alloc and leave the record as it was before the call.
#include "templates/template_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct TableState {
  TemplateTable table;
};

TableState state;

char* copy_text(const char* text) {
  // A zero byte ends the copy: the text is taken as a zero-terminated string.
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

TemplateTable& template_table() { return state.table; }

void store_template_name(const char* name, int index) {
  Template& record = state.table.templates[index];
  char* copy = copy_text(name);
  std::free(record.name);
  record.name = copy;
}

int add_alternative(const char* text, int index) {
  Template& record = state.table.templates[index];
  char* copy = copy_text(text);
  // The list holds exactly count elements; no spare capacity is kept.
  size_t new_count = static_cast<size_t>(record.count) + 1;
  void* grown = std::realloc(record.alternatives, new_count * sizeof(char*));
  if (grown == nullptr) {
    std::free(copy);
    throw std::bad_alloc();
  }
  record.alternatives = static_cast<char**>(grown);
  record.alternatives[record.count] = copy;
  record.count = static_cast<int16_t>(new_count);
  return 1;
}

int find_template(const char* name) {
  for (int i = 0; i < state.table.template_count; ++i) {
    const char* candidate = state.table.templates[i].name;
    if (candidate != nullptr && std::strcmp(candidate, name) == 0) return i;
  }
  return -1;
}

void template_table_reset() {
  // Records past the count may hold the name or alternatives of a definition that failed.
  for (Template& record : state.table.templates) {
    for (int k = 0; k < record.count; ++k) std::free(record.alternatives[k]);
    std::free(record.alternatives);
    std::free(record.name);
    record = Template{};
  }
  state.table.template_count = 0;
  state.table.line = 1;
}
