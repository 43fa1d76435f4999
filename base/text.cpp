// text.cpp - the string helpers of text.h, written out because the DOS build has no C
// library. A null text reads as empty everywhere, so callers need no guards.

#include "base/text.h"

#include "base/block.h"

static const char* OrEmpty(const char* text) {
    return text ? text : "";
}

uint16_t TextCopy(char* dest, uint16_t size, const char* src) {
    if (size == 0)
        return 0;
    src = OrEmpty(src);
    uint16_t copied = 0;
    while (copied + 1u < size && src[copied] != 0) {
        dest[copied] = src[copied];
        copied++;
    }
    BlockFill(dest + copied, 0, static_cast<uint16_t>(size - copied));
    return copied;
}

char* TextCopyTo(char* dest, uint16_t size, const char* src) {
    if (size == 0)
        return dest;
    src = OrEmpty(src);
    char* last = dest + size - 1;
    while (dest < last && *src != 0)
        *dest++ = *src++;
    *dest = 0;
    return dest;
}

void TextAppend(char* dest, uint16_t size, const char* src) {
    uint16_t at = 0;
    while (at < size && dest[at] != 0)
        at++;
    if (at >= size)
        return; // no terminator inside the buffer: nothing can be added safely
    src = OrEmpty(src);
    while (at + 1u < size && *src != 0)
        dest[at++] = *src++;
    dest[at] = 0;
}

int TextEqual(const char* a, const char* b) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

int TextEqualNoCase(const char* a, const char* b) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    while (*a != 0 && TextUpperChar(*a) == TextUpperChar(*b)) {
        a++;
        b++;
    }
    return TextUpperChar(*a) == TextUpperChar(*b);
}

int TextSiblingPath(char* dest, uint16_t size, const char* path, const char* name) {
    path = OrEmpty(path);
    uint16_t directory = 0;
    for (uint16_t at = 0; path[at] != 0; at++)
        if (path[at] == '\\' || path[at] == ':')
            directory = static_cast<uint16_t>(at + 1);
    if (size == 0 || directory + TextLength(name) + 1u > size) {
        TextCopy(dest, size, "");
        return 0;
    }
    TextCopy(dest, static_cast<uint16_t>(directory + 1), path);
    TextAppend(dest, size, name);
    return 1;
}

void TextUpper(char* text) {
    if (!text)
        return;
    for (; *text != 0; text++)
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
}
