// A terminal emulated by libvterm (0.1.4) for the unit and the end-to-end
// tests: feed it the bytes a program writes, then read back what a user would
// see: each cell's characters and reverse attribute, the cursor, the lines
// that scrolled off its top, and how often the terminal rang or changed a
// property. Like xterm it has an alternate screen, so a switch to it is seen
// (as a property change).
// Header-only: needs only <vterm.h> (pkg-config vterm) and tests/utf8.h.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/utf8.h"

class VtermScreen {
 public:
  // A terminal of rows x columns with autowrap on, as a fresh xterm.
  // utf8: whether it decodes its input as UTF-8 (otherwise one byte a character,
  // and bytes 0x80-0x9F are C1 controls, as on an 8-bit terminal).
  VtermScreen(int rows, int columns, bool utf8 = true) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    vterm_output_set_callback(vt_, &on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &callbacks(), this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // The reset announces the terminal's starting properties; only later changes count.
    clear_counts();
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  // The terminal window changes size (libvterm 0.1.4 does not reflow).
  void resize(int rows, int columns) {
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
  }

  int rows() const {
    int rows, columns;
    vterm_get_size(vt_, &rows, &columns);
    return rows;
  }
  int columns() const {
    int rows, columns;
    vterm_get_size(vt_, &rows, &columns);
    return columns;
  }

  // The first character of a cell; an erased cell reads as a space.
  char32_t ch(int row, int column) const {
    const VTermScreenCell c = cell(row, column);
    return c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  }
  // A cell's characters, combining marks included; empty for the second half
  // of a wide character, a space for an erased cell.
  std::u32string chars(int row, int column) const {
    const VTermScreenCell c = cell(row, column);
    if (c.chars[0] == static_cast<uint32_t>(-1)) return U"";
    if (c.chars[0] == 0) return U" ";
    std::u32string text;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) text += c.chars[i];
    return text;
  }
  // Number of characters in a cell (more than 1: combining marks were added).
  int char_count(int row, int column) const {
    const VTermScreenCell c = cell(row, column);
    int count = 0;
    while (count < VTERM_MAX_CHARS_PER_CELL && c.chars[count] != 0) ++count;
    return count;
  }
  int width(int row, int column) const { return cell(row, column).width; }
  bool reverse(int row, int column) const { return cell(row, column).attrs.reverse; }
  // Whether the cell has the terminal's default colours and no other attribute
  // than, perhaps, reverse.
  bool plain(int row, int column) const {
    const VTermScreenCell c = cell(row, column);
    return VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.bold &&
           !c.attrs.underline && !c.attrs.italic && !c.attrs.blink && !c.attrs.strike;
  }
  // A row's text as UTF-8, each cell's characters (a wide character once),
  // trailing blanks kept.
  std::string row_text(int row) const {
    std::string out;
    for (int c = 0; c < columns(); ++c) {
      for (char32_t ch : chars(row, c)) append_utf8(out, ch);
    }
    return out;
  }

  int cursor_row() const { return cursor().row; }
  int cursor_column() const { return cursor().col; }
  bool cursor_visible() const { return cursor_visible_; }

  int bells() const { return bells_; }
  // Lines that scrolled off the top of the screen: how many, and their text
  // (every character of each cell, trailing blanks dropped), oldest first.
  int scrolled_lines() const { return static_cast<int>(scrollback_.size()); }
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // Terminal property changes (cursor visibility, title, alternate screen...):
  // all of them, or those of one property.
  int termprops() const { return termprops_; }
  int property_changes(VTermProp property) const {
    const auto index = static_cast<size_t>(property);
    return index < property_changes_.size() ? property_changes_[index] : 0;
  }
  void clear_counts() {
    bells_ = 0;
    scrollback_.clear();
    termprops_ = 0;
    property_changes_.clear();
  }

  // What the terminal answers (to a status or a cursor position query, say)
  // goes to `reply`; without one it is dropped.
  void on_reply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

  VTerm* vterm() const { return vt_; }

 private:
  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return c;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  static VtermScreen& self(void* user) { return *static_cast<VtermScreen*>(user); }
  static void on_output(const char* bytes, size_t length, void* user) {
    if (self(user).reply_) self(user).reply_(std::string_view(bytes, length));
  }
  static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    VtermScreen& s = self(user);
    ++s.termprops_;
    const auto index = static_cast<size_t>(prop);
    if (index >= s.property_changes_.size()) s.property_changes_.resize(index + 1);
    ++s.property_changes_[index];
    if (prop == VTERM_PROP_CURSORVISIBLE) s.cursor_visible_ = value->boolean != 0;
    return 1;
  }
  static int on_bell(void* user) {
    ++self(user).bells_;
    return 1;
  }
  static int on_pushline(int columns, const VTermScreenCell* cells, void* user) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      const uint32_t* chars = cells[c].chars;
      if (chars[0] == static_cast<uint32_t>(-1)) continue;  // the second half of a wide character
      if (chars[0] == 0) line += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && chars[i] != 0; ++i) {
        append_utf8(line, chars[i]);
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    self(user).scrollback_.push_back(std::move(line));
    return 1;
  }
  static const VTermScreenCallbacks& callbacks() {
    static const VTermScreenCallbacks table = [] {
      VTermScreenCallbacks t{};
      t.settermprop = &on_settermprop;
      t.bell = &on_bell;
      t.sb_pushline = &on_pushline;
      return t;
    }();
    return table;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(std::string_view)> reply_;
  bool cursor_visible_ = true;
  int bells_ = 0;
  std::vector<std::string> scrollback_;
  int termprops_ = 0;
  std::vector<int> property_changes_;  // by VTermProp
};
