// The expansion as the interactive program shows it: a text from the engine (engine.h), drawn
// full-screen, and in debug mode a pause after every pass that changed the text.
#pragma once

#include "generate/engine.h"

// 1 after a text was produced and shown; 0 after writing "No templates!" when there is nothing
// to expand (the screen is left as it was).
int generate_text(bool debug);
// Shows the current text full-screen.
void show_text();
// The current text, zero-terminated; valid until the next generation.
const char* current_text();
