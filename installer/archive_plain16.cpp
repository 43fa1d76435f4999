// archive_plain16.cpp - the DOS program's body of ArchivePlainPath (archive_plain.h).
//
// One loop over the path: three instructions a name character (the bit test of the name
// scan, platform/dos/text_scan.cpp), and a few at each "." and at each level's end. The
// set lives in the code segment: data would take room from the heap. DS = ES and the
// direction flag is clear throughout.
//
// Registers: SI the scan, BX the level's start, DX its "." (0: none yet), CX where the scan
// stopped, DI the start of the last level, AX the character (AH 0 for the bit test; a
// level's end borrows AX for its initial and reads the character it stopped at again), and
// at the end the answer; the path's start stays in a register of the compiler's choice.

#include "installer/archive_plain.h"

#include "base/text_names.h"

__attribute__((section(".text.archive_plain_name"),
               aligned(4))) static const TextCharSet kPlainNameSet = TextPlainNameSet();

// The initials where the bit test reads them, beside the set.
__attribute__((section(".text.archive_plain_name"))) static const uint16_t kDeviceInitials =
    ARCHIVE_DEVICE_INITIALS;

uint32_t ArchivePlainPath(const char* path) {
    const char* at = path;
    uint16_t start = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path));
    uint32_t answer;
    uint16_t end, last, level, dot;
    // clang-format off
    asm("xorw %%ax, %%ax\n\t"
        "movw %%si, %%di\n"
        "1:\n\t"                      // a level starts
        "movw %%si, %%bx\n\t"
        "xorw %%dx, %%dx\n"
        "2:\n\t"
        "lodsb\n\t"
        "btw %%ax, %%cs:%c[set]\n\t"
        "jc 2b\n\t"
        "leaw -1(%%si), %%cx\n\t"
        "cmpb $0x2E, %%al\n\t"        // "."
        "jne 3f\n\t"
        "testw %%dx, %%dx\n\t"        // a second one
        "jnz 8f\n\t"
        "movw %%cx, %%dx\n\t"
        "cmpw %%bx, %%cx\n\t"         // the level's first character
        "jne 2b\n\t"
        "jmp 8f\n"
        "3:\n\t"
        "cmpw %%bx, %%cx\n\t"         // an empty level
        "je 8f\n\t"
        "movzbw (%%bx), %%ax\n\t"     // a device name's initial (ARCHIVE_DEVICE_INITIALS)
        "subw $0x41, %%ax\n\t"
        "cmpw $15, %%ax\n\t"
        "ja 6f\n\t"
        "btw %%ax, %%cs:%c[initials]\n\t"
        "jnc 6f\n\t"
        "testw %%dx, %%dx\n\t"
        "jnz 4f\n\t"
        "movw %%cx, %%dx\n"
        "4:\n\t"
        "subw %%bx, %%dx\n\t"         // and a device name's length: 3, 4 or 6
        "cmpw $6, %%dx\n\t"
        "ja 6f\n\t"
        "cmpw $3, %%dx\n\t"
        "jb 6f\n\t"
        "cmpw $5, %%dx\n\t"
        "jne 8f\n"
        "6:\n\t"
        "movzbw -1(%%si), %%ax\n\t"   // the character the scan stopped at, AH 0 again
        "testb %%al, %%al\n\t"        // the path's end
        "jz 7f\n\t"
        "cmpb $0x5C, %%al\n\t"        // "\"
        "jne 8f\n\t"
        "movw %%si, %%di\n\t"
        "jmp 1b\n"
        "7:\n\t"                      // the answer: DI's and CX's distances from the start
        "subw %[start], %%di\n\t"
        "subw %[start], %%cx\n\t"
        "movw %%di, %%ax\n\t"
        "shll $16, %%eax\n\t"
        "movw %%cx, %%ax\n\t"
        "jmp 9f\n"
        "8:\n\t"
        "xorl %%eax, %%eax\n"
        "9:"
        : "+&S"(at), "=&a"(answer), "=&c"(end), "=&D"(last), "=&b"(level), "=&d"(dot)
        : [start] "r"(start), [set] "i"(&kPlainNameSet), [initials] "i"(&kDeviceInitials)
        : "cc", "memory");
    // clang-format on
    (void)at;
    (void)end;
    (void)last;
    (void)level;
    (void)dot;
    return answer;
}
