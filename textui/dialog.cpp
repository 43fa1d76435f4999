// dialog.cpp - dialogs and their modal key loop; see dialog.h for the contract.
#include "textui/dialog.h"

#include "dosfacts/keycodes.h"
#include "platform/platform.h"
#include "base/text.h"
#include "textui/screen.h"

uint8_t QuitAll = 1;

namespace {

const uint8_t CHAR_BACKSPACE = 8;

// Where the cursor waits while no line puts it anywhere: the right end of the last
// backdrop row, out of the way of every window.
const uint16_t CURSOR_PARK_COLUMN = SCREEN_COLUMNS - 1;
const uint16_t CURSOR_PARK_ROW = SCREEN_STATUS_ROW - 1;

// The loops that are running, innermost first, each link living in its DialogRun's frame.
// A callback may end its own dialog and then hand it to DialogFree; the closed flag alone
// would then let the record go while the loop still reads it.
struct RunningLoop {
    Dialog* dialog;
    RunningLoop* outer;
};
RunningLoop* InnermostLoop = nullptr;

// Pushes a link on entry and pops it however DialogRun is left.
struct RunningLoopScope {
    RunningLoop link;
    explicit RunningLoopScope(Dialog* dialog) {
        link.dialog = dialog;
        link.outer = InnermostLoop;
        InnermostLoop = &link;
    }
    ~RunningLoopScope() { InnermostLoop = link.outer; }
};

bool IsRunning(const Dialog* dialog) {
    for (const RunningLoop* loop = InnermostLoop; loop; loop = loop->outer)
        if (loop->dialog == dialog)
            return true;
    return false;
}

// The lines that get a row inside the window; the rest stay in the record unseen.
uint16_t ShownLines(const Dialog* dialog) {
    return dialog->lineCount < DIALOG_MAX_SHOWN ? dialog->lineCount : DIALOG_MAX_SHOWN;
}

bool IsSelectable(const Dialog* dialog, uint16_t line) {
    if (line >= ShownLines(dialog))
        return false;
    uint8_t kind = dialog->lines[line].kind;
    return kind == LINE_MENU || kind == LINE_INPUT;
}

// Takes the next free line for an add operation, or null when there is none.
DialogLine* AppendLine(Dialog* dialog, uint8_t kind, const char* text) {
    if (!dialog || dialog->lineCount >= DIALOG_MAX_LINES)
        return 0;
    DialogLine* line = &dialog->lines[dialog->lineCount];
    dialog->lineCount++;
    line->kind = kind;
    TextCopy(line->text, DIALOG_TEXT_BYTES, text ? text : "");
    return line;
}

void FillZero(void* block, uint16_t size) {
    uint8_t* bytes = (uint8_t*)block;
    for (uint16_t i = 0; i < size; i++)
        bytes[i] = 0;
}

void HandleKey(Dialog* dialog, uint16_t key) {
    if (PlatformIsBreakKey(key)) {
        return; // a dialog has nothing to stop
    } else if (key == KEY_UP) {
        DialogSelectPrevious(dialog);
    } else if (key == KEY_DOWN) {
        DialogSelectNext(dialog);
    } else if (key == KEY_ESC) {
        // No redraw afterwards: ESC normally closes the dialog, and the one below repaints.
        DialogLine* title = &dialog->lines[0];
        if (title->callback)
            title->callback(dialog, 0, title->argument);
    } else if (key == KEY_ENTER) {
        DialogEnter(dialog);
    } else {
        DialogEditInput(dialog, key);
    }
}

} // namespace

Dialog* DialogCreate(const char* title, DialogCallback callback, int32_t argument) {
    QuitAll = 0;
    Dialog* dialog = static_cast<Dialog*>(PlatformAlloc(sizeof(Dialog)));
    if (!dialog)
        return 0;
    FillZero(dialog, sizeof(Dialog));
    dialog->magic = DIALOG_MAGIC;
    dialog->lineCount = 1;
    dialog->closed = 1;
    DialogLine* line = &dialog->lines[0];
    line->kind = LINE_TITLE;
    TextCopy(line->text, DIALOG_TEXT_BYTES, title ? title : "");
    line->callback = callback ? callback : DialogClose;
    line->argument = argument;
    return dialog;
}

