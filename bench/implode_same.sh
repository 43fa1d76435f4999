#!/bin/sh
# Shows that the encoder in this tree writes the same streams as the one in another revision
# (main unless given): builds bench/implode_digest against each version's encoder, runs both
# on the same inputs and compares their lines (input, setting, level, stream size and hash).
# Further arguments go to implode_digest (real files, largest real file).
# Usage: bench/implode_same.sh [revision] [files] [largest]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-main}
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old"
git -C "$top" archive "$rev" tools/implode codec base | tar -x -C "$work/old"
build() { # tree output
    c++ -std=c++17 -O2 -Wall -Wextra -Werror -I"$1" -I"$top" -o "$2" \
        "$top/bench/implode_digest.cpp" "$1/tools/implode/implode.cpp" \
        "$1/codec/explode.cpp" "$1/base/block.cpp" -pthread
}
build "$work/old" "$work/digest-old"
build "$top" "$work/digest-new"
"$work/digest-old" "$@" >"$work/old.txt"
"$work/digest-new" "$@" >"$work/new.txt"
lines=$(wc -l <"$work/old.txt")
if cmp -s "$work/old.txt" "$work/new.txt"; then
    echo "same streams: $lines (input, setting and level) against $rev"
else
    diff "$work/old.txt" "$work/new.txt" | head -20
    echo "DIFFERENT streams against $rev (of $lines)"
    exit 1
fi
