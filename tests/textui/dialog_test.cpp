// Dialogs on the host back-end: records, layout, drawing and the modal loop with scripted
// keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dosfacts/keycodes.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "tests/textui/picture.h"
#include "textui/dialog.h"
#include "textui/screen.h"

using picture::AttrRow;
using picture::CharRow;
using picture::ExpectRegion;

namespace {

const uint16_t UP = KEY_UP, DOWN = KEY_DOWN, ESC = KEY_ESC, ENTER = KEY_ENTER;
const uint16_t BACKSPACE = 0x0E08, TAB = 0x0F09, LEFT = 0x4B00;

// What callbacks saw, in call order.
struct Call {
    Dialog* dialog;
    uint16_t line;
    int32_t argument;
    std::string text; // the line's text at the call
};
std::vector<Call> Calls;

void Record(Dialog* dialog, uint16_t line, int32_t argument) {
    Calls.push_back({dialog, line, argument, DialogLineText(dialog, line)});
}

void RecordAndEnd(Dialog* dialog, uint16_t line, int32_t argument) {
    Record(dialog, line, argument);
    DialogEnd(dialog);
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HostReset();
        Calls.clear();
        QuitAll = 1; // as at program start
    }
    // Dialogs of runs that the back-end stopped are still on its heap; this releases them.
    void TearDown() override { HostReset(); }
};

// Runs the dialog until it closes or the keys run out; true when it closed by itself.
bool RunWithKeys(Dialog* dialog, const std::vector<uint16_t>& keys) {
    HostPushKeys(keys);
    int status = HostRun([dialog] {
        DialogRun(dialog);
        return 0;
    });
    return status == 0;
}

// Puts a marker in cell (0, 0) just before the nth press of the key (counted from 1) is
// handled, or before every press when nth is 0. Any whole drawing afterwards paints the
// title bar over it; no drawing leaves it there.
void MarkOnKey(uint16_t key, int nth = 0) {
    int seen = 0;
    HostOnKeyRead([key, nth, seen](uint16_t code) mutable {
        if (code == key && (++seen == nth || nth == 0)) {
            PlatformVideoWrite(0, '@', 0x44);
        }
    });
}

bool Marked() {
    return HostCellChar(0, 0) == '@' && HostCellAttr(0, 0) == 0x44;
}

Dialog* MainMenu() {
    Dialog* d = DialogCreate("  Main Menu  ", nullptr, 0);
    DialogAddText(d, "Hello!  Welcome to the Dunmere");
    DialogAddText(d, "installer program.");
    DialogAddSeparator(d, "");
    DialogAddMenuItem(d, "Continue with installation ...",
                      "Select to start the installation process.", Record, 0);
    DialogAddMenuItem(d, "Exit installer program.",
                      "Quit the installer and return to DOS without installing.", DialogClose, 0);
    return d;
}

