// The DOS program's decoder on the machine, with the C++ body of its loop (EXPLODE.EXE) and
// with the hand-written one (EXPLOD16.EXE), held against the host build of the same source
// and against StormLib: every setting at the sizes where the window fills and where it
// slides, streams cut short, a byte behind the end code, input in single bytes, copies that
// reach back before the first byte just as the window fills, and copies that fill the window
// many times within one fill of the input; the decoder must leave the bytes behind its work
// area alone. Each stream goes in three times: as it stands, with its last bytes marked as
// the last, and held in memory (ExplodePreparedHeld), which must change nothing.

#include "tests/codec/codec_support.h"
#include "tests/dosmachine/fixture.h"

#include "codec/explode.h"

#include <zlib.h>

namespace {

struct StreamCase {
    std::string what;
    Bytes stream;
    uint16_t piece;
};

// What a decoder run gives: result, bytes, their CRC-32, and where the stream ended.
struct Outcome {
    int result;
    uint32_t decoded, crc, end;
    bool operator==(const Outcome& o) const {
        return result == o.result && decoded == o.decoded && crc == o.crc && end == o.end;
    }
};

uint32_t Word32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

std::string Word32Bytes(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; i++)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

Bytes Concatenated(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first bytes of a sequence in which no two neighbours stand side by side twice, so that
// an encoder finds no copy in them.
Bytes WithoutRepeats(size_t size) {
    Bytes bytes;
    for (unsigned a = 0; a < 256 && bytes.size() < size; a++) {
        bytes.push_back(static_cast<uint8_t>(a));
        for (unsigned b = a + 1; b < 256; b++) {
            bytes.push_back(static_cast<uint8_t>(a));
            bytes.push_back(static_cast<uint8_t>(b));
        }
    }
    bytes.resize(size);
    return bytes;
}

// Appends count bits of value to a stream, least significant first, as the format takes them.
struct BitWriter {
    Bytes bytes;
    unsigned used = 0; // bits in the last byte
    void Put(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; i++) {
            if (used == 0)
                bytes.push_back(0);
            bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> i) & 1) << used);
            used = (used + 1) % 8;
        }
    }
};

// A plain 1024-byte-window stream of one literal and then copies of 23 bytes from one back,
// 15 bits each: the most output per input bit that the decoder's unchecked loop takes between
// two looks at the window, which then slides again and again.
Bytes DenseCopies(unsigned copies) {
    uint16_t lengthCodes[EXPLODE_LENGTH_CODES];
    uint16_t distanceCodes[EXPLODE_DISTANCE_CODES];
    ExplodeMakeCodes(ExplodeLengthBits, EXPLODE_LENGTH_CODES, lengthCodes);
    ExplodeMakeCodes(ExplodeDistanceBits, EXPLODE_DISTANCE_CODES, distanceCodes);
    BitWriter w;
    w.Put(0, 8);
    w.Put(4, 8);
    w.Put(0, 1);
    w.Put('A', 8);
    const unsigned symbol = 10; // lengths 16 to 23
    for (unsigned i = 0; i < copies; i++) {
        w.Put(1, 1);
        w.Put(lengthCodes[symbol], ExplodeLengthBits[symbol]);
        w.Put(23 - ExplodeLengthBase[symbol], ExplodeLengthExtra[symbol]);
        w.Put(distanceCodes[0], ExplodeDistanceBits[0]);
        w.Put(0, 4); // distance 1
    }
    w.Put(1, 1);
    w.Put(lengthCodes[15], ExplodeLengthBits[15]);
    w.Put(EXPLODE_END_LENGTH - ExplodeLengthBase[15], ExplodeLengthExtra[15]);
    return w.bytes;
}

