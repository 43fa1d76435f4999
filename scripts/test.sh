#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the host tests plain, in a Release build and
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the real INSTALL.EXE in DOSBox and
# in the project's own DOS machine; then a few seconds of each fuzz target. A suite that fails
# does not stop the others. The last line is the verdict over all of them, "N passed, N
# failed" (a build that fails counts as one failed test); the exit status is non-zero when
# anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || exit 1
jobs=$(nproc)
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Adds the counts of the "N passed, N failed" line or ctest's "...% tests passed, N tests
# failed out of N" line in $log; a failing run that printed neither counts as one failure.
count() {
    local status=$1 summary
    summary=$(sed -n -e 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' \
        -e 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/ctest \1 \2/p' \
        "$log" | tail -n 1)
    set -- $summary
    if [ "${1:-}" = ctest ]; then
        passed=$((passed + $3 - $2))
        failed=$((failed + $2))
    elif [ $# -eq 2 ]; then
        passed=$((passed + $1))
        failed=$((failed + $2))
    fi
    if [ "$status" -ne 0 ] && { [ $# -eq 0 ] || [ "${2:-0}" -eq 0 ]; }; then
        failed=$((failed + 1))
    fi
}

# build DIR CMAKE-ARGUMENTS...: configures and builds; a failure counts as one failed test.
build() {
    local dir=$1
    shift
    if cmake -S . -B "$dir" -G Ninja "$@" && ninja -C "$dir"; then
        return 0
    fi
    echo "the build in $dir failed"
    failed=$((failed + 1))
    return 1
}

if build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    ctest --test-dir build --output-on-failure -j "$jobs" 2>&1 | tee "$log"
    count "${PIPESTATUS[0]}"
fi

# The optimiser at -O3 sees what the other builds do not (its warnings are errors too); the
# emulators have seen the DOS program, which every build compiles alike, in the first build.
if build build-release -DCMAKE_BUILD_TYPE=Release; then
    ctest --test-dir build-release --output-on-failure -j "$jobs" -LE "dosbox|web|install" 2>&1 |
        tee "$log"
    count "${PIPESTATUS[0]}"
fi

# The DOS program is checked in the first build; the sanitizers concern host code.
if build build-asan -DCMAKE_BUILD_TYPE=Debug -DDUNMERE_SANITIZE=ON; then
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE "dosbox|install" 2>&1 |
        tee "$log"
    count "${PIPESTATUS[0]}"
fi

# The fuzz targets, a few seconds each from their seeds (clang's libFuzzer).
scripts/fuzz.sh 5 2>&1 | tee "$log"
count "${PIPESTATUS[0]}"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
