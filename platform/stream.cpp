// stream.cpp - the buffered streams of platform.h on the raw handle layer, the console
// line and the program end; shared by both builds.
//
// A fixed pool of STREAM_MAX_OPEN records with their buffers in static storage: the program
// opens at most a few files at once, and its streams then never compete with the heap for
// room. Each stream is either a reader or a writer, never both.
//
// What callers may rely on beyond platform.h:
// - Binary transfers of a buffer's size or more go straight to the raw layer; so do binary
//   writes of STREAM_DIRECT_BYTES or more while nothing is buffered, and what StreamReadSome
//   asks for when nothing is buffered.
// - A seek of a binary reader to a byte it holds in its buffer moves there without DOS.
// - The end-of-file indicator is set by a request that could not be met in full because
//   the data ended (a later read, not the one that took the last byte, in the usual case).
// - The error indicator is set by a raw call that failed or a write that stored fewer
//   bytes than asked (a full disk). A writer whose data was lost accepts nothing more:
//   bytes written behind a gap would only corrupt the file further.
// - StreamFlush and StreamClose return non-zero when the writer lost data at any point.
// - StreamPrintf output is cut to STREAM_PRINTF_MAX - 1 bytes.

#include "base/block.h"
#include "base/format.h"
#include "platform/platform.h"
#include "platform/raw.h"
#include "base/text.h"

namespace {

const uint16_t STREAM_DIRECT_BYTES = 128; // a binary write of this size into an empty buffer
const uint16_t STREAM_PRINTF_MAX = 256;
const uint8_t TEXT_END = 0x1A; // DOS editors close text files with Ctrl-Z

} // namespace

struct Stream {
    int16_t handle;
    uint8_t inUse;
    uint8_t writer;
    uint8_t text;
    uint8_t textEnded; // a reader met 1Ah: nothing after it counts as data
    uint8_t eof;
    uint8_t error;
    uint16_t count;    // bytes in buffer
    uint16_t position; // next byte a reader takes
    uint32_t filePos;  // a reader's file offset just behind the buffered bytes
    uint8_t buffer[STREAM_BUFFER_BYTES];
};

