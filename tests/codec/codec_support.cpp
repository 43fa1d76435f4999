#include "tests/codec/codec_support.h"

#include "codec/explode.h"
#include "tests/common/files.h"

extern "C" {
#include <libdynamite.h>
}

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

// StormLib exports the pklib functions without declaring them in its headers.
extern "C" {
typedef unsigned int (*PkRead)(char* buffer, unsigned int* size, void* param);
typedef void (*PkWrite)(char* buffer, unsigned int* size, void* param);
unsigned int implode(PkRead read, PkWrite write, char* work, void* param, unsigned int* type,
                     unsigned int* dictSize);
unsigned int explode(PkRead read, PkWrite write, char* work, void* param);
}

namespace {

struct Source {
    const Bytes* data;
    size_t at;
    size_t chunk;
    int reads;
};

struct Pipe {
    Source in;
    Bytes* out;
};

size_t Take(Source* in, uint8_t* buffer, size_t room) {
    in->reads++;
    size_t n = std::min({room, in->chunk, in->data->size() - in->at});
    std::copy_n(in->data->data() + in->at, n, buffer);
    in->at += n;
    return n;
}

uint16_t OurRead(uint8_t* buffer, uint16_t* count, void* context) {
    Pipe* p = static_cast<Pipe*>(context);
    return static_cast<uint16_t>(Take(&p->in, buffer, *count));
}

void OurWrite(uint8_t* buffer, uint16_t* count, void* context) {
    Bytes* out = static_cast<Pipe*>(context)->out;
    out->insert(out->end(), buffer, buffer + *count);
}

unsigned int PkReadFn(char* buffer, unsigned int* size, void* param) {
    Pipe* p = static_cast<Pipe*>(param);
    return static_cast<unsigned int>(Take(&p->in, reinterpret_cast<uint8_t*>(buffer), *size));
}

void PkWriteFn(char* buffer, unsigned int* size, void* param) {
    Pipe* p = static_cast<Pipe*>(param);
    p->out->insert(p->out->end(), buffer, buffer + *size);
}

const unsigned PK_OK = 0;

size_t DynRead(void* buffer, size_t size, void* cookie) {
    return Take(&static_cast<Pipe*>(cookie)->in, static_cast<uint8_t*>(buffer), size);
}

size_t DynWrite(void* buffer, size_t size, void* cookie) {
    Pipe* p = static_cast<Pipe*>(cookie);
    p->out->insert(p->out->end(), static_cast<uint8_t*>(buffer),
                   static_cast<uint8_t*>(buffer) + size);
    return size;
}

} // namespace

ExplodeRun ExplodeAll(const Bytes& stream, size_t chunk) {
    ExplodeRun run;
    Pipe pipe = {{&stream, 0, chunk, 0}, &run.output};
    std::vector<uint8_t> work(EXPLODE_WORK_BYTES, 0xA5);
    run.status = Explode(OurRead, OurWrite, work.data(), &pipe);
    run.consumed = pipe.in.at;
    run.reads = pipe.in.reads;
    run.unused = run.status == EXPLODE_OK ? ExplodeUnusedInput(work.data()) : 0;
    return run;
}

int ExplodeInto(const Bytes& stream, Bytes* output, void* work) {
    output->clear();
    Pipe pipe = {{&stream, 0, stream.size() + 1, 0}, output};
    return Explode(OurRead, OurWrite, work, &pipe);
}

Bytes StormImplode(const Bytes& data, unsigned literals, unsigned dictionaryBytes) {
    Bytes out;
    Pipe pipe = {{&data, 0, data.size() + 1, 0}, &out};
    std::vector<char> work(PK_WORK_BYTES);
    unsigned type = literals;
    unsigned dict = dictionaryBytes;
    if (implode(PkReadFn, PkWriteFn, work.data(), &pipe, &type, &dict) != PK_OK)
        return {};
    return out;
}

bool StormExplode(const Bytes& stream, Bytes* output) {
    std::vector<char> work(PK_WORK_BYTES);
    return StormExplodeInto(stream, output, work.data());
}

bool StormExplodeInto(const Bytes& stream, Bytes* output, void* work) {
    output->clear();
    Pipe pipe = {{&stream, 0, stream.size() + 1, 0}, output};
    return explode(PkReadFn, PkWriteFn, static_cast<char*>(work), &pipe) == PK_OK;
}

ImplodeOptions Options(unsigned literals, unsigned dictionary, ImplodeLevel level) {
    ImplodeOptions options;
    options.literals = static_cast<ImplodeLiterals>(literals);
    options.dictionaryBytes = static_cast<uint16_t>(dictionary);
    options.level = level;
    return options;
}

bool DynamiteExplode(const Bytes& stream, Bytes* output) {
    output->clear();
    Pipe pipe = {{&stream, 0, stream.size() + 1, 0}, output};
    return dynamite_explode(DynRead, DynWrite, &pipe) == DYNAMITE_SUCCESS;
}

namespace {

Bytes Gather(const std::vector<std::string>& paths, size_t size) {
    Bytes out;
    while (out.size() < size) {
        size_t before = out.size();
        for (const std::string& path : paths) {
            Bytes file = ReadBytes(path);
            out.insert(out.end(), file.begin(), file.end());
            if (out.size() >= size)
                break;
        }
        if (out.size() == before)
            break; // none of the files exists
    }
    out.resize(std::min(out.size(), size));
    return out;
}

uint32_t NextRandom(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

} // namespace

Bytes LicenseText(size_t size) {
    return Gather({"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/LGPL-2.1",
                   "/usr/share/common-licenses/Apache-2.0", "/usr/share/common-licenses/Artistic",
                   "/usr/share/common-licenses/MPL-2.0", "/usr/share/common-licenses/GFDL-1.3"},
                  size);
}

Bytes SystemBinaries(size_t size) {
    return Gather({"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cp", "/usr/bin/tar", "/usr/bin/grep",
                   "/usr/bin/sort", "/usr/bin/find", "/usr/bin/sed", "/usr/bin/gzip",
                   "/usr/bin/dpkg", "/usr/bin/apt", "/usr/bin/perl"},
                  size);
}

namespace {

// The regular files under /usr/share/doc, sorted, those whose name ends in ".gz" or the rest.
std::vector<std::string> DocFiles(bool gzipped) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             "/usr/share/doc", std::filesystem::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && (entry.path().extension() == ".gz") == gzipped)
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

Bytes CompressedFiles(size_t size) {
    return Gather(DocFiles(true), size);
}

Bytes DocText(size_t size) {
    return Gather(DocFiles(false), size);
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    Bytes out(size);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(NextRandom(&state) >> 24);
    return out;
}

Bytes Runs(size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    Bytes out;
    while (out.size() < size) {
        uint32_t kind = NextRandom(&state) % 4;
        uint32_t length = 1 + NextRandom(&state) % 2000;
        uint8_t pattern[8];
        uint32_t period = kind == 0 ? 1 : 2 + NextRandom(&state) % 7;
        for (uint8_t& p : pattern)
            p = static_cast<uint8_t>(NextRandom(&state));
        if (kind == 3)
            length %= 16; // a few stray bytes between the runs
        for (uint32_t i = 0; i < length; i++)
            out.push_back(kind == 3 ? static_cast<uint8_t>(NextRandom(&state))
                                    : pattern[i % period]);
    }
    out.resize(size);
    return out;
}
