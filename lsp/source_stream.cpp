#include "lsp/source_stream.h"

#include <stdio_ext.h>

#include <new>

SourceStream::SourceStream(std::string_view text) {
  // fmemopen wants a buffer even for no bytes; it is never read then. The stream is only read,
  // though it is opened over bytes it may not change.
  file_ = fmemopen(text.empty() ? nothing_ : const_cast<char*>(text.data()), text.size(), "r");
  if (file_ == nullptr) throw std::bad_alloc();
  // Read by one thread only: without a lock at every character, which a process with a second
  // thread would otherwise take (the reader reads one character a call).
  __fsetlocking(file_, FSETLOCKING_BYCALLER);
}
