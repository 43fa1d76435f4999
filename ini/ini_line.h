// ini_line.h - how the configuration file store reads one line: what kind of line it is and
// which name and value it holds. No store and no stream, so that the builder (mkinst) counts
// a game's config.ini by the very rules IniLoad keeps it by.
//
// A line comes as the text stream's StreamGetLine hands it out: at most INI_LINE_BYTES - 1
// characters, CR bytes already dropped, a LF at its end or not, NUL bytes among them (got
// counts them).
//
// Callers may rely on:
// - IniLineClean takes every NUL byte and the LF out of the got characters, in place, ends
//   what is left with a NUL and returns its length: a NUL read from the file ends nothing.
// - IniLineParse judges a cleaned line: a line beginning with "[" is a section line whose
//   name runs up to the first "]" or the line's end; a line beginning with an ASCII letter or
//   digit that holds a "=" is a key line, whose name is its first word before the "=" and
//   whose value starts two characters after the "=" (one at the line's end); anything else,
//   an empty line included, is INI_LINE_OTHER. A name is cut to INI_NAME_MAX characters, as
//   the store keeps it; a value runs to the line's end (the store cuts it).
#ifndef DUNMERE_INI_INI_LINE_H
#define DUNMERE_INI_INI_LINE_H

#include <stdint.h>

#define INI_NAME_BYTES 32
#define INI_NAME_MAX (INI_NAME_BYTES - 1)
#define INI_LINE_BYTES 160

enum IniLineKind { INI_LINE_OTHER = 0, INI_LINE_SECTION = 1, INI_LINE_KEY = 2 };

// Offsets into the line, which is shorter than 256 characters.
static_assert(INI_LINE_BYTES <= 256, "a line's offsets fit a byte");
typedef struct IniLine {
    uint8_t kind;       // IniLineKind
    uint8_t nameAt;     // the name: nameLength characters from here (none for INI_LINE_OTHER)
    uint8_t nameLength; // at most INI_NAME_MAX
    uint8_t valueAt;    // a key's value: from here to the line's end
} IniLine;

// Inline: the loader is their one caller in the DOS program, which then spends no calls and
// no code on them.

// White space as the store takes it: in a key line's name, and in a value IniSet is given.
static inline bool IniLineIsSpace(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

static inline bool IniLineIsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the first wanted character is, or the line's end.
static inline uint8_t IniLineFind(const char* line, uint8_t from, char wanted) {
    while (line[from] != 0 && line[from] != wanted)
        from++;
    return from;
}

static inline uint16_t IniLineClean(char* line, uint16_t got) {
    // Only the LF is the line's end: the last line of a file without one, and a piece of a
    // longer line, keep every character. A NUL would end the text for everything behind it,
    // so NUL bytes go here, where got still says how long the line is, as the text mode
    // takes out every CR.
    uint16_t length = 0;
    for (uint16_t at = 0; at < got; at++)
        if (line[at] != 0 && line[at] != '\n')
            line[length++] = line[at];
    line[length] = 0;
    return length;
}

// Returns the kind it gives *parsed.
static inline int IniLineParse(const char* line, IniLine* parsed) {
    uint8_t kind = INI_LINE_OTHER, nameAt = 0, length = 0, valueAt = 0;
    if (line[0] == '[') {
        kind = INI_LINE_SECTION;
        nameAt = 1;
        length = static_cast<uint8_t>(IniLineFind(line, 1, ']') - 1);
    } else if (IniLineIsAlnum(line[0])) {
        uint8_t equals = IniLineFind(line, 0, '=');
        if (line[equals] == '=') {
            kind = INI_LINE_KEY;
            while (length < equals && !IniLineIsSpace(line[length]))
                length++;
            // Two on, past the "=" and what is normally a space, without looking at it.
            valueAt = static_cast<uint8_t>(equals + (line[equals + 1] == 0 ? 1 : 2));
        }
    }
    parsed->kind = kind;
    parsed->nameAt = nameAt;
    parsed->nameLength = length < INI_NAME_MAX ? length : static_cast<uint8_t>(INI_NAME_MAX);
    parsed->valueAt = valueAt;
    return kind;
}

#endif
