#!/usr/bin/env bash
# Builds the fuzz targets (decoder, archive walker, INI store) with clang's libFuzzer in
# build-fuzz and runs each for SECONDS seconds (default 5), starting from its committed
# seeds in tests/fuzz/corpus/. New inputs collect in build-fuzz/corpus/, anything that
# crashes in build-fuzz/findings/ (libFuzzer prints how to replay it); the seeds are never
# touched. Exit status non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
build=build-fuzz

CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUNMERE_FUZZ=ON \
    >/dev/null
ninja -C "$build" explode_fuzz archive_fuzz ini_fuzz
for target in explode archive ini; do
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    echo "fuzzing $target for $seconds s"
    "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target/" \
        "$build/corpus/$target" "tests/fuzz/corpus/$target" 2>&1 | tail -n 4
done