// The main menu: 6 lines, longest text 30, so left 22 and top 8; frame columns 22-55, rows
// 8-14; texts from column 24; shadow at columns 56-57 of rows 9-15 and columns 24-55 of row
// 15; title of 13 characters at 24 + (30 - 13) / 2 = 32.
TEST_F(DialogTest, ShownMainMenuGoldenScreen) {
    Dialog* d = MainMenu();
    DialogShow(d);
    const std::string B22(22, '~'), B24(24, '~'), P80(80, '~');
    std::vector<std::string> characters = {
        "             Dunmere Installation Program                                       ",
        P80,
        P80,
        P80,
        P80,
        P80,
        P80,
        P80,
        B22 + "{=========  Main Menu  ==========}" + B24,
        B22 + "| Hello!  Welcome to the Dunmere |  " + B22,
        B22 + "| installer program.             |  " + B22,
        B22 + ">================================<  " + B22,
        B22 + "| Continue with installation ... |  " + B22,
        B22 + "| Exit installer program.        |  " + B22,
        B22 + "(================================)  " + B22,
        B24 + "                                  " + B22,
        P80,
        P80,
        P80,
        P80,
        P80,
        P80,
        P80,
        P80,
        std::string(80, ' '),
    };
    const std::string b22(22, 'b'), b24(24, 'b'), p80(80, 'b');
    std::vector<std::string> attributes = {
        "TTTTTTTTTTTTTttttttttttttttttttttttttttttTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT",
        p80,
        p80,
        p80,
        p80,
        p80,
        p80,
        p80,
        b22 + "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww" + b24,
        b22 + "wwxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxww00" + b22,
        b22 + "wwxxxxxxxxxxxxxxxxxxwwwwwwwwwwwwww00" + b22,
        b22 + "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww00" + b22,
        b22 + "wwmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmww00" + b22,
        b22 + "wwmmmmmmmmmmmmmmmmmmmmmmmwwwwwwwww00" + b22,
        b22 + "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww00" + b22,
        b24 + "0000000000000000000000000000000000" + b22,
        p80,
        p80,
        p80,
        p80,
        p80,
        p80,
        p80,
        p80,
        std::string(80, 'T'),
    };
    for (size_t row = 0; row < characters.size(); ++row) {
        ASSERT_EQ(80u, characters[row].size()) << row;
        ASSERT_EQ(80u, attributes[row].size()) << row;
    }
    ExpectRegion(0, 0, characters, attributes);
    EXPECT_EQ(79, HostCursorColumn());
    EXPECT_EQ(23, HostCursorRow());
    EXPECT_EQ(1, d->closed);
    EXPECT_EQ(0, d->selected);
    DialogFree(d);
}

// Running it selects the first menu item: highlighted, cursor on its first character, its
// description (41 characters) centred from column 19.
TEST_F(DialogTest, RunMainMenuSelectsTheFirstItem) {
    Dialog* d = MainMenu();
    EXPECT_FALSE(RunWithKeys(d, {}));
    ExpectRegion(22, 12, {"| Continue with installation ... |  "},
                 {"ww" + std::string(30, 's') + "ww00"});
    ExpectRegion(22, 13, {"| Exit installer program.        |  "},
                 {"wwmmmmmmmmmmmmmmmmmmmmmmmwwwwwwwww00"});
    std::string status =
        std::string(19, ' ') + "Select to start the installation process." + std::string(20, ' ');
    ExpectRegion(0, 24, {status},
                 {std::string(19, 'T') + std::string(41, 'p') + std::string(20, 'T')});
    EXPECT_EQ(24, HostCursorColumn());
    EXPECT_EQ(12, HostCursorRow());
    EXPECT_EQ(0, d->closed);
}

struct LayoutCase {
    uint16_t lines;   // the title included
    uint16_t longest; // length of the title's text; the other lines hold "x"
    uint16_t width, left, top;
};

