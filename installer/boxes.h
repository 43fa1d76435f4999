// boxes.h - the boxes of the unpacking phase: the Installing box, the error box, and the
// ESC check with its abort confirmation.
//
// Callers may rely on:
// - CheckAbortKey consumes exactly one key; only ESC, Ctrl-C and Ctrl-Break open the
//   confirmation, and the Installing box is on the screen again (status line empty) when
//   it returns.
// - AbortRequested is 1 only after "Abort!" was chosen; the run clears it before unpacking.
// - No dialog here is ever used without a record: when the heap cannot supply one, the
//   program ends with "Not enough memory to run the installer" and exit status 1.
#ifndef DUNMERE_INSTALLER_BOXES_H
#define DUNMERE_INSTALLER_BOXES_H

#include <stdint.h>

#include "textui/dialog.h"

#define ERROR_BOX_MAX_LINES 24 // a dialog holds 25 lines with its title

extern uint8_t AbortRequested;

// DialogCreate, or the program's end with a console line when there is no memory for it.
Dialog* BoxCreate(const char* title);

// A box of text lines (ended by a null pointer, at most ERROR_BOX_MAX_LINES), drawn with
// DialogShow and released at once: it stays on the screen until something covers it.
void BoxShowText(const char* title, const char* const* lines);

void ShowInstallingBox(void);

// Waits for one key, Ctrl-C and Ctrl-Break left aside (they stop nothing here), and
// consumes it.
void BoxWaitKey(void);

// lines: texts ended by a null pointer; at most ERROR_BOX_MAX_LINES are shown. Returns after
// one key (BoxWaitKey).
void ShowErrorBox(const char* const* lines);

void CheckAbortKey(void);
void AbortChoice(Dialog* dialog, uint16_t line, int32_t argument);

#endif
