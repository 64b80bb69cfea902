// Turns the bytes a terminal sends for keys into the reads of a DOS
// keyboard: a key with a character is that character; a key without one is
// two reads, 0 and then its scan code. A pure function of bytes and time.
//
// Recognised, whatever the terminal claims to be (xterm, VTE, tmux, screen,
// rxvt, the Linux console), in normal and application cursor mode:
//   Up 72, Down 80, Right 77, Left 75   ESC[A..D  ESCOA..D  ESC[a..d  ESCOa..d
//   Home 71                            ESC[H  ESCOH  ESC[1~  ESC[7~
//   End 79                             ESC[F  ESCOF  ESC[4~  ESC[8~
//   Insert 82, Delete 83               ESC[2~  ESC[3~
//   Page Up 73, Page Down 81           ESC[5~  ESC[6~
//   F1-F4 59-62                        ESCOP..S  ESC[11~..14~  ESC[[A..D  ESC[1;mP..S
//   F5 63                              ESC[15~  ESC[[E
//   F6-F10 64-68                       ESC[17~..21~
//   F11 133, F12 134                   ESC[23~  ESC[24~
//   Shift-Tab 15                       ESC[Z
// Modifiers are dropped: a letter form also comes as ESC[1;mX (and, from
// older xterms, ESCOmX or ESCO1;mX); a "~" form as ESC[n;m~ or with rxvt's
// "$", "^" or "@" in place of "~".
//
// Alt and a letter or digit is ESC followed within the Esc window by that
// byte, either case: the DOS Alt scan codes (Alt-Q..P 16-25, Alt-A..L 30-38,
// Alt-Z..M 44-50, Alt-1..9 and 0 120-129). ESC O and ESC P begin a sequence,
// so Alt-O and Alt-P come only from the lower-case letters.
//
// Dropped whole, never a byte of them read as a typed character: every other
// sequence after ESC[ or ESCO (parameter bytes 0x30-0x3F, then intermediate
// bytes 0x20-0x2F, then one final byte 0x40-0x7E), among them the
// bracketed-paste markers ESC[200~ and ESC[201~ (the pasted text between them
// comes through as typed keys), focus events ESC[I and ESC[O and terminal
// replies such as cursor position reports and device attributes; the control
// strings ESC], ESCP, ESC_ and ESC^ up to BEL or ESC\; and any prefix that
// times out. Only a fixed number of parameter bytes is kept; a longer sequence
// is still consumed to its final byte, then dropped, so no stream can make the
// decoder grow.
//
// Timing, in the times passed to feed() and tick():
// - A lone Esc is 27 once no byte has followed it for 50 ms.
// - Once a sequence or control string has begun, it is dropped when no byte
//   has followed its last one for a second. The wait starts again with every
//   byte, so a slow line that splits a sequence does not break it.
// - A byte that arrives at or after the deadline finds the prefix already
//   timed out and is read afresh.
//
// Choices where terminals leave it open:
// - ESC followed by anything that is neither a letter, a digit nor one of
//   [ O ] P _ ^ is Esc (27), then that byte read afresh: ESC ESC is 27 and a
//   new Esc pending, ESC and Enter is 27 then 13.
// - A byte that cannot continue a pending sequence (a control byte, DEL or a
//   byte of 128 or more inside ESC[..., a control byte other than BEL and ESC
//   inside a control string) ends it: what came so far is dropped and the byte
//   is read afresh. So Enter, Backspace or Ctrl-C typed after a broken prefix
//   still arrive; ESC inside a control string that is not ESC\ begins a new
//   sequence.
// - A raw byte 0 (Ctrl-Space, Ctrl-@) would look like the first of two reads,
//   so it becomes the two reads DOS gives for Ctrl-@: 0, then scan code 3.
// - Every other byte, 1 to 255 except 27, is its own read (Enter 13, LF 10,
//   Backspace 127 or 8; bytes of 128 and above unchanged), except in UTF-8
//   mode as follows.
//
// UTF-8 mode (a UTF-8 locale): a typed character is one key. A well-formed
// sequence (shortest form, no surrogates, at most U+10FFFF) comes out as its
// bytes in consecutive reads, all ready together; continues_character() tells
// the reads after the first from the first read of the next key. Its lead byte
// waits for the rest as a begun sequence does, up to a second after the last
// byte that came. A byte that cannot continue the character (another lead
// byte, ASCII, ESC, a byte out of the range its place allows) ends it: the
// bytes so far are each a read of their own, as when the wait times out, and
// the byte is read afresh. So every byte still comes out, in order; only the
// grouping differs. A byte that begins no sequence (0x80 to 0xC1, 0xF5 to
// 0xFF) is its own read at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// The DOS scan codes of the keys without a character: the second of their two reads.
namespace scan_code {
constexpr int UP = 72;
constexpr int DOWN = 80;
constexpr int RIGHT = 77;
constexpr int LEFT = 75;
constexpr int HOME = 71;
constexpr int END = 79;
constexpr int INSERT = 82;
constexpr int DELETE = 83;
constexpr int PAGE_UP = 73;
constexpr int PAGE_DOWN = 81;
constexpr int F1 = 59;  // F1-F10 are 59-68
constexpr int F11 = 133;
constexpr int F12 = 134;
constexpr int SHIFT_TAB = 15;
}  // namespace scan_code

