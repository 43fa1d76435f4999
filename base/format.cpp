// format.cpp - the small printf of format.h, shared by both builds.
//
// Numbers are converted with 32-bit division only: the DOS build has no libgcc, so nothing
// here may touch 64-bit arithmetic. Without the size letter an argument is an int, which is
// 32 bits wide on the host and under g++ -m16 alike.

#include "base/format.h"

namespace {

struct FormatOut {
    char* out;
    uint16_t size;
    uint16_t length; // characters stored so far
};

struct FormatField {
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
void PutPadded(FormatOut* o, const FormatField* field, const char* sign, const char* body,
               uint16_t bodyLength, bool numeric) {
    uint16_t signLength = (sign && *sign) ? 1 : 0;
    uint16_t used = static_cast<uint16_t>(signLength + bodyLength);
    uint16_t pad = field->width > used ? static_cast<uint16_t>(field->width - used) : 0;
    if (!field->left && !(field->zeros && numeric))
        PutRepeat(o, ' ', pad);
    if (signLength)
        Put(o, *sign);
    if (!field->left && field->zeros && numeric)
        PutRepeat(o, '0', pad);
    for (uint16_t i = 0; i < bodyLength; i++)
        Put(o, body[i]);
    if (field->left)
        PutRepeat(o, ' ', pad);
}

void PutNumber(FormatOut* o, const FormatField* field, uint32_t value, bool negative, uint32_t base,
               bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[12]; // 4294967295 has ten digits
    uint16_t at = sizeof text;
    do {
        text[--at] = digits[value % base];
        value /= base;
    } while (value != 0);
    PutPadded(o, field, negative ? "-" : "", text + at, static_cast<uint16_t>(sizeof text - at),
              true);
}

void PutSigned(FormatOut* o, const FormatField* field, int32_t value) {
    // Negate in unsigned arithmetic so the most negative value survives.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    PutNumber(o, field, magnitude, value < 0, 10, false);
}

void PutText(FormatOut* o, const FormatField* field, const char* text) {
    if (!text)
        text = "";
    uint16_t length = 0;
    while (text[length] != 0)
        length++;
    PutPadded(o, field, "", text, length, false);
}

// Reads flags and width behind a "%"; returns the position of the size letter or conversion.
const char* ParseField(const char* at, FormatField* field) {
    field->left = false;
    field->zeros = false;
    field->width = 0;
    for (;; at++)
        if (*at == '-')
            field->left = true;
        else if (*at == '0')
            field->zeros = true;
        else
            break;
    for (; *at >= '0' && *at <= '9'; at++) {
        uint16_t width =
            static_cast<uint16_t>(field->width * 10u + static_cast<uint16_t>(*at - '0'));
        field->width = width > FORMAT_MAX_WIDTH ? FORMAT_MAX_WIDTH : width;
    }
    return at;
}

// Handles one conversion whose letter is at *at; false when the letter is not ours.
bool Convert(FormatOut* o, const FormatField* field, bool wide, char letter, va_list* args) {
    switch (letter) {
    case 's':
        PutText(o, field, va_arg(*args, const char*));
        return true;
    case 'c': {
        char c = static_cast<char>(va_arg(*args, int));
        PutPadded(o, field, "", &c, 1, false);
        return true;
    }
    case 'd':
        PutSigned(o, field, wide ? va_arg(*args, int32_t) : va_arg(*args, int));
        return true;
    case 'u':
    case 'x':
    case 'X': {
        uint32_t value = wide ? va_arg(*args, uint32_t) : va_arg(*args, unsigned int);
        PutNumber(o, field, value, false, letter == 'u' ? 10 : 16, letter == 'X');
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
        FormatField field;
        const char* letter = ParseField(at + 1, &field);
        bool wide = *letter == 'l';
        if (wide)
            letter++;
        if (*letter != 0 && Convert(&o, &field, wide, *letter, &ap)) {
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
