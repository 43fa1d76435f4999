// Tests of the buffered streams on the host back-end: the byte and text modes, line reads
// across the buffer, the end-of-file and error indicators, and the program end.
#include "fixture.h"

#include "platform/platform.h"

#include <sys/stat.h>

#include <vector>

namespace {

class StreamTest : public HostDriveTest {
  protected:
    std::string ReadAllText(const char* path) {
        Stream* s = StreamOpen(path, "r");
        EXPECT_NE(s, nullptr);
        std::string text;
        char chunk[100];
        uint16_t n;
        while ((n = StreamRead(chunk, 1, sizeof chunk, s)) > 0)
            text.append(chunk, n);
        EXPECT_TRUE(StreamEof(s));
        EXPECT_EQ(StreamClose(s), 0);
        return text;
    }
};

std::string Bytes(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; i++)
        bytes += static_cast<char>((i * 7 + i / 251) & 0xFF); // CR, LF and 1Ah among them
    return bytes;
}

} // namespace

TEST_F(StreamTest, BinaryModesMoveBytesUnchanged) {
    std::string data = Bytes(3000);
    Stream* out = StreamOpen("C:\\DATA.BIN", "wb");
    ASSERT_NE(out, nullptr);
    // Small pieces go through the buffer, the large one bypasses it.
    EXPECT_EQ(StreamWrite(data.data(), 1, 10, out), 10);
    EXPECT_EQ(StreamWrite(data.data() + 10, 10, 100, out), 100);
    EXPECT_EQ(StreamWrite(data.data() + 1010, 1, 1990, out), 1990);
    EXPECT_EQ(StreamClose(out), 0);
    EXPECT_EQ(ReadHostFile("DATA.BIN"), data);

    Stream* in = StreamOpen("C:\\DATA.BIN", "rb");
    ASSERT_NE(in, nullptr);
    std::vector<char> back(3000);
    EXPECT_EQ(StreamRead(back.data(), 1, 7, in), 7);
    EXPECT_EQ(StreamRead(back.data() + 7, 1, 2000, in), 2000);
    EXPECT_EQ(StreamRead(back.data() + 2007, 1, 993, in), 993);
    EXPECT_EQ(std::string(back.begin(), back.end()), data);
    EXPECT_EQ(StreamClose(in), 0);
}

// A large request takes what the buffer holds and no more; the next one comes from the file
// itself. Small requests and the end behave as StreamRead does.
TEST_F(StreamTest, ReadSomeHandsOutTheBufferedBytesAloneToALargeRequest) {
    std::string data = Bytes(3000);
    WriteHostFile("DATA.BIN", data);
    Stream* in = StreamOpen("C:\\DATA.BIN", "rb");
    ASSERT_NE(in, nullptr);
    std::vector<char> back(4000);
    const struct {
        uint16_t asked, got;
        bool eof;
    } reads[] = {
        {40, 40, false},     // fills the 1024-byte buffer
        {1024, 984, false},  // the rest of the buffer alone
        {1024, 1024, false}, // straight from the file
        {100, 100, false},   // a small request fills the buffer again
        {500, 500, false},   // and is met in full across it
        {2000, 352, false},  // the buffer's last bytes
        {2000, 0, true},     // the end of the file
    };
    size_t at = 0;
    for (const auto& r : reads) {
        SCOPED_TRACE(at);
        EXPECT_EQ(StreamReadSome(back.data() + at, r.asked, in), r.got);
        EXPECT_EQ(StreamEof(in) != 0, r.eof);
        at += r.got;
    }
    EXPECT_EQ(std::string(back.begin(), back.begin() + at), data);
    EXPECT_EQ(StreamClose(in), 0);
}

