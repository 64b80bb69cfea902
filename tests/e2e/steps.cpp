/*
 * Drives and checks a run through its Session, so that the tests can be written as a chain of
 * steps. Functions taking a const Session read the screen, cursor or terminal settings once, as
 * they stand; those taking a mutable one send input or signals and wait for the result. Larger
 * steps are built from smaller ones and return the first failed result at once, so its message
 * names the exact stage. Steps that leave the program running at a prompt mostly finish by waiting
 * until it awaits a key, and only then should a test send the next one.
 */
#include "steps.h"

#include <signal.h>

#include <algorithm>
#include <utility>

namespace e2e {

namespace {

// Text that starts exactly at `column` of `row`, with blanks before it.
::testing::AssertionResult starts_at(const Session& s, int row, int column) {
  // The index is in bytes but equals the column, because only one-byte blanks stand before it. A
  // blank row finds no such character and fails.
  std::string text = s.screen_row(row);
  if (text.size() > static_cast<size_t>(column) &&
      text.find_first_not_of(' ') == static_cast<size_t>(column)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "row " << row << " should have text from column " << column << ": \"" << text << "\"";
}

}  // namespace

Options with_source(const std::string& content) {
  Options options;
  // The name must match the program argument the tests give the Session.
  options.files = {{"source.txt", content}};
  return options;
}

::testing::AssertionResult reach_seed_prompt(Session& s) {
  if (auto shown = s.wait_for_screen(
          [](const Session& t) {
            // The row comes without trailing blanks, so the blank before the word does not appear
            // in the comparison; only the cursor at column 64 shows it.
            return t.screen_row(20) == " " + SEED_PROMPT && t.cursor() == Position{20, 64};
          },
          "the seed prompt on row 20 with the cursor at (20, 64)");
      !shown) {
    return shown;
  }
  return s.wait_key_awaited();
}

::testing::AssertionResult settings_restored(const Session& s) {
  // Read once without waiting, so the program must already have exited or stopped.
  std::string differences = termios_differences(s.initial_termios(), s.termios_now());
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal's settings differ from those before the "
                                          "start:\n"
                                       << differences;
}

::testing::AssertionResult shows_title(const Session& s) {
  auto fail = [&s](const std::string& why) {
    return ::testing::AssertionFailure() << why << "\n" << s.screen_dump();
  };
  for (int row : {0, 1, 5, 8}) {
    if (!s.screen_row(row).empty()) return fail("row " + std::to_string(row) + " is not blank");
  }
  if (s.screen_row(2) != TITLE_ROW) return fail("no title on row 2");
  if (s.screen_row(3) != std::string(30, ' ') + "Version 1.1") return fail("no version on row 3");
  // Rows 2 and 3 are compared whole, these rows only by where their text begins, so their wording
  // may change. One pair has to spell out its type for the list's element type to be deduced.
  for (auto [row, column] : {std::pair{4, 21}, {6, 5}, {7, 5}, {9, 5}, {10, 5}, {11, 5}}) {
    if (auto placed = starts_at(s, row, column); !placed) return fail(placed.message());
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult shows_final_title(const Session& s) {
  // None of these checks waits: call this after the exit has been seen.
  if (auto title = shows_title(s); !title) return title;
  if (auto blank = blank_rows(s, 12, 24); !blank) return blank;
  if (auto plain = no_reverse_cells(s); !plain) return plain;
  if (s.cursor() != Position{12, 0}) {
    return ::testing::AssertionFailure() << "cursor at " << s.cursor() << ", not (12, 0)\n"
                                         << s.screen_dump();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult blank_rows(const Session& s, int first, int last) {
  for (int row = first; row <= last; ++row) {
    if (!s.screen_row(row).empty()) {
      return ::testing::AssertionFailure() << "row " << row << " is not blank\n" << s.screen_dump();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult no_reverse_cells(const Session& s) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      if (s.is_reverse(row, column)) {
        return ::testing::AssertionFailure()
               << "cell (" << row << ", " << column << ") is reverse\n"
               << s.screen_dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult wait_file_prompt(Session& s) {
  return s.wait_for_screen(
      [](const Session& t) {
        // An exact match, so a name left over from an earlier save keeps the wait going.
        return t.screen_row(20) == SAVE_PROMPT && t.screen_row(21).empty() &&
               t.screen_row(22).empty() && t.screen_row(23).empty() &&
               t.cursor() == Position{20, 38};
      },
      "the file prompt on row 20 with the cursor at (20, 38)");
}

::testing::AssertionResult save_as(Session& s, const std::string& name,
                                   const std::string& row0_text) {
  if (auto prompt = wait_file_prompt(s); !prompt) return prompt;
  if (auto waiting = s.wait_key_awaited(); !waiting) return waiting << " at the file prompt";
  if (s.text_at(20, 36, 2) != "  ") {
    return ::testing::AssertionFailure() << "columns 36 and 37 are not blank before the name\n"
                                         << s.screen_dump();
  }
  // The name must not be empty or end in a blank: the screen row drops trailing blanks and would
  // never equal this string.
  const std::string row20 = SAVE_PROMPT + "  " + name;
  // One cell a character: a byte that does not continue a UTF-8 character begins one.
  const auto characters = std::count_if(name.begin(), name.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  // For "naïve€.txt", 13 bytes hold 10 characters, so the cursor belongs at column 48.
  const Position after_name{20, 38 + static_cast<int>(characters)};
  s.send(name);
  // Waiting for the echo before Enter tells a typing failure from a saving failure.
  if (auto typed = s.wait_for_screen(
          [&](const Session& t) { return t.screen_row(20) == row20 && t.cursor() == after_name; },
          "the name \"" + name + "\" typed at (20, 38)");
      !typed) {
    return typed;
  }
  s.send(keys::ENTER);
  if (auto saved = s.wait_for_screen(
          [&](const Session& t) {
            // Row 21 was blank at the file prompt, so the bar there marks the return from it; a
            // message box in its place fails the wait.
            return t.screen_row(0) == row0_text && t.screen_row(20) == row20 &&
                   t.screen_row(21) == BAR_DEBUG_OFF && t.screen_row(22).empty();
          },
          "\"" + row0_text + "\" on row 0, the prompt and \"" + name +
              "\" on row 20 and the bar below them");
      !saved) {
    return saved;
  }
  return s.wait_key_awaited();
}

::testing::AssertionResult resume_over_shell(Session& s, StopBy how,
                                             const std::function<bool(const Session&)>& repainted,
                                             std::string_view what,
                                             std::optional<Position> shell_cursor) {
  const char* by = how == StopBy::CTRL_Z ? "Ctrl-Z" : "SIGSTOP";
  if (how == StopBy::CTRL_Z) {
    s.send(keys::CTRL_Z);
  } else {
    s.kill(SIGSTOP);
  }
  if (auto stopped = s.wait_stopped(); !stopped) return stopped << " (after " << by << ")";
  // Only Ctrl-Z lets the program put the terminal in order before stopping, so `shell_cursor` is
  // ignored for SIGSTOP.
  if (how == StopBy::CTRL_Z) {
    if (auto restored = settings_restored(s); !restored) return restored << "\nwhile stopped";
    if (shell_cursor) {
      const Position wanted = *shell_cursor;
      if (auto placed = s.wait_for_screen(
              [wanted](const Session& t) { return t.cursor() == wanted && t.cursor_visible(); },
              "the cursor visible where the shell goes on");
          !placed) {
        return placed << "\nwanted at " << wanted;
      }
    }
  } else {
    // Without this the terminal would still be raw from before the stop, and the raw mode check at
    // the end would pass even if the program set nothing on resuming.
    s.set_termios(s.initial_termios());
  }
  // Homes the cursor and clears the screen. Seeing this text before SIGCONT ensures that
  // `repainted` cannot be met by the old screen and that the shell's output does not land on top
  // of the repaint.
  s.write_to_terminal("\x1b[H\x1b[2J[1]+  Stopped    quorble source.txt\n$ fg\n");
  if (auto shown = s.wait_for_text(0, "[1]+  Stopped"); !shown) return shown;

  s.kill(SIGCONT);
  if (auto shown = s.wait_for_screen(repainted, what); !shown) return shown << " after " << by;
  if (auto waiting = s.wait_key_awaited(); !waiting) return waiting << " after " << by;
  if (auto raw = is_raw_mode(s.termios_now()); !raw) return raw << "\nafter the resume from " << by;
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
