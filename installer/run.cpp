// run.cpp - the installation run.

#include "installer/run.h"

#include "ini/ini.h"
#include "installer/archive.h"
#include "installer/boxes.h"
#include "installer/destination.h"
#include "installer/extract.h"
#include "installer/integrity.h"
#include "installer/progress.h"
#include "installer/installer.h"
#include "base/block.h"
#include "base/crc32.h"
#include "base/format.h"
#include "base/text.h"
#include "textui/screen.h"

uint8_t InstallStatus = INSTALL_LEFT;

namespace {

const uint16_t PATH_BUFFER_BYTES = 200;
const uint16_t MESSAGE_BYTES = 80;

const char* const SOUND_FAILURE[] = {"SETSOUND.EXE was not executed correctly.",
                                     " You will have to run SETUP and option",
                                     "          SET SOUND manually.", nullptr};

char DriveLetter(uint16_t drive) {
    return static_cast<char>('A' + drive - 1);
}

// The room behind at in a buffer of size bytes that starts at start.
uint16_t RoomLeft(const char* at, const char* start, uint16_t size) {
    return static_cast<uint16_t>(size - (at - start));
}

// Puts an entry's path of the given length and its NUL at at, cut to the room there as
// TextCopyTo would. The path lies in a name copy, whose PAYLOAD_NAME_BYTES from the path on
// can be read and hold its NUL: where the room takes them all, as it always does, they are
// one move of a fixed size that the compiler writes in line, with no call and no count.
void PutPathBehind(char* at, uint16_t room, const char* path, uint16_t length) {
    if (room >= PAYLOAD_NAME_BYTES)
        __builtin_memcpy(at, path, PAYLOAD_NAME_BYTES);
    else if (length >= room)
        TextCopyTo(at, room, path);
    else
        BlockCopy(at, path, static_cast<uint16_t>(length + 1));
}

// An error box of up to three lines; the texts may be built in the caller's buffers.
void ShowProblem(const char* first, const char* second, const char* third) {
    const char* lines[4] = {first, second, third, nullptr};
    ShowErrorBox(lines);
}

const char* ExtractProblemText(int result) {
    switch (result) {
    case EXTRACT_CANNOT_CREATE:
        return "The file could not be created on the drive.";
    case EXTRACT_DISK_FULL:
        return "The disk is full.";
    case EXTRACT_BAD_STREAM:
        return "Its packed data is damaged.";
    case EXTRACT_ARCHIVE_ENDED:
        return "The installer file ends early; it is damaged.";
    }
    return "The file could not be written.";
}

const char* DestinationFaultText(uint8_t fault) {
    switch (fault) {
    case PATH_DRIVE:
        return "Leave out the drive letter and colon.";
    case PATH_EMPTY:
    case PATH_ROOTED: // a doubled separator at the start
        return "A level of the path is empty.";
    case PATH_BLANK:
        return "The path holds a blank, which DOS refuses.";
    case PATH_DOT_LEVEL:
        return "The path may not hold . or .. levels.";
    case PATH_DEVICE:
        return "A level of the path is a DOS device name.";
    case PATH_BAD_CHARACTER:
        return "The path holds a character DOS refuses.";
    case PATH_TOO_LONG:
        return "The path is too long.";
    }
    return "Each level must be a DOS 8.3 name.";
}

// Whether the game's longest path still fits DOS's path bound below the destination; if
// not, an error box gives the longest destination the game allows.
bool RoomForTheGame(Stream* archive, const char* destination) {
    uint16_t length = TextLength(destination);
    uint16_t typed = length > 1 ? static_cast<uint16_t>(length - 1) : length; // "\GAMES\DM"
    // A destination short enough for any game needs no walk over a few thousand headers.
    if (typed <= ArchiveLongestDestination(ARCHIVE_ROOM_MOST))
        return true;
    const IntegrityHead* record = IntegrityCurrent();
    uint32_t end =
        record && IntegrityTableBehind(record) ? IntegrityTableOffset(record) : ARCHIVE_TO_THE_END;
    uint16_t longest = ArchiveLongestDestination(ArchiveMostRoomNeeded(archive, end));
    if (typed <= longest)
        return true;
    char reason[MESSAGE_BYTES];
    FormatString(reason, sizeof reason, "This game allows a path of at most %u characters.",
                 longest);
    ShowProblem("This path is too long for DOS:", reason, "Please correct it and press ENTER.");
    return false;
}

// The path that failed and why. A path too long to follow "Unable to install" on one line
// of the box gets a line of its own: cut short, its end could name another file.
void ReportUnableToInstall(const char* path, const char* reason) {
    char first[PATH_BUFFER_BYTES];
    FormatString(first, sizeof first, "Unable to install %s", path);
    if (TextLength(first) <= DIALOG_MAX_WIDTH) {
        ShowProblem(first, reason, "The installation has been stopped.");
        return;
    }
    const char* lines[] = {"Unable to install", path, reason, "The installation has been stopped.",
                           nullptr};
    ShowErrorBox(lines);
}

void ReportExtractProblem(const char* path, int result) {
    ReportUnableToInstall(path, ExtractProblemText(result));
}

// A directory level that could be neither made nor entered, named up to that level.
bool MakeDirectories(uint16_t drive, const char* path) {
    uint16_t failed = MakeDirectoryPath(drive, path);
    if (failed == 0)
        return true;
    char reached[PATH_BUFFER_BYTES];
    char named[PATH_BUFFER_BYTES];
    TextCopy(reached, failed < sizeof reached ? static_cast<uint16_t>(failed + 1) : sizeof reached,
             path);
    FormatString(named, sizeof named, "%c:%s", DriveLetter(drive), reached);
    ReportUnableToInstall(named, "The directory could not be created or entered.");
    return false;
}

void ReportDamagedArchive(uint8_t fault) {
    ShowProblem("The installer's archive is damaged:", ArchiveFaultText(fault),
                "The installation has been stopped.");
}

void ConfigPath(char* path, uint16_t drive, const char* destination) {
    FormatString(path, PATH_BUFFER_BYTES, "%c:%s%s", static_cast<char>('a' + drive - 1),
                 destination, "config.ini");
}

const char* const SOUND_SECTION = "install";
const char* const SOUND_KEY = "soundSetup";

// The first change keeps room in memory for the second, which loads the file it wrote with
// more in it: the second change's own section and key where the file lacks them, and what
// the sound setup may add in between. Without that room the first change would be written
// and the second could not be.
bool RoomForTheSecondChange(IniFile* store) {
    IniSection* section = IniFindSection(store, SOUND_SECTION);
    uint16_t sections = static_cast<uint16_t>(SOUND_SETUP_ROOM_SECTIONS + (section ? 0 : 1));
    uint16_t keys =
        static_cast<uint16_t>(SOUND_SETUP_ROOM_KEYS + (IniFindKey(section, SOUND_KEY) ? 0 : 1));
    return IniHasRoom(store, sections, keys) != 0;
}

// One load, set and save cycle on config.ini; the first of the two also finds out that the
// second will fit. False when the file could not be changed (shown).
bool UpdateConfig(uint16_t drive, const char* destination, const char* section, const char* key,
                  const char* value, bool first) {
    char path[PATH_BUFFER_BYTES];
    ConfigPath(path, drive, destination);
    IniFile* store = IniLoad(path);
    bool set = false;
    if (store) {
        IniSet(store, section, key, value);
        set = store->dirty != 0 && (!first || RoomForTheSecondChange(store));
    }
    // Behind the first change, the file no longer is as it was shipped.
    const char* kept = first ? "The file has been kept as it was."
                             : "The sound setup's result has not been recorded.";
    if (!set) {
        IniFree(store); // nothing is written
        ShowProblem("CONFIG.INI is too large to change in the memory left.", kept,
                    "The installation has been stopped.");
        return false;
    }
    if (IniSave(path, store) == 0)
        return true;
    ShowProblem("CONFIG.INI could not be written; the disk may be full.",
                first ? "The old file has been kept." : kept, "The installation has been stopped.");
    return false;
}

// Makes the destination drive and directory current. DOS refuses a directory given with a
// trailing "\" (other than the root), so it is left off here.
void EnterDestination(uint16_t drive, const char* destination) {
    char directory[DESTINATION_BYTES];
    TextCopy(directory, sizeof directory, destination);
    uint16_t length = TextLength(directory);
    if (length > 1)
        directory[length - 1] = 0;
    PlatformSetDrive(static_cast<uint16_t>(drive - 1));
    PlatformChangeDir(directory);
}

// A fault of the installer's own file (format takes what is at fault as %s), with what the
// user can do about it.
void ReportInstallerFault(const char* format, const char* what) {
    char first[MESSAGE_BYTES];
    FormatString(first, sizeof first, format, what);
    const char* lines[] = {first, "Copy the installer again, or clean the CD,", "and run it again.",
                           "The installation has been stopped.", nullptr};
    ShowErrorBox(lines);
}

// The damage the integrity check finds, named.
void ReportDamagedData(const char* what) {
    ReportInstallerFault("The installer's data is damaged: %s", what);
}

// A read of the installer's own file that DOS failed (a scratched CD, a failing disk): the
// data may be intact, the drive could not deliver it.
void ReportUnreadable(const char* what) {
    ReportInstallerFault("The installer could not be read: %s", what);
}

// A failure of the entry's file that came with a critical error from the destination drive:
// the disk is no fuller, it refused the write.
bool WriteSideResult(int result) {
    return result == EXTRACT_DISK_FULL || result == EXTRACT_CANNOT_CREATE;
}

// The entries' CRCs go into the list check LIST_BATCH at a time: one CRC call for each of
// them would cost more than its four bytes.
const uint16_t LIST_BATCH = 16;

// What the integrity record says the walk must meet, and what it has met so far.
struct Tally {
    const IntegrityHead* record; // null: no record, the archive is taken as it is
    uint32_t entries;
    uint32_t bytes;        // headers and data, from byte 65536 on
    uint32_t listCrc;      // of the entries' CRCs, for the record's list check, up to pending
    uint16_t pending;      // bytes of CRCs in batch not yet in listCrc
    uint32_t mask;         // of the bits of an entry's CRC the record keeps
    const uint8_t* checks; // the table's checks for the next entries, checksHeld of them
    uint16_t checksHeld;
    uint8_t batch[LIST_BATCH * 4];
};

// Sets up the check of an entry just read; false when it cannot be valid (its data would
// run past the payload's length, or the table has no check for it) or its check cannot be
// read, shown already.
bool StartCheck(Tally* tally, const PayloadEntryHeader* header, const char* name,
                uint32_t headerCrc) {
    EntryCheck.on = tally->record != nullptr;
    if (!tally->record)
        return true;
    uint32_t size = ArchiveKindOf(name) == ARCHIVE_DIRECTORY ? 0 : header->size;
    uint32_t left = tally->record->payloadBytes - tally->bytes;
    EntryCheck.crc = headerCrc;
    EntryCheck.mask = tally->mask;
    EntryCheck.expected = 0;
    int state = INTEGRITY_DAMAGED;
    uint8_t width = tally->record->width;
    if (left >= PAYLOAD_HEADER_BYTES && size <= left - PAYLOAD_HEADER_BYTES) {
        state = INTEGRITY_VALID;
        if (width != 0 && tally->checksHeld == 0)
            state = IntegrityNextChecks(&tally->checks, &tally->checksHeld);
        if (width != 0 && state == INTEGRITY_VALID) {
            EntryCheck.expected = IntegrityCheckAt(tally->checks, width);
            tally->checks += width;
            tally->checksHeld--;
        }
    }
    if (state == INTEGRITY_UNREADABLE) {
        ReportUnreadable("its check record.");
        return false;
    }
    if (state != INTEGRITY_VALID) {
        ReportDamagedData(ArchivePathOf(name));
        return false;
    }
    tally->bytes += PAYLOAD_HEADER_BYTES + size;
    return true;
}

void TakeBatch(Tally* tally) {
    tally->listCrc = Crc32Update(tally->listCrc, tally->batch, tally->pending);
    tally->pending = 0;
}

void EndCheck(Tally* tally) {
    tally->entries++;
    if (!tally->record)
        return;
    uint32_t crc = EntryCheck.crc;
    uint8_t* bytes = tally->batch + tally->pending;
    bytes[0] = static_cast<uint8_t>(crc);
    bytes[1] = static_cast<uint8_t>(crc >> 8);
    bytes[2] = static_cast<uint8_t>(crc >> 16);
    bytes[3] = static_cast<uint8_t>(crc >> 24);
    tally->pending = static_cast<uint16_t>(tally->pending + 4);
    if (tally->pending == sizeof tally->batch)
        TakeBatch(tally);
}

// An entry's texts: its file's full path and its status line. Their beginnings ("C:" and
// the destination; "Creating file ") are the same for every entry and written once; each
// entry writes only its own path behind them.
// The rooms behind the beginnings and the message's length in front of the path are the same
// for every entry too, and worked out once.
struct EntryTexts {
    char path[PATH_BUFFER_BYTES];
    char* pathTail;
    uint16_t pathRoom; // bytes from pathTail to the buffer's end
    char message[MESSAGE_BYTES];
    char* messageTail;
    uint16_t messageRoom; // bytes from messageTail to the buffer's end
    uint16_t messageHead; // characters in front of messageTail
};

void StartTexts(EntryTexts* texts, uint16_t drive, const char* destination) {
    const char drivePart[] = {DriveLetter(drive), ':', 0};
    char* at = TextCopyTo(texts->path, sizeof texts->path, drivePart);
    texts->pathTail = TextCopyTo(at, RoomLeft(at, texts->path, sizeof texts->path), destination);
    texts->pathRoom = RoomLeft(texts->pathTail, texts->path, sizeof texts->path);
    texts->messageTail = TextCopyTo(texts->message, sizeof texts->message, "Creating file ");
    texts->messageRoom = RoomLeft(texts->messageTail, texts->message, sizeof texts->message);
    texts->messageHead = static_cast<uint16_t>(texts->messageTail - texts->message);
}

// Extracts one entry; false when the walk must stop with the failure shown.
bool ExtractEntry(Stream* archive, uint16_t drive, EntryTexts* texts,
                  const PayloadEntryHeader* header, const char* name, const uint8_t* held) {
    const char* entryPath = ArchivePathOf(name);
    uint8_t kind = ArchiveKindOf(name);
    char* path = texts->path;
    uint16_t length = header->pathLength;
    PutPathBehind(texts->pathTail, texts->pathRoom, entryPath, length);
    if (kind == ARCHIVE_DIRECTORY) {
        if (EntryCheck.on && !ExtractEntryMatches()) {
            ReportDamagedData(entryPath);
            return false;
        }
        char message[MESSAGE_BYTES];
        FormatString(message, sizeof message, "Creating directory %s", entryPath);
        StatusLine(message);
        return MakeDirectories(drive, path + 2); // the directories without the drive
    }
    // The buffer still holds the last entry's path, which the status line shows when it was
    // the last one written there: the part they share stays on the screen, and in the buffer.
    uint16_t room = texts->messageRoom;
    uint16_t shown = length;
    uint16_t same;
    if (length < room) {
        same = TextReplace(texts->messageTail, entryPath, length);
    } else {
        same = TextSameLength(texts->messageTail, entryPath, length);
        shown = static_cast<uint16_t>(TextCopyTo(texts->messageTail, room, entryPath) -
                                      texts->messageTail);
    }
    StatusLineFrom(texts->message, static_cast<uint16_t>(texts->messageHead + shown),
                   static_cast<uint16_t>(texts->messageHead + same));
    EntryBytesLeft = header->size;
    EntryHeld = held;
    CriticalErrorFlag = 0;
    int result = kind == ARCHIVE_STORED ? ExtractStored(archive, path, header)
                                        : ExtractImploded(archive, path, header);
    if (result == EXTRACT_OK || result == EXTRACT_ABORTED)
        return true;
    // A failure of the entry's own (a name DOS refuses) may come from damage: its check,
    // finished, tells.
    bool damaged = result == EXTRACT_DAMAGED || ExtractCheckFails(archive);
    // A failed read says nothing of the data: it is not damaged, the drive could not read it.
    if (StreamError(archive))
        ReportUnreadable(entryPath);
    else if (CriticalErrorFlag && WriteSideResult(result))
        ReportUnableToInstall(path, "The drive failed to write it; it may be write-protected.");
    else if (damaged)
        ReportDamagedData(entryPath);
    else
        ReportExtractProblem(path, result);
    return false;
}

// With a record, the walk ends after the entries it counts, and the file must end there, or
// the table behind them start there (the record's own check has held it to the file's end).
bool EndsAsRecorded(Stream* archive, Tally* tally) {
    TakeBatch(tally);
    uint8_t extra;
    bool longer = !IntegrityTableBehind(tally->record) && StreamRead(&extra, 1, 1, archive) != 0;
    if (longer || tally->bytes != tally->record->payloadBytes) {
        ReportDamagedData("it is longer than it should be.");
        return false;
    }
    if (tally->listCrc != tally->record->listCheck) {
        ReportDamagedData("a file it has installed.");
        return false;
    }
    return true;
}

bool MoreEntries(Stream* archive, const Tally* tally) {
    if (AbortRequested)
        return false;
    return tally->record ? tally->entries < tally->record->entries : !StreamEof(archive);
}

// Walks the archive to its end. False when it stopped on a failure (already shown).
bool UnpackAll(Stream* archive, uint16_t drive, const char* destination) {
    ArchiveEntryRead entry;
    const IntegrityHead* record = IntegrityCurrent();
    Tally tally = {record,  0, 0, CRC32_START, 0, record ? IntegrityMask(record->width) : 0,
                   nullptr, 0, {}};
    EntryTexts texts;
    StartTexts(&texts, drive, destination);
    while (MoreEntries(archive, &tally)) {
        entry.fault = PATH_OK;
        int read = ArchiveReadEntry(archive, &entry);
        // Without a record a header that cannot be read would look like the archive's end.
        if (read != ARCHIVE_ENTRY && StreamError(archive)) {
            ReportUnreadable("an entry's header.");
            return false;
        }
        if (read != ARCHIVE_ENTRY && tally.record) {
            ReportDamagedData(read == ARCHIVE_END ? "it ends early." : "an entry's header.");
            return false;
        }
        if (read == ARCHIVE_END)
            break;
        if (read == ARCHIVE_DAMAGED) {
            ReportDamagedArchive(entry.fault);
            return false;
        }
        if (!StartCheck(&tally, &entry.header, entry.name, entry.crc) ||
            !ExtractEntry(archive, drive, &texts, &entry.header, entry.name, entry.held))
            return false;
        EndCheck(&tally);
        if (PlatformKeyWaiting())
            CheckAbortKey();
    }
    return !tally.record || AbortRequested || EndsAsRecorded(archive, &tally);
}

void RunSoundSetup(uint16_t drive, const char* destination) {
    const char* value = "yes";
    int32_t status = PlatformRunProgram("setsound.exe");
    ScreenForget(); // the program may have written anywhere on the screen
    if (status != SOUND_SETUP_SUCCESS) {
        ShowErrorBox(SOUND_FAILURE);
        value = "no";
    }
    if (!UpdateConfig(drive, destination, SOUND_SECTION, SOUND_KEY, value, false))
        InstallStatus = INSTALL_FAILED;
}

void ShowCompletion(uint16_t drive, const char* destination) {
    static const char* const LINES[] = {"",
                                        "The installer is now complete.",
                                        "Type 'DM' at the command line to play",
                                        "Dunmere!",
                                        "",
                                        "Type 'SETUP' to configure game options.",
                                        "",
                                        "Check out the README.TXT for a walk through.",
                                        "on how to play the game.  Very helpful!",
                                        "",
                                        nullptr};
    BoxShowText("  Install Complete!  ", LINES);
    StatusLine("Press any key to exit.");
    BoxWaitKey();
    EnterDestination(drive, destination);
}

// Everything after a complete walk.
void Configure(uint16_t drive, const char* destination) {
    char letter[MESSAGE_BYTES];
    FormatString(letter, sizeof letter, "%c", static_cast<char>('a' + PlatformGetDrive()));
    if (!UpdateConfig(drive, destination, "cdrom", "drive", letter, true)) {
        InstallStatus = INSTALL_FAILED;
        return;
    }
    ClearScreen();
    EnterDestination(drive, destination);
    InstallStatus = INSTALL_COMPLETE;
    RunSoundSetup(drive, destination);
    if (InstallStatus == INSTALL_COMPLETE)
        ShowCompletion(drive, destination);
}

} // namespace

