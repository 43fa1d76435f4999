// cp437.h - code page 437, the character set of DOS and of the VGA's text font, and UTF-8.
//
// Each of the 256 codes has one Unicode character: the glyph the VGA's ROM font shows for it
// (the control codes 01h-1Fh and 7Fh as their pictures, 00h as a blank, FFh as a no-break
// space). Conversions to UTF-8 use that table; conversions from UTF-8 take its inverse, so
// a character has a code exactly when the font shows it.
#ifndef DUNMERE_DOSFACTS_CP437_H
#define DUNMERE_DOSFACTS_CP437_H

#include <cstdint>
#include <string>

// The Unicode character of a code.
uint32_t Cp437Unicode(uint8_t code);

// The code of a Unicode character; false when code page 437 has none for it. ASCII
// characters keep their codes (the pictures of the control codes are found only above 7Fh).
bool Cp437FromUnicode(uint32_t character, uint8_t* code);

// One Unicode character as UTF-8.
std::string Cp437Utf8Of(uint32_t character);

// Code page 437 text as UTF-8.
std::string Cp437ToUtf8(const std::string& text);

// UTF-8 text in code page 437. False when the text is not well-formed UTF-8 (then *missing is
// 0) or holds a character code page 437 lacks (then *missing is that character).
bool Cp437FromUtf8(const std::string& text, std::string* cp437, uint32_t* missing);

#endif
