// screen.cpp - the screen: video memory, the BIOS video service (int 10h) and teletype, the
// VGA attribute controller, and the text screen as Unicode for the dumps that tests and the
// command line compare.

#include "tools/dosmachine/internal.h"

#include "dosfacts/cp437.h"

#include <cstdio>
#include <cstring>

namespace {

// What the attribute controller holds in colour text mode 3 after the BIOS set it up; the
// mode control register 10h has blinking (bit 3) and line graphics (bit 2) on.
const uint8_t MODE3_ATTRIBUTE_REGS[0x15] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14,
                                            0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                                            0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

struct AdapterFacts {
    const char* name;
    MachineAdapter adapter;
    uint8_t mode;        // what the BIOS left: 3 colour text, 7 monochrome text
    uint8_t displayCode; // int 10h 1A00h's BL on a VGA; 0 where the BIOS lacks the call
    bool attributeController, attributeReadable;
    uint8_t rows; // of the text mode, as the BIOS data area tells them
};
const AdapterFacts ADAPTERS[] = {
    {"vga", MACHINE_ADAPTER_VGA, 0x03, 0x08, true, true, 25},
    {"vga-50", MACHINE_ADAPTER_VGA_50_ROWS, 0x03, 0x08, true, true, 50},
    {"vga-mono", MACHINE_ADAPTER_VGA_MONO, 0x07, 0x07, true, true, 25},
    {"ega", MACHINE_ADAPTER_EGA, 0x03, 0x00, true, false, 25},
    {"cga", MACHINE_ADAPTER_CGA, 0x03, 0x00, false, false, 25},
    {"mda", MACHINE_ADAPTER_MDA, 0x07, 0x00, false, false, 25},
};

const AdapterFacts& Adapter(const Machine* m) {
    for (const AdapterFacts& facts : ADAPTERS)
        if (facts.adapter == m->video.adapter)
            return facts;
    return ADAPTERS[0];
}

// A port that no card answers: the bus floats high.
const uint8_t NO_DEVICE = 0xFF;

uint8_t* Cell(Machine* m, int column, int row) {
    return Ram(m, VIDEO + static_cast<uint32_t>(row * 160 + column * 2));
}
void ScrollUp(Machine* m, uint8_t attribute) {
    std::memmove(Cell(m, 0, 0), Cell(m, 0, 1), 160 * 24);
    for (int column = 0; column < 80; column++) {
        Cell(m, column, 24)[0] = ' ';
        Cell(m, column, 24)[1] = attribute;
    }
}

} // namespace

void VideoInit(Machine* m) {
    for (int cell = 0; cell < MACHINE_VIDEO_BYTES / 2; cell++) {
        Ram(m, VIDEO)[cell * 2] = ' ';
        Ram(m, VIDEO)[cell * 2 + 1] = m->video.consoleAttribute;
    }
    std::memcpy(m->video.attrRegs, MODE3_ATTRIBUTE_REGS, sizeof MODE3_ATTRIBUTE_REGS);
    const AdapterFacts& adapter = Adapter(m);
    bool mono = adapter.mode == 0x07;
    *Ram(m, BDA_VIDEO_MODE) = adapter.mode;
    PokeWord(m, 0, BDA_COLUMNS, 80);
    PokeWord(m, 0, BDA_PAGE_BYTES, 4096);
    PokeWord(m, 0, BDA_CURSOR_SHAPE, mono ? 0x0B0C : 0x0607);
    *Ram(m, BDA_ACTIVE_PAGE) = 0;
    PokeWord(m, 0, BDA_CRTC_PORT, mono ? 0x3B4 : 0x3D4);
    // Rows less one, kept by EGA and VGA BIOSes; older ones leave the byte alone.
    *Ram(m, BDA_ROWS) = adapter.attributeController ? static_cast<uint8_t>(adapter.rows - 1) : 0;
}

// The status register sits at 3DAh beside a colour display and at 3BAh beside a monochrome
// one; the other address answers nothing.
bool VgaPortIn(Machine* m, uint16_t port, uint8_t* value) {
    const AdapterFacts& adapter = Adapter(m);
    uint16_t status = adapter.mode == 0x07 ? 0x3BA : 0x3DA;
    switch (port) {
    case 0x3BA:
    case 0x3DA:
        if (port != status) {
            *value = NO_DEVICE;
            return true;
        }
        m->video.attrFlipFlopData = false; // reading the status register resets the flip-flop
        m->video.statusToggle ^= 0x09;     // retrace and display-enable bits come and go
        *value = m->video.statusToggle;
        return true;
    case 0x3C1:
        *value =
            adapter.attributeReadable ? m->video.attrRegs[m->video.attrIndex & 0x1F] : NO_DEVICE;
        return true;
    case 0x3C0:
        *value = adapter.attributeReadable ? m->video.attrIndex : NO_DEVICE;
        return true;
    }
    return false;
}

