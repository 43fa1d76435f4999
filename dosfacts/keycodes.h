// keycodes.h - BIOS keyboard codes (int 16h: scan code << 8 | character) of the keys the
// installer and its tests name.
//
// Freestanding (only <stdint.h>): the DOS program uses these as well as the host side.
// Codes are those of a US keyboard; keys.h has every key by name and character.
#ifndef DUNMERE_DOSFACTS_KEYCODES_H
#define DUNMERE_DOSFACTS_KEYCODES_H

#include <stdint.h>

const uint16_t KEY_ESC = 0x011B;
const uint16_t KEY_ENTER = 0x1C0D;
const uint16_t KEY_BACKSPACE = 0x0E08;
const uint16_t KEY_TAB = 0x0F09;
const uint16_t KEY_SPACE = 0x3920;
const uint16_t KEY_UP = 0x4800;
const uint16_t KEY_DOWN = 0x5000;
const uint16_t KEY_LEFT = 0x4B00;
const uint16_t KEY_RIGHT = 0x4D00;
const uint16_t KEY_HOME = 0x4700;
const uint16_t KEY_END = 0x4F00;
const uint16_t KEY_PAGE_UP = 0x4900;
const uint16_t KEY_PAGE_DOWN = 0x5100;
const uint16_t KEY_INSERT = 0x5200;
const uint16_t KEY_DELETE = 0x5300;
const uint16_t KEY_F1 = 0x3B00; // F2 to F10 follow with consecutive scan codes
const uint16_t KEY_CTRL_C = 0x2E03;
const uint16_t KEY_CTRL_BREAK = 0x0000; // what the BIOS queues for Ctrl-Break, and for no other key

#endif
