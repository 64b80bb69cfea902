// The key decoder: a small state machine over the bytes of the keyboard.
// The forms it knows and the choices it makes are listed in key_decoder.h.
#include "console/key_decoder.h"

#include <string_view>

#include "common/utf8.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char BEL = 0x07;
constexpr int CTRL_AT_SCAN_CODE = 3;

using namespace scan_code;

// DOS Alt scan codes by letter, A to Z.
constexpr int ALT_LETTER[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};
constexpr int ALT_ONE = 120;  // Alt-1..9 are 120-128
constexpr int ALT_ZERO = 129;

bool is_letter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
bool is_parameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
// What a control string may hold besides its terminator: text, including
// UTF-8 (a window title, a colour reply).
bool is_string_content(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80;
}

int alt_scan_code(unsigned char byte) {
  if (is_digit(byte)) return byte == '0' ? ALT_ZERO : ALT_ONE + (byte - '1');
  unsigned char upper = (byte >= 'a') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
  return ALT_LETTER[upper - 'A'];
}

// The scan code of a letter-final form (ESC[X, ESCOX), or 0.
int letter_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a': return UP;
    case 'B':
    case 'b': return DOWN;
    case 'C':
    case 'c': return RIGHT;
    case 'D':
    case 'd': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F1 + 1;
    case 'R': return F1 + 2;
    case 'S': return F1 + 3;
    case 'Z': return SHIFT_TAB;
    default: return 0;
  }
}

// The scan code of the number in a "~" form (ESC[n~), or 0.
int tilde_key(int number) {
  switch (number) {
    case 1:
    case 7: return HOME;
    case 2: return INSERT;
    case 3: return DELETE;
    case 4:
    case 8: return END;
    case 5: return PAGE_UP;
    case 6: return PAGE_DOWN;
    case 11:
    case 12:
    case 13:
    case 14: return F1 + (number - 11);
    case 15: return F1 + 4;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return F1 + 5 + (number - 17);
    case 23: return F11;
    case 24: return F12;
    default: return 0;
  }
}

// The parameter bytes split at ";": at most two fields, each one or more
// digits, kept as numbers (large ones saturate, so they match nothing).
struct Fields {
  int count = 0;  // 0 when there are no parameters; -1 when they are not of this form
  int value[2] = {0, 0};
};

Fields split_fields(std::string_view parameters) {
  Fields fields;
  if (parameters.empty()) return fields;
  fields.count = 1;
  bool digits_in_field = false;
  for (char c : parameters) {
    if (c == ';') {
      if (!digits_in_field || fields.count == 2) return Fields{-1, {0, 0}};
      fields.count = 2;
      digits_in_field = false;
    } else if (c >= '0' && c <= '9') {
      int& v = fields.value[fields.count - 1];
      if (v < 10000) v = v * 10 + (c - '0');
      digits_in_field = true;
    } else {
      return Fields{-1, {0, 0}};
    }
  }
  if (!digits_in_field) return Fields{-1, {0, 0}};
  return fields;
}

}  // namespace

void KeyDecoder::feed(unsigned char byte, int64_t now_ms) {
  tick(now_ms);
  step(byte, now_ms);
}

void KeyDecoder::tick(int64_t now_ms) {
  if (state_ != State::Ground && now_ms >= deadline()) time_out();
}

bool KeyDecoder::has_read() const { return !reads_.empty(); }

int KeyDecoder::take_read() {
  if (reads_.empty()) return -1;
  int read = reads_.front().value;
  reads_.pop_front();
  return read;
}

int KeyDecoder::take_first_of(int first, int second, bool next_is_scan_code) {
  bool scan_code = next_is_scan_code;
  for (auto read = reads_.begin(); read != reads_.end(); ++read) {
    const bool is_character = !scan_code && !read->continues;
    scan_code = read->value == 0 && is_character;
    if (is_character && (read->value == first || read->value == second)) {
      const int value = read->value;
      reads_.erase(read);
      return value;
    }
  }
  return -1;
}

bool KeyDecoder::continues_character() const { return !reads_.empty() && reads_.front().continues; }

int64_t KeyDecoder::deadline() const {
  switch (state_) {
    case State::Ground: return -1;
    case State::Escape: return last_byte_ms_ + ESC_WINDOW_MS;
    default: return last_byte_ms_ + SEQUENCE_WINDOW_MS;
  }
}

void KeyDecoder::reset() {
  state_ = State::Ground;
  last_byte_ms_ = 0;
  reads_.clear();
}

void KeyDecoder::set_utf8(bool utf8) { utf8_ = utf8; }

void KeyDecoder::key(int scan_code) {
  reads_.push_back({0, false});
  reads_.push_back({scan_code, false});
}

void KeyDecoder::time_out() {
  // A lone Esc means something on its own, and so do the bytes of a character
  // cut short; any longer escape prefix is dropped.
  if (state_ == State::Escape) reads_.push_back({ESC, false});
  if (state_ == State::Character) single_bytes();
  state_ = State::Ground;
}