// Streams from StormLib's encoder, in every setting.
std::vector<StreamCase> Cases() {
    std::vector<StreamCase> cases;
    for (unsigned literals : {0u, 1u})
        for (unsigned dictionary : {1024u, 2048u, 4096u}) {
            std::string setting =
                (literals ? "coded " : "plain ") + std::to_string(dictionary) + " ";
            for (size_t size : {size_t{dictionary} - 1, size_t{dictionary}, size_t{dictionary} + 1,
                                size_t{16384}, size_t{16385}})
                for (int kind = 0; kind < 2; kind++) {
                    Bytes data = kind ? SystemBinaries(size) : LicenseText(size);
                    Bytes s = StormImplode(data, literals, dictionary);
                    std::string what =
                        setting + (kind ? "program " : "text ") + std::to_string(size);
                    cases.push_back({what, s, 4096});
                    if (size <= dictionary + 1)
                        cases.push_back({what + " in single bytes", s, 1});
                    for (size_t cut = 1; cut <= 3; cut++)
                        cases.push_back({what + " cut by " + std::to_string(cut),
                                         Bytes(s.begin(), s.end() - static_cast<long>(cut)), 7});
                    Bytes longer = s;
                    longer.push_back(0xA5);
                    cases.push_back({what + " and a byte behind", longer, 4096});
                }
            // A small file's stream cut at every byte: its last items, a copy's distance
            // among them, reach into the zero bytes the decoder puts behind the input.
            Bytes small = StormImplode(LicenseText(100), literals, dictionary);
            for (size_t cut = 1; cut < small.size(); cut++)
                cases.push_back({setting + "small text cut to " + std::to_string(cut),
                                 Bytes(small.begin(), small.begin() + static_cast<long>(cut)),
                                 4096});
            Bytes runs = Runs(40000, dictionary);
            cases.push_back({setting + "runs", StormImplode(runs, literals, dictionary), 4096});
            // Runs of 23 bytes, each of a byte of its own: a literal and a copy of 22 from one
            // back, nearly a byte of output per bit of input, so that the window fills many
            // times within one fill of the input.
            Bytes short23;
            for (unsigned run = 0; short23.size() < 60000; run++)
                short23.insert(short23.end(), 23, static_cast<uint8_t>(run * 37));
            cases.push_back(
                {setting + "short runs", StormImplode(short23, literals, dictionary), 4096});
        }
    // Copies of the longest kind (a length with 8 extra bits, a distance with an 8-bit code)
    // behind a few literals that move where their bits fall, fed in single bytes: each
    // input's end meets the items in another place, among them one where the bit buffer is
    // full at such a copy's start and its distance needs a refill.
    for (unsigned literals : {0u, 1u})
        for (size_t lead = 0; lead < 8; lead++) {
            Bytes block = RandomBytes(3500, 29);
            Bytes data = RandomBytes(lead, 31);
            for (int i = 0; i < 3; i++)
                data = Concatenated(data, block);
            cases.push_back({(literals ? "coded" : "plain") + std::string(" far copies behind ") +
                                 std::to_string(lead) + " literals in single bytes",
                             StormImplode(data, literals, 4096), 1});
        }
    cases.push_back({"copies of 23 bytes, 15 bits each", DenseCopies(6000), 4096});
    // Plain literals of p bytes, then those bytes again: the first copy reaches back
    // p bytes just as the window fills. A flip in its bits makes it reach one or more bytes
    // before the first, or elsewhere.
    for (unsigned dictionary : {1024u, 2048u, 4096u})
        for (size_t p : {size_t{dictionary} - 1, size_t{dictionary}}) {
            Bytes half = WithoutRepeats(p);
            // StormLib's encoder reaches back less than a whole window: ours makes that copy.
            Bytes twice = Concatenated(half, half);
            Bytes s = p < dictionary ? StormImplode(twice, 0, dictionary)
                                     : ImplodeEncode(twice.data(), twice.size(),
                                                     Options(0, dictionary, IMPLODE_LEVEL_OPTIMAL));
            // From the last literals (the header's 16 bits, then 9 bits each) to the end.
            for (size_t bit = 16 + 9 * (p - 4); bit < s.size() * 8; bit++) {
                Bytes flipped = s;
                flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                cases.push_back({"copy of " + std::to_string(p) + " in a " +
                                     std::to_string(dictionary) + "-byte window, bit " +
                                     std::to_string(bit) + " flipped",
                                 flipped, 4096});
            }
        }
    return cases;
}