// Bytes the buffer holds are taken in place and count as read; a request the buffer cannot
// meet takes nothing, and a read then fetches the bytes.
TEST_F(StreamTest, TakeHandsOutBufferedBytesInPlaceOrNothing) {
    std::string data = Bytes(1500);
    WriteHostFile("DATA.BIN", data);
    Stream* in = StreamOpen("C:\\DATA.BIN", "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(StreamTake(in, 1), nullptr); // nothing buffered yet
    char first[10];
    ASSERT_EQ(StreamRead(first, 1, 10, in), 10); // fills the 1024-byte buffer
    const uint8_t* taken = StreamTake(in, 1000);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken), 1000), data.substr(10, 1000));
    EXPECT_EQ(StreamTake(in, 15), nullptr); // 14 are left in the buffer
    taken = StreamTake(in, 14);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken), 14), data.substr(1010, 14));
    std::vector<char> rest(600);
    EXPECT_EQ(StreamRead(rest.data(), 1, 600, in), 476);
    EXPECT_EQ(std::string(rest.data(), 476), data.substr(1024));
    EXPECT_EQ(StreamClose(in), 0);
    WriteHostFile("TEXT.TXT", "some text");
    Stream* text = StreamOpen("C:\\TEXT.TXT", "r");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(StreamRead(first, 1, 2, text), 2);
    EXPECT_EQ(StreamTake(text, 1), nullptr); // text readers drop bytes: never in place
    EXPECT_EQ(StreamClose(text), 0);
}

// A small file's copy through the writer's own buffer reads as StreamRead and writes as
// StreamWrite would: across the reader's buffer end, straight to the file from the size a
// write into an empty buffer takes there, kept in the buffer below it, cut short by a full
// disk, and refused by a writer that holds bytes.
TEST_F(StreamTest, CopyGoesThroughTheWritersBufferAsAReadAndAWriteWould) {
    std::string data = Bytes(1500);
    WriteHostFile("DATA.BIN", data);
    Stream* in = StreamOpen("C:\\DATA.BIN", "rb");
    ASSERT_NE(in, nullptr);
    char first[1000];
    ASSERT_EQ(StreamRead(first, 1, 1000, in), 1000); // 24 bytes are left in the buffer
    Stream* out = StreamOpen("C:\\BIG.BIN", "wb");
    uint16_t stored = 0;
    const uint8_t* bytes = nullptr;
    EXPECT_EQ(StreamCopy(in, out, 300, &stored, &bytes), 300);
    EXPECT_EQ(stored, 300);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 300), data.substr(1000, 300));
    EXPECT_EQ(ReadHostFile("BIG.BIN"), data.substr(1000, 300)); // written at once
    EXPECT_EQ(StreamCopy(in, out, 10, &stored, &bytes), 10);
    EXPECT_EQ(ReadHostFile("BIG.BIN").size(), 300u);        // these wait in the buffer
    EXPECT_EQ(StreamCopy(in, out, 10, &stored, &bytes), 0); // the writer holds bytes
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(StreamClose(out), 0);
    EXPECT_EQ(ReadHostFile("BIG.BIN"), data.substr(1000, 310));
    // The file has 190 bytes left: a copy of 500 gets them, with the end-of-file indicator.
    Stream* rest = StreamOpen("C:\\REST.BIN", "wb");
    EXPECT_EQ(StreamCopy(in, rest, 500, &stored, &bytes), 190);
    EXPECT_EQ(stored, 190);
    EXPECT_TRUE(StreamEof(in));
    EXPECT_EQ(StreamClose(rest), 0);
    EXPECT_EQ(ReadHostFile("REST.BIN"), data.substr(1310));
    EXPECT_EQ(StreamClose(in), 0);
    HostLimitDriveBytes(3, 100);
    in = StreamOpen("C:\\DATA.BIN", "rb");
    Stream* full = StreamOpen("C:\\FULL.BIN", "wb");
    EXPECT_EQ(StreamCopy(in, full, 400, &stored, &bytes), 400);
    EXPECT_EQ(stored, 100);
    EXPECT_TRUE(StreamError(full));
    EXPECT_NE(StreamClose(full), 0);
    EXPECT_EQ(StreamClose(in), 0);
}