TEST_F(DialogTest, LayoutCentresTheWindowAndKeepsItOnScreen) {
    const LayoutCase cases[] = {
        {6, 30, 30, 22, 8},
        {5, 31, 31, 21, 9}, // odd surplus: the spare column and row go right
                            // and down
        {1, 0, 0, 37, 11},
        {23, 10, 10, 32, 0},
        {2, 74, 74, 0, 10},
        {25, 10, 10, 32, 0}, // more lines than fit: 23 are shown
        {3, 79, 74, 0, 10},  // a text longer than fits
        {25, 79, 74, 0, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, longest " << c.longest);
        HostReset();
        Dialog* d = DialogCreate(std::string(c.longest, 'T').c_str(), nullptr, 0);
        for (int i = 1; i < c.lines; ++i) {
            DialogAddText(d, "x");
        }
        DialogShow(d);
        EXPECT_EQ(c.width, d->width);
        EXPECT_EQ(c.left, d->left);
        EXPECT_EQ(c.top, d->top);
        int right = c.left + c.width + 3;
        int bottom = c.top + (c.lines < 23 ? c.lines : 23);
        EXPECT_LE(right + 2, 79);
        EXPECT_LE(bottom, 23);
        EXPECT_EQ(0xC0, HostCellChar(c.left, bottom));
        EXPECT_EQ(0xD9, HostCellChar(right, bottom));
        EXPECT_EQ(0xBF, HostCellChar(right, c.top));
        if (c.width > 0) {
            EXPECT_EQ('T', HostCellChar(c.left + 2, c.top));
        }
        DialogFree(d);
    }
}

TEST_F(DialogTest, TooLongTextsStopAtTheRightBorder) {
    Dialog* d = DialogCreate(std::string(79, 'T').c_str(), nullptr, 0);
    DialogAddText(d, std::string(79, 'a').c_str());
    DialogAddMenuItem(d, std::string(79, 'b').c_str(), nullptr, nullptr, 0);
    DialogAddInput(d, std::string(79, 'c').c_str(), nullptr, nullptr, 0);
    DialogShow(d);
    // width 74, left 0, top 9: texts in columns 2-75, blank column 76, border 77, shadow
    // 78-79.
    ExpectRegion(0, 9,
                 {"{=" + std::string(74, 'T') + "=}~", "| " + std::string(74, 'a') + " |  ",
                  "| " + std::string(74, 'b') + " |  ", "| " + std::string(74, 'c') + " |  ",
                  "(" + std::string(76, '=') + ")  "},
                 {std::string(78, 'w') + "b", "ww" + std::string(74, 'x') + "ww00",
                  "ww" + std::string(74, 'm') + "ww00", "ww" + std::string(74, 'i') + "ww00",
                  std::string(78, 'w') + "00"});
    DialogFree(d);
}

TEST_F(DialogTest, TitleIsCentredOverTheTextArea) {
    Dialog* d = DialogCreate("  Main Menu  ", nullptr, 0);
    DialogAddText(d, std::string(38, 'a').c_str());
    DialogShow(d);
    ASSERT_EQ(18, d->left); // (80 - 44) / 2
    EXPECT_EQ("{" + std::string(13, '=') + "  Main Menu  " + std::string(14, '=') + "}",
              CharRow(18, d->top, 42));
    DialogFree(d);

    d = DialogCreate("", nullptr, 0);
    DialogAddText(d, "abc");
    DialogShow(d);
    EXPECT_EQ("{=====}", CharRow(d->left, d->top, 7));
    DialogFree(d);
}

TEST_F(DialogTest, SeparatorTextWidensTheWindowButIsNotDrawn) {
    Dialog* d = DialogCreate("T", nullptr, 0);
    DialogAddText(d, "short");
    DialogAddSeparator(d, std::string(40, 'z').c_str());
    DialogShow(d);
    EXPECT_EQ(40, d->width);
    EXPECT_EQ(">" + std::string(42, '=') + "<", CharRow(d->left, d->top + 2, 44));
    DialogFree(d);
}

TEST_F(DialogTest, CreateSetsUpTheRecordAndClearsQuitAll) {
    Dialog* d = DialogCreate("Title", nullptr, 5);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0, QuitAll);
    EXPECT_EQ(DIALOG_MAGIC, d->magic);
    EXPECT_EQ(1, d->lineCount);
    EXPECT_EQ(1, d->closed);
    EXPECT_EQ(0, d->selected);
    EXPECT_EQ(0, d->width + d->left + d->top);
    EXPECT_EQ(LINE_TITLE, d->lines[0].kind);
    EXPECT_STREQ("Title", d->lines[0].text);
    EXPECT_EQ(&DialogClose, d->lines[0].callback);
    EXPECT_EQ(5, d->lines[0].argument);
    EXPECT_EQ(nullptr, d->lines[0].description);
    DialogFree(d);

    d = DialogCreate("", Record, -3);
    EXPECT_EQ(&Record, d->lines[0].callback);
    EXPECT_EQ(-3, d->lines[0].argument);
    DialogFree(d);
}

