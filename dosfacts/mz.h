// mz.h - the MZ executable header: the fixed 28 bytes DOS reads before it loads a program.
//
// Layout (little-endian words at these offsets):
//   00h "MZ" (DOS takes "ZM" too)        0Eh SS, relative to the load segment
//   02h bytes in the last 512-byte page  10h SP
//       (0: the last page is full)       12h checksum (DOS ignores it)
//   04h pages of 512 bytes, header       14h IP
//       included                         16h CS, relative to the load segment
//   06h relocation entries               18h file offset of the relocation table
//   08h header size in paragraphs        1Ah overlay number
//   0Ah extra paragraphs needed (least)
//   0Ch extra paragraphs wanted (most)
// The load image is what the size fields cover, less the header; DOS loads it at the
// paragraph behind the PSP. Whatever a file holds past the image (the installer's archive)
// is never loaded.
#ifndef DUNMERE_DOSFACTS_MZ_H
#define DUNMERE_DOSFACTS_MZ_H

#include <cstddef>
#include <cstdint>

const size_t MZ_HEADER_BYTES = 28;
const uint32_t MZ_PAGE_BYTES = 512;
const uint16_t MZ_RELOCATION_BYTES = 4; // offset word, segment word

struct MzHeader {
    uint16_t lastPageBytes;
    uint16_t pages;
    uint16_t relocations;
    uint16_t headerParagraphs;
    uint16_t minExtra;
    uint16_t maxExtra;
    uint16_t ss, sp;
    uint16_t checksum;
    uint16_t ip, cs;
    uint16_t relocationTable;
    uint16_t overlay;
};

// DOS tells programs apart by the signature alone, never by the file's name: a file without
// it is a COM image, loaded whole at offset 100h of its PSP's segment with its stack's
// first word at the segment's top, so it holds at most this many bytes.
const uint32_t MZ_COM_IMAGE_MOST = 0x10000 - 0x100 - 2;

// True when the bytes start with the signature ("MZ", or "ZM", which DOS takes too).
bool MzHasSignature(const uint8_t* bytes, size_t size);

// False when fewer than MZ_HEADER_BYTES bytes are given or the signature is missing.
bool MzParse(const uint8_t* bytes, size_t size, MzHeader* header);

// Writes the 28 bytes, "MZ" first.
void MzFormat(const MzHeader& header, uint8_t* out);

// The bytes of the file the size fields cover, header included: the pages less the unused
// end of the last one. 0 or less for a header without pages.
int64_t MzFileBytes(const MzHeader& header);
// Sets the two size fields to cover that many bytes.
void MzSetFileBytes(MzHeader* header, uint32_t bytes);

uint32_t MzHeaderBytes(const MzHeader& header); // headerParagraphs * 16

#endif
