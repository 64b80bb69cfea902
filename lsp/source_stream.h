// A document's text as the stream the reader and the checker read, closed when it goes.
#pragma once

#include <cstdio>
#include <string_view>

class SourceStream {
 public:
  // Over text, which must outlive the stream; throws std::bad_alloc when it cannot be opened.
  explicit SourceStream(std::string_view text);
  ~SourceStream() { std::fclose(file_); }
  SourceStream(const SourceStream&) = delete;
  SourceStream& operator=(const SourceStream&) = delete;
  std::FILE* file() const { return file_; }

 private:
  char nothing_[1] = {};
  std::FILE* file_;
};
