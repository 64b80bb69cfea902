// libFuzzer target: arbitrary key bytes and timings, first to the key decoder
// on its own, then to the line editor and the key reader through an in-memory
// terminal.
//
// Input: four header bytes, then pairs of (gap, byte).
//   header 0, bit 0     the terminal is not UTF-8
//   header 0, bit 1     the keyboard is a terminal (Ctrl-Z suspends)
//   header 0, bits 2-3  the terminal: 25 x 80, 24 x 80, 10 x 30 (smaller than
//                       the model) or 40 x 132
//   header 1            which call reads the keys, one bit a call in turn:
//                       0 edit_line, 1 get_key (echo on every other one)
//   header 2, 3         where edit_line starts: the row (within the screen)
//                       and the column (0-255, past the width meaning the
//                       cells that follow)
//   gap                 milliseconds before the byte: 0-127 as they are,
//                       128-255 in steps of 20 ms (up to 2.5 s); for the
//                       terminal a gap of 50 ms or more begins a new burst
//
// Checks, decoder (in UTF-8 mode and in byte mode): every read is a byte and
// every 0 is followed by a DOS scan code the decoder knows; only in UTF-8 mode
// do reads continue a character, and then the character is a well-formed UTF-8
// sequence; a key takes at least one byte; a byte stream without Esc comes out
// byte for byte (0 as 0 and 3), in UTF-8 mode grouped exactly into the
// well-formed characters whose bytes came less than a second apart; ticking at
// each byte's time changes nothing; a terminal reply, paste marker, focus
// event or control string slipped in at rest changes nothing; nothing pending
// outlives its deadline; what follows a second of silence reads as from a
// fresh decoder.
// Checks, console: the line buffer (exactly LINE_INPUT_SIZE bytes, so any
// overrun is an AddressSanitizer report) never holds more than 255 bytes nor,
// outside a well-formed character in a UTF-8 locale, a byte that ends the line
// or erases; edit_line returns Enter's code or a key that ends a line; get_key
// returns 1 to 255 and leaves one byte in console_key_bytes(), or in a UTF-8
// locale a well-formed character beginning with the byte it returned; the
// model keeps its size (or takes the terminal's new one, when the header asks
// for a resize halfway through the keys) and its cells keep their rules; the
// terminal receives only printable characters (in a UTF-8 locale only
// well-formed UTF-8, never a C1 or format control) and the renderer's
// sequences, and shows the model
// wherever libvterm's character widths agree with the C library's (a terminal
// smaller than 80 x 24: the notice of the size needed).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/utf8.h"
#include "console/console.h"
#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "console/terminal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t HEADER_SIZE = 4;
constexpr size_t CONSOLE_KEYS = 512;
// Added, in the reads kept, to a byte that continues the character of the
// read before it.
constexpr int CONTINUES = 256;

// The length of the well-formed UTF-8 character at bytes[at] (2 to 4), or 0.
size_t utf8_length_at(std::string_view bytes, size_t at) {
  char32_t ch;
  return utf8_character(bytes, at, ch);
}

struct Key {
  int64_t at_ms;
  unsigned char byte;
  int64_t gap_ms;
};

std::vector<Key> parse_keys(const uint8_t* data, size_t size) {
  std::vector<Key> keys;
  int64_t now = 1000;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const int64_t gap = data[i] < 128 ? data[i] : (data[i] - 128) * 20;
    now += gap;
    keys.push_back(Key{now, data[i + 1], gap});
  }
  return keys;
}

bool is_scan_code(int code) {
  return code == 3 || code == 15 || (code >= 16 && code <= 25) || (code >= 30 && code <= 38) ||
         (code >= 44 && code <= 50) || (code >= 59 && code <= 68) || code == 71 || code == 72 ||
         code == 73 || code == 75 || code == 77 || (code >= 79 && code <= 83) ||
         (code >= 120 && code <= 129) || code == 133 || code == 134;
}

