#include "print/text_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The format controls (general category Cf): invisible, yet they reorder, join or hide what
// follows on a terminal that honours them.
constexpr Range FORMAT_CONTROLS[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool shows_as_is(char32_t ch) {
  if (ch >= 0x80 && ch <= 0x9F) return false;  // C1 controls
  for (const Range& r : FORMAT_CONTROLS) {
    if (ch < r.first) return true;
    if (ch <= r.last) return false;
  }
  return true;
}

// The length of the well-formed UTF-8 character at text[at] (a byte of 128 or more), or 0 for a
// byte that starts none: overlong forms, surrogates, values past U+10FFFF and cut sequences
// fail. Sets ch.
size_t utf8_character(std::string_view text, size_t at, char32_t& ch) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length;
  unsigned low = 0x80;   // the range of the second byte, narrowed so that the forms above fail
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return 0;
    low = 0x80;
    high = 0xBF;
    ch = (ch << 6) | (byte & 0x3F);
  }
  return length;
}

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
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? TerminalSafety::Utf8Locale
                                                         : TerminalSafety::OtherLocale;
}

TextOutput::TextOutput(Writer writer, TerminalSafety safety, size_t block_size)
    : writer_(std::move(writer)), safety_(safety), block_(block_size) {}

TextOutput::TextOutput(int fd, TerminalSafety safety, size_t block_size)
    : TextOutput([fd](const char* bytes, size_t size) { return write_to(fd, bytes, size); },
                 safety, block_size) {}

bool TextOutput::put_entry(std::string_view text, char separator) {
  if (safety_ == TerminalSafety::Raw) {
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