// A whole small file goes to the file at once, however short; a full disk shortens it; a
// writer that holds bytes takes it into its buffer, as StreamWrite does.
TEST_F(StreamTest, WriteNowWritesASmallFileAtOnce) {
    std::string data = Bytes(300);
    Stream* s = StreamOpen("C:\\NOW.BIN", "wb");
    EXPECT_EQ(StreamWriteNow(data.data(), 10, s), 10);
    EXPECT_EQ(ReadHostFile("NOW.BIN"), data.substr(0, 10));
    EXPECT_EQ(StreamWrite(data.data() + 10, 1, 5, s), 5);
    EXPECT_EQ(StreamWriteNow(data.data() + 15, 5, s), 5);
    EXPECT_EQ(ReadHostFile("NOW.BIN").size(), 10u); // behind buffered bytes: buffered
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("NOW.BIN"), data.substr(0, 20));
    HostLimitDriveBytes(3, 50);
    s = StreamOpen("C:\\FULL.BIN", "wb");
    EXPECT_EQ(StreamWriteNow(data.data(), 80, s), 50);
    EXPECT_TRUE(StreamError(s));
    EXPECT_NE(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("FULL.BIN"), data.substr(0, 50));
}

// A new file's writer takes a record a text reader left at its end with none of its state:
// it moves bytes unchanged and cuts an old file to nothing. Where DOS makes no file, none.
TEST_F(StreamTest, CreateMakesAFreshByteWriter) {
    WriteHostFile("OLD.TXT", "a long old text\r\nwith two lines\x1A");
    Stream* reader = StreamOpen("C:\\OLD.TXT", "r");
    char text[64];
    while (StreamRead(text, 1, sizeof text, reader) != 0) {
    }
    EXPECT_TRUE(StreamEof(reader));
    EXPECT_EQ(StreamClose(reader), 0);
    Stream* s = StreamCreate("C:\\OLD.TXT");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(StreamEof(s));
    EXPECT_FALSE(StreamError(s));
    EXPECT_EQ(StreamWrite("a\nb\x1A", 1, 4, s), 4);
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("OLD.TXT"), std::string("a\nb\x1A"));
    EXPECT_EQ(StreamCreate("C:\\NOWHERE\\NEW.BIN"), nullptr);
}

TEST_F(StreamTest, FileOpensForFilesAlone) {
    WriteHostFile("GAME.DAT", "x");
    MakeHostDir("SAVES");
    EXPECT_EQ(PlatformFileOpens("C:\\GAME.DAT"), 1);
    EXPECT_EQ(PlatformFileOpens("C:\\SAVES"), 0);
    EXPECT_EQ(PlatformFileOpens("C:\\NONE.DAT"), 0);
}

