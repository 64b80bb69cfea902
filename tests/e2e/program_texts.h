// The program's own texts as the end-to-end tests expect them on the screen or standard error,
// and the small source most cases run on.
#pragma once

#include <string>

namespace e2e {

inline const std::string TITLE = "Quorble -- a program to tickle your imagination!";
// Row 2 of the title screen: the title from column 10.
inline const std::string TITLE_ROW = std::string(10, ' ') + TITLE;
// As a row shows it: the prompt's last character, a blank, is not part of the row's text.
inline const std::string SEED_PROMPT =
    "Please enter a word to initialize the random number generator:";
inline const std::string BAR_DEBUG_OFF =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug on)";
inline const std::string BAR_DEBUG_ON =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug off)";
inline const std::string PAUSE = "press any key to see next step";
inline const std::string SAVE_PROMPT = "What file do you want to save it in?";
inline const std::string INPUT_ENDED = "Error: keyboard input ended\n";

// Two templates whose first text tells the seed word apart: "abc" (and the empty word) give the
// first alternative, "xyz" the second.
inline const std::string FOX_OWL_SOURCE = "s: {I saw $n.};\nn: {a fox} | {an owl};\n";
inline const std::string FOX = "I saw a fox.";
inline const std::string OWL = "I saw an owl.";

}  // namespace e2e