// Runs one build of EXPLODE.EXE on the streams in folder, on a machine of its own; returns
// what it wrote.
std::string RunOnMachine(const std::string& folder, const std::string& exe) {
    Machine* machine = MachineCreate();
    MachineMapDrive(machine, 'C', folder, 100000000);
    MachineSetCurrentDrive(machine, 'C');
    MachineResult result = MachineRun(machine, ("C:\\" + exe).c_str());
    EXPECT_EQ(result.end, MACHINE_EXITED) << exe << ": " << result.stopReason;
    EXPECT_EQ(result.exitCode, 0) << exe << ": " << MachineConsole(machine);
    MachineFree(machine);
    return ReadFile(folder + "/EXPLODE.OUT");
}

} // namespace

TEST_F(MachineTest, DecoderOnTheMachineGivesTheHostBuildsResultsAndStormLibsBytes) {
    std::vector<StreamCase> cases = Cases();
    std::string streams;
    for (const StreamCase& c : cases)
        for (uint16_t marked : {0, 0x8000, 0x4000}) {
            uint16_t piece = static_cast<uint16_t>(c.piece | marked);
            streams += Word32Bytes(static_cast<uint32_t>(c.stream.size()));
            streams += static_cast<char>(piece & 0xFF);
            streams += static_cast<char>(piece >> 8);
            streams.append(c.stream.begin(), c.stream.end());
        }
    streams += Word32Bytes(0xFFFFFFFFu) + std::string(2, '\0');
    std::string folder = Drive('C');
    ASSERT_TRUE(WriteFile(folder + "/STREAMS.BIN", streams));
    const char* const programs[] = {"EXPLODE.EXE", "EXPLOD16.EXE"};
    std::vector<std::string> outs;
    for (const char* exe : programs) {
        Install(exe, folder);
        outs.push_back(RunOnMachine(folder, exe));
        ASSERT_EQ(outs.back().size(), 3 * 13 * cases.size()) << exe;
    }

    int refused = 0, taken = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const StreamCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ExplodeRun host = ExplodeAll(c.stream, c.piece);
        Outcome expected = {host.status, static_cast<uint32_t>(host.output.size()),
                            static_cast<uint32_t>(crc32(0, host.output.data(),
                                                        static_cast<uInt>(host.output.size()))),
                            static_cast<uint32_t>(host.status == EXPLODE_OK
                                                      ? host.consumed - host.unused
                                                      : host.consumed)};
        const char* const ways[] = {": ", ", last bytes marked: ", ", held: "};
        for (size_t p = 0; p < outs.size(); p++)
            for (size_t way = 0; way < 3; way++) {
                const std::string& out = outs[p];
                const size_t at = 13 * (3 * i + way);
                Outcome machineOutcome = {static_cast<uint8_t>(out[at]), Word32(out, at + 1),
                                          Word32(out, at + 5), Word32(out, at + 9)};
                // Held, every byte is handed over at once: the bytes taken tell nothing but
                // where the end code lies.
                if (way == 2 && expected.result != EXPLODE_OK)
                    machineOutcome.end = expected.end;
                EXPECT_TRUE(machineOutcome == expected)
                    << programs[p] << ways[way] << "machine " << machineOutcome.result << " "
                    << machineOutcome.decoded << " bytes, end " << machineOutcome.end << "; host "
                    << expected.result << " " << expected.decoded << " bytes, end " << expected.end;
            }
        if (host.status == EXPLODE_OK) {
            Bytes storm;
            EXPECT_TRUE(StormExplode(c.stream, &storm) && storm == host.output);
            taken++;
        }
        refused += host.status == EXPLODE_INVALID;
    }
    // Some flips make a copy reach before the first byte.
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 100);
}
