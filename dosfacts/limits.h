// limits.h - the lengths DOS holds paths and names to.
//
// Freestanding (no includes): the DOS program keeps every path it makes inside these, the
// DOS machine refuses what real DOS refuses, and mkinst refuses a game that would not fit.
// Values are DOS's own and never change.
#ifndef DUNMERE_DOSFACTS_LIMITS_H
#define DUNMERE_DOSFACTS_LIMITS_H

// DOS keeps a drive's current directory in a 67-byte field ("C:\", at most 63 characters,
// NUL) and int 21h 47h hands it out in 64 bytes: a directory whose path below the root is
// longer can be neither made (39h) nor entered (3Bh), both fail with "path not found".
// A rename (56h) takes paths of the same 67 bytes, and the installer renames files into
// place (a replaced file, config.ini), so every path it makes is held to this bound.
#define DOS_PATH_MAX 63

// The longest name DOS gives a file (8 + "." + 3). A file is written under a spare name of
// this length beside its own while it replaces an older one, and config.ini is saved
// through one at the top of the destination: a directory must leave room for such a name.
#define DOS_NAME_MAX 12

#endif
