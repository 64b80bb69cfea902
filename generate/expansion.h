// Turns the template table into one random text, pass by pass, and shows it.
#pragma once

constexpr int TEXT_BUFFER_SIZE = 4096;
constexpr int MAX_TEXT_LENGTH = TEXT_BUFFER_SIZE - 1;
constexpr int REFERENCE_NAME_SIZE = 256;
// An expansion that still replaces something after this many passes ends there.
constexpr long MAX_PASSES = 1048576;

struct TextBuffer {
  char text[TEXT_BUFFER_SIZE];
};

// 1 after a text was produced and shown; 0 ("No templates!") when there is
// nothing to expand. The first call indexes the template names and the
// lengths of their alternatives (allocated once), again only when the number
// of templates has changed; any other change to the table needs
// expansion_reset() too.
// A reference name of more than REFERENCE_NAME_SIZE - 1 characters matches no
// template and stays in the text as written.
int generate_text(bool debug);
// Shows the current text full-screen.
void show_text();
// The current text, zero-terminated; valid until the next generation.
const char* current_text();

// Forgets the buffers and any index (tests and fuzz targets only); pass_cap
// lowers the pass limit for fuzz targets.
void expansion_reset(long pass_cap = MAX_PASSES);
