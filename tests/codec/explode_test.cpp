// The decoder on hand-made streams, cut and damaged streams, and the callback contract.
#include "codec/explode.h"
#include "tests/codec/codec_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct KnownStream {
    const char* name;
    Bytes stream;
    int status;
    std::string output;
};

// Streams assembled bit by bit from the format's code tables.
const KnownStream KNOWN[] = {
    {"literals and a copy of the copy",
     {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f},
     EXPLODE_OK,
     "AIAIAIAIAIAIA"},
    {"copy of distance 1", {0x00, 0x04, 0xf0, 0x3e, 0x04, 0xfc, 0x03}, EXPLODE_OK, "xxxx"},
    {"length 2 takes 2 low distance bits",
     {0x00, 0x06, 0xc2, 0x88, 0xed, 0x05, 0xfc, 0x03},
     EXPLODE_OK,
     "abab"},
    {"end code alone", {0x01, 0x05, 0x01, 0xff}, EXPLODE_OK, ""},
    {"copy before any output", {0x00, 0x04, 0x1f, 0x02, 0xfe, 0x01}, EXPLODE_INVALID, ""},
    {"copy reaching one byte too far",
     {0x00, 0x04, 0xf0, 0x7e, 0x04, 0xfc, 0x03},
     EXPLODE_INVALID,
     "x"},
    {"no input", {}, EXPLODE_INPUT_ENDED, ""},
    {"header cut short", {0x00}, EXPLODE_INPUT_ENDED, ""},
    {"header alone", {0x00, 0x04}, EXPLODE_INPUT_ENDED, ""},
    {"coded header alone", {0x01, 0x06}, EXPLODE_INPUT_ENDED, ""},
    {"literal coding 2", {0x02, 0x04, 0x01, 0xff}, EXPLODE_INVALID, ""},
    {"dictionary code 3", {0x00, 0x03, 0x01, 0xff}, EXPLODE_INVALID, ""},
    {"dictionary code 7", {0x00, 0x07, 0x01, 0xff}, EXPLODE_INVALID, ""},
};

TEST(Explode, KnownStreams) {
    for (const KnownStream& known : KNOWN) {
        for (size_t chunk : {size_t{1}, size_t{65535}}) {
            ExplodeRun run = ExplodeAll(known.stream, chunk);
            EXPECT_EQ(run.status, known.status) << known.name << ", chunk " << chunk;
            EXPECT_EQ(run.output, Text(known.output)) << known.name << ", chunk " << chunk;
        }
    }
}

TEST(Explode, EveryCutStreamEndsInputWithAPrefix) {
    Bytes data = LicenseText(6000);
    for (unsigned literals : {0u, 1u}) {
        Bytes stream = StormImplode(data, literals, 2048);
        ASSERT_EQ(ExplodeAll(stream).output, data);
        for (size_t cut = 0; cut < stream.size(); cut++) {
            ExplodeRun run = ExplodeAll(Bytes(stream.begin(), stream.begin() + cut));
            ASSERT_EQ(run.status, EXPLODE_INPUT_ENDED) << "cut at " << cut;
            ASSERT_LE(run.output.size(), data.size());
            ASSERT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()))
                << "cut at " << cut;
        }
    }
}

TEST(Explode, BytesBehindTheEndCodeAreDropped) {
    Bytes data = SystemBinaries(50000);
    Bytes stream = StormImplode(data, 0, 4096);
    Bytes padded = stream;
    padded.insert(padded.end(), 3000, 0x55);
    ExplodeRun run = ExplodeAll(padded, 700);
    EXPECT_EQ(run.status, EXPLODE_OK);
    EXPECT_EQ(run.output, data);
}

TEST(Explode, SaysHowManyBytesItWasGivenBehindTheEndCode) {
    for (unsigned literals : {0u, 1u}) {
        Bytes stream = StormImplode(LicenseText(20000), literals, 1024);
        for (size_t behind :
             {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{3000}}) {
            Bytes padded = stream;
            padded.insert(padded.end(), behind, 0xFF);
            for (size_t chunk : {size_t{1}, size_t{700}, size_t{65535}}) {
                ExplodeRun run = ExplodeAll(padded, chunk);
                ASSERT_EQ(run.status, EXPLODE_OK);
                // What the decoder never asked for lies behind the end code as well.
                EXPECT_EQ(run.unused + (padded.size() - run.consumed), behind)
                    << "literals " << literals << ", " << behind << " behind, chunk " << chunk;
            }
        }
    }
    for (const KnownStream& known : KNOWN) {
        if (known.status == EXPLODE_OK) {
            EXPECT_EQ(ExplodeAll(known.stream).unused, 0u) << known.name;
        }
    }
}