namespace {

Stream Streams[STREAM_MAX_OPEN];

// ---- writing -----------------------------------------------------------------------------

// Writes out the buffer and returns how many of its bytes did not reach the file. After a
// loss the buffer is dropped unwritten, so nothing lands behind the gap.
uint16_t FlushBuffer(Stream* s) {
    uint16_t pending = s->count;
    s->count = 0;
    if (pending == 0 || s->error)
        return pending;
    uint16_t done = 0;
    int err = RawWrite(s->handle, s->buffer, pending, &done);
    if (err != 0)
        done = 0;
    if (err != 0 || done < pending)
        s->error = 1;
    return static_cast<uint16_t>(pending - done);
}

// Puts one byte of the file into the buffer, writing the buffer out when it is full.
// Returns the bytes lost by that write.
uint16_t PutByte(Stream* s, uint8_t byte) {
    uint16_t lost = 0;
    if (s->count == STREAM_BUFFER_BYTES)
        lost = FlushBuffer(s);
    s->buffer[s->count++] = byte;
    return lost;
}

// Writes raw bytes past the buffer; the result counts the bytes stored. In line where a
// small file's bytes go to DOS at once.
inline __attribute__((always_inline)) uint16_t WriteDirectInline(Stream* s, const uint8_t* data,
                                                                 uint16_t length) {
    uint16_t done = 0;
    int err = RawWrite(s->handle, data, length, &done);
    if (err != 0)
        done = 0;
    if (err != 0 || done < length)
        s->error = 1;
    return done;
}

uint16_t WriteDirect(Stream* s, const uint8_t* data, uint16_t length) {
    return WriteDirectInline(s, data, length);
}

// Takes the caller's bytes and returns how many of them are in the file or the buffer.
// Bytes of this call that sat in a buffer whose write failed count as not done.
uint16_t WriteBytes(Stream* s, const uint8_t* data, uint16_t length) {
    // A block that would fill most of the buffer alone, or any block of the size of a small
    // file behind nothing, costs one DOS call either way: it skips the copy.
    if (!s->text &&
        (length >= STREAM_BUFFER_BYTES || (s->count == 0 && length >= STREAM_DIRECT_BYTES))) {
        if (s->count != 0 && FlushBuffer(s) != 0)
            return 0;
        return WriteDirect(s, data, length);
    }
    if (!s->text && length <= STREAM_BUFFER_BYTES - s->count) {
        BlockCopy(s->buffer + s->count, data, length);
        s->count = static_cast<uint16_t>(s->count + length);
        return length;
    }
    uint16_t taken = 0;
    while (taken < length) {
        uint8_t byte = data[taken];
        uint16_t lost = 0;
        if (s->text && byte == '\n')
            lost = PutByte(s, '\r');
        if (!s->error)
            lost = static_cast<uint16_t>(lost + PutByte(s, byte));
        if (s->error) // lost counts file bytes, never fewer than the caller's bytes they held
            return lost >= taken ? 0 : static_cast<uint16_t>(taken - lost);
        taken++;
    }
    return taken;
}

// ---- reading -----------------------------------------------------------------------------

// Refills an empty buffer. False when no byte came: the end (eof set) or a failure.
bool FillBuffer(Stream* s) {
    uint16_t done = 0;
    s->position = 0;
    s->count = 0;
    if (RawRead(s->handle, s->buffer, STREAM_BUFFER_BYTES, &done) != 0) {
        s->error = 1;
        return false;
    }
    s->filePos += done;
    if (done == 0) {
        s->eof = 1;
        return false;
    }
    s->count = done;
    return true;
}

// The next data byte, or -1 when there is none. Text readers skip CR and stop at 1Ah.
int GetByte(Stream* s) {
    for (;;) {
        if (s->textEnded) {
            s->eof = 1;
            return -1;
        }
        if (s->position == s->count && !FillBuffer(s))
            return -1;
        uint8_t byte = s->buffer[s->position++];
        if (!s->text)
            return byte;
        if (byte == TEXT_END)
            s->textEnded = 1;
        else if (byte != '\r')
            return byte;
    }
}

// With some set, the bytes held in the buffer are all that a read of a buffer's size or more
// takes when there are any: the rest of it can then come straight from DOS.
[[gnu::noinline]] uint16_t ReadBinary(Stream* s, uint8_t* out, uint16_t length, bool some) {
    uint16_t got = 0;
    while (got < length) {
        uint16_t buffered = static_cast<uint16_t>(s->count - s->position);
        if (buffered > 0) {
            uint16_t take =
                buffered < length - got ? buffered : static_cast<uint16_t>(length - got);
            BlockCopy(out + got, s->buffer + s->position, take);
            s->position = static_cast<uint16_t>(s->position + take);
            got = static_cast<uint16_t>(got + take);
            if (some && length >= STREAM_BUFFER_BYTES)
                break;
            continue;
        }
        uint16_t wanted = static_cast<uint16_t>(length - got);
        if (wanted < STREAM_BUFFER_BYTES) {
            if (!FillBuffer(s))
                break;
            continue;
        }
        // The buffer then no longer ends at the file position: it is emptied, so that a seek
        // back into the bytes read here cannot take them from the buffer.
        s->count = 0;
        s->position = 0;
        uint16_t done = 0;
        if (RawRead(s->handle, out + got, wanted, &done) != 0) {
            s->error = 1;
            break;
        }
        s->filePos += done;
        got = static_cast<uint16_t>(got + done);
        if (done < wanted) {
            s->eof = 1;
            break;
        }
    }
    return got;
}

uint16_t ReadText(Stream* s, uint8_t* out, uint16_t length) {
    uint16_t got = 0;
    while (got < length) {
        int byte = GetByte(s);
        if (byte < 0)
            break;
        out[got++] = static_cast<uint8_t>(byte);
    }
    return got;
}

// The byte count of a block transfer, or 0 when it does not fit 16 bits.
uint16_t BlockBytes(uint16_t size, uint16_t count) {
    uint32_t total = static_cast<uint32_t>(size) * count;
    return total > 0xFFFFu ? 0 : static_cast<uint16_t>(total);
}

// The record a close gave back last: the run closes each file's writer before it makes the
// next one, which then finds its record without a look at the others.
Stream* LastClosed = Streams;

inline __attribute__((always_inline)) Stream* FreeRecord() {
    if (!LastClosed->inUse)
        return LastClosed;
    for (Stream* s = Streams; s != Streams + STREAM_MAX_OPEN; s++)
        if (!s->inUse)
            return s;
    return nullptr;
}

// A free record set up for a handle the raw layer opens. In line in both openers: a new
// file's writer, the one the run makes for every file, then stores constants only.
inline __attribute__((always_inline)) Stream* OpenRecord(const char* path, bool writer, bool text) {
    Stream* s = FreeRecord();
    if (!s)
        return nullptr;
    int16_t handle = -1;
    int err = writer ? RawCreate(path, &handle) : RawOpen(path, &handle);
    if (err != 0)
        return nullptr;
    s->handle = handle;
    s->inUse = 1;
    s->writer = writer;
    s->text = text;
    s->textEnded = 0;
    s->eof = 0;
    s->error = 0;
    s->count = 0;
    s->position = 0;
    s->filePos = 0;
    return s;
}

} // namespace

