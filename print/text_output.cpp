#include "print/text_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/utf8.h"
#include "common/write_all.h"

namespace {

// A well-formed character that may go out as itself in a UTF-8 locale: any that the interactive
// program would write to its screen too, so no C1 control, format control or line or paragraph
// separator.
bool shows_as_is(char32_t ch) { return !must_not_reach_terminal(ch); }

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
    const size_t length =
        safety == TerminalSafety::Utf8Locale && text[at] & 0x80 ? utf8_character(text, at, ch) : 0;
    if (length > 0 && shows_as_is(ch)) {
      out.append(text.substr(at, length));
    } else {
      out.push_back('?');
    }
    at += length > 0 ? length : 1;
  }
}

namespace {

void append_json_escape(char32_t unit, std::string& out) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char escape[] = {
      '\\', 'u', HEX[unit >> 12 & 15], HEX[unit >> 8 & 15], HEX[unit >> 4 & 15], HEX[unit & 15]};
  out.append(escape, sizeof escape);
}

// A character past ASCII (U+FFFD for an ill-formed subsequence) at `bytes`, as it is or escaped.
void append_json_character(std::string_view bytes, char32_t ch, TerminalSafety safety,
                           std::string& out) {
  const bool escaped = safety == TerminalSafety::OtherLocale ||
                       (safety == TerminalSafety::Utf8Locale && must_not_reach_terminal(ch));
  if (!escaped) {
    out.append(bytes);
  } else if (ch < 0x10000) {
    append_json_escape(ch, out);
  } else {
    append_json_escape(0xD800 + ((ch - 0x10000) >> 10), out);
    append_json_escape(0xDC00 + ((ch - 0x10000) & 0x3FF), out);
  }
}

}  // namespace

void append_json_string(std::string_view text, TerminalSafety safety, std::string& out) {
  out.push_back('"');
  size_t at = 0;
  while (at < text.size()) {
    // The longest run that goes out unchanged.
    size_t end = at;
    while (end < text.size()) {
      const auto byte = static_cast<unsigned char>(text[end]);
      if (byte < 32 || byte == '"' || byte == '\\' || byte >= 127) break;
      ++end;
    }
    out.append(text.substr(at, end - at));
    at = end;
    if (at == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 128) {
      ++at;
      switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case 127:
          if (safety == TerminalSafety::Raw) {
            out.push_back('\x7f');
          } else {
            append_json_escape(127, out);
          }
          break;
        default: append_json_escape(byte, out); break;
      }
      continue;
    }
    char32_t ch = 0;
    size_t length = utf8_character(text, at, ch);
    if (length > 0) {
      append_json_character(text.substr(at, length), ch, safety, out);
    } else {
      // The lead byte and as many of the bytes after it as may continue its character.
      length = 1;
      const size_t needed = utf8_length(byte);
      while (length < needed && at + length < text.size() &&
             utf8_continues(byte, length, static_cast<unsigned char>(text[at + length]))) {
        ++length;
      }
      append_json_character("\xef\xbf\xbd", 0xFFFD, safety, out);
    }
    at += length;
  }
  out.push_back('"');
}

TerminalSafety terminal_safety(int fd, bool raw) {
  if (raw || ::isatty(fd) != 1) return TerminalSafety::Raw;
  return utf8_locale() ? TerminalSafety::Utf8Locale : TerminalSafety::OtherLocale;
}

TextOutput::TextOutput(Writer writer, TerminalSafety safety, size_t block_size)
    : writer_(std::move(writer)), safety_(safety), block_(block_size) {}

TextOutput::TextOutput(int fd, TerminalSafety safety, size_t block_size)
    : TextOutput([fd](const char* bytes, size_t size) { return write_some(fd, bytes, size); },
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
    // A whole block goes out from where it stands rather than copied first: the batches that
    // threads make are large, and the one thread that writes them must not be what they wait on.
    if (used_ == 0 && bytes.size() >= block_.size()) {
      if (!write_all(bytes.data(), block_.size())) return false;
      bytes.remove_prefix(block_.size());
      continue;
    }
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
  if (::write_all(writer_, bytes, size)) return true;
  error_ = errno;
  return false;
}