void DialogAddText(Dialog* dialog, const char* text) {
    AppendLine(dialog, LINE_TEXT, text);
}

void DialogAddSeparator(Dialog* dialog, const char* text) {
    AppendLine(dialog, LINE_SEPARATOR, text);
}

void DialogAddMenuItem(Dialog* dialog, const char* text, const char* description,
                       DialogCallback callback, int32_t argument) {
    DialogLine* line = AppendLine(dialog, LINE_MENU, text);
    if (line) {
        line->description = description;
        line->callback = callback;
        line->argument = argument;
    }
}

void DialogAddInput(Dialog* dialog, const char* text, const char* description,
                    DialogCallback callback, int32_t argument) {
    DialogLine* line = AppendLine(dialog, LINE_INPUT, text);
    if (line) {
        line->description = description;
        line->callback = callback;
        line->argument = argument;
    }
}

char* DialogLineText(Dialog* dialog, uint16_t line) {
    if (!dialog || line >= DIALOG_MAX_LINES)
        return 0;
    return dialog->lines[line].text;
}

// The window with its shadow is width + 6 columns by shown lines + 2 rows; the halving
// puts an odd spare column on the right and an odd spare row at the bottom. The bounds
// keep both differences from going below zero.
void DialogLayout(Dialog* dialog) {
    uint16_t longest = 0;
    for (uint16_t i = 0; i < dialog->lineCount; i++) {
        uint16_t length = TextLength(dialog->lines[i].text);
        if (length > longest)
            longest = length;
    }
    dialog->width = longest < DIALOG_MAX_WIDTH ? longest : DIALOG_MAX_WIDTH;
    dialog->left = static_cast<uint16_t>((SCREEN_COLUMNS - (dialog->width + 6)) / 2);
    dialog->top = static_cast<uint16_t>((SCREEN_ROWS - (ShownLines(dialog) + 2)) / 2);
}

void DialogInitSelection(Dialog* dialog) {
    dialog->selected = 0;
    for (uint16_t i = 0; i < dialog->lineCount; i++) {
        if (IsSelectable(dialog, i)) {
            dialog->selected = i;
            return;
        }
    }
}

// Uses the last layout as it stands: a redraw after an edit must not move the window.
void DialogDraw(Dialog* dialog) {
    uint16_t right = dialog->left + dialog->width + 3;
    SetCursor(CURSOR_PARK_COLUMN, CURSOR_PARK_ROW);
    DrawBackdrop();
    DrawWindow(dialog->left, dialog->top, right, dialog->top + ShownLines(dialog), ATTR_WINDOW,
               CHAR_BLANK, ATTR_SHADOW, CHAR_BLANK);
    for (uint16_t i = 0; i < dialog->lineCount; i++)
        DialogDrawLine(dialog, i);
}

// Every text is cut to the width, so nothing crosses the right border even when the
// width had to be bounded; within the bound the cut never bites.
void DialogDrawLine(Dialog* dialog, uint16_t line) {
    if (line >= ShownLines(dialog))
        return;
    const DialogLine* entry = &dialog->lines[line];
    bool selected = line == dialog->selected;
    uint16_t width = dialog->width;
    uint16_t row = dialog->top + line;
    uint16_t x = dialog->left + 2;
    uint16_t length = TextLength(entry->text);
    switch (entry->kind) {
    case LINE_TITLE: {
        // Centred over the text area, on the top border; blanks in the title open a gap
        // in the border around the words.
        uint16_t column = length <= width ? static_cast<uint16_t>(x + (width - length) / 2) : x;
        PutTextLimit(column, dialog->top, entry->text, width, ATTR_WINDOW);
        break;
    }
    case LINE_TEXT:
        PutTextLimit(x, row, entry->text, width, ATTR_TEXT);
        break;
    case LINE_MENU:
        // Only the text's own cells change colour, so the highlight is as long as the text.
        PutTextLimit(x, row, entry->text, width, selected ? ATTR_MENU_SELECTED : ATTR_MENU);
        if (selected)
            SetCursor(x, row);
        break;
    case LINE_SEPARATOR:
        DrawSeparator(dialog->left, row, dialog->left + width + 3, ATTR_WINDOW);
        break;
    case LINE_INPUT:
        FillRect(x, row, dialog->left + width + 1, row, ATTR_INPUT, CHAR_BLANK);
        PutTextLimit(x, row, entry->text, width, ATTR_INPUT);
        if (selected)
            SetCursor(x + (length < width ? length : width), row);
        break;
    default:
        break;
    }
    if (selected)
        StatusLine(entry->description);
}

