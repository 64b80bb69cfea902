// Everything the user sees between start-up and shutdown.
#pragma once

#include "generate/engine.h"

struct Console;
class SaveFile;

// The texts of the grammar, made on the stream and shown on the console, saved to file; returns
// when the user quits.
void run_interactive(Console& console, const Grammar& grammar, TextStream& stream, SaveFile& file);
// Asks for the seed word and seeds the generator with it.
void ask_seed_word(Console& console, RandomGenerator& generator);
void show_options(Console& console, bool debug);