uint8_t InstallDestination(const char* typed, char* destination) {
    char text[DESTINATION_BYTES];
    uint16_t length = TextLength(typed);
    if (length > DESTINATION_BYTES - 1)
        return PATH_TOO_LONG;
    // DOS takes "/" as a separator in its path calls, and the field's editing keys add
    // blanks at the end, which DOS ignores there; inside a name it refuses them.
    for (uint16_t i = 0; i <= length; i++)
        text[i] = typed[i] == '/' ? '\\' : typed[i];
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
    for (uint16_t i = 0; i < length; i++)
        if (text[i] == ' ')
            return PATH_BLANK;
    uint16_t needed = static_cast<uint16_t>(length + (text[0] != '\\') +
                                            (length == 0 || text[length - 1] != '\\'));
    if (needed > DESTINATION_BYTES - 1)
        return PATH_TOO_LONG;
    destination[0] = 0;
    if (text[0] != '\\')
        TextCopy(destination, DESTINATION_BYTES, "\\");
    TextAppend(destination, DESTINATION_BYTES, text);
    length = TextLength(destination);
    if (destination[length - 1] != '\\')
        TextAppend(destination, DESTINATION_BYTES, "\\");
    // Check the levels between the outer separators; the root alone is fine.
    char inner[DESTINATION_BYTES];
    TextCopy(inner, sizeof inner, destination + 1);
    length = TextLength(inner);
    if (length == 0)
        return PATH_OK;
    inner[length - 1] = 0;
    return ArchiveCheckPath(inner, 1);
}