void DialogSelect(Dialog* dialog, uint16_t line) {
    if (line == dialog->selected)
        return;
    uint16_t previous = dialog->selected;
    dialog->selected = line;
    DialogDrawLine(dialog, previous);
    DialogDrawLine(dialog, line);
}

void DialogSelectNext(Dialog* dialog) {
    for (uint16_t i = dialog->selected + 1; i < dialog->lineCount; i++) {
        if (IsSelectable(dialog, i)) {
            DialogSelect(dialog, i);
            return;
        }
    }
}

void DialogSelectPrevious(Dialog* dialog) {
    for (uint16_t i = dialog->selected; i > 0; --i) {
        if (IsSelectable(dialog, i - 1)) {
            DialogSelect(dialog, i - 1);
            return;
        }
    }
}

// The redraw repaints this dialog over whatever a nested dialog of the callback left on
// the screen. It is skipped while QuitAll is set, so that a whole nest unwinds without
// anything flashing up on the way out.
void DialogEnter(Dialog* dialog) {
    uint16_t line = dialog->selected;
    const DialogLine* entry = &dialog->lines[line];
    if (!entry->callback)
        return;
    entry->callback(dialog, line, entry->argument);
    if (QuitAll == 0)
        DialogDraw(dialog);
}

// Printable ASCII is typed as it is; any other character code types a blank, and so do
// the arrows, Tab and the function keys, whose codes carry none.
void DialogEditInput(Dialog* dialog, uint16_t key) {
    uint16_t line = dialog->selected;
    DialogLine* entry = &dialog->lines[line];
    if (entry->kind != LINE_INPUT)
        return;
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    uint16_t length = TextLength(entry->text);
    if (character == CHAR_BACKSPACE) {
        if (length > 0)
            entry->text[length - 1] = 0;
    } else if (length < dialog->width) {
        bool printable = character >= 0x21 && character <= 0x7E;
        entry->text[length] = static_cast<char>(printable ? character : CHAR_BLANK);
        entry->text[length + 1] = 0;
    }
    DialogDrawLine(dialog, line);
}

void DialogShow(Dialog* dialog) {
    if (!dialog)
        return;
    DialogLayout(dialog);
    DialogDraw(dialog);
}

// The loop polls instead of blocking in the key read, so QuitAll and closed are looked at
// after every pass whether or not a key came.
void DialogRun(Dialog* dialog) {
    if (!dialog)
        return;
    RunningLoopScope running(dialog);
    dialog->closed = 0;
    DialogLayout(dialog);
    DialogInitSelection(dialog);
    DialogDraw(dialog);
    while (dialog->closed == 0) {
        if (PlatformKeyWaiting())
            HandleKey(dialog, PlatformReadKey());
        if (QuitAll != 0)
            dialog->closed = 1;
    }
}

void DialogEnd(Dialog* dialog) {
    if (dialog)
        dialog->closed = 1;
}

void DialogClose(Dialog* dialog, uint16_t, int32_t) {
    DialogEnd(dialog);
}

void DialogQuitAll(void) {
    QuitAll = 1;
}

void DialogQuitAllCallback(Dialog*, uint16_t, int32_t) {
    DialogQuitAll();
}

void DialogFree(Dialog* dialog) {
    if (!dialog || dialog->closed == 0 || IsRunning(dialog))
        return;
    dialog->magic = DIALOG_FREED;
    PlatformFree(dialog);
}