// A source that checks the read contract and a sink that checks the write contract.
struct Checked {
    const Bytes* stream;
    size_t at;
    size_t chunk;
    uint16_t claimExtra; // added to the result: more than the room must count as the room
    bool markLast;       // the call that hands out the last bytes sets *count to 0
    bool ended;
    bool readAfterEnd;
    bool badRoom;
    bool badWrite;
    Bytes output;
};

uint16_t CheckedRead(uint8_t* buffer, uint16_t* count, void* context) {
    Checked* c = static_cast<Checked*>(context);
    if (c->ended)
        c->readAfterEnd = true;
    if (*count == 0)
        c->badRoom = true;
    size_t n = std::min({size_t{*count}, c->chunk, c->stream->size() - c->at});
    std::copy_n(c->stream->data() + c->at, n, buffer);
    c->at += n;
    c->ended = n == 0;
    if (c->markLast && n != 0 && c->at == c->stream->size()) {
        *count = 0;
        c->ended = true;
    }
    return n == 0 ? 0 : static_cast<uint16_t>(n == *count ? n + c->claimExtra : n);
}

void CheckedWrite(uint8_t* buffer, uint16_t* count, void* context) {
    Checked* c = static_cast<Checked*>(context);
    if (*count == 0 || *count > EXPLODE_MAX_WRITE)
        c->badWrite = true;
    c->output.insert(c->output.end(), buffer, buffer + *count);
    *count = 0; // ignored by the decoder
}

TEST(Explode, CallbackContract) {
    Bytes data = Runs(200000, 11);
    data.insert(data.end(), 20000, 0);
    for (unsigned literals : {0u, 1u}) {
        Bytes stream = StormImplode(data, literals, 1024);
        for (size_t chunk : {size_t{1}, size_t{5}, size_t{65535}}) {
            for (uint16_t extra : {uint16_t{0}, uint16_t{300}}) {
                Checked c = {&stream, 0, chunk, extra, false, false, false, false, false, {}};
                std::vector<uint8_t> work(EXPLODE_WORK_BYTES, extra ? 0x00 : 0xff);
                EXPECT_EQ(Explode(CheckedRead, CheckedWrite, work.data(), &c), EXPLODE_OK);
                EXPECT_EQ(c.output, data);
                EXPECT_EQ(c.at, stream.size());
                EXPECT_FALSE(c.readAfterEnd);
                EXPECT_FALSE(c.badRoom);
                EXPECT_FALSE(c.badWrite);
            }
        }
    }
}

// Input whose last bytes come marked as the last ends as a following empty read would end it:
// the same result, output and bytes behind the end code, and no further read.
TEST(Explode, BytesMarkedAsTheLastEndTheInputAsAnEmptyReadWould) {
    Bytes whole = StormImplode(LicenseText(3000), 1, 2048);
    Bytes small = StormImplode(LicenseText(150), 0, 1024);
    Bytes padded = small;
    padded.insert(padded.end(), 5, 0xFF);
    std::vector<Bytes> streams = {whole, small, padded};
    for (size_t cut :
         {size_t{1}, size_t{2}, size_t{3}, size_t{5}, small.size() / 2, small.size() - 1})
        streams.push_back(Bytes(small.begin(), small.begin() + cut));
    for (const KnownStream& known : KNOWN)
        streams.push_back(known.stream);
    for (const Bytes& stream : streams) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{65535}}) {
            int status[2];
            uint16_t unused[2];
            Bytes output[2];
            for (int mark = 0; mark < 2; mark++) {
                Checked c = {&stream, 0, chunk, 0, mark == 1, false, false, false, false, {}};
                std::vector<uint8_t> work(EXPLODE_WORK_BYTES, 0xA5);
                status[mark] = Explode(CheckedRead, CheckedWrite, work.data(), &c);
                unused[mark] = ExplodeUnusedInput(work.data());
                output[mark] = c.output;
                EXPECT_FALSE(c.readAfterEnd) << stream.size() << " bytes, chunk " << chunk;
            }
            EXPECT_EQ(status[1], status[0]) << stream.size() << " bytes, chunk " << chunk;
            EXPECT_EQ(output[1], output[0]) << stream.size() << " bytes, chunk " << chunk;
            if (status[0] == EXPLODE_OK) {
                EXPECT_EQ(unused[1], unused[0]) << stream.size() << " bytes, chunk " << chunk;
            }
        }
    }
}

