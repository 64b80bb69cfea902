#include "print/text_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/utf8.h"

namespace {

// A well-formed character that may go out as itself in a UTF-8 locale: any that the interactive
// program would write to its screen too, so no C1 control, format control or line or paragraph
// separator.
bool shows_as_is(char32_t ch) { return !must_not_reach_terminal(ch); }

// write(2) until it takes something: again after a signal, and after waiting when the
// descriptor is non-blocking and full.
long write_to(int fd, const char* bytes, size_t size) {
  for (;;) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written >= 0) return written;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

}  // namespace

void append_terminal_safe(std::string_view text, TerminalSafety safety, std::string& out) {
  if (safety == TerminalSafety::Raw) {
    out.append(text);
    return;
  }
  size_t at = 0;
  while (at < text.size()) {
    // The longest run that goes out unchanged: printable ASCII, line feeds and tabs.
    size_t end = at;
    while (end < text.size()) {
      const auto byte = static_cast<unsigned char>(text[end]);
      if ((byte < 32 && byte != '\n' && byte != '\t') || byte >= 127) break;
      ++end;
    }
    out.append(text.substr(at, end - at));
    at = end;
    if (at == text.size()) break;
    char32_t ch = 0;
    const size_t length = safety == TerminalSafety::Utf8Locale && text[at] & 0x80
                              ? utf8_character(text, at, ch)
                              : 0;
    if (length > 0 && shows_as_is(ch)) {
      out.append(text.substr(at, length));
    } else {
      out.push_back('?');
    }
    at += length > 0 ? length : 1;
  }
}

TerminalSafety terminal_safety(int fd, bool raw) {
  if (raw || ::isatty(fd) != 1) return TerminalSafety::Raw;
  return utf8_locale() ? TerminalSafety::Utf8Locale : TerminalSafety::OtherLocale;
}

TextOutput::TextOutput(Writer writer, TerminalSafety safety, size_t block_size)
    : writer_(std::move(writer)), safety_(safety), block_(block_size) {}

TextOutput::TextOutput(int fd, TerminalSafety safety, size_t block_size)
    : TextOutput([fd](const char* bytes, size_t size) { return write_to(fd, bytes, size); },
                 safety, block_size) {}

bool TextOutput::put_entry(std::string_view text, char separator) {
  if (safety_ == TerminalSafety::Raw) {
    // Most entries fit in the block with their separator: one copy.
    if (error_ == 0 && block_.size() - used_ > text.size()) {
      if (!text.empty()) std::memcpy(block_.data() + used_, text.data(), text.size());
      block_[used_ + text.size()] = separator;
      used_ += text.size() + 1;
      return true;
    }
    if (!put_bytes(text)) return false;
  } else {
    safe_.clear();
    append_terminal_safe(text, safety_, safe_);
    if (!put_bytes(safe_)) return false;
  }
  return put_bytes(std::string_view(&separator, 1));
}

bool TextOutput::put_bytes(std::string_view bytes) {
  if (error_ != 0) return false;
  while (!bytes.empty()) {
    const size_t room = block_.size() - used_;
    const size_t n = std::min(room, bytes.size());
    std::memcpy(block_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
    if (used_ == block_.size() && !flush()) return false;
  }
  return true;
}

bool TextOutput::flush() {
  if (error_ != 0) return false;
  const bool written = write_all(block_.data(), used_);
  used_ = 0;
  return written;
}

bool TextOutput::write_all(const char* bytes, size_t size) {
  while (size > 0) {
    errno = 0;
    const long written = writer_(bytes, size);
    if (written <= 0) {
      // A write that takes nothing without a reason would never end.
      error_ = written < 0 && errno != 0 ? errno : EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}
