// FILES.EXE - the file services the installer uses, each result printed on the console:
// directories, a byte stream with a stamp, a text stream, rename, delete, reading back,
// directories at DOS's path length limit, a full disk on D: and a drive E: that refuses
// new files.

#include "base/format.h"
#include "platform/platform.h"

namespace {

const uint16_t STAMP_TIME = 13 << 11 | 45 << 5 | 30 / 2; // 13:45:30
const uint16_t STAMP_DATE = 17 << 9 | 7 << 5 | 24;       // 1997-07-24
const uint16_t DATA_BYTES = 20000;

uint8_t Block[1000];

void Report(const char* format, int32_t value) {
    char line[96];
    FormatString(line, sizeof line, format, value);
    PlatformConsoleLine(line);
}

uint8_t Pattern(uint32_t at) {
    return static_cast<uint8_t>(at * 7 + at / 256);
}

void WriteData() {
    Stream* out = StreamOpen("C:\\OUT\\data.bin", "wb");
    uint32_t written = 0;
    for (uint16_t block = 0; out && block < DATA_BYTES / sizeof Block; block++) {
        for (uint16_t i = 0; i < sizeof Block; i++)
            Block[i] = Pattern(written + i);
        written += StreamWrite(Block, 1, sizeof Block, out);
    }
    Report("write %ld", static_cast<int32_t>(written));
    Report("flush %ld", StreamFlush(out));
    Report("stamp %ld", PlatformSetFileTime(StreamHandle(out), STAMP_TIME, STAMP_DATE));
    Report("close %ld", StreamClose(out));
}

void ReadData() {
    Stream* in = StreamOpen("C:\\OUT\\DATA.BIN", "rb");
    uint32_t read = 0, wrong = 0;
    uint16_t got = 0;
    while (in && (got = StreamRead(Block, 1, sizeof Block, in)) > 0) {
        for (uint16_t i = 0; i < got; i++)
            wrong += Block[i] != Pattern(read + i);
        read += got;
    }
    Report("read %ld", static_cast<int32_t>(read));
    Report("wrong %ld", static_cast<int32_t>(wrong));
    Report("eof %ld", in ? StreamEof(in) : -1);
    StreamClose(in);
}

void FullDisk() {
    Stream* out = StreamOpen("D:\\FULL.BIN", "wb");
    uint16_t written = out ? StreamWrite(Block, 1, sizeof Block, out) : 0;
    written += out ? StreamWrite(Block, 1, sizeof Block, out) : 0;
    Report("full write %ld", written);
    Report("full error %ld", out ? StreamError(out) != 0 : -1);
    Report("full close %ld", out ? StreamClose(out) != 0 : -1);
}

// Six levels of 8 characters below C:\OUT make 57 characters of path below the root; a
// level of 5 more gives the 63 DOS allows, one of 6 the 64 it refuses.
void DeepDirectories() {
    for (int level = 0; level < 6; level++) {
        PlatformMakeDir("D1234567");
        PlatformChangeDir("D1234567");
    }
    Report("deep 63 %ld", PlatformMakeDir("ABCDE"));
    Report("deep 64 %ld", PlatformMakeDir("ABCDEF"));
    Report("deep enter %ld", PlatformChangeDir("ABCDE"));
    StreamClose(StreamOpen("X", "wb")); // 65 characters: a file may be made there
    Report("deep rename %ld", PlatformRenameFile("X", "Y"));
    char dir[80];
    PlatformGetCurrentDir(0, dir, sizeof dir);
    PlatformConsoleLine(dir);
    PlatformChangeDir("C:\\OUT");
}

} // namespace

int ProgramMain(int, char**) {
    Report("mkdir %ld", PlatformMakeDir("C:\\OUT"));
    Report("mkdir again %ld", PlatformMakeDir("C:\\OUT"));
    Report("chdir %ld", PlatformChangeDir("C:\\OUT"));
    char dir[80];
    Report("cwd %ld", PlatformGetCurrentDir(3, dir, sizeof dir));
    PlatformConsoleLine(dir);
    WriteData();
    ReadData();
    Stream* text = StreamOpen("NOTES.TXT", "w");
    StreamPrintf(text, "one\ntwo %d\n", 2);
    StreamClose(text);
    Report("rename %ld", PlatformRenameFile("NOTES.TXT", "C:\\OUT\\LINES.TXT"));
    Report("rename onto %ld", PlatformRenameFile("LINES.TXT", "DATA.BIN"));
    StreamClose(StreamOpen("GONE.TMP", "wb"));
    Report("delete %ld", PlatformDeleteFile("C:\\OUT\\GONE.TMP"));
    Report("delete missing %ld", PlatformDeleteFile("GONE.TMP"));
    Report("missing %ld", StreamOpen("C:\\NOWHERE\\X.TXT", "rb") != nullptr);
    DeepDirectories();
    FullDisk();
    Report("denied %ld", StreamOpen("E:\\NEW.TXT", "wb") != nullptr);
    return 0;
}
