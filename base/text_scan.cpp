// text_scan.cpp - the portable bodies of the scans of text.h, for the host. The DOS program
// has string-instruction bodies of its own in its platform back-end.

#include "base/text.h"
#include "base/text_names.h"

static constexpr TextCharSet kPlainName = TextPlainNameSet();

uint16_t TextLength(const char* text) {
    if (!text)
        return 0;
    uint16_t length = 0;
    while (text[length] != 0)
        length++;
    return length;
}

uint16_t TextSameLength(const char* a, const char* b, uint16_t count) {
    uint16_t same = 0;
    while (same < count && a[same] == b[same])
        same++;
    return same;
}

uint16_t TextReplace(char* dest, const char* src, uint16_t count) {
    uint16_t same = TextSameLength(dest, src, count);
    for (uint16_t i = same; i < count; i++)
        dest[i] = src[i];
    dest[count] = 0;
    return same;
}

const char* TextSkipNameCharacters(const char* text) {
    for (;; text++) {
        uint8_t c = static_cast<uint8_t>(*text);
        if (!((kPlainName.bits[c / 8] >> (c % 8)) & 1))
            return text;
    }
}