// Takes every ready read, checking each; returns the number of keys taken (a
// read with the reads that continue its character, or 0 and its scan code).
size_t drain(KeyDecoder& decoder, bool utf8, std::vector<int>& reads) {
  size_t keys = 0;
  while (decoder.has_read()) {
    FUZZ_CHECK(!decoder.continues_character(), "a key begins with a read that continues one");
    int read = decoder.take_read();
    FUZZ_CHECK(read >= 0 && read <= 255, "read %d", read);
    if (read == 0) {
      FUZZ_CHECK(decoder.has_read(), "a 0 without its scan code");
      int scan = decoder.take_read();
      FUZZ_CHECK(is_scan_code(scan), "scan code %d", scan);
      reads.push_back(0);
      reads.push_back(scan);
    } else {
      std::string character(1, static_cast<char>(read));
      reads.push_back(read);
      while (decoder.continues_character()) {
        FUZZ_CHECK(utf8, "a read continues a character in byte mode");
        const int next = decoder.take_read();
        FUZZ_CHECK(next >= 0x80 && next <= 0xBF, "continuing read %d", next);
        character.push_back(static_cast<char>(next));
        reads.push_back(next + CONTINUES);
      }
      FUZZ_CHECK(character.size() == 1 || utf8_length_at(character, 0) == character.size(),
                 "a character of %zu bytes that is not well-formed", character.size());
    }
    ++keys;
  }
  FUZZ_CHECK(decoder.take_read() == -1, "a read while has_read() is false");
  return keys;
}

// The reads of a byte stream without Esc: every byte in order (0 as 0 and 3);
// in UTF-8 mode a well-formed character whose bytes each came less than a
// second after the one before is one key.
std::vector<int> reads_without_escape(const std::vector<Key>& keys, bool utf8) {
  std::string bytes;
  for (const Key& key : keys) bytes.push_back(static_cast<char>(key.byte));
  std::vector<int> expected;
  for (size_t i = 0; i < keys.size();) {
    size_t length = utf8 ? utf8_length_at(bytes, i) : 0;
    for (size_t j = 1; j < length; ++j) {
      if (keys[i + j].gap_ms >= 1000) length = 0;
    }
    if (length == 0) {
      expected.push_back(keys[i].byte);
      if (keys[i].byte == 0) expected.push_back(3);
      ++i;
      continue;
    }
    expected.push_back(keys[i].byte);
    for (size_t j = 1; j < length; ++j) expected.push_back(keys[i + j].byte + CONTINUES);
    i += length;
  }
  return expected;
}

// Sequences a terminal sends that are not keys; each must vanish without a trace.
constexpr const char* DROPPED_SEQUENCES[] = {
    "\x1b[200~",        "\x1b[201~",      "\x1b[I",           "\x1b[O",
    "\x1b[12;40R",      "\x1b[?1;2c",     "\x1b]0;title\x07", "\x1b]11;rgb:0000/0000/0000\x1b\\",
    "\x1bP1$r0m\x1b\\", "\x1b_app\x1b\\", "\x1b^pm\x07",      "\x1b[99~",
    "\x1b[>0;95;0c",
};
constexpr size_t DROPPED_COUNT = sizeof DROPPED_SEQUENCES / sizeof DROPPED_SEQUENCES[0];

// A sequence that is not a key, made from the input's bytes at keys[at]: a
// private CSI (ESC[? parameters and a final byte), an OSC ended by BEL, a DCS
// ended by ESC\, or one of the fixed ones above.
std::string dropped_sequence(const std::vector<Key>& keys, size_t at) {
  std::string text;
  const size_t end = std::min(keys.size(), at + 8);
  auto string_content = [&] {
    for (size_t i = at; i < end; ++i) {
      unsigned char b = keys[i].byte;
      if (!((b >= 0x20 && b <= 0x7E) || b >= 0x80)) b = static_cast<unsigned char>('a' + b % 26);
      text.push_back(static_cast<char>(b));
    }
  };
  switch ((at / 3) % 4) {
    case 0:
      text = "\x1b[?";
      for (size_t i = at; i + 1 < end; ++i) {
        text.push_back(static_cast<char>(0x30 + (keys[i].byte & 0x0F)));
      }
      text.push_back(static_cast<char>(0x40 + keys[end - 1].byte % 63));
      break;
    case 1:
      text = "\x1b]";
      string_content();
      text.push_back('\x07');
      break;
    case 2:
      text = "\x1bP";
      string_content();
      text += "\x1b\\";
      break;
    default: text = DROPPED_SEQUENCES[(at / 12) % DROPPED_COUNT]; break;
  }
  return text;
}