TEST_F(DialogTest, CreateWithoutHeapGivesNullButStillClearsQuitAll) {
    HostLimitHeap(100);
    EXPECT_EQ(nullptr, DialogCreate("Title", nullptr, 0));
    EXPECT_EQ(0, QuitAll);
}

TEST_F(DialogTest, AddOperationsFillTheirLines) {
    Dialog* d = DialogCreate("T", nullptr, 0);
    char buffer[DIALOG_TEXT_BYTES] = "menu";
    DialogAddText(d, "text");
    DialogAddSeparator(d, "sep");
    DialogAddMenuItem(d, buffer, "menu help", Record, 7);
    std::strcpy(buffer, "input"); // the text was copied; the buffer is free again
    DialogAddInput(d, buffer, "input help", RecordAndEnd, -9);
    ASSERT_EQ(5, d->lineCount);
    const DialogLine* l = d->lines;
    EXPECT_EQ(LINE_TEXT, l[1].kind);
    EXPECT_EQ(LINE_SEPARATOR, l[2].kind);
    EXPECT_EQ(LINE_MENU, l[3].kind);
    EXPECT_EQ(LINE_INPUT, l[4].kind);
    EXPECT_STREQ("text", l[1].text);
    EXPECT_STREQ("sep", l[2].text);
    EXPECT_STREQ("menu", l[3].text);
    EXPECT_STREQ("input", l[4].text);
    EXPECT_EQ(nullptr, l[1].callback);
    EXPECT_EQ(nullptr, l[2].description);
    EXPECT_STREQ("menu help", l[3].description);
    EXPECT_EQ(&Record, l[3].callback);
    EXPECT_EQ(7, l[3].argument);
    EXPECT_EQ(&RecordAndEnd, l[4].callback);
    EXPECT_EQ(-9, l[4].argument);
    EXPECT_EQ(l[4].text, DialogLineText(d, 4));
    DialogFree(d);
}

TEST_F(DialogTest, TextsAreCutTo79CharactersAndNulFilled) {
    const std::string t79(79, 'a'), t85(85, 'b');
    Dialog* d = DialogCreate(t85.c_str(), nullptr, 0);
    DialogAddText(d, t79.c_str());
    DialogAddText(d, t85.c_str());
    DialogAddText(d, "ab");
    EXPECT_EQ(std::string(79, 'b'), d->lines[0].text);
    EXPECT_EQ(t79, d->lines[1].text);
    EXPECT_EQ(std::string(79, 'b'), d->lines[2].text);
    EXPECT_EQ(0, d->lines[2].text[79]);
    for (int i = 2; i < DIALOG_TEXT_BYTES; ++i) {
        EXPECT_EQ(0, d->lines[3].text[i]) << i;
    }
    DialogFree(d);
}

TEST_F(DialogTest, AFullDialogTakesNoMoreLines) {
    Dialog* d = DialogCreate("T", nullptr, 0);
    for (int i = 0; i < 30; ++i) {
        DialogAddMenuItem(d, "item", nullptr, Record, i);
    }
    EXPECT_EQ(DIALOG_MAX_LINES, d->lineCount);
    EXPECT_EQ(23, d->lines[DIALOG_MAX_LINES - 1].argument);
    EXPECT_EQ(nullptr, DialogLineText(d, DIALOG_MAX_LINES));
    DialogFree(d);
}

// Lines 23 and 24 have no row in the window: they are not drawn and cannot be selected.
TEST_F(DialogTest, LinesPastTheLastShownRowAreNotSelectable) {
    Dialog* d = DialogCreate("T", Record, 0);
    for (int i = 1; i < 23; ++i) {
        DialogAddText(d, "text");
    }
    DialogAddMenuItem(d, "hidden", "hidden help", Record, 0);
    DialogAddMenuItem(d, "hidden", "hidden help", Record, 0);
    EXPECT_FALSE(RunWithKeys(d, {DOWN, ENTER}));
    EXPECT_EQ(0, d->selected);
    ASSERT_EQ(1u, Calls.size()); // ENTER went to the title, whose callback is Record
    EXPECT_EQ(0, Calls[0].line);
    EXPECT_EQ(std::string(80, ' '), HostRowText(24));
    d->closed = 1;
    DialogFree(d);
}