TEST_F(StreamTest, TextWriteTurnsEveryLfIntoCrLf) {
    Stream* out = StreamOpen("C:\\CONFIG.INI", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(StreamWrite("[cdrom]\n", 1, 8, out), 8);
    EXPECT_EQ(StreamPrintf(out, "%s = %c\n\n", "drive", 'D'), 11);
    EXPECT_EQ(StreamClose(out), 0);
    EXPECT_EQ(ReadHostFile("CONFIG.INI"), "[cdrom]\r\ndrive = D\r\n\r\n");
}

TEST_F(StreamTest, TextWriteOfManyLinesCrossesTheBufferIntact) {
    std::string text, expected;
    for (int i = 0; i < 700; i++) {
        text += "ab\n";
        expected += "ab\r\n";
    }
    Stream* out = StreamOpen("C:\\LONG.TXT", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(StreamWrite(text.data(), 1, static_cast<uint16_t>(text.size()), out), text.size());
    EXPECT_EQ(StreamClose(out), 0);
    EXPECT_EQ(ReadHostFile("LONG.TXT"), expected);
}

TEST_F(StreamTest, TextReadDropsEveryCrAndStopsAt1A) {
    WriteHostFile("A.TXT", "one\r\ntwo\r\r\n\rthree\x1A"
                           "after");
    EXPECT_EQ(ReadAllText("C:\\A.TXT"), "one\ntwo\nthree");
    WriteHostFile("B.TXT", "\x1Anothing");
    Stream* s = StreamOpen("B.TXT", "r");
    char line[16];
    EXPECT_EQ(StreamGetLine(line, sizeof line, s), 0u);
    EXPECT_TRUE(StreamEof(s));
    StreamClose(s);
    // The byte modes keep both.
    Stream* raw = StreamOpen("A.TXT", "rb");
    char all[32];
    EXPECT_EQ(StreamRead(all, 1, sizeof all, raw), 23);
    EXPECT_EQ(std::string(all, 23), std::string("one\r\ntwo\r\r\n\rthree\x1A"
                                                "after"));
    StreamClose(raw);
}

TEST_F(StreamTest, LineReadsAcrossTheBufferBound) {
    // Line lengths 1 to 60 in turn over several buffers, so every kind of line end lands on
    // a buffer bound at least once, the CR of a pair among them.
    std::string file;
    std::vector<std::string> lines;
    for (int i = 0; file.size() < 5000; i++) {
        std::string line(static_cast<size_t>(i % 60 + 1), static_cast<char>('a' + i % 26));
        lines.push_back(line + "\n");
        file += line + "\r\n";
    }
    WriteHostFile("LINES.TXT", file);
    Stream* s = StreamOpen("C:\\LINES.TXT", "r");
    ASSERT_NE(s, nullptr);
    char buffer[80];
    for (const std::string& expected : lines) {
        ASSERT_EQ(StreamGetLine(buffer, sizeof buffer, s), expected.size());
        ASSERT_EQ(std::string(buffer), expected);
    }
    EXPECT_FALSE(StreamEof(s));
    EXPECT_EQ(StreamGetLine(buffer, sizeof buffer, s), 0u);
    EXPECT_TRUE(StreamEof(s));
    StreamClose(s);
}

TEST_F(StreamTest, LineReadStopsAtSizeMinusOne) {
    // A NUL byte is a character like any other: the count says where the line ends.
    WriteHostFile("L.TXT", std::string("a\0cdef\r\nxy", 10));
    Stream* s = StreamOpen("L.TXT", "r");
    char buffer[4];
    const std::string expected[] = {std::string("a\0c", 3), "def", "\n", "xy"};
    for (const std::string& e : expected) {
        ASSERT_EQ(StreamGetLine(buffer, sizeof buffer, s), e.size());
        EXPECT_EQ(std::string(buffer, e.size()), e);
        EXPECT_EQ(buffer[e.size()], 0);
    }
    EXPECT_TRUE(StreamEof(s)); // the last line ended at the end of the data
    EXPECT_EQ(StreamGetLine(buffer, sizeof buffer, s), 0u);
    StreamClose(s);
}

TEST_F(StreamTest, EndOfFileOnlyAfterAShortRead) {
    for (size_t size : {10u, 5000u}) { // through the buffer and past it
        WriteHostFile("E.BIN", Bytes(size));
        std::vector<char> buffer(size + 100);
        Stream* s = StreamOpen("E.BIN", "rb");
        EXPECT_EQ(StreamRead(buffer.data(), 1, static_cast<uint16_t>(size), s), size);
        EXPECT_FALSE(StreamEof(s)) << size;
        EXPECT_EQ(StreamRead(buffer.data(), 1, 1, s), 0);
        EXPECT_TRUE(StreamEof(s)) << size;
        EXPECT_FALSE(StreamError(s));
        StreamClose(s);

        s = StreamOpen("E.BIN", "rb");
        EXPECT_EQ(StreamRead(buffer.data(), 1, static_cast<uint16_t>(size + 100), s), size);
        EXPECT_TRUE(StreamEof(s)) << size;
        StreamClose(s);
    }
}

TEST_F(StreamTest, ReadsCountWholeElements) {
    WriteHostFile("E.BIN", Bytes(10));
    Stream* s = StreamOpen("E.BIN", "rb");
    char buffer[12];
    EXPECT_EQ(StreamRead(buffer, 0, 3, s), 0);
    EXPECT_EQ(StreamRead(buffer, 4, 3, s), 2);
    EXPECT_TRUE(StreamEof(s));
    StreamClose(s);
}

TEST_F(StreamTest, SeekDiscardsTheReadBufferAndClearsEof) {
    WriteHostFile("S.BIN", Bytes(3000));
    std::string data = Bytes(3000);
    Stream* s = StreamOpen("S.BIN", "rb");
    char buffer[16];
    StreamRead(buffer, 1, 4, s);
    EXPECT_EQ(StreamSeek(s, 2500), 0);
    EXPECT_EQ(StreamRead(buffer, 1, 16, s), 16);
    EXPECT_EQ(std::string(buffer, 16), data.substr(2500, 16));
    char rest[600];
    EXPECT_EQ(StreamRead(rest, 1, sizeof rest, s), 484);
    EXPECT_TRUE(StreamEof(s));
    EXPECT_EQ(StreamSeek(s, 0), 0);
    EXPECT_FALSE(StreamEof(s));
    EXPECT_EQ(StreamRead(buffer, 1, 3, s), 3);
    EXPECT_EQ(std::string(buffer, 3), data.substr(0, 3));
    StreamClose(s);
}

// A reader may stay in its buffer when it seeks: whatever the target, before, inside, at
// the end of or behind the bytes it holds, after buffered and after direct reads (back into
// what a direct read behind a drained buffer took, too), the next read gives the file's
// bytes from there.
TEST_F(StreamTest, SeeksReadTheFilesBytesFromTheTarget) {
    std::string data = Bytes(5000);
    WriteHostFile("T.BIN", data);
    struct Step {
        uint16_t read;   // bytes read before the seek
        uint32_t target; // where to
    };
    const Step steps[] = {{4, 40},      {10, 2},    {100, 1024}, {1, 1023}, {0, 0},
                          {2000, 2010}, {30, 1500}, {8, 4990},   {20, 100}, {2032, 1700}};
    Stream* s = StreamOpen("T.BIN", "rb");
    std::vector<char> buffer(2048);
    uint32_t at = 0;
    for (const Step& step : steps) {
        uint16_t got = StreamRead(buffer.data(), 1, step.read, s);
        EXPECT_EQ(std::string(buffer.data(), got), data.substr(at, got)) << step.target;
        EXPECT_EQ(StreamSeek(s, step.target), 0);
        EXPECT_FALSE(StreamEof(s));
        got = StreamRead(buffer.data(), 1, 16, s);
        EXPECT_EQ(std::string(buffer.data(), got), data.substr(step.target, 16)) << step.target;
        at = step.target + got;
    }
    StreamClose(s);
}

TEST_F(StreamTest, SeekOnAWriterFlushesFirst) {
    Stream* s = StreamOpen("W.BIN", "wb");
    StreamWrite("abcdef", 1, 6, s);
    EXPECT_EQ(StreamSeek(s, 2), 0);
    StreamWrite("XY", 1, 2, s);
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("W.BIN"), "abXYef");
}

TEST_F(StreamTest, FullDiskSetsTheErrorAndFlushAndCloseReportTheLoss) {
    HostLimitDriveBytes(3, 100);
    Stream* s = StreamOpen("FULL.BIN", "wb");
    ASSERT_NE(s, nullptr);
    std::string data = Bytes(300);
    for (int i = 0; i < 30; i++) // buffered: the loss shows at the flush
        EXPECT_EQ(StreamWrite(data.data() + i * 10, 1, 10, s), 10);
    EXPECT_FALSE(StreamError(s));
    EXPECT_NE(StreamFlush(s), 0);
    EXPECT_TRUE(StreamError(s));
    EXPECT_EQ(StreamWrite("more", 1, 4, s), 0); // sticky: nothing more is taken
    EXPECT_TRUE(StreamError(s));
    EXPECT_NE(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("FULL.BIN"), data.substr(0, 100));
}

// The stamp comes behind the buffered bytes' write, so the file keeps it (a write after it
// would set the time to now); a loss shows in the result as in StreamClose's.
TEST_F(StreamTest, CloseStampedWritesTheBufferThenStampsAndReportsALoss) {
    const uint16_t date = (14 << 9) | (6 << 5) | 17, time = (13 << 11) | (45 << 5) | 15;
    struct Case {
        uint32_t room;
        int lost;
    } cases[] = {{100000, 0}, {100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        HostLimitDriveBytes(3, c.room);
        std::string data = Bytes(300);
        Stream* s = StreamOpen("STAMPED.BIN", "wb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(StreamWrite(data.data(), 1, 10, s), 10);
        EXPECT_EQ(StreamWrite(data.data() + 10, 1, 290, s), 290);
        EXPECT_EQ(StreamCloseStamped(s, time, date) != 0, c.lost != 0);
        EXPECT_EQ(ReadHostFile("STAMPED.BIN"), data.substr(0, c.lost ? c.room : 300));
        struct stat info;
        ASSERT_EQ(stat((root + "/STAMPED.BIN").c_str(), &info), 0);
        struct tm local;
        localtime_r(&info.st_mtime, &local);
        EXPECT_EQ(local.tm_year, 94);
        EXPECT_EQ(local.tm_min, 45);
        EXPECT_EQ(StreamCloseStamped(s, time, date), 1); // closed already
    }
}

TEST_F(StreamTest, FullDiskShortensALargeWriteAtOnce) {
    HostLimitDriveBytes(3, 1500);
    std::string data = Bytes(2000);
    Stream* s = StreamOpen("FULL.BIN", "wb");
    EXPECT_EQ(StreamWrite(data.data(), 100, 20, s), 15);
    EXPECT_TRUE(StreamError(s));
    EXPECT_EQ(StreamPrintf(s, "x"), -1);
    EXPECT_NE(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("FULL.BIN"), data.substr(0, 1500));
}

TEST_F(StreamTest, FullDiskDuringABufferedWriteCountsOnlyStoredBytes) {
    HostLimitDriveBytes(3, 1000);
    std::string data = Bytes(1500);
    Stream* s = StreamOpen("FULL.BIN", "wb");
    EXPECT_EQ(StreamWrite(data.data(), 1, 500, s), 500);
    // The buffer fills at 1024 bytes and stores only 1000 of them: 500 of this call.
    EXPECT_EQ(StreamWrite(data.data() + 500, 1, 1000, s), 500);
    EXPECT_TRUE(StreamError(s));
    EXPECT_NE(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("FULL.BIN"), data.substr(0, 1000));
}

TEST_F(StreamTest, OpenAcceptsTheFourModesOnly) {
    WriteHostFile("X.TXT", "x");
    for (const char* mode : {"a", "r+", "", "rt", "W"})
        EXPECT_EQ(StreamOpen("X.TXT", mode), nullptr) << mode;
    EXPECT_EQ(StreamOpen("MISSING.TXT", "r"), nullptr);
    Stream* s = StreamOpen("X.TXT", "w"); // cuts to length 0
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(ReadHostFile("X.TXT"), "");
}

TEST_F(StreamTest, PoolHoldsStreamMaxOpenStreams) {
    WriteHostFile("X.TXT", "x");
    Stream* open[STREAM_MAX_OPEN];
    for (Stream*& s : open) {
        s = StreamOpen("X.TXT", "rb");
        ASSERT_NE(s, nullptr);
    }
    EXPECT_EQ(StreamOpen("X.TXT", "rb"), nullptr);
    StreamClose(open[1]);
    open[1] = StreamOpen("X.TXT", "rb");
    EXPECT_NE(open[1], nullptr);
    StreamCloseAll();
    EXPECT_NE(StreamOpen("X.TXT", "rb"), nullptr);
    StreamCloseAll();
}

TEST_F(StreamTest, ConsoleLineEndsInCrLf) {
    EXPECT_EQ(PlatformConsoleLine("Dunmere setup"), 10);
    EXPECT_EQ(PlatformConsoleLine(""), 10);
    EXPECT_EQ(HostConsole(), "Dunmere setup\r\n\r\n");
}

TEST_F(StreamTest, ExitFlushesOpenStreamsAndPassesTheStatus) {
    int status = HostRun([]() -> int {
        Stream* s = StreamOpen("C:\\OUT.TXT", "w");
        StreamPrintf(s, "%d\n", 148);
        PlatformExit(3);
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(ReadHostFile("OUT.TXT"), "148\r\n");
    EXPECT_NE(StreamOpen("OUT.TXT", "r"), nullptr); // the record came back to the pool
    StreamCloseAll();
}
