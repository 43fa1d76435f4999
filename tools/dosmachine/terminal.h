// terminal.h - the interactive front end of the dosmachine command: the DOS text screen in
// an ANSI terminal (true colours, code page 437 as Unicode) and terminal keys as BIOS codes.
//
// TerminalBegin switches the terminal to raw input and the alternate screen; TerminalEnd
// restores it and must follow a successful begin. Ctrl-] asks to quit.
#ifndef DUNMERE_TOOLS_DOSMACHINE_TERMINAL_H
#define DUNMERE_TOOLS_DOSMACHINE_TERMINAL_H

#include <cstdint>
#include <vector>

bool TerminalBegin(); // false when standard input or output is no terminal

// The terminal's size in characters; false when standard input or output is no terminal or
// the size is not known.
bool TerminalSize(int* columns, int* rows);
void TerminalEnd();

// Draws the screen if it or the cursor changed since the last call. brightBackgrounds: the
// VGA shows attribute bit 7 as a bright background instead of blinking.
void TerminalRender(const uint8_t* video, int cursorColumn, int cursorRow, bool brightBackgrounds);

// The keys typed so far, waiting at most timeoutMs for the first one. quit is set on Ctrl-].
std::vector<uint16_t> TerminalReadKeys(int timeoutMs, bool* quit);

#endif
