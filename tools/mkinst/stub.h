// stub.h - the DOS program in front of the archive.
//
// DOS loads what the MZ header's size fields cover and nothing more; if they reached beyond
// byte 65536 DOS would try to load the archive as part of the program. StubProblem judges the
// first bytes of an installer file (or a program to be used as one) by that rule.
#ifndef DUNMERE_TOOLS_MKINST_STUB_H
#define DUNMERE_TOOLS_MKINST_STUB_H

#include <cstddef>
#include <cstdint>
#include <string>

// The number of bytes the MZ header says DOS loads, header included; 0 when the bytes do not
// start with an MZ header.
uint32_t StubLoadBytes(const uint8_t* bytes, size_t size);

// Empty when the bytes start with an MZ header whose load size ends at or before byte 65536;
// otherwise what is wrong, in words.
std::string StubProblem(const uint8_t* bytes, size_t size);

// What the DOS program says it reads of integrity records (installer/integrity.h,
// IntegrityReads): versions a bit each (bit 1: version 1), and the flags it honours. A
// program without that record behind its layout record reads version 1 and no flag.
struct StubReads {
    uint16_t versions;
    uint16_t flags;
};
StubReads StubRecordReads(const uint8_t* bytes, size_t size);

// True when the bytes start with "MZ" or "ZM", the two signatures DOS loads.
bool StubIsProgram(const uint8_t* bytes, size_t size);

// The first INSTALL.EXE found as above, or "" when there is none. self is argv[0], used only
// when the running executable cannot be found through /proc.
std::string StubFindDefault(const std::string& self);

#endif
