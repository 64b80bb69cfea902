// Everything the user sees between start-up and shutdown.
#pragma once

// Returns when the user quits.
void run_interactive();
void ask_seed_word();
void show_options(bool debug);