Stream* StreamOpen(const char* path, const char* mode) {
    // "r", "rb", "w" or "wb": looked at by character. Each character is read only behind one
    // that is not the NUL.
    bool writer = mode[0] == 'w';
    if (!writer && mode[0] != 'r')
        return nullptr;
    bool text = mode[1] == 0;
    if (!text && (mode[1] != 'b' || mode[2] != 0))
        return nullptr;
    return OpenRecord(path, writer, text);
}

Stream* StreamCreate(const char* path) {
    return OpenRecord(path, true, false);
}

namespace {

uint16_t Read(Stream* stream, uint8_t* out, uint16_t length, bool some) {
    if (!stream || length == 0)
        return 0;
    if (stream->writer) {
        stream->error = 1;
        return 0;
    }
    if (stream->text)
        return ReadText(stream, out, length);
    // The common case, a header or a small file the buffer holds, without the loop.
    if (length <= stream->count - stream->position) {
        BlockCopy(out, stream->buffer + stream->position, length);
        stream->position = static_cast<uint16_t>(stream->position + length);
        return length;
    }
    return ReadBinary(stream, out, length, some);
}

} // namespace

uint16_t StreamRead(void* buffer, uint16_t size, uint16_t count, Stream* stream) {
    uint16_t got = Read(stream, static_cast<uint8_t*>(buffer), BlockBytes(size, count), false);
    return size <= 1 ? got : static_cast<uint16_t>(got / size); // size 0: nothing moved
}

uint16_t StreamReadSome(void* buffer, uint16_t count, Stream* stream) {
    return Read(stream, static_cast<uint8_t*>(buffer), count, true);
}

const uint8_t* StreamTake(Stream* stream, uint16_t count) {
    if (!stream)
        return nullptr;
    // Every header, small file and check the run reads comes this way: the two flags, side
    // by side, are looked at in one move.
    static_assert(offsetof(Stream, text) == offsetof(Stream, writer) + 1, "flags side by side");
    uint16_t writerOrText;
    __builtin_memcpy(&writerOrText, &stream->writer, sizeof writerOrText);
    if (writerOrText != 0)
        return nullptr;
    uint16_t at = stream->position;
    if (count > static_cast<uint16_t>(stream->count - at))
        return nullptr;
    stream->position = static_cast<uint16_t>(at + count);
    return stream->buffer + at;
}

uint16_t StreamCopy(Stream* from, Stream* to, uint16_t count, uint16_t* stored,
                    const uint8_t** bytes) {
    *stored = 0;
    *bytes = to ? to->buffer : nullptr;
    if (!to || !to->writer || to->text || to->error || to->count != 0 ||
        count > STREAM_BUFFER_BYTES)
        return 0;
    uint16_t got = Read(from, to->buffer, count, false);
    to->count = got;
    // What StreamWrite takes straight to DOS into an empty buffer goes there now; the rest
    // waits in the buffer as it would.
    uint16_t lost = got >= STREAM_DIRECT_BYTES ? FlushBuffer(to) : 0;
    *stored = static_cast<uint16_t>(got - lost);
    return got;
}

uint16_t StreamWrite(const void* buffer, uint16_t size, uint16_t count, Stream* stream) {
    // Nearly every write is of bytes: no product to form, no quotient to take.
    uint16_t length = size == 1 ? count : BlockBytes(size, count);
    if (!stream || length == 0)
        return 0;
    if (!stream->writer)
        stream->error = 1;
    if (stream->error)
        return 0;
    uint16_t done = WriteBytes(stream, static_cast<const uint8_t*>(buffer), length);
    return size == 1 ? done : static_cast<uint16_t>(done / size);
}

