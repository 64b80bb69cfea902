// Steps and screen checks that many end-to-end tests share: a case's options, reaching the seed
// prompt, the terminal's settings put back, the title screen, blank rows and reverse cells, and a
// stop and resume with a shell writing over the screen meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "harness.h"
#include "program_texts.h"

namespace e2e {

// The program runs on source.txt in its case folder, holding `content`.
Options with_source(const std::string& content = FOX_OWL_SOURCE);

// Up to the seed prompt: the prompt alone on row 20 from column 1, the cursor where the word
// begins, and the program waiting for the first key.
::testing::AssertionResult reach_seed_prompt(Session& s);

// The terminal's settings exactly as they were before the start, field by field.
::testing::AssertionResult settings_restored(const Session& s);

// The title screen on rows 0 to 11: blank rows between its parts, the title and the version at
// their columns, and each notice line starting where it should.
::testing::AssertionResult shows_title(const Session& s);
// The title screen that a normal quit leaves: the title screen, every row below it blank, no cell
// in reverse, and the cursor at (12, 0), where the shell goes on.
::testing::AssertionResult shows_final_title(const Session& s);

// Rows first to last (both included) hold no text.
::testing::AssertionResult blank_rows(const Session& s, int first, int last);
// No cell of the 80 x 25 screen is in reverse video.
::testing::AssertionResult no_reverse_cells(const Session& s);

// The file prompt alone on row 20, the rows below it blank, the cursor where the name begins.
::testing::AssertionResult wait_file_prompt(Session& s);
// At the file prompt (after "s", or again once a message box was cleared): the name typed after
// it (one cell a character, so no wide ones), columns 36 and 37 blank before it and the cursor
// after it, then Enter. No confirmation
// follows: the prompt and the name stay on row 20 above the bar, `row0_text` stays on row 0, and
// the next key is awaited.
::testing::AssertionResult save_as(Session& s, const std::string& name,
                                   const std::string& row0_text);

// How a run is stopped: by Ctrl-Z typed (the program stops itself, so it must run with
// Options::job_control), or by SIGSTOP from outside, which it cannot catch: it stops in raw mode,
// and the shell puts its own settings back meanwhile.
enum class StopBy { CTRL_Z, SIGSTOP_FROM_OUTSIDE };

// Stops the program as `how` says and waits until it is stopped. After Ctrl-Z the terminal's
// settings are those before the start, and `shell_cursor`, when given, is where the visible
// cursor stands for the shell. Then a shell clears the screen and writes over it, SIGCONT
// continues the program, and the step waits for `repainted` (described by `what`) to show, the
// next key to be awaited, and the terminal to be in raw mode again.
::testing::AssertionResult resume_over_shell(Session& s, StopBy how,
                                             const std::function<bool(const Session&)>& repainted,
                                             std::string_view what,
                                             std::optional<Position> shell_cursor = std::nullopt);

}  // namespace e2e
