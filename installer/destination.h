// destination.h - the way to a destination: drive scan, drive list, low-space warning and
// path entry.
//
// Every dialog here is created, run and freed inside the callback of the dialog before it,
// so the chain of open dialogs is the chain of nested calls; ENTER on the path field hands
// over to InstallRun (run.h).
//
// Callers may rely on:
// - The drive scan probes C: to Y: only, leaves the current drive as it found it, and
//   installs CriticalErrorHandler for the rest of the program.
// - Free space never wraps: the product is held at 4,294,967,295 when it is larger.
// - The drive list holds at most DRIVE_LIST_MAX drive items, so its window fits the screen.
#ifndef DUNMERE_INSTALLER_DESTINATION_H
#define DUNMERE_INSTALLER_DESTINATION_H

#include <stdint.h>

#include "platform/platform.h"
#include "textui/dialog.h"

#define REQUIRED_FREE_BYTES 40000000ul
#define DRIVE_LIST_MAX 14
#define FIRST_SCANNED_DRIVE 3 // C:
#define LAST_SCANNED_DRIVE 25 // Y:

// Set by the critical-error handler, which runs inside a DOS call: volatile, so that the
// compiler reads it afresh behind each call rather than keep what was written before.
extern volatile uint16_t CriticalErrorFlag;

// The free bytes of a drive from the three values of the free-space query.
uint32_t DriveFreeBytes(const PlatformDiskFree* space);

uint16_t CriticalErrorHandler(void);
void ShowSearchingBox(void);
void ChooseDestinationDrive(Dialog* dialog, uint16_t line, int32_t argument);
void LowSpaceWarning(Dialog* dialog, uint16_t line, int32_t drive);
void EnterDestinationPath(Dialog* dialog, uint16_t line, int32_t drive);

#endif
