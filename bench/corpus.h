// corpus.h - real files from this system for the benchmarks: regular files under /usr/bin,
// /usr/lib and /usr/share.
//
// Callers may rely on: the paths are those of regular files (no symbolic links) of minimum
// to maximum bytes, wanted of them (fewer where the system has fewer) evenly spread over
// their sorted paths, so that the same system gives the same list every run. Folders that
// cannot be read are passed over. Header only, so that bench/implode_same.sh can build
// against it with a bare compiler line.
#ifndef DUNMERE_BENCH_CORPUS_H
#define DUNMERE_BENCH_CORPUS_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> CorpusPaths(size_t wanted, uintmax_t minimum, uintmax_t maximum) {
    namespace fs = std::filesystem;
    std::vector<std::string> all;
    for (const char* top : {"/usr/bin", "/usr/lib", "/usr/share"}) {
        std::error_code error;
        fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (it->is_symlink(ignored) || !it->is_regular_file(ignored))
                continue;
            uintmax_t size = it->file_size(ignored);
            if (!ignored && size >= minimum && size <= maximum)
                all.push_back(it->path().string());
        }
    }
    std::sort(all.begin(), all.end());
    std::vector<std::string> picked;
    for (size_t k = 0; k < wanted && k < all.size(); k++)
        picked.push_back(all[k * all.size() / wanted]);
    return picked;
}

#endif
