// The program's own texts as the end-to-end tests expect them on the screen or standard error,
// and the small source most cases run on.
#pragma once

#include <string>

namespace e2e {

inline const std::string kTitle = "Quorble -- a program to tickle your imagination!";
// Row 2 of the title screen: the title from column 10.
inline const std::string kTitleRow = std::string(10, ' ') + kTitle;
// As a row shows it: the prompt's last character, a blank, is not part of the row's text.
inline const std::string kSeedPrompt =
    "Please enter a word to initialize the random number generator:";
inline const std::string kBarDebugOff =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug on)";
inline const std::string kBarDebugOn =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug off)";
inline const std::string kPause = "press any key to see next step";
inline const std::string kSavePrompt = "What file do you want to save it in?";
inline const std::string kInputEnded = "Error: keyboard input ended\n";

// Two templates whose first text tells the seed word apart: "abc" (and the empty word) give the
// first alternative, "xyz" the second.
inline const std::string kFoxOwlSource = "s: {I saw $n.};\nn: {a fox} | {an owl};\n";
inline const std::string kFox = "I saw a fox.";
inline const std::string kOwl = "I saw an owl.";

}  // namespace e2e
