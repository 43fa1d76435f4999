#!/usr/bin/env bash
# Peak resident memory and time of mkinst pack on one large file, with one worker thread
# and with one per core: the figures that show the memory budget holds whatever --jobs.
#
# Usage: bench/mkinst_memory.sh [MEGABYTES [MKINST]]   (default 58 MB, build/tools/mkinst/mkinst)
set -euo pipefail
megabytes=${1:-58}
mkinst=${2:-$(dirname "$0")/../build/tools/mkinst/mkinst}
work=$(mktemp -d /tmp/mkinst-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/game"
# Words with a fifth of random bytes between them: packs to about two thirds, like game data.
python3 - "$work/game/BIG.DAT" "$megabytes" <<'PY'
import random, sys
r = random.Random(3)
words = [b"the ", b"dragon ", b"hill ", b"under ", b"Dunmere ", b"sleeps ", b"gold ", b"torch "]
size = int(sys.argv[2]) * 1000000
out = bytearray()
while len(out) < size:
    out += bytes(r.getrandbits(8) for _ in range(8)) if r.random() < 0.2 else r.choice(words)
open(sys.argv[1], "wb").write(out[:size])
PY
for jobs in 1 "$(nproc)"; do
    /usr/bin/time -f "%M %e" -o "$work/time" "$mkinst" pack "$work/game" -o "$work/out.exe" \
        --jobs "$jobs" --quiet 2>/dev/null
    read -r kib seconds <"$work/time"
    awk -v mb="$megabytes" -v jobs="$jobs" -v kib="$kib" -v s="$seconds" 'BEGIN {
        printf "%d MB file, --jobs %-3s peak %5d MB (%.1f times the file), %s s\n",
            mb, jobs, kib / 1024, kib * 1024 / (mb * 1000000), s }'
done
