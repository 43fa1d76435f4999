// main.cpp - the program entry: banner, main menu, closing screen.

#include "installer/destination.h"
#include "installer/installer.h"
#include "installer/run.h"
#include "installer/boxes.h"
#include "platform/platform.h"
#include "textui/screen.h"

const char* ProgramPath;

namespace {

const char BANNER[] = "Dunmere Installation Program  Version 1.00";

// The second closing line. After a run that stopped with an error box the game is not
// playable, so the hint to play would mislead.
const char* ClosingHint(uint8_t status) {
    if (status == INSTALL_FAILED)
        return "The installation did not complete. Run INSTALL again to redo it.";
    return "Type 'DM' at the command line to play";
}

} // namespace

int ProgramMain(int, char** argv) {
    ProgramPath = argv[0];
    InstallStatus = INSTALL_LEFT;
    // Ctrl-C and Ctrl-Break through DOS would end the program mid-dialog or mid-file, the
    // screen left painted; the dialogs and the unpacking take them as keys instead.
    PlatformTakeBreak();
    PlatformConsoleLine(BANNER);
    DisableBlink();
    Dialog* menu = BoxCreate("  Main Menu  ");
    DialogAddText(menu, "Hello!  Welcome to the Dunmere");
    DialogAddText(menu, "installer program.");
    DialogAddSeparator(menu, "");
    DialogAddMenuItem(menu, "Continue with installation ...",
                      "Select to start the installation process.", ChooseDestinationDrive, 0);
    DialogAddMenuItem(menu, "Exit installer program.",
                      "Quit the installer and return to DOS without installing.", DialogClose, 0);
    DialogRun(menu);
    DialogFree(menu);
    FillRect(0, 0, 79, 24, ATTR_PLAIN, CHAR_BLANK);
    SetCursor(0, 0);
    PlatformConsoleLine(BANNER);
    PlatformConsoleLine(ClosingHint(InstallStatus));
    return InstallStatus;
}
