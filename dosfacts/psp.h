// psp.h - the program segment prefix: the 256 bytes DOS puts in front of every program it
// loads, and the offsets of the fields in it that the installer and the DOS machine use.
//
// Freestanding (only <stdint.h>): the DOS program reads its PSP through these, and the DOS
// machine builds and reads its programs' PSPs with them. Offsets are DOS's own.
#ifndef DUNMERE_DOSFACTS_PSP_H
#define DUNMERE_DOSFACTS_PSP_H

#include <stdint.h>

const uint16_t PSP_BYTES = 256;
const uint16_t PSP_PARAGRAPHS = PSP_BYTES / 16;

const uint16_t PSP_EXIT_CALL = 0x00;     // int 20h, for a program that jumps to PSP:0
const uint16_t PSP_MEMORY_TOP = 0x02;    // word: first paragraph past the program's memory
const uint16_t PSP_SAVED_VECTORS = 0x0A; // int 22h, 23h and 24h as they were, 4 bytes each
const uint16_t PSP_PARENT = 0x16;        // word: the parent's PSP segment
const uint16_t PSP_HANDLES = 0x18;       // the job file table: one SFT index per handle
const uint16_t PSP_ENVIRONMENT = 0x2C;   // word: segment of the environment block
const uint16_t PSP_HANDLE_COUNT = 0x32;  // word: entries in the job file table
const uint16_t PSP_HANDLE_TABLE = 0x34;  // far pointer to the job file table
const uint16_t PSP_DOS_CALL = 0x50;      // int 21h; retf
const uint16_t PSP_FCB1 = 0x5C;          // the first parameter parsed as an FCB, 16 bytes
const uint16_t PSP_FCB2 = 0x6C;          // the second, 16 bytes
const uint16_t PSP_COMMAND_TAIL = 0x80;  // length byte, characters, CR

#endif
