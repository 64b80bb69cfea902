// What the JavaScript module (js/api.js) needs beside libquorble's C interface: the interface
// hands passes, all texts and findings to callbacks as they are made, which a WebAssembly module
// would have to turn into calls into JavaScript; here they are gathered into a value that the
// module reads once the call has returned. Nothing is kept outside the values handed out.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "quorble.h"

// The passes of one text: their bytes one after another, and where each ends.
struct quorble_js_passes {
  std::string bytes;
  std::vector<size_t> ends;
};

// Every distinct text of a grammar: their bytes one after another, where each ends, and for each
// the number of start states that give it and the lowest of them.
struct quorble_js_all {
  long result = 0;
  std::string bytes;
  std::vector<size_t> ends;
  std::vector<uint32_t> counts, lowest_states;
};

// One finding, its texts copied out of the check.
struct quorble_js_finding {
  int severity;
  std::string kind;
  uint32_t line, column, end_line, end_column;
  std::string message;
};

// The findings of one check, and what quorble_check() returned.
struct quorble_js_findings {
  long result = 0;
  std::vector<quorble_js_finding> items;
};

namespace {

// Errors below are stored in the value (a callback cannot report them); the first one ends the
// gathering, and the call's result then says memory ran out.
struct PassGathering {
  quorble_js_passes* passes;
  bool failed = false;
};

void gather_pass(void* user, const char* text, size_t size) {
  auto* gathering = static_cast<PassGathering*>(user);
  if (gathering->failed) return;
  try {
    gathering->passes->bytes.append(text, size);
    gathering->passes->ends.push_back(gathering->passes->bytes.size());
  } catch (...) {
    gathering->failed = true;
  }
}

struct AllGathering {
  quorble_js_all* all;
  bool failed = false;
};

void gather_text(void* user, const char* text, size_t size, uint32_t count, uint32_t lowest_state) {
  auto* gathering = static_cast<AllGathering*>(user);
  if (gathering->failed) return;
  try {
    gathering->all->bytes.append(text, size);
    gathering->all->ends.push_back(gathering->all->bytes.size());
    gathering->all->counts.push_back(count);
    gathering->all->lowest_states.push_back(lowest_state);
  } catch (...) {
    gathering->failed = true;
  }
}

struct FindingGathering {
  quorble_js_findings* findings;
  bool failed = false;
};

void gather_finding(void* user, const quorble_finding* finding) {
  auto* gathering = static_cast<FindingGathering*>(user);
  if (gathering->failed) return;
  try {
    gathering->findings->items.push_back({finding->severity, finding->kind, finding->line,
                                          finding->column, finding->end_line, finding->end_column,
                                          finding->message});
  } catch (...) {
    gathering->failed = true;
  }
}

}  // namespace

extern "C" {

// An empty gathering of passes, or NULL when out of memory.
quorble_js_passes* quorble_js_passes_new(void) { return new (std::nothrow) quorble_js_passes; }
void quorble_js_passes_free(quorble_js_passes* passes) { delete passes; }
size_t quorble_js_passes_count(const quorble_js_passes* passes) { return passes->ends.size(); }
const char* quorble_js_passes_text(const quorble_js_passes* passes, size_t index) {
  return passes->bytes.data() + (index == 0 ? 0 : passes->ends[index - 1]);
}
size_t quorble_js_passes_size(const quorble_js_passes* passes, size_t index) {
  return passes->ends[index] - (index == 0 ? 0 : passes->ends[index - 1]);
}

// quorble_texts_next_passes() with the passes gathered into passes (emptied first).
int quorble_js_texts_next_passes(quorble_texts* texts, quorble_js_passes* passes, const char** text,
                                 size_t* size) {
  passes->bytes.clear();
  passes->ends.clear();
  PassGathering gathering{passes};
  const int result = quorble_texts_next_passes(texts, gather_pass, &gathering, text, size);
  return gathering.failed ? -1 : result;
}

// quorble_all() with the texts gathered; NULL when out of memory. The result says what
// quorble_all() returned (0: the first template has no alternative; -1: out of memory).
quorble_js_all* quorble_js_all_texts(const quorble_grammar* grammar) {
  auto* all = new (std::nothrow) quorble_js_all;
  if (all == nullptr) return nullptr;
  AllGathering gathering{all};
  all->result = quorble_all(grammar, gather_text, &gathering);
  if (gathering.failed) all->result = -1;
  return all;
}
void quorble_js_all_free(quorble_js_all* all) { delete all; }
long quorble_js_all_result(const quorble_js_all* all) { return all->result; }
size_t quorble_js_all_count(const quorble_js_all* all) { return all->ends.size(); }
const char* quorble_js_all_text(const quorble_js_all* all, size_t index) {
  return all->bytes.data() + (index == 0 ? 0 : all->ends[index - 1]);
}
size_t quorble_js_all_size(const quorble_js_all* all, size_t index) {
  return all->ends[index] - (index == 0 ? 0 : all->ends[index - 1]);
}
// How many start states give text index, and the lowest of them.
uint32_t quorble_js_all_states(const quorble_js_all* all, size_t index) {
  return all->counts[index];
}
uint32_t quorble_js_all_lowest_state(const quorble_js_all* all, size_t index) {
  return all->lowest_states[index];
}

// quorble_check() with the findings gathered; NULL when out of memory. The result says what
// the check returned (-1: out of memory).
quorble_js_findings* quorble_js_check(const void* bytes, size_t size, unsigned flags) {
  auto* findings = new (std::nothrow) quorble_js_findings;
  if (findings == nullptr) return nullptr;
  FindingGathering gathering{findings};
  findings->result = quorble_check(bytes, size, flags, nullptr, gather_finding, &gathering);
  if (gathering.failed) findings->result = -1;
  return findings;
}
void quorble_js_findings_free(quorble_js_findings* findings) { delete findings; }
long quorble_js_findings_result(const quorble_js_findings* findings) { return findings->result; }
size_t quorble_js_findings_count(const quorble_js_findings* findings) {
  return findings->items.size();
}

// Field of finding index: 0 severity, 1 line, 2 column, 3 end line, 4 end column.
uint32_t quorble_js_finding_number(const quorble_js_findings* findings, size_t index, int field) {
  const quorble_js_finding& finding = findings->items[index];
  switch (field) {
    case 0: return static_cast<uint32_t>(finding.severity);
    case 1: return finding.line;
    case 2: return finding.column;
    case 3: return finding.end_line;
    case 4: return finding.end_column;
    default: return 0;
  }
}
// Zero-terminated, valid while the findings are.
const char* quorble_js_finding_kind(const quorble_js_findings* findings, size_t index) {
  return findings->items[index].kind.c_str();
}
const char* quorble_js_finding_message(const quorble_js_findings* findings, size_t index) {
  return findings->items[index].message.c_str();
}

}  // extern "C"
