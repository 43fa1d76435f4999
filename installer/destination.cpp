// destination.cpp - drive scan, drive list, low-space warning and path entry.

#include "installer/boxes.h"
#include "installer/destination.h"
#include "installer/run.h"
#include "base/format.h"

volatile uint16_t CriticalErrorFlag;

namespace {

const uint16_t INVALID_DRIVE = 0xFFFF;
const uint16_t CRITICAL_FAIL_CODE = 5;
const uint32_t MAX_FREE = 0xFFFFFFFFul;

// A drive's free-space item; the description is kept as a pointer, so it is a constant.
void AddDriveItem(Dialog* list, uint16_t drive, uint32_t free) {
    char text[80];
    FormatString(text, sizeof text, "%c: %lu Meg free", static_cast<char>(drive + 64),
                 static_cast<uint32_t>(free / 1000000ul));
    DialogCallback next = free < REQUIRED_FREE_BYTES ? LowSpaceWarning : EnterDestinationPath;
    DialogAddMenuItem(list, text, "Press ENTER to select the highlighted drive", next, drive);
}

} // namespace

uint32_t DriveFreeBytes(const PlatformDiskFree* space) {
    uint32_t perCluster = static_cast<uint32_t>(space->bytesPerSector) * space->sectorsPerCluster;
    if (perCluster != 0 && space->availableClusters > MAX_FREE / perCluster)
        return MAX_FREE;
    return perCluster * space->availableClusters;
}

uint16_t CriticalErrorHandler(void) {
    CriticalErrorFlag = 1;
    return CRITICAL_FAIL_CODE;
}

void ShowSearchingBox(void) {
    static const char* const LINES[] = {"", "Please wait all your drives are",
                                        "identified and checked for space.", "", nullptr};
    BoxShowText("  Searching ...  ", LINES);
}

void ChooseDestinationDrive(Dialog*, uint16_t, int32_t) {
    ShowSearchingBox();
    Dialog* list = BoxCreate("  Select Destination Drive  ");
    DialogAddText(list, "The following is a list of drives");
    DialogAddText(list, "that might be able to install");
    DialogAddText(list, "Dunmere.");
    DialogAddText(list, "40 Meg is required for installation.");
    DialogAddText(list, "Please choose one");
    DialogAddSeparator(list, "");
    PlatformHookCriticalError(CriticalErrorHandler);
    uint16_t noted = PlatformGetDrive();
    uint16_t listed = 0;
    for (uint16_t drive = FIRST_SCANNED_DRIVE; drive <= LAST_SCANNED_DRIVE; drive++) {
        if (listed == DRIVE_LIST_MAX)
            break;
        PlatformDiskFree space = {0, 0, 0, 0};
        CriticalErrorFlag = 0;
        PlatformGetDiskFree(drive, &space);
        if (space.sectorsPerCluster == INVALID_DRIVE || CriticalErrorFlag == 1)
            continue;
        AddDriveItem(list, drive, DriveFreeBytes(&space));
        listed++;
    }
    PlatformSetDrive(noted);
    DialogAddSeparator(list, "");
    DialogAddMenuItem(list, "Go back ...", "Return to previous menu options", DialogClose, 0);
    DialogRun(list);
    DialogFree(list);
}

void LowSpaceWarning(Dialog*, uint16_t, int32_t drive) {
    Dialog* warning = BoxCreate("  Warning!!!  ");
    DialogAddText(warning, "The drive you have selected does");
    DialogAddText(warning, "not have enough space.  Please");
    DialogAddText(warning, "hit ESC and select another drive.");
    DialogAddSeparator(warning, "");
    DialogAddMenuItem(warning, "Go back ...", "Return to the drive list.", DialogClose, 0);
    DialogAddMenuItem(warning, "Override, I think the install will work ...",
                      "Continue with installation ignoring this warning.", EnterDestinationPath,
                      drive);
    DialogAddMenuItem(warning, "Leave installation program.",
                      "Exit the install program for Dunmere", DialogQuitAllCallback, 0);
    DialogRun(warning);
    DialogFree(warning);
}

void EnterDestinationPath(Dialog*, uint16_t, int32_t drive) {
    Dialog* entry = BoxCreate("");
    DialogAddText(entry, "Enter a drive path to place Dunmere:");
    DialogAddInput(entry, "\\GAMES\\DM", "Enter drive path", InstallRun, drive);
    DialogRun(entry);
    DialogFree(entry);
}