void KeyDecoder::step(unsigned char byte, int64_t now_ms) {
  switch (state_) {
    case State::Ground: ground(byte, now_ms); return;
    case State::Escape: escape(byte, now_ms); return;
    case State::Sequence: sequence(byte, now_ms); return;
    case State::LinuxFunction:
      if (byte >= 'A' && byte <= 'E') {
        key(F1 + (byte - 'A'));
        state_ = State::Ground;
      } else if (byte >= 0x20 && byte <= 0x7E) {
        state_ = State::Ground;  // some other one-byte form: dropped
      } else {
        state_ = State::Ground;
        ground(byte, now_ms);
      }
      return;
    case State::String:
      if (byte == BEL) {
        state_ = State::Ground;
      } else if (byte == ESC) {
        state_ = State::StringEscape;
        last_byte_ms_ = now_ms;
      } else if (is_string_content(byte)) {
        last_byte_ms_ = now_ms;
      } else {
        state_ = State::Ground;
        ground(byte, now_ms);
      }
      return;
    case State::Character: character(byte, now_ms); return;
    case State::StringEscape:
      if (byte == '\\') {
        state_ = State::Ground;
      } else {
        // The string was cut off; its ESC begins whatever comes next.
        state_ = State::Escape;
        last_byte_ms_ = now_ms;
        escape(byte, now_ms);
      }
      return;
  }
}

void KeyDecoder::ground(unsigned char byte, int64_t now_ms) {
  if (byte == ESC) {
    state_ = State::Escape;
    last_byte_ms_ = now_ms;
  } else if (byte == 0) {
    key(CTRL_AT_SCAN_CODE);
  } else if (utf8_ && utf8_length(byte) != 0) {
    state_ = State::Character;
    last_byte_ms_ = now_ms;
    character_[0] = byte;
    character_count_ = 1;
    character_length_ = utf8_length(byte);
  } else {
    reads_.push_back({byte, false});
  }
}

void KeyDecoder::character(unsigned char byte, int64_t now_ms) {
  if (!utf8_continues(character_[0], character_count_, byte)) {
    single_bytes();
    state_ = State::Ground;
    ground(byte, now_ms);
    return;
  }
  last_byte_ms_ = now_ms;
  character_[character_count_++] = byte;
  if (character_count_ < character_length_) return;
  for (size_t i = 0; i < character_count_; ++i) reads_.push_back({character_[i], i > 0});
  state_ = State::Ground;
}

// The bytes of a character cut short, each a read of its own.
void KeyDecoder::single_bytes() {
  for (size_t i = 0; i < character_count_; ++i) reads_.push_back({character_[i], false});
}

void KeyDecoder::escape(unsigned char byte, int64_t now_ms) {
  last_byte_ms_ = now_ms;
  if (byte == '[' || byte == 'O') {
    state_ = State::Sequence;
    ss3_ = byte == 'O';
    parameter_count_ = 0;
    intermediate_ = false;
    malformed_ = false;
  } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^') {
    state_ = State::String;
  } else if (is_letter(byte) || is_digit(byte)) {
    key(alt_scan_code(byte));
    state_ = State::Ground;
  } else {
    reads_.push_back({ESC, false});
    state_ = State::Ground;
    ground(byte, now_ms);
  }
}

void KeyDecoder::sequence(unsigned char byte, int64_t now_ms) {
  last_byte_ms_ = now_ms;
  bool bare = parameter_count_ == 0 && !intermediate_ && !malformed_;
  if (byte == '[' && !ss3_ && bare) {
    state_ = State::LinuxFunction;
  } else if (is_parameter(byte)) {
    if (intermediate_ || parameter_count_ == MAX_PARAMETER_BYTES) {
      malformed_ = true;
    } else {
      parameters_[parameter_count_++] = static_cast<char>(byte);
    }
  } else if (is_intermediate(byte)) {
    // rxvt ends a "~" form with "$" for Shift, although "$" is an
    // intermediate byte to the grammar.
    if (byte == '$' && !ss3_ && !intermediate_ && !malformed_) {
      Fields fields = split_fields(std::string_view(parameters_, parameter_count_));
      int scan_code = fields.count == 1 ? tilde_key(fields.value[0]) : 0;
      if (scan_code != 0) {
        key(scan_code);
        state_ = State::Ground;
        return;
      }
    }
    intermediate_ = true;
  } else if (is_final(byte)) {
    finish_sequence(byte);
    state_ = State::Ground;
  } else {
    state_ = State::Ground;
    ground(byte, now_ms);
  }
}

void KeyDecoder::finish_sequence(unsigned char final_byte) {
  if (malformed_ || intermediate_) return;
  Fields fields = split_fields(std::string_view(parameters_, parameter_count_));
  int scan_code = 0;
  if (final_byte == '~' || final_byte == '^' || final_byte == '@') {
    // ESC[n~ and ESC[n;m~; rxvt's Ctrl (^) and Ctrl-Shift (@) take no ";m".
    bool form = final_byte == '~' ? fields.count == 1 || fields.count == 2 : fields.count == 1;
    if (!ss3_ && form) scan_code = tilde_key(fields.value[0]);
  } else {
    // ESC[X, ESC[1;mX; older xterms also send ESCOmX.
    bool form = fields.count == 0 || (fields.count == 2 && fields.value[0] == 1) ||
                (ss3_ && fields.count == 1);
    if (form) scan_code = letter_key(final_byte);
  }
  if (scan_code != 0) key(scan_code);
}
