// Standard output of quorble-print: texts collected into large blocks, each block one write, and
// on a terminal every byte that would act on it written as "?".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What a terminal may receive of a text.
enum class TerminalSafety {
  Raw,         // every byte as it is: a file, a pipe, or --raw
  Utf8Locale,  // well-formed UTF-8 other than C1 and format controls
  OtherLocale  // ASCII only
};

// Appends text to out with every byte that would act on a terminal as "?": bytes below 32 other
// than line feed and tab, and 127; under Utf8Locale a C1 control (U+0080-U+009F) or a format
// control (U+200E, U+202E, U+FEFF, ...) as one "?" and each byte that is not part of well-formed
// UTF-8 as one "?"; under OtherLocale every byte of 128 or more. Under Raw the text unchanged.
void append_terminal_safe(std::string_view text, TerminalSafety safety, std::string& out);

// Appends text to out as a JSON string (RFC 8259), its quotes included: '"' and '\\' escaped, the
// controls \b \f \n \r \t as such and the other bytes below 32 as \u00xx (lower-case hex), every
// maximal ill-formed subsequence (a byte that begins no character, or a lead byte with the
// continuation bytes that may follow it, cut short) as one U+FFFD, as a UTF-8 decoder that
// replaces errors reads it; other characters, DEL too, as they are under Raw. On a terminal the
// characters that append_terminal_safe() would mark are written as \u escapes instead (under
// OtherLocale every character past ASCII, as a surrogate pair past U+FFFF), so that the string
// still reads back as the text.
void append_json_string(std::string_view text, TerminalSafety safety, std::string& out);

// The safety for an output: Raw unless it is a terminal, else as the locale's character set
// (LC_CTYPE from the environment) allows.
TerminalSafety terminal_safety(int fd, bool raw);

class TextOutput {
 public:
  // Writes some of the bytes and returns how many, or -1 with errno set when it failed (as
  // write(2) does, but never for a signal or a full non-blocking descriptor).
  using Writer = std::function<long(const char* bytes, size_t size)>;

  static constexpr size_t BLOCK_SIZE = 64 * 1024;

  // Every write but the last (from flush()) is of exactly block_size bytes.
  TextOutput(Writer writer, TerminalSafety safety, size_t block_size = BLOCK_SIZE);
  // Writes to a file descriptor; a descriptor left non-blocking is waited for.
  TextOutput(int fd, TerminalSafety safety, size_t block_size = BLOCK_SIZE);

  // The text made safe as the output asks, then the separator; false once a write has failed.
  bool put_entry(std::string_view text, char separator);
  // Bytes as they are (the program's own texts).
  bool put_bytes(std::string_view bytes);
  // Writes what is held; false once a write has failed.
  bool flush();
  // The errno of the write that failed, 0 while none has.
  int error() const { return error_; }

 private:
  bool write_all(const char* bytes, size_t size);

  Writer writer_;
  TerminalSafety safety_;
  std::vector<char> block_;
  size_t used_ = 0;
  std::string safe_;  // one text made safe (kept to reuse memory)
  int error_ = 0;
};