void check_decoder(const std::vector<Key>& keys, bool utf8) {
  KeyDecoder plain;   // the bytes as they come
  KeyDecoder ticked;  // the same, with a tick at each byte's time first
  KeyDecoder padded;  // the same, with a dropped sequence before some bytes
  KeyDecoder fresh;   // the bytes after the last silence of a second or more
  for (KeyDecoder* decoder : {&plain, &ticked, &padded, &fresh}) decoder->set_utf8(utf8);
  std::vector<int> plain_reads;
  std::vector<int> ticked_reads;
  std::vector<int> padded_reads;
  size_t plain_keys = 0;
  bool has_escape = false;
  size_t rest_start = 0;  // the keys after the last silence of a second or more
  size_t rest_reads = 0;  // plain's reads before them
  int64_t now = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const Key& key = keys[i];
    now = key.at_ms;
    has_escape = has_escape || key.byte == 0x1B;
    if (key.gap_ms >= 1000) {
      plain.tick(now);
      plain_keys += drain(plain, utf8, plain_reads);
      FUZZ_CHECK(plain.deadline() == -1, "pending after a second of silence");
      rest_start = i;
      rest_reads = plain_reads.size();
    }
    plain.feed(key.byte, now);
    FUZZ_CHECK(plain.deadline() == -1 || plain.deadline() > now,
               "deadline %lld not after the byte at %lld", static_cast<long long>(plain.deadline()),
               static_cast<long long>(now));
    plain_keys += drain(plain, utf8, plain_reads);

    ticked.tick(now);
    FUZZ_CHECK(ticked.deadline() == -1 || ticked.deadline() > now, "deadline %lld after tick %lld",
               static_cast<long long>(ticked.deadline()), static_cast<long long>(now));
    drain(ticked, utf8, ticked_reads);
    ticked.feed(key.byte, now);
    drain(ticked, utf8, ticked_reads);

    // Only at rest: nothing pending, and nothing that times out at this byte.
    padded.tick(now);
    drain(padded, utf8, padded_reads);
    if (i % 3 == 0 && padded.deadline() == -1) {
      const std::string dropped = dropped_sequence(keys, i);
      for (char c : dropped) padded.feed(static_cast<unsigned char>(c), now);
      FUZZ_CHECK(!padded.has_read() && padded.deadline() == -1,
                 "a dropped sequence of %zu bytes left a read or a prefix", dropped.size());
    }
    padded.feed(key.byte, now);
    drain(padded, utf8, padded_reads);
  }
  FUZZ_CHECK(plain_keys <= keys.size(), "%zu keys from %zu bytes", plain_keys, keys.size());

  const int64_t quiet = now + 1000;
  for (KeyDecoder* decoder : {&plain, &ticked, &padded}) {
    decoder->tick(quiet);
    FUZZ_CHECK(decoder->deadline() == -1, "still pending a second after the last byte");
  }
  plain_keys += drain(plain, utf8, plain_reads);
  drain(ticked, utf8, ticked_reads);
  drain(padded, utf8, padded_reads);
  FUZZ_CHECK(plain_reads == ticked_reads, "ticking at each byte changed the reads (%zu, %zu)",
             plain_reads.size(), ticked_reads.size());
  FUZZ_CHECK(plain_reads == padded_reads, "dropped sequences changed the reads (%zu, %zu)",
             plain_reads.size(), padded_reads.size());
  FUZZ_CHECK(plain_keys <= keys.size(), "%zu keys from %zu bytes", plain_keys, keys.size());

  // What follows a second of silence reads as it would from a fresh decoder.
  std::vector<int> fresh_reads;
  for (size_t i = rest_start; i < keys.size(); ++i) {
    fresh.feed(keys[i].byte, keys[i].at_ms);
    drain(fresh, utf8, fresh_reads);
  }
  fresh.tick(quiet);
  drain(fresh, utf8, fresh_reads);
  FUZZ_CHECK(std::equal(fresh_reads.begin(), fresh_reads.end(), plain_reads.begin() + rest_reads,
                        plain_reads.end()),
             "the reads after a silence depend on what came before");

  if (!has_escape) {
    const std::vector<int> expected = reads_without_escape(keys, utf8);
    FUZZ_CHECK(plain_reads == expected, "bytes without Esc changed (%zu reads for %zu)",
               plain_reads.size(), expected.size());
  }

  plain.feed('x', quiet);
  FUZZ_CHECK(plain.take_read() == 'x' && !plain.has_read(), "not at rest after a silence");
}

void check_model(const Console& console, bool utf8) {
  const ScreenModel& model = console_screen(console);
  FUZZ_CHECK(model.rows >= 24 && model.columns >= 80, "model of %d x %d", model.rows,
             model.columns);
  FUZZ_CHECK(model.cells.size() == static_cast<size_t>(model.rows) * model.columns,
             "%zu cells for %d x %d", model.cells.size(), model.rows, model.columns);
  check_cells(model, utf8);
}

