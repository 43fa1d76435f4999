// installer.h - what the program entry shares with the rest of the installer.
//
// Callers may rely on:
// - ProgramPath is the installer's own executable as DOS passed it (argv[0]); it is set
//   before the main menu opens and never changes afterwards.
#ifndef DUNMERE_INSTALLER_INSTALLER_H
#define DUNMERE_INSTALLER_INSTALLER_H

extern const char* ProgramPath;

#endif
