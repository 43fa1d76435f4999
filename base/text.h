// text.h - the handful of string operations shared code needs, the same on both builds.
//
// The DOS build has no C library, so these are ours. Texts are NUL-terminated 8-bit
// strings (code page 437); sizes include the NUL.
#ifndef DUNMERE_BASE_TEXT_H
#define DUNMERE_BASE_TEXT_H

#include <stdint.h>

// The scans (text_scan.cpp on the host; the DOS program has string-instruction bodies).
uint16_t TextLength(const char* text); // null counts as empty

// How many of the first count characters of a and b are the same, from the start.
uint16_t TextSameLength(const char* a, const char* b, uint16_t count);

// Puts the first count characters of src and a NUL behind them at dest, where dest may hold
// a text that starts the same (the last of a run of similar names): only the characters from
// the first difference on are copied. Returns how many dest held already, as TextSameLength.
uint16_t TextReplace(char* dest, const char* src, uint16_t count);

// The first character at or behind text that DOS does not take in a file name (the NUL, a
// separator, a colon, a wildcard, "." and the like), or a lower-case letter
// (base/text_names.h has the set).
const char* TextSkipNameCharacters(const char* text);

// Copies at most size - 1 characters and the NUL, then fills the rest of the buffer with
// NUL bytes (so fixed fields never carry stale bytes). Returns the characters copied.
uint16_t TextCopy(char* dest, uint16_t size, const char* src);

// Copies at most size - 1 characters and the NUL, leaving the rest of the buffer as it was,
// and returns where the NUL stands: the place to copy more behind it. Nothing when size is 0
// (the result is then dest).
char* TextCopyTo(char* dest, uint16_t size, const char* src);

// Appends src behind dest within size, cutting what does not fit.
void TextAppend(char* dest, uint16_t size, const char* src);

int TextEqual(const char* a, const char* b);       // byte for byte, NUL included
int TextEqualNoCase(const char* a, const char* b); // ASCII letters compared without case

// The path of the file name in the directory of path (the part up to its last "\" or ":").
// Returns 0, with dest empty, when it does not fit in size.
int TextSiblingPath(char* dest, uint16_t size, const char* path, const char* name);

// Only a to z change. Inline: name checks call it for every character of every header.
inline char TextUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
void TextUpper(char* text); // in place, only a to z change

#endif