void check_line(const char* buffer, int result, bool utf8) {
  const size_t length = strnlen(buffer, LINE_INPUT_SIZE);
  FUZZ_CHECK(length <= LINE_INPUT_SIZE - 1, "the line is not terminated within the buffer");
  FUZZ_CHECK(result == KEY_ENTER_DONE || result == 27 || (result >= KEY_UP && result <= KEY_END),
             "edit_line returned %d", result);
  const std::string_view line(buffer, length);
  for (size_t i = 0; i < length;) {
    // A well-formed character holds bytes of 128 to 133 as its own.
    if (const size_t character = utf8 ? utf8_length_at(line, i) : 0; character > 0) {
      i += character;
      continue;
    }
    const auto c = static_cast<unsigned char>(buffer[i]);
    FUZZ_CHECK(c != 3 && c != 8 && c != 10 && c != 13 && c != 27 && c != 127 &&
                   !(c >= KEY_UP && c <= KEY_END),
               "byte %d stored at %zu", c, i);
    ++i;
  }
}

// What get_key leaves of the key it returned: one byte (a character, a scan
// code), or in a UTF-8 locale a well-formed character that begins with it.
void check_key_bytes(const Console& console, int key, bool utf8) {
  const std::string_view bytes = console_key_bytes(console);
  FUZZ_CHECK(
      bytes.size() == 1 || (utf8 && bytes.size() > 1 && utf8_length_at(bytes, 0) == bytes.size() &&
                            static_cast<unsigned char>(bytes[0]) == key),
      "get_key returned %d with %zu bytes", key, bytes.size());
}

void run_console(uint8_t settings, uint8_t calls, uint8_t row, uint8_t column,
                 const std::vector<Key>& keys) {
  static const int SIZES[4][2] = {{25, 80}, {24, 80}, {10, 30}, {40, 132}};
  const bool utf8 = (settings & 1) == 0;
  int term_rows = SIZES[(settings >> 2) & 3][0];
  int term_columns = SIZES[(settings >> 2) & 3][1];
  // With bit 4, the terminal takes another size halfway through the keys, and the model is drawn
  // again at it.
  const bool resized = (settings & 16) != 0;
  const int new_rows = SIZES[(settings >> 5) & 3][0];
  const int new_columns = SIZES[(settings >> 5) & 3][1];

  std::string messages;
  Messages sink;
  sink.capture(&messages);
  MemoryTerminal terminal(term_rows, term_columns);
  terminal.set_utf8(utf8);
  terminal.set_terminal((settings & 2) != 0);
  Console console(terminal, sink);

  // The renderer compares the whole screen before every key read, so the
  // console gets only the first keys; the decoder has had them all.
  std::string burst;
  const size_t count = std::min(keys.size(), CONSOLE_KEYS);
  for (size_t i = 0; i < count; ++i) {
    const Key& key = keys[i];
    if (resized && i == count / 2) {
      if (!burst.empty()) terminal.type(burst);
      burst.clear();
      terminal.resize(new_rows, new_columns);
    }
    if (key.gap_ms >= 50 && !burst.empty()) {
      terminal.type(burst);
      burst.clear();
    }
    burst.push_back(static_cast<char>(key.byte));
  }
  if (!burst.empty()) terminal.type(burst);

  console_open(console);
  check_model(console, utf8);
  const int model_rows = console_screen(console).rows;
  std::unique_ptr<char[]> buffer(new char[LINE_INPUT_SIZE]);
  try {
    // Each call takes at least one key; the script ends in RunEnded.
    for (size_t call = 0;; ++call) {
      if (((calls >> (call % 8)) & 1) == 0) {
        int result = edit_line(console, buffer.get(), row % model_rows, column);
        check_line(buffer.get(), result, utf8);
      } else {
        int key = get_key(console, call % 2 == 1);
        FUZZ_CHECK(key >= 1 && key <= 255 && key != 3, "get_key returned %d", key);
        check_key_bytes(console, key, utf8);
      }
      check_model(console, utf8);
    }
  } catch (const RunEnded& ended) {
    FUZZ_CHECK(ended.reason != RunEnded::Reason::Fatal, "a fatal end from a key read");
  }
  check_model(console, utf8);
  console_close(console);
  // The size the terminal has now: the new one once the keys reached it.
  const int rows_before = term_rows;
  const int columns_before = term_columns;
  terminal.size(term_rows, term_columns);
  check_terminal(console, terminal, term_rows, term_columns, utf8, rows_before, columns_before);
  FUZZ_CHECK(messages.empty(), "message: %s", messages.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER_SIZE) return 0;
  const std::vector<Key> keys = parse_keys(data + HEADER_SIZE, size - HEADER_SIZE);
  check_decoder(keys, /*utf8=*/true);
  check_decoder(keys, /*utf8=*/false);
  run_console(data[0], data[1], data[2], data[3], keys);
  return 0;
}