uint16_t StreamWriteNow(const void* buffer, uint16_t count, Stream* stream) {
    if (!stream || !stream->writer || stream->text || stream->error || stream->count != 0 ||
        count == 0)
        return StreamWrite(buffer, 1, count, stream);
    return WriteDirectInline(stream, static_cast<const uint8_t*>(buffer), count);
}

uint16_t StreamGetLine(char* buffer, uint16_t size, Stream* stream) {
    if (!stream || size == 0 || stream->writer)
        return 0;
    uint16_t got = 0;
    while (got + 1u < size) {
        int byte = GetByte(stream);
        if (byte < 0)
            break;
        buffer[got++] = static_cast<char>(byte);
        if (byte == '\n')
            break;
    }
    buffer[got] = 0;
    return got;
}

int StreamPrintf(Stream* stream, const char* format, ...) {
    char text[STREAM_PRINTF_MAX];
    va_list args;
    va_start(args, format);
    int length = FormatV(text, sizeof text, format, args);
    va_end(args);
    if (length == 0)
        return 0;
    uint16_t done = StreamWrite(text, 1, static_cast<uint16_t>(length), stream);
    return done == length ? length : -1;
}

int StreamSeek(Stream* stream, uint32_t offset) {
    if (!stream)
        return 6; // DOS: invalid handle
    if (stream->writer)
        FlushBuffer(stream);
    stream->eof = 0;
    stream->textEnded = 0;
    // A binary reader that seeks within the bytes it holds (the next entry's header close
    // behind a small one) moves in its buffer and spares DOS a seek and a read.
    uint32_t held = stream->filePos - stream->count;
    if (!stream->writer && !stream->text && !stream->error && offset >= held &&
        offset <= stream->filePos) {
        stream->position = static_cast<uint16_t>(offset - held);
        return 0;
    }
    stream->count = 0;
    stream->position = 0;
    int err = RawSeek(stream->handle, offset);
    if (err != 0)
        stream->error = 1;
    else
        stream->filePos = offset;
    return err;
}

int StreamFlush(Stream* stream) {
    if (!stream)
        return 1;
    if (!stream->writer)
        return 0;
    FlushBuffer(stream);
    return stream->error;
}

namespace {

// The record of a stream whose handle the raw layer has closed (with closed as its result),
// given back: a writer's loss, or the close's failure, makes the result non-zero.
int Closed(Stream* stream, int closed) {
    int result = stream->writer ? stream->error : 0;
    if (closed != 0)
        result = 1;
    stream->inUse = 0;
    stream->handle = -1;
    LastClosed = stream;
    return result;
}

} // namespace

int StreamClose(Stream* stream) {
    if (!stream || !stream->inUse)
        return 1;
    if (stream->writer && stream->count != 0)
        FlushBuffer(stream);
    return Closed(stream, RawClose(stream->handle));
}

int StreamCloseStamped(Stream* stream, uint16_t time, uint16_t date) {
    if (!stream || !stream->inUse)
        return 1;
    if (stream->writer && stream->count != 0)
        FlushBuffer(stream);
    return Closed(stream, RawStampClose(stream->handle, time, date));
}

int StreamEof(Stream* stream) {
    return stream ? stream->eof : 1;
}

int StreamError(Stream* stream) {
    return stream ? stream->error : 1;
}

int StreamHandle(Stream* stream) {
    return stream ? stream->handle : -1;
}

void StreamCloseAll(void) {
    for (uint16_t i = 0; i < STREAM_MAX_OPEN; i++)
        if (Streams[i].inUse)
            StreamClose(&Streams[i]);
}

// ---- console and program end -------------------------------------------------------------

int PlatformConsoleLine(const char* text) {
    uint16_t length = TextLength(text);
    uint16_t done = 0;
    if (length > 0 && (RawWrite(RAW_STDOUT, text, length, &done) != 0 || done != length))
        return -1;
    if (RawWrite(RAW_STDOUT, "\r\n", 2, &done) != 0 || done != 2)
        return -1;
    return 10;
}

void PlatformExit(int status) {
    StreamCloseAll();
    RawExit(status);
}
