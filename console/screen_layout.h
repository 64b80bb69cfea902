// Where the program's screens stand on the 80 x 25 screen: the rows below the text for prompts,
// the options bar and the message box, and the columns where prompts begin and input goes.
#pragma once

// The prompts and what answers them: the seed word, the file name, the debug pause, "saved...".
constexpr int PROMPT_ROW = 20;
// The options bar.
constexpr int OPTIONS_ROW = 21;
// The message box: the message, then how to clear it.
constexpr int MESSAGE_ROW = 22;
constexpr int MESSAGE_HINT_ROW = 23;
constexpr int MESSAGE_COLUMN = 1;

// The seed prompt begins at column 1; the word is typed right after its 63 characters.
constexpr int SEED_PROMPT_COLUMN = 1;
constexpr int SEED_INPUT_COLUMN = 64;
// The file name is typed two blanks after the save prompt's 36 characters.
constexpr int SAVE_INPUT_COLUMN = 38;