bool VgaPortOut(Machine* m, uint16_t port, uint8_t value) {
    if (port != 0x3C0)
        return false;
    if (!Adapter(m).attributeController)
        return true;
    if (m->video.attrFlipFlopData)
        m->video.attrRegs[m->video.attrIndex & 0x1F] = value;
    else
        m->video.attrIndex = static_cast<uint8_t>(value & 0x3F); // bit 5 keeps the display on
    m->video.attrFlipFlopData = !m->video.attrFlipFlopData;
    return true;
}

// BIOS teletype output on page 0: the character goes to the cursor in the attribute the cell
// already has; a scroll fills the new line with the attribute under the cursor.
void Teletype(Machine* m, uint8_t c) {
    uint8_t* cursor = Ram(m, BDA_CURSOR);
    int column = cursor[0], row = cursor[1];
    if (c == 7)
        return;
    if (c == 8) {
        if (column > 0)
            column--;
    } else if (c == 13) {
        column = 0;
    } else if (c == 10) {
        row++;
    } else {
        Cell(m, column, row)[0] = c;
        column++;
        if (column == 80) {
            column = 0;
            row++;
        }
    }
    if (row == 25) {
        ScrollUp(m, Cell(m, column < 80 ? column : 0, 24)[1]);
        row = 24;
    }
    cursor[0] = static_cast<uint8_t>(column);
    cursor[1] = static_cast<uint8_t>(row);
}
void VideoService(Machine* m) {
    uint8_t function = Reg8(m, UC_X86_REG_AH);
    uint8_t page = Reg8(m, UC_X86_REG_BH);
    uint8_t* cursor = Ram(m, BDA_CURSOR + (page & 7) * 2u);
    switch (function) {
    case 0x02:
        cursor[0] = Reg8(m, UC_X86_REG_DL);
        cursor[1] = Reg8(m, UC_X86_REG_DH);
        break;
    case 0x03:
        SetReg16(m, UC_X86_REG_DX, static_cast<uint16_t>(cursor[1] << 8 | cursor[0]));
        SetReg16(m, UC_X86_REG_CX, PeekWord(m, 0, BDA_CURSOR_SHAPE));
        break;
    case 0x08: {
        if (page != 0)
            return Unsupported(m, "int 10h AH=08h on page " + std::to_string(page));
        int column = cursor[0] < 80 ? cursor[0] : 79, row = cursor[1] < 25 ? cursor[1] : 24;
        uint8_t* cell = Cell(m, column, row);
        SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(cell[1] << 8 | cell[0]));
        break;
    }
    case 0x0E:
        Teletype(m, Reg8(m, UC_X86_REG_AL));
        break;
    case 0x0F:
        SetReg16(m, UC_X86_REG_AX, static_cast<uint16_t>(80 << 8 | *Ram(m, BDA_VIDEO_MODE)));
        SetReg8(m, UC_X86_REG_BH, 0);
        break;
    case 0x1A: // display combination: a VGA BIOS's call, which older BIOSes return from as is
        if (Reg8(m, UC_X86_REG_AL) != 0x00)
            return Unsupported(m, "int 10h AX=1A" + HexByte(Reg8(m, UC_X86_REG_AL)) + "h");
        if (Adapter(m).displayCode != 0) {
            SetReg8(m, UC_X86_REG_AL, 0x1A);
            SetReg16(m, UC_X86_REG_BX, Adapter(m).displayCode);
        }
        break;
    default:
        Unsupported(m, "int 10h AH=" + HexByte(function) + "h");
    }
}
void MachineSetConsoleAttribute(Machine* m, uint8_t attribute) {
    m->video.consoleAttribute = attribute;
}
void MachineSetAdapter(Machine* m, MachineAdapter adapter) {
    m->video.adapter = adapter;
}
bool MachineAdapterByName(const std::string& name, MachineAdapter* adapter) {
    for (const AdapterFacts& facts : ADAPTERS)
        if (name == facts.name) {
            *adapter = facts.adapter;
            return true;
        }
    return false;
}
const uint8_t* MachineVideo(const Machine* m) {
    return m->ram.data() + VIDEO;
}
std::string MachineRowText(const Machine* m, int row) {
    std::string text;
    for (int column = 0; column < 80; column++)
        text += MachineCharUtf8(MachineVideo(m)[row * 160 + column * 2]);
    return text;
}
int MachineCursorColumn(const Machine* m) {
    return m->ram[BDA_CURSOR];
}
int MachineCursorRow(const Machine* m) {
    return m->ram[BDA_CURSOR + 1];
}
uint8_t MachineAttributeModeRegister(const Machine* m) {
    return m->video.attrRegs[0x10];
}

std::string MachineCharUtf8(uint8_t character) {
    return Cp437Utf8Of(Cp437Unicode(character));
}

std::string MachineScreenDump(const uint8_t* video, bool withAttributes) {
    std::string dump;
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++)
            dump += MachineCharUtf8(video[row * 160 + column * 2]);
        dump += '\n';
    }
    if (!withAttributes)
        return dump;
    dump += '\n';
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < 80; column++) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", video[row * 160 + column * 2 + 1]);
            dump += hex;
        }
        dump += '\n';
    }
    return dump;
}
