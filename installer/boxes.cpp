// boxes.cpp - Installing box, error box, abort confirmation.

#include "installer/boxes.h"

#include "dosfacts/keycodes.h"
#include "installer/progress.h"
#include "platform/platform.h"
#include "textui/screen.h"

uint8_t AbortRequested;

Dialog* BoxCreate(const char* title) {
    Dialog* dialog = DialogCreate(title, nullptr, 0);
    if (!dialog) {
        PlatformConsoleLine("Not enough memory to run the installer");
        PlatformExit(1);
    }
    return dialog;
}

void BoxShowText(const char* title, const char* const* lines) {
    Dialog* box = BoxCreate(title);
    for (uint16_t i = 0; i < ERROR_BOX_MAX_LINES && lines[i]; i++)
        DialogAddText(box, lines[i]);
    DialogShow(box);
    DialogFree(box);
}

// The share installed, when shown, goes into the empty line below the three of text.
const uint16_t PROGRESS_LINE = 5;

void ShowInstallingBox(void) {
    static const char* const LINES[] = {"",
                                        "Please wait while we install the files",
                                        "to your system.  You may press ESC",
                                        "at anytime to abort the installation.",
                                        "",
                                        nullptr};
    Dialog* box = BoxCreate("  Installing ...  ");
    for (uint16_t i = 0; LINES[i]; i++)
        DialogAddText(box, LINES[i]);
    DialogShow(box);
    ProgressPlace(static_cast<uint16_t>(box->left + 2),
                  static_cast<uint16_t>(box->top + PROGRESS_LINE), box->width);
    DialogFree(box);
    ProgressDraw();
}

void BoxWaitKey(void) {
    while (PlatformIsBreakKey(PlatformReadKey())) {
    }
}

void ShowErrorBox(const char* const* lines) {
    BoxShowText("  Error !!!  ", lines);
    StatusLine("Press any key to continue...");
    BoxWaitKey();
}

// Ctrl-C and Ctrl-Break ask as ESC does: they are what a user presses to stop a program.
void CheckAbortKey(void) {
    uint16_t key = PlatformReadKey();
    if (key != KEY_ESC && !PlatformIsBreakKey(key))
        return;
    Dialog* confirm = BoxCreate("  Abort Installation  ");
    DialogAddText(confirm, "");
    DialogAddText(confirm, "Are you sure you want to abort?");
    DialogAddText(confirm, "");
    DialogAddSeparator(confirm, "");
    DialogAddMenuItem(confirm, "Continue ...", "Let installation continue.", AbortChoice, 0);
    DialogAddMenuItem(confirm, "Abort!", "Stop installation process.", AbortChoice, 1);
    DialogRun(confirm);
    DialogFree(confirm);
    ShowInstallingBox();
}

void AbortChoice(Dialog* dialog, uint16_t, int32_t argument) {
    AbortRequested = argument != 0 ? 1 : 0;
    DialogEnd(dialog);
}
