// progress.cpp - counting the bytes installed against whole percents, and drawing the figure.

#include "installer/progress.h"

#include "textui/screen.h"

uint32_t ProgressDone;
uint32_t ProgressNext = 0xFFFFFFFFu;

namespace {

const uint32_t NEVER = 0xFFFFFFFFu;

uint8_t Shown;
uint8_t Percent;
uint32_t Hundredth; // total / 100
uint8_t Remainder;  // total % 100
uint16_t Column;
uint16_t Row;
uint16_t Width;

// The count at which percent p (1 to 100) is reached: p x total / 100, rounded down, without
// the product, which need not fit 32 bits.
uint32_t Threshold(uint8_t p) {
    return p * Hundredth + static_cast<uint16_t>(p * Remainder) / 100u;
}

} // namespace

void ProgressStart(uint32_t total, int on) {
    ProgressDone = 0;
    Percent = 0;
    Shown = on ? 1 : 0;
    Hundredth = total / 100;
    Remainder = static_cast<uint8_t>(total % 100);
    ProgressNext = Shown ? Threshold(1) : NEVER;
}

void ProgressStop(void) {
    Shown = 0;
    ProgressNext = NEVER;
}

void ProgressStep(void) {
    if (!Shown) {
        ProgressNext = NEVER;
        return;
    }
    while (Percent < 100 && ProgressDone >= ProgressNext) {
        Percent++;
        ProgressNext = Percent < 100 ? Threshold(static_cast<uint8_t>(Percent + 1)) : NEVER;
    }
    ProgressDraw();
}

void ProgressFinish(void) {
    if (!Shown)
        return;
    Percent = 100;
    ProgressNext = NEVER;
    ProgressDraw();
}

void ProgressPlace(uint16_t column, uint16_t row, uint16_t width) {
    Column = column;
    Row = row;
    Width = width;
}

void ProgressDraw(void) {
    if (!Shown || Width == 0)
        return;
    char text[5];
    uint16_t length = 0;
    if (Percent >= 100)
        text[length++] = '1';
    if (Percent >= 10)
        text[length++] = static_cast<char>('0' + Percent / 10 % 10);
    text[length++] = static_cast<char>('0' + Percent % 10);
    text[length++] = '%';
    text[length] = 0;
    // The blanks around the figure stay as the window's interior is; the figure is text.
    FillRect(Column, Row, static_cast<uint16_t>(Column + Width - 1), Row, ATTR_WINDOW, CHAR_BLANK);
    PutText(static_cast<uint16_t>(Column + (Width - length) / 2), Row, text, ATTR_TEXT);
}