class KeyDecoder {
 public:
  // A byte that arrived at now_ms.
  void feed(unsigned char byte, int64_t now_ms);
  // No byte arrived up to now_ms: completes whatever has timed out.
  void tick(int64_t now_ms);
  // Whether a read is ready, and the next one (-1 when none is ready).
  bool has_read() const;
  int take_read();
  // Takes the first ready read that is a key with the character first or second (not a scan
  // code, nor a byte of a longer character) out of turn, leaving the others in order; -1 when
  // there is none. next_is_scan_code: the next ready read is the scan code of a key whose 0 was
  // taken already.
  int take_first_of(int first, int second, bool next_is_scan_code);
  // Whether the next read is a further byte of the character whose first
  // bytes were just taken (UTF-8 mode only).
  bool continues_character() const;
  // The time at which the pending prefix times out, or -1 when nothing waits.
  int64_t deadline() const;
  // Forgets everything pending.
  void reset();
  // Whether typed characters are read as UTF-8 (off at the start).
  void set_utf8(bool utf8);

 private:
  static constexpr int64_t ESC_WINDOW_MS = 50;
  static constexpr int64_t SEQUENCE_WINDOW_MS = 1000;
  // Enough for every key form ("23;16"); longer parameters are counted as
  // overlong, not stored.
  static constexpr size_t MAX_PARAMETER_BYTES = 16;

  enum class State {
    Ground,         // nothing pending
    Escape,         // ESC
    Sequence,       // ESC[ or ESCO and what followed
    LinuxFunction,  // ESC[[ (the Linux console's F1-F5)
    String,         // ESC] ESCP ESC_ ESC^ and their content
    StringEscape,   // ESC inside a control string: ESC\ or a new sequence
    Character,      // the first bytes of a UTF-8 character
  };

  // One read, and whether it continues the character of the read before it.
  struct Read {
    int value;
    bool continues;
  };

  void step(unsigned char byte, int64_t now_ms);
  void ground(unsigned char byte, int64_t now_ms);
  void escape(unsigned char byte, int64_t now_ms);
  void sequence(unsigned char byte, int64_t now_ms);
  void finish_sequence(unsigned char final_byte);
  void character(unsigned char byte, int64_t now_ms);
  void single_bytes();
  void time_out();
  void key(int scan_code);

  State state_ = State::Ground;
  int64_t last_byte_ms_ = 0;  // when the pending prefix's last byte arrived
  bool ss3_ = false;          // the sequence began ESCO, not ESC[
  char parameters_[MAX_PARAMETER_BYTES] = {};
  size_t parameter_count_ = 0;
  bool intermediate_ = false;  // an intermediate byte came
  bool malformed_ = false;     // overlong, or a parameter after an intermediate
  bool utf8_ = false;
  unsigned char character_[4] = {};  // the character's bytes so far
  size_t character_count_ = 0;
  size_t character_length_ = 0;  // the bytes it takes
  std::deque<Read> reads_;
};