// Lines: 0 title, 1 text, 2 menu A, 3 separator, 4 text, 5 menu B, 6 input C, 7 text.
Dialog* NavigationDialog() {
    Dialog* d = DialogCreate("  Pick  ", nullptr, 0);
    DialogAddText(d, "Choose one of these:");
    DialogAddMenuItem(d, "Alpha", "help A", Record, 1);
    DialogAddSeparator(d, "");
    DialogAddText(d, "or else");
    DialogAddMenuItem(d, "Beta", "help B", Record, 2);
    DialogAddInput(d, "gamma", "help C", Record, 3);
    DialogAddText(d, "end");
    return d;
}

struct NavigationCase {
    std::vector<uint16_t> keys; // ESC follows
    uint16_t selected;
};

TEST_F(DialogTest, UpAndDownSkipUnselectableLinesAndDoNotWrap) {
    const NavigationCase cases[] = {
        {{}, 2},
        {{DOWN}, 5},
        {{DOWN, DOWN}, 6},
        {{DOWN, DOWN, DOWN}, 6},
        {{UP}, 2},
        {{DOWN, DOWN, UP}, 5},
        {{DOWN, UP, UP}, 2},
        {{0x5032}, 2}, // keypad 2 and 8 with NumLock on are other keys
        {{DOWN, 0x4838}, 5},
    };
    const char* help[] = {"", "", "help A", "", "", "help B", "help C", ""};
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, selected " << c.selected);
        HostReset();
        Dialog* d = NavigationDialog();
        std::vector<uint16_t> keys = c.keys;
        keys.push_back(ESC);
        EXPECT_TRUE(RunWithKeys(d, keys));
        EXPECT_EQ(c.selected, d->selected);
        int x = d->left + 2;
        EXPECT_EQ(c.selected == 2 ? 0x21 : 0x1A, HostCellAttr(x, d->top + 2));
        EXPECT_EQ(c.selected == 5 ? 0x21 : 0x1A, HostCellAttr(x, d->top + 5));
        EXPECT_EQ(c.selected == 6 ? x + 5 : x, HostCursorColumn());
        EXPECT_EQ(d->top + c.selected, HostCursorRow());
        std::string status = HostRowText(24);
        EXPECT_EQ(help[c.selected], status.substr(status.find_first_not_of(' '), 6));
        EXPECT_STREQ("gamma", d->lines[6].text);
        EXPECT_TRUE(Calls.empty());
        DialogFree(d);
    }
}

TEST_F(DialogTest, RunningAgainSelectsTheFirstItemAgain) {
    Dialog* d = NavigationDialog();
    EXPECT_TRUE(RunWithKeys(d, {DOWN, DOWN, ESC}));
    EXPECT_EQ(6, d->selected);
    EXPECT_TRUE(RunWithKeys(d, {ESC}));
    EXPECT_EQ(2, d->selected);
    DialogFree(d);
}

TEST_F(DialogTest, EscCallsTheTitleCallbackWithoutRedraw) {
    Dialog* d = NavigationDialog();
    MarkOnKey(ESC);
    EXPECT_TRUE(RunWithKeys(d, {DOWN, ESC}));
    EXPECT_TRUE(Marked());
    EXPECT_EQ(1, d->closed);
    DialogFree(d);

    d = DialogCreate("T", RecordAndEnd, 42);
    EXPECT_TRUE(RunWithKeys(d, {ESC}));
    ASSERT_EQ(1u, Calls.size());
    EXPECT_EQ(d, Calls[0].dialog);
    EXPECT_EQ(0, Calls[0].line);
    EXPECT_EQ(42, Calls[0].argument);
    EXPECT_TRUE(Marked());
    DialogFree(d);
}

