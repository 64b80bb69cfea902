// The expansion as the interactive program shows it: a text from the engine (engine.h), drawn
// full-screen, and in debug mode a pause after every pass that changed the text.
#pragma once

#include "generate/engine.h"

struct Console;

// A text of the grammar, made on the stream and drawn on the console: 1 after it was produced and
// shown; 0 after writing "No templates!" to the console's messages when there is nothing to
// expand (the screen is left as it was). In debug mode it pauses for a key after every pass
// that changed the text.
int generate_text(Console& console, const Grammar& grammar, TextStream& stream, bool debug);
// Shows the stream's current text full-screen.
void show_text(Console& console, const TextStream& stream);
// The stream's current text, zero-terminated; valid until the next generation.
const char* current_text(const TextStream& stream);
