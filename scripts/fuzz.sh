#!/usr/bin/env bash
# Builds the fuzz targets that tests/fuzz/CMakeLists.txt declares (decoder, the decoder with
# the DOS program's 32-bit bit buffer, archive walker, INI store) with clang's libFuzzer in
# build-fuzz and runs each for SECONDS seconds (default 5), starting from its committed seeds
# in tests/fuzz/corpus/ (the build's fuzz_targets.txt names each target's folder). New inputs
# collect in build-fuzz/corpus/, anything that crashes in build-fuzz/findings/; libFuzzer's
# own output goes to build-fuzz/<target>.log, and is shown for a target that found
# something. The seeds are never touched. One line a target, then "N passed, N failed"; the
# exit status is non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
build=build-fuzz

CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUNMERE_FUZZ=ON \
    >/dev/null
ninja -C "$build" fuzz_targets
mapfile -t targets <"$build/fuzz_targets.txt"
passed=0
failed=0
for line in "${targets[@]}"; do
    read -r target seeds <<<"$line"
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    log="$build/$target.log"
    if "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target/" \
        "$build/corpus/$target" "$seeds" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $target: passed, ${runs:-?} inputs in $seconds s"
        passed=$((passed + 1))
    else
        tail -n 30 "$log"
        echo "fuzz $target: FAILED, findings in $build/findings/$target/, output in $log"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
