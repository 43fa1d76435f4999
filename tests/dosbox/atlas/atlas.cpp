// atlas - shows every character and every colour of the text screen at known places, so
// that a screenshot of it teaches the DOSBox harness what the emulator's font and palette
// look like.
//
// Layout (80 x 25, everything else blank in light grey on black):
// - the 256 character codes, white on black, code c at column ATLAS_LEFT + c % 64 of row
//   ATLAS_GLYPH_ROW + c / 64;
// - the 16 colours as full blocks (0xDB) in their own colour on black, colour c at column
//   ATLAS_LEFT + c of row ATLAS_COLOUR_ROW, the top row, drawn after everything else; no
//   other row has 16 different solid colours, which is how the harness knows the atlas is
//   up. An emulator draws a frame from the top down while the program runs on, so a frame
//   whose top row shows the colours was drawn after every glyph was written;
// - the cursor parked on a blank cell at (ATLAS_CURSOR_COLUMN, ATLAS_CURSOR_ROW).
// It waits for one key and ends with status 0, leaving the screen as it is.

#include "platform/platform.h"

namespace {

const uint16_t ATLAS_LEFT = 8;
const uint16_t ATLAS_GLYPH_ROW = 2;
const uint16_t ATLAS_COLOUR_ROW = 0;
const uint16_t ATLAS_CURSOR_COLUMN = 40;
const uint16_t ATLAS_CURSOR_ROW = 12;
const uint8_t PLAIN = 0x07;
const uint8_t GLYPH_ATTRIBUTE = 0x0F;
const uint8_t FULL_BLOCK = 0xDB;

void Put(uint16_t column, uint16_t row, uint8_t character, uint8_t attribute) {
    PlatformVideoWrite(static_cast<uint16_t>(row * 160 + column * 2), character, attribute);
}

} // namespace

int ProgramMain(int, char**) {
    for (uint16_t row = 0; row < 25; row++)
        for (uint16_t column = 0; column < 80; column++)
            Put(column, row, ' ', PLAIN);
    for (uint16_t code = 0; code < 256; code++)
        Put(ATLAS_LEFT + code % 64, ATLAS_GLYPH_ROW + code / 64, static_cast<uint8_t>(code),
            GLYPH_ATTRIBUTE);
    for (uint8_t colour = 0; colour < 16; colour++)
        Put(ATLAS_LEFT + colour, ATLAS_COLOUR_ROW, FULL_BLOCK, colour);
    PlatformSetCursor(ATLAS_CURSOR_COLUMN, ATLAS_CURSOR_ROW);
    PlatformReadKey();
    return 0;
}
