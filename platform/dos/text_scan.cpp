// text_scan.cpp - the DOS program's bodies of the scans of base/text.h, on the string
// instructions.
//
// Every entry's path passes through both several times, so each runs as one tight loop:
// REPNE SCASB finds the NUL and REPE CMPSB the first difference, behind which REP MOVSB
// copies a replacing name (the DOS machine and a 386 alike take them as one instruction per
// byte), and the name scan takes three instructions a
// character, a bit test against the set's 256 bits. The set lives in the code segment, as the
// CRC-32's table does: data would take room from the heap. DS = ES and the direction flag is clear
// throughout.

#include "base/text.h"
#include "base/text_names.h"

__attribute__((section(".text.text_plain_name"),
               aligned(4))) static const TextCharSet kPlainNameCode = TextPlainNameSet();

uint16_t TextLength(const char* text) {
    if (!text)
        return 0;
    uint16_t left = 0xFFFF;
    asm volatile("repne scasb" : "+D"(text), "+c"(left) : "a"(0) : "cc", "memory");
    // The scan took the NUL as well: 0xFFFF less the characters and one.
    return static_cast<uint16_t>(0xFFFEu - left);
}

uint16_t TextSameLength(const char* a, const char* b, uint16_t count) {
    if (count == 0)
        return 0;
    uint16_t left = count;
    bool equal;
    asm volatile("repe cmpsb" : "+S"(a), "+D"(b), "+c"(left), "=@ccz"(equal) : : "cc", "memory");
    // A difference stops the scan one character behind it.
    return equal ? count : static_cast<uint16_t>(count - left - 1);
}

uint16_t TextReplace(char* dest, const char* src, uint16_t count) {
    uint16_t differ = 0;
    uint16_t left = count;
    if (left != 0)
        // A difference stops the scan one character behind it: both step back to it, and
        // DX keeps how many characters the copy from there takes.
        asm volatile("repe cmpsb\n\t"
                     "je 1f\n\t"
                     "decw %%si\n\t"
                     "decw %%di\n\t"
                     "incw %%cx\n\t"
                     "movw %%cx, %%dx\n\t"
                     "rep movsb\n"
                     "1:"
                     : "+D"(dest), "+S"(src), "+c"(left), "+d"(differ)
                     :
                     : "cc", "memory");
    *dest = 0;
    return static_cast<uint16_t>(count - differ);
}

const char* TextSkipNameCharacters(const char* text) {
    // LODSB leaves AH as it is: cleared once, AX is the character's bit number throughout.
    asm volatile("xorw %%ax, %%ax\n"
                 "1:\n\t"
                 "lodsb\n\t"
                 "btw %%ax, %%cs:%c[set]\n\t"
                 "jc 1b\n\t"
                 "decw %%si"
                 : "+S"(text)
                 : [set] "i"(&kPlainNameCode)
                 : "ax", "cc", "memory");
    return text;
}
