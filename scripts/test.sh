#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the host tests plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the real INSTALL.EXE in DOSBox and in
# the project's own DOS machine; then a few seconds of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"

# The DOS program is checked in the first build; the sanitizers concern host code.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUNMERE_SANITIZE=ON
ninja -C build-asan
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE "dosbox|install"

# The fuzz targets, a few seconds each from their seeds (clang's libFuzzer).
scripts/fuzz.sh 5