void InstallRun(Dialog* dialog, uint16_t line, int32_t argument) {
    uint16_t drive = static_cast<uint16_t>(argument);
    char destination[DESTINATION_BYTES];
    uint8_t fault = InstallDestination(DialogLineText(dialog, line), destination);
    if (fault != PATH_OK) {
        ShowProblem("This path cannot be used:", DestinationFaultText(fault),
                    "Please correct it and press ENTER.");
        return;
    }
    Stream* archive = ArchiveOpen(ProgramPath);
    if (!archive) {
        ShowProblem("The installer cannot open its own file", ProgramPath,
                    "Nothing has been installed.");
        InstallStatus = INSTALL_FAILED;
        DialogQuitAll();
        return;
    }
    // A record that fails its own check says nothing the run could trust: stop before
    // anything is written.
    int recordState = IntegrityOpen(ProgramPath);
    if (recordState == INTEGRITY_DAMAGED || recordState == INTEGRITY_UNREADABLE) {
        StreamClose(archive);
        if (recordState == INTEGRITY_DAMAGED)
            ReportDamagedData("its check record.");
        else
            ReportUnreadable("its check record.");
        InstallStatus = INSTALL_FAILED;
        DialogQuitAll();
        return;
    }
    if (!RoomForTheGame(archive, destination)) {
        IntegrityClose();
        StreamClose(archive);
        return;
    }
    AbortRequested = 0;
    const IntegrityHead* record = IntegrityCurrent();
    ProgressStart(record ? record->unpackedBytes : 0,
                  record && (record->flags & INTEGRITY_PROGRESS) != 0);
    ShowInstallingBox();
    ExtractCheckBuffers();
    bool unpacked = MakeDirectories(drive, destination) && UnpackAll(archive, drive, destination);
    ExtractReleaseBuffers();
    IntegrityClose();
    StreamClose(archive);
    if (unpacked && !AbortRequested)
        ProgressFinish();
    ProgressStop();
    if (!unpacked)
        InstallStatus = INSTALL_FAILED;
    else if (AbortRequested)
        InstallStatus = INSTALL_LEFT;
    else
        Configure(drive, destination);
    DialogQuitAll();
}