TEST_F(DialogTest, EnterCallsTheSelectedLineThenRedraws) {
    Dialog* d = DialogCreate("T", nullptr, 0);
    DialogAddMenuItem(d, "one", nullptr, Record, 10);
    DialogAddMenuItem(d, "two", nullptr, RecordAndEnd, 20);
    MarkOnKey(ENTER);
    EXPECT_TRUE(RunWithKeys(d, {DOWN, ENTER}));
    ASSERT_EQ(1u, Calls.size());
    EXPECT_EQ(d, Calls[0].dialog);
    EXPECT_EQ(2, Calls[0].line);
    EXPECT_EQ(20, Calls[0].argument);
    EXPECT_FALSE(Marked()); // drawn again, although the callback closed the dialog
    EXPECT_EQ(' ', HostCellChar(0, 0));
    EXPECT_EQ(0x79, HostCellAttr(0, 0));
    DialogFree(d);
}

TEST_F(DialogTest, EnterOnAnItemWithoutCallbackDoesNothing) {
    Dialog* d = DialogCreate("T", nullptr, 0);
    DialogAddMenuItem(d, "inert", "help", nullptr, 0);
    MarkOnKey(ENTER);
    EXPECT_TRUE(RunWithKeys(d, {ENTER, ESC}));
    EXPECT_TRUE(Marked());
    DialogFree(d);
}

// The typed text is what the callback of the input line finds in the live buffer.
TEST_F(DialogTest, EnterOnAnInputLineHandsOverTheTypedText) {
    Dialog* d = DialogCreate("", nullptr, 0);
    DialogAddText(d, "Enter a drive path to place Dunmere:");
    DialogAddInput(d, "\\GAMES\\DM", "Enter drive path", RecordAndEnd, 3);
    EXPECT_TRUE(RunWithKeys(d, {BACKSPACE, BACKSPACE, 0x1F73, 0x2D58, 0x1F73, ENTER}));
    ASSERT_EQ(1u, Calls.size());
    EXPECT_EQ(2, Calls[0].line);
    EXPECT_EQ(3, Calls[0].argument);
    EXPECT_EQ("\\GAMES\\sXs", Calls[0].text);
    DialogFree(d);
}

TEST_F(DialogTest, WithoutSelectableLinesOnlyTheTitleAnswers) {
    Dialog* d = DialogCreate("  Box  ", Record, 7);
    DialogAddText(d, "nothing to choose");
    MarkOnKey(ENTER);
    EXPECT_FALSE(RunWithKeys(d, {UP, DOWN, 0x1E61, ENTER, ESC}));
    EXPECT_EQ(0, d->selected);
    ASSERT_EQ(2u, Calls.size());
    for (const Call& call : Calls) {
        EXPECT_EQ(0, call.line);
        EXPECT_EQ(7, call.argument);
    }
    EXPECT_FALSE(Marked()); // ENTER redrew the dialog
    EXPECT_EQ(std::string(80, ' '), HostRowText(24));
    EXPECT_STREQ("nothing to choose", d->lines[1].text);
    d->closed = 1;
    DialogFree(d);
}

struct EditCase {
    const char* before;
    uint16_t key;
    const char* after;
};

