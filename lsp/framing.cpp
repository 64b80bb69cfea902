#include "lsp/framing.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

constexpr std::string_view HEADER_END = "\r\n\r\n";
constexpr std::string_view LENGTH_FIELD = "content-length:";
constexpr size_t READ_BLOCK = 64 << 10;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Where "Content-Length:" (in any case) next stands in text from from, or npos.
size_t find_length_field(std::string_view text, size_t from = 0) {
  for (size_t at = text.find_first_of("Cc", from); at != std::string_view::npos;
       at = text.find_first_of("Cc", at + 1)) {
    if (text.size() - at < LENGTH_FIELD.size()) return std::string_view::npos;
    size_t i = 0;
    while (i < LENGTH_FIELD.size() && lower(text[at + i]) == LENGTH_FIELD[i]) ++i;
    if (i == LENGTH_FIELD.size()) return at;
  }
  return std::string_view::npos;
}

// The length a header gives: its last Content-Length field's value (junk before the field on
// its line is what a short length before it left behind).
std::optional<size_t> header_length(std::string_view header) {
  std::optional<size_t> length;
  for (size_t at = find_length_field(header); at != std::string_view::npos;
       at = find_length_field(header, at + 1)) {
    size_t p = at + LENGTH_FIELD.size();
    while (p < header.size() && (header[p] == ' ' || header[p] == '\t')) ++p;
    size_t value = 0;
    const auto [end, error] =
        std::from_chars(header.data() + p, header.data() + header.size(), value);
    const size_t used = static_cast<size_t>(end - header.data());
    // Only digits up to the line's end (blanks allowed) make a length.
    size_t rest = used;
    while (rest < header.size() && (header[rest] == ' ' || header[rest] == '\t')) ++rest;
    if (error == std::errc() && (rest == header.size() || header[rest] == '\r')) {
      length = value;
    } else if (error == std::errc::result_out_of_range) {
      length = SIZE_MAX;
    } else {
      length.reset();
    }
  }
  return length;
}

}  // namespace

bool MessageReader::fill() {
  const size_t had = buffer_.size();
  buffer_.resize(had + READ_BLOCK);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + had, READ_BLOCK);
    if (n < 0 && errno == EINTR) continue;
    buffer_.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    return n > 0;
  }
}

void MessageReader::drop_front(size_t n) {
  start_ += n;
  // Taken bytes are let go once they are most of the buffer, so it never grows past a message.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > READ_BLOCK && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

FrameStatus MessageReader::next(std::string& body) {
  body.clear();
  size_t header_end;
  for (;;) {
    const std::string_view unread = std::string_view(buffer_).substr(start_);
    header_end = unread.find(HEADER_END);
    if (header_end != std::string_view::npos) break;
    if (unread.size() > MAX_HEADER_SIZE) {
      // Junk: go on from the next length field, if there is one, or keep only what may be the
      // start of one.
      const size_t field = find_length_field(unread, 1);
      drop_front(field != std::string_view::npos ? field : unread.size() - LENGTH_FIELD.size());
      continue;
    }
    if (!fill()) return FrameStatus::End;
  }
  const std::string_view header = std::string_view(buffer_).substr(start_, header_end);
  const std::optional<size_t> length = header_length(header);
  drop_front(header_end + HEADER_END.size());
  if (!length) return FrameStatus::NoLength;

  size_t wanted = *length;
  if (wanted > max_message_) {
    // Read past it a block at a time, keeping none of it.
    while (wanted > 0) {
      const size_t have = buffer_.size() - start_;
      if (have == 0 && !fill()) return FrameStatus::End;
      const size_t n = std::min(wanted, buffer_.size() - start_);
      drop_front(n);
      wanted -= n;
    }
    return FrameStatus::TooLarge;
  }
  while (buffer_.size() - start_ < wanted) {
    // Room for the whole body at once, so that a large one is not copied again and again.
    if (buffer_.capacity() < start_ + wanted + READ_BLOCK)
      buffer_.reserve(start_ + wanted + READ_BLOCK);
    if (!fill()) return FrameStatus::End;
  }
  body.assign(buffer_, start_, wanted);
  drop_front(wanted);
  if (buffer_.empty() && buffer_.capacity() > 4 * READ_BLOCK) buffer_.shrink_to_fit();
  return FrameStatus::Message;
}

bool MessageReader::resynchronize(const std::string& body) {
  const size_t field = find_length_field(body);
  if (field == std::string::npos || body.find(HEADER_END, field) == std::string::npos) return false;
  // What the body took in is read again, before the rest of the input.
  buffer_.erase(0, start_);
  start_ = 0;
  buffer_.insert(0, body, field);
  return true;
}

std::string frame_message(std::string_view body) {
  std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  message += body;
  return message;
}
