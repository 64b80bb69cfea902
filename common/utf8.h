// UTF-8 as every part of the system reads and writes it, and the characters
// that must not reach a terminal as themselves.
//
// Well-formed UTF-8 is the shortest form of a character, never a surrogate
// (U+D800 to U+DFFF) and never past U+10FFFF: a lead byte C2 to DF takes one
// continuation byte, E0 to EF two, F0 to F4 three, each continuation byte 80
// to BF, except the byte after E0 (A0 to BF), ED (80 to 9F), F0 (90 to BF) and
// F4 (80 to 8F). Bytes C0, C1 and F5 to FF begin nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of the character a lead byte begins (2 to 4), or 0 when it begins
// none: a byte below 128, a continuation byte, C0, C1, or F5 to FF.
size_t utf8_length(unsigned char lead);

// Whether byte may stand at place `index` (1 to 3) of the character that lead
// (a byte utf8_length() accepts) begins. For a character read a byte at a time.
bool utf8_continues(unsigned char lead, size_t index, unsigned char byte);

// The length of the well-formed character of two to four bytes at bytes[at]
// (at < bytes.size()), with the character in ch; 0 when none begins there: a
// byte below 128, a byte that begins nothing, a byte that cannot continue the
// character, or the end of bytes before the character's end. ch is left
// unspecified then.
size_t utf8_character(std::string_view bytes, size_t at, char32_t& ch);

// The bytes of a character's UTF-8 (1 to 4).
size_t utf8_size(char32_t ch);
// Appends the UTF-8 of a character.
void append_utf8(std::string& out, char32_t ch);

// Whether a character is a format control (Unicode category Cf: the soft
// hyphen, zero-width spaces and joiners, bidirectional controls, U+FEFF, ...):
// invisible, yet it reorders, joins or hides what follows on a terminal that
// honours it.
bool is_format_control(char32_t ch);
// Whether a character must never reach a terminal as itself though it is
// neither a C0 control nor DEL: a C1 control, the line or paragraph separator
// (U+2028, U+2029) or a format control.
bool must_not_reach_terminal(char32_t ch);

// Takes the character type of the locale from the environment and tells whether it is UTF-8.
bool utf8_locale();
// Whether the character type of the locale in force now is UTF-8.
bool locale_is_utf8();

// text as a message shows it: line feeds and tabs as \n and \t; as \xHH the other control
// bytes, and every byte of 128 and above but, with utf8, those of a well-formed character that
// may reach a terminal; so nothing in it acts on a terminal or breaks the line.
std::string shown_text(std::string_view text, bool utf8);
