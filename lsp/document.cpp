/*
 * Applies one change to a document's text by turning its positions into byte offsets and replacing
 * the bytes between them.
 */
#include "lsp/document.h"

#include <utility>

std::string changed_text(std::string_view text, const TextChange& change,
                         PositionEncoding encoding) {
  if (change.whole) return change.text;
  const LineIndex lines(text);
  size_t start = lines.offset(change.start, encoding);
  size_t end = lines.offset(change.end, encoding);
  if (end < start) std::swap(start, end);
  std::string out;
  // Since end is not below start here, the subtraction cannot wrap.
  out.reserve(text.size() - (end - start) + change.text.size());
  out.append(text.substr(0, start));
  out.append(change.text);
  out.append(text.substr(end));
  return out;
}