// The dialog is 10 wide, so the field holds at most 10 characters.
TEST_F(DialogTest, TypingEditsTheInputField) {
    const EditCase cases[] = {
        {"AB", 0x2E63, "ABc"},
        {"AB", 0x297E, "AB~"},
        {"AB", 0x0221, "AB!"},
        {"AB", 0x3920, "AB "},
        {"AB", BACKSPACE, "A"},
        {"AB", 0x2308, "A"}, // Ctrl+H
        {"", BACKSPACE, ""},
        {"AB", TAB, "AB "},
        {"AB", LEFT, "AB "},
        {"AB", 0x0082, "AB "},
        {"AB", 0x00FF, "AB "},
        {"AB", 0x0E7F, "AB "},
        {"AB", 0x320D, "AB "}, // Ctrl+M is not ENTER
        {"ABCDEFGHIJ", 0x2E63, "ABCDEFGHIJ"},
        {"ABCDEFGHIJ", TAB, "ABCDEFGHIJ"},
        {"ABCDEFGHIJ", BACKSPACE, "ABCDEFGHI"},
        {"ABCDEFGH", 0x2E63, "ABCDEFGHc"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.before << "\" key " << std::hex << c.key);
        HostReset();
        Dialog* d = DialogCreate("", nullptr, 0);
        DialogAddText(d, "abcdefghij");
        DialogAddInput(d, c.before, nullptr, nullptr, 0);
        // left 32, top 10: the field is columns 34-43 of row 12. Just before the key the
        // field is scribbled on, so that its redraw shows.
        HostOnKeyRead([c](uint16_t code) {
            if (code == c.key) {
                PlatformVideoWrite(12 * 160 + 43 * 2, '@', 0x44);
            }
        });
        EXPECT_TRUE(RunWithKeys(d, {c.key, ESC}));
        std::string after = c.after;
        EXPECT_EQ(after, DialogLineText(d, 2));
        std::string field = after + std::string(10 - after.size(), ' ');
        ExpectRegion(32, 12, {"| " + field + " |"}, {"ww" + std::string(10, 'i') + "ww"});
        EXPECT_EQ(34 + (int)after.size(), HostCursorColumn());
        EXPECT_EQ(12, HostCursorRow());
        DialogFree(d);
    }
}

// Ctrl-C, Ctrl-2, Alt with keypad 3 and Ctrl-Break: nothing typed, nothing drawn.
TEST_F(DialogTest, BreakKeysDoNothing) {
    Dialog* d = DialogCreate("", nullptr, 0);
    DialogAddText(d, "abcdefghij");
    DialogAddInput(d, "AB", nullptr, nullptr, 0);
    int drawn = 0;
    HostOnKeyRead([&drawn](uint16_t code) {
        if (code != ESC)
            PlatformVideoWrite(12 * 160 + 43 * 2, static_cast<uint8_t>('0' + drawn++), 0x44);
    });
    EXPECT_TRUE(RunWithKeys(d, {0x2E03, 0x0300, 0x0003, 0x0000, ESC}));
    EXPECT_STREQ("AB", DialogLineText(d, 2));
    EXPECT_EQ(HostCellChar(43, 12), '3'); // the last scribble stands: no redraw
    DialogFree(d);
}

TEST_F(DialogTest, KeysOtherThanTheLoopsOwnIgnoreMenuItems) {
    Dialog* d = NavigationDialog();
    EXPECT_TRUE(RunWithKeys(d, {0x1E61, BACKSPACE, TAB, ESC}));
    EXPECT_STREQ("Alpha", d->lines[2].text);
    EXPECT_STREQ("gamma", d->lines[6].text);
    DialogFree(d);
}

// ---- nesting ----

std::vector<std::string> Events;

void InnerQuits(Dialog*, uint16_t, int32_t) {
    Dialog* inner = DialogCreate("  Inner  ", nullptr, 0);
    DialogAddMenuItem(inner, "Leave", "leave all", DialogQuitAllCallback, 0);
    DialogRun(inner);
    Events.push_back(inner->closed ? "inner closed" : "inner open");
    DialogFree(inner);
}

void InnerCloses(Dialog*, uint16_t, int32_t) {
    Dialog* inner = DialogCreate("  Inner  ", nullptr, 0);
    DialogAddText(inner, "only text");
    DialogRun(inner);
    Events.push_back("inner returned");
    DialogFree(inner);
}

Dialog* OuterDialog(DialogCallback open) {
    Events.clear();
    Dialog* d = DialogCreate("  Outer  ", nullptr, 0);
    DialogAddText(d, "outer text");
    DialogAddMenuItem(d, "Open", "open the inner one", open, 0);
    return d;
}

