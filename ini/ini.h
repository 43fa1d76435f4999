// ini.h - the configuration file store: reads a file of "[section]" and "key = value"
// lines into memory, sets values in it, and writes the whole file back.
//
// A change is one cycle: IniLoad, IniSet as often as needed, IniSave. The store offers no
// way to read a value back; its callers only set values. The file is rewritten whole from
// the store, so comments, unknown lines and any other layout are gone after a save that
// writes.
//
// The file IniSave writes: the keys of the unnamed section, if any; then for each named
// section in store order an empty line, "[name]", and one "key = value" line per key in
// store order; then two empty lines. Lines end in CR LF (the stream's text mode).
//
// What IniLoad accepts (the rules of ini_line.h, which the builder counts by too): a line
// beginning with "[" names the current section (up to the first "]" or the line end); a
// line beginning with an ASCII letter or digit and holding a "=" is a key line, whose key is
// its first word before the "=" and whose value starts two characters after the "=" (so
// "mode=3" gives an empty value); every other line is ignored. Key lines before the first
// section line go to the unnamed section (empty name).
//
// Callers may rely on:
// - Names are compared byte for byte. Names longer than INI_NAME_MAX characters and values
//   longer than INI_VALUE_MAX are cut. Lines are read in pieces of INI_LINE_BYTES - 1
//   characters, so a line is read whole when it has at most that many before its end, and
//   the rest of a longer one is read as lines of their own. Only a LF is taken as a line's
//   end: the last line of a file without one keeps every character. NUL bytes are taken out
//   of a line as the text mode takes out CR bytes; every other character stays.
// - IniSet turns the white space of a value (09h to 0Dh and space) into "_".
// - A missing or unreadable file gives an empty store. IniLoad returns null when the store
//   itself or its section list cannot be allocated, and when any section or key of the file
//   finds no memory: a store holds the whole file or does not exist, so a save can never
//   write a cut copy.
// - An IniSet whose section or key finds no memory changes nothing and leaves dirty as it
//   was, so a caller that set one value on a clean store can tell by dirty.
// - IniSave writes only after an IniSet, and never loses the old file: the new contents go
//   to a spare name in the same directory that no file holds yet (PlatformCreateSpare) and
//   replace the old file only when every write, the flush and the close succeeded. It returns 0
//   when the file was written or there was nothing to write, and 1 when it could not be written;
//   the temporary file is then gone and the old file is as it was (PlatformReplaceFile tells the
//   one exception).
// - IniSave releases the store in every case; IniSet and IniSave do nothing with null.
#ifndef DUNMERE_INI_INI_H
#define DUNMERE_INI_INI_H

#include <stdint.h>

#include "ini/ini_line.h"
#include "support/dlist.h"

#define INI_MAGIC "iNiF"
#define INI_FREED "DinI"

// INI_NAME_BYTES, INI_NAME_MAX and INI_LINE_BYTES are the line rules' (ini_line.h).
#define INI_VALUE_BYTES 80
#define INI_VALUE_MAX (INI_VALUE_BYTES - 1)

// Packed so that the record is 9 bytes on DOS, as its allocation is counted there.
typedef struct __attribute__((packed)) IniFile {
    char magic[4];   // INI_MAGIC while the store lives, INI_FREED when released
    DList* sections; // values: IniSection addresses, in the order they were added
    uint8_t dirty;   // 1 after any IniSet, 0 when IniLoad returns
} IniFile;

typedef struct IniSection {
    char name[INI_NAME_BYTES];
    DList* keys; // values: IniKey addresses, in the order they were added
} IniSection;

typedef struct IniKey {
    char name[INI_NAME_BYTES];
    char value[INI_VALUE_BYTES]; // never holds white space
} IniKey;

IniFile* IniLoad(const char* path);
void IniSet(IniFile* store, const char* section, const char* key, const char* value);
int IniSave(const char* path, IniFile* store);

// Whether the store could take sections more sections and keys more keys (in the last of
// them) from the heap as it stands: the records are added and released again, the store
// is left as it was. 0 when they do not fit, or keys are asked for without a section. A
// caller that saves a file which a later cycle loads and adds to asks it before it writes.
int IniHasRoom(IniFile* store, uint16_t sections, uint16_t keys);

// The pieces the operations above are made of. Find gives null when there is no record of
// that name; Add appends a new, empty record and gives null when there is no memory.
IniSection* IniFindSection(IniFile* store, const char* name);
IniSection* IniAddSection(IniFile* store, const char* name);
IniKey* IniFindKey(IniSection* section, const char* name);
IniKey* IniAddKey(IniSection* section, const char* name);
void IniFree(IniFile* store);

#endif
