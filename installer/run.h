// run.h - the installation run: destination, unpacking, config.ini, sound setup, completion.
//
// InstallRun is the callback of the path-entry field. It returns only after DialogQuitAll,
// except when the typed path cannot be used: then an error box says why and the run returns
// with the path entry still open, so the user can edit the text.
//
// Callers may rely on InstallStatus afterwards: INSTALL_COMPLETE after a complete
// installation (whatever the sound setup did), INSTALL_FAILED after one that stopped with an
// error box, INSTALL_LEFT after "Abort!" or when the user left without installing.
#ifndef DUNMERE_INSTALLER_RUN_H
#define DUNMERE_INSTALLER_RUN_H

#include <stdint.h>

#include "textui/dialog.h"

enum InstallOutcome { INSTALL_COMPLETE = 0, INSTALL_FAILED = 2, INSTALL_LEFT = 3 };

#define DESTINATION_BYTES 80

// What the sound setup may add to config.ini between the run's two changes: the first
// change is made only when memory holds the second with that much more.
#define SOUND_SETUP_ROOM_SECTIONS 1
#define SOUND_SETUP_ROOM_KEYS 4

// The key lines of config.ini (sections beyond the first counting as one each) that a run
// on DOS is sure to hold in memory, with the most dialogs open (the low-space warning's
// way), the keys the run adds and the sound setup's room. Measured on the DOS machine and
// kept a little below that figure, so that some growth of the program's data does not make
// it false. The builder refuses a larger file and warns from CONFIG_NEAR_CAPACITY_KEYS on.
#define CONFIG_CAPACITY_KEYS 210
#define CONFIG_NEAR_CAPACITY_KEYS 190
#define SOUND_SETUP_SUCCESS 148

extern uint8_t InstallStatus;

void InstallRun(Dialog* dialog, uint16_t line, int32_t drive);

// Builds the destination directory from the typed text ("\" added in front and at the
// end as needed, "/" taken as "\", blanks at the end dropped). Returns PATH_OK, or the
// fault that makes the text unusable (PATH_BLANK for a blank left inside).
uint8_t InstallDestination(const char* typed, char* destination);

#endif