TEST_F(DialogTest, QuitAllUnwindsEveryLoopWithoutRedraw) {
    Dialog* outer = OuterDialog(InnerQuits);
    MarkOnKey(ENTER, 2);
    EXPECT_TRUE(RunWithKeys(outer, {ENTER, ENTER}));
    EXPECT_EQ(std::vector<std::string>{"inner closed"}, Events);
    EXPECT_EQ(1, QuitAll);
    EXPECT_EQ(1, outer->closed);
    EXPECT_EQ(0u, HostKeysLeft());
    EXPECT_TRUE(Marked());
    EXPECT_EQ("Leave", CharRow(34, 11, 5)); // the inner dialog is still what shows
    DialogFree(outer);
}

TEST_F(DialogTest, ClosingANestedDialogRedrawsTheOuterOne) {
    Dialog* outer = OuterDialog(InnerCloses);
    MarkOnKey(ESC, 1);
    EXPECT_TRUE(RunWithKeys(outer, {ENTER, ESC, ESC}));
    EXPECT_EQ(std::vector<std::string>{"inner returned"}, Events);
    EXPECT_FALSE(Marked());
    // The outer dialog is on the screen again with its item still selected.
    int x = outer->left + 2;
    EXPECT_EQ("Open", CharRow(x, outer->top + 2, 4));
    EXPECT_EQ("ssss", AttrRow(x, outer->top + 2, 4));
    EXPECT_EQ("  Outer  ", CharRow(x, outer->top, 9));
    EXPECT_NE(std::string::npos, HostRowText(24).find("open the inner one"));
    DialogFree(outer);
}

void QuitThenCreate(Dialog*, uint16_t, int32_t) {
    DialogQuitAll();
    Dialog* box = DialogCreate("  Box  ", nullptr, 0);
    Events.push_back(QuitAll ? "quit" : "cancelled");
    DialogFree(box);
}

TEST_F(DialogTest, CreatingADialogCancelsQuitAll) {
    Dialog* outer = OuterDialog(QuitThenCreate);
    MarkOnKey(ESC);
    EXPECT_TRUE(RunWithKeys(outer, {ENTER, ESC}));
    EXPECT_EQ(std::vector<std::string>{"cancelled"}, Events);
    EXPECT_EQ(0u, HostKeysLeft()); // the loop went on to take the ESC
    EXPECT_TRUE(Marked());
    DialogFree(outer);
}

void FreeSelf(Dialog* dialog, uint16_t, int32_t) {
    DialogFree(dialog);
}

void EndAndFreeSelf(Dialog* dialog, uint16_t, int32_t) {
    DialogEnd(dialog);
    DialogFree(dialog);
}

TEST_F(DialogTest, FreeingARunningDialogDoesNothing) {
    const DialogCallback callbacks[] = {FreeSelf, EndAndFreeSelf};
    for (DialogCallback callback : callbacks) {
        HostReset();
        Dialog* d = DialogCreate("T", nullptr, 0);
        DialogAddMenuItem(d, "free me", nullptr, callback, 0);
        size_t heap = HostHeapInUse();
        EXPECT_TRUE(RunWithKeys(d, {ENTER, ESC}));
        EXPECT_EQ(heap, HostHeapInUse());
        EXPECT_EQ(DIALOG_MAGIC, d->magic);
        EXPECT_EQ(1, d->closed);
        DialogFree(d);
        EXPECT_EQ(heap - sizeof(Dialog), HostHeapInUse());
    }
}

TEST_F(DialogTest, NullDialogsAreHarmless) {
    DialogAddText(nullptr, "x");
    DialogAddMenuItem(nullptr, "x", nullptr, Record, 0);
    DialogShow(nullptr);
    DialogRun(nullptr);
    DialogEnd(nullptr);
    DialogFree(nullptr);
    EXPECT_EQ(nullptr, DialogLineText(nullptr, 0));
}

} // namespace