// A stream the caller holds decodes as the same bytes from a read callback that marks its last
// ones: the same result, output and bytes behind the end code, whether it fits in one fill of
// the decoder's input or takes several. The held bytes lie in a block of their own size, so
// that the sanitizers see any read behind them.
TEST(Explode, HeldStreamDecodesAsTheSameBytesReadWould) {
    Bytes small = StormImplode(LicenseText(150), 1, 1024);
    std::vector<Bytes> streams = {small, StormImplode(LicenseText(20000), 0, 2048),
                                  StormImplode(SystemBinaries(30000), 1, 4096)};
    for (size_t behind : {size_t{1}, size_t{4}, size_t{2000}}) {
        Bytes padded = streams[1];
        padded.insert(padded.end(), behind, 0x5A);
        streams.push_back(padded);
    }
    // Cut short, and cut around the size of one fill of the decoder's input (1,024 bytes).
    for (size_t cut :
         {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, small.size() / 2, small.size() - 1,
          size_t{1023}, size_t{1024}, size_t{1025}, streams[1].size() - 1})
        streams.push_back(
            Bytes(streams[cut < small.size() ? 0 : 1].begin(),
                  streams[cut < small.size() ? 0 : 1].begin() + static_cast<long>(cut)));
    for (const KnownStream& known : KNOWN)
        streams.push_back(known.stream);
    for (const Bytes& stream : streams) {
        Checked c = {&stream, 0, 65535, 0, true, false, false, false, false, {}};
        std::vector<uint8_t> work(EXPLODE_WORK_BYTES, 0xA5);
        int status = Explode(CheckedRead, CheckedWrite, work.data(), &c);
        uint16_t unused = ExplodeUnusedInput(work.data());

        std::unique_ptr<uint8_t[]> held(new uint8_t[stream.size()]);
        std::copy(stream.begin(), stream.end(), held.get());
        Checked h = {&stream, 0, 0, 0, false, false, false, false, false, {}};
        std::vector<uint8_t> heldWork(EXPLODE_WORK_BYTES, 0x5A);
        ExplodePrepare(heldWork.data());
        int heldStatus = ExplodePreparedHeld(held.get(), static_cast<uint16_t>(stream.size()),
                                             CheckedWrite, heldWork.data(), &h);
        EXPECT_EQ(heldStatus, status) << stream.size() << " bytes";
        EXPECT_EQ(h.output, c.output) << stream.size() << " bytes";
        EXPECT_FALSE(h.badWrite) << stream.size() << " bytes";
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), held.get())) << stream.size();
        if (status == EXPLODE_OK) {
            EXPECT_EQ(ExplodeUnusedInput(heldWork.data()), unused) << stream.size() << " bytes";
        }
    }
}

uint32_t Next(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// Random bytes behind valid headers, and valid streams with bits flipped: decoding always
// ends with one of the three results, and (under the sanitizers) touches nothing it must not.
TEST(Explode, ArbitraryInputAlwaysEnds) {
    uint32_t state = 20240611;
    Bytes base = StormImplode(LicenseText(30000), 1, 4096);
    for (int round = 0; round < 3000; round++) {
        Bytes stream;
        if (round % 2 == 0) {
            stream = RandomBytes(Next(&state) % 3000, Next(&state));
            if (stream.size() >= 2 && round % 4 == 0) {
                stream[0] = static_cast<uint8_t>(Next(&state) % 2);
                stream[1] = static_cast<uint8_t>(4 + Next(&state) % 3);
            }
        } else {
            stream = base;
            for (int flips = 1 + Next(&state) % 8; flips > 0; flips--)
                stream[2 + Next(&state) % (stream.size() - 2)] ^= 1 << (Next(&state) % 8);
        }
        ExplodeRun run = ExplodeAll(stream, 1 + Next(&state) % 5000);
        ASSERT_TRUE(run.status == EXPLODE_OK || run.status == EXPLODE_INPUT_ENDED ||
                    run.status == EXPLODE_INVALID);
        ASSERT_LE(run.consumed, stream.size());
    }
}

} // namespace
