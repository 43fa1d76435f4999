// format.cpp - the small printf of format.h, shared by both builds.
//
// Numbers are converted with 32-bit division only: the DOS build has no libgcc, so nothing
// here may touch 64-bit arithmetic. Without the size letter an argument is an int, which is
// 32 bits wide on the host and under g++ -m16 alike.

#include "platform/format.h"

namespace {

struct FormatOut {
    char* out;
    uint16_t size;
    uint16_t length; // characters stored so far
};

struct FormatSpec {
    bool left;  // "-": pad on the right
    bool zeros; // "0": pad numbers with zeros after the sign
    uint16_t width;
};

const uint16_t FORMAT_MAX_WIDTH = 255; // wider fields cannot fit any buffer we pass anyway

void Put(FormatOut* o, char c) {
    if (o->length + 1u < o->size)
        o->out[o->length++] = c;
}

void PutRepeat(FormatOut* o, char c, uint16_t count) {
    for (; count > 0; count--)
        Put(o, c);
}

// Emits sign + body padded to the field width, the way each flag asks.
void PutField(FormatOut* o, const FormatSpec* spec, const char* sign, const char* body,
              uint16_t bodyLength, bool numeric) {
    uint16_t signLength = (sign && *sign) ? 1 : 0;
    uint16_t used = static_cast<uint16_t>(signLength + bodyLength);
    uint16_t pad = spec->width > used ? static_cast<uint16_t>(spec->width - used) : 0;
    if (!spec->left && !(spec->zeros && numeric))
        PutRepeat(o, ' ', pad);
    if (signLength)
        Put(o, *sign);
    if (!spec->left && spec->zeros && numeric)
        PutRepeat(o, '0', pad);
    for (uint16_t i = 0; i < bodyLength; i++)
        Put(o, body[i]);
    if (spec->left)
        PutRepeat(o, ' ', pad);
}

void PutNumber(FormatOut* o, const FormatSpec* spec, uint32_t value, bool negative, uint32_t base,
               bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[12]; // 4294967295 has ten digits
    uint16_t at = sizeof text;
    do {
        text[--at] = digits[value % base];
        value /= base;
    } while (value != 0);
    PutField(o, spec, negative ? "-" : "", text + at, static_cast<uint16_t>(sizeof text - at),
             true);
}

void PutSigned(FormatOut* o, const FormatSpec* spec, int32_t value) {
    // Negate in unsigned arithmetic so the most negative value survives.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    PutNumber(o, spec, magnitude, value < 0, 10, false);
}

void PutText(FormatOut* o, const FormatSpec* spec, const char* text) {
    if (!text)
        text = "";
    uint16_t length = 0;
    while (text[length] != 0)
        length++;
    PutField(o, spec, "", text, length, false);
}

// Reads flags and width behind a "%"; returns the position of the size letter or conversion.
const char* ParseSpec(const char* at, FormatSpec* spec) {
    spec->left = false;
    spec->zeros = false;
    spec->width = 0;
    for (;; at++) {
        if (*at == '-')
            spec->left = true;
        else if (*at == '0')
            spec->zeros = true;
        else
            break;
    }
    for (; *at >= '0' && *at <= '9'; at++) {
        uint16_t width =
            static_cast<uint16_t>(spec->width * 10u + static_cast<uint16_t>(*at - '0'));
        spec->width = width > FORMAT_MAX_WIDTH ? FORMAT_MAX_WIDTH : width;
    }
    return at;
}

// Handles one conversion whose letter is at *at; false when the letter is not ours.
bool Convert(FormatOut* o, const FormatSpec* spec, bool wide, char letter, va_list* args) {
    switch (letter) {
    case 's':
        PutText(o, spec, va_arg(*args, const char*));
        return true;
    case 'c': {
        char c = static_cast<char>(va_arg(*args, int));
        PutField(o, spec, "", &c, 1, false);
        return true;
    }
    case 'd':
        PutSigned(o, spec, wide ? va_arg(*args, int32_t) : va_arg(*args, int));
        return true;
    case 'u':
    case 'x':
    case 'X': {
        uint32_t value = wide ? va_arg(*args, uint32_t) : va_arg(*args, unsigned int);
        PutNumber(o, spec, value, false, letter == 'u' ? 10 : 16, letter == 'X');
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int FormatV(char* out, uint16_t size, const char* format, va_list args) {
    FormatOut o = {out, size, 0};
    va_list ap;
    va_copy(ap, args);
    const char* at = format ? format : "";
    while (*at != 0) {
        if (*at != '%') {
            Put(&o, *at++);
            continue;
        }
        if (at[1] == '%') {
            Put(&o, '%');
            at += 2;
            continue;
        }
        FormatSpec spec;
        const char* letter = ParseSpec(at + 1, &spec);
        bool wide = *letter == 'l';
        if (wide)
            letter++;
        if (*letter != 0 && Convert(&o, &spec, wide, *letter, &ap)) {
            at = letter + 1;
            continue;
        }
        // Not a conversion we know: the text goes out as written, letter included.
        const char* end = *letter != 0 ? letter + 1 : letter;
        while (at < end)
            Put(&o, *at++);
    }
    va_end(ap);
    if (size > 0)
        out[o.length] = 0;
    return o.length;
}

int FormatString(char* out, uint16_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = FormatV(out, size, format, args);
    va_end(args);
    return length;
}
