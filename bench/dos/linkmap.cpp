// linkmap.cpp - reads GNU ld's map of a DOS program; see linkmap.h.

#include "bench/dos/linkmap.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <fstream>
#include <sstream>

namespace {

std::string Demangle(const std::string& name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !plain)
        return name;
    std::string result(plain);
    std::free(plain);
    return result;
}

bool ParseHex(const std::string& word, uint32_t* value) {
    if (word.rfind("0x", 0) != 0)
        return false;
    *value = static_cast<uint32_t>(std::strtoul(word.c_str() + 2, nullptr, 16));
    return true;
}

} // namespace

std::vector<LinkMapFunction> LinkMapLoad(const std::string& path) {
    std::ifstream in(path);
    std::vector<LinkMapFunction> functions;
    std::string line, pending; // a long section name stands alone on its line
    bool inText = false;
    while (std::getline(in, line)) {
        if (line.rfind(".text", 0) == 0)
            inText = true;
        else if (!line.empty() && line[0] == '.')
            inText = false;
        if (!inText || line.size() < 2 || line[0] != ' ' || line[1] == ' ') {
            // Not an input section line; it may be the address line of a pending one.
            if (!pending.empty()) {
                std::istringstream words(line);
                std::string a, s;
                uint32_t offset, size;
                if (words >> a >> s && ParseHex(a, &offset) && ParseHex(s, &size) && size > 0)
                    functions.push_back({offset, size, pending});
                pending.clear();
            }
            continue;
        }
        std::istringstream words(line);
        std::string section, a, s;
        words >> section;
        if (section.rfind(".text", 0) != 0)
            continue;
        std::string name = section.size() > 6 ? Demangle(section.substr(6)) : "(start-up)";
        uint32_t offset, size;
        if (!(words >> a >> s)) {
            pending = name;
            continue;
        }
        if (ParseHex(a, &offset) && ParseHex(s, &size) && size > 0)
            functions.push_back({offset, size, name});
    }
    std::sort(
        functions.begin(), functions.end(),
        [](const LinkMapFunction& x, const LinkMapFunction& y) { return x.offset < y.offset; });
    return functions;
}

std::vector<LinkMapCount> LinkMapFold(const std::vector<LinkMapFunction>& functions,
                                      const std::vector<uint64_t>& byAddress, uint32_t codeBase) {
    std::vector<LinkMapCount> counts;
    for (const LinkMapFunction& f : functions) {
        uint64_t sum = 0;
        for (uint32_t at = codeBase + f.offset; at < codeBase + f.offset + f.size; at++)
            if (at < byAddress.size())
                sum += byAddress[at];
        if (sum > 0)
            counts.push_back({f.name, sum});
    }
    std::sort(counts.begin(), counts.end(), [](const LinkMapCount& x, const LinkMapCount& y) {
        return x.instructions > y.instructions;
    });
    return counts;
}
