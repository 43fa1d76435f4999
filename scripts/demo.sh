#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, packs the demo game into an installer
# (build/demo/INSTALL.EXE) and runs it: in DOSBox when there is a display, otherwise in the
# project's DOS machine in this terminal. The demo installs onto drive C:, a fresh folder
# under build/demo-drive-c; the installer itself sits on drive D:, a CD-ROM (in DOSBox a
# folder mounted with -t cdrom, which reports no free space, so the drive list shows it
# with 0 Meg and choosing it brings the low-space warning).
#
# scripts/demo.sh --progress packs the demo game again with mkinst pack --progress (into
# build/demo-progress) and runs that installer the same way: its Installing box shows the
# share of the game installed so far.
#
# scripts/demo.sh --web writes the demo installer's web site (mkinst web) into build/demo-web,
# serves it on http://127.0.0.1:8000/ (DEMO_PORT chooses another port) and opens it in
# Chromium when there is a display; in a terminal it serves until Ctrl-C; with neither it
# takes a picture of the page (build/demo-web.png) and stops.
set -euo pipefail
mode=${1:-}
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build

folder=build/demo
if [ "$mode" = --progress ]; then
    folder=build/demo-progress
    mkdir -p "$folder"
    build/tools/mkinst/mkinst pack build/demo/game -o "$folder/INSTALL.EXE" --progress --quiet
fi
installer=$folder/INSTALL.EXE
drive_c=build/demo-drive-c
rm -rf "$drive_c"
mkdir -p "$drive_c"
echo "Demo installer: $installer ($(stat -c %s "$installer") bytes); drive C: is $drive_c"

if [ "$mode" = --web ]; then
    site=build/demo-web
    build/tools/mkinst/mkinst web "$installer" -o "$site"
    url="http://127.0.0.1:${DEMO_PORT:-8000}/"
    profile=$(mktemp -d)
    python3 -m http.server --bind 127.0.0.1 "${DEMO_PORT:-8000}" --directory "$site" \
        >/dev/null 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null; rm -rf "$profile"' EXIT
    sleep 1
    sandbox=()
    [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox) # Chromium refuses its sandbox to root
    if [ -n "${DISPLAY:-}" ]; then
        echo "Opening $url in Chromium; closing its window stops the server."
        chromium "${sandbox[@]}" --user-data-dir="$profile" --no-first-run "$url" || true
    elif [ -t 0 ] && [ -t 1 ]; then
        echo "Serving the page on $url: open it in a browser; Ctrl-C stops."
        wait "$server"
    else
        node web/snapshot.js "$url" build/demo-web.png
        echo "A picture of the page is in build/demo-web.png."
    fi
    exit 0
fi

if [ -n "${DISPLAY:-}" ] && [ "${DEMO_TERMINAL:-0}" != 1 ]; then
    conf=$(mktemp --suffix=.conf)
    trap 'rm -f "$conf"' EXIT
    cat >"$conf" <<CONF
[sdl]
output=surface
[cpu]
cycles=max
[autoexec]
mount c "$(realpath "$drive_c")"
mount d "$(realpath "$folder")" -t cdrom
d:
INSTALL.EXE
CONF
    exec dosbox -conf "$conf"
fi

machine=build/tools/dosmachine/dosmachine
if [ -t 0 ] && [ -t 1 ]; then
    echo "Running the installer in this terminal (Ctrl-] quits)."
    exec "$machine" --drive "C=$drive_c" --drive "D=$folder,free=0" --current D D:\\INSTALL.EXE
fi

# Neither a display nor a terminal: install with a fixed key script and show the result.
script=$folder/install.keys
cat >"$script" <<'KEYS'
wait Main Menu
key Enter
wait Select Destination Drive
key Enter
wait Enter a drive path
key Enter
wait Install Complete
key Enter
KEYS
status=0
"$machine" --drive "C=$drive_c" --drive "D=$folder,free=0" --current D \
    --keys "$script" --screen-out "$folder/last-screen.txt" D:\\INSTALL.EXE || status=$?
echo "INSTALL.EXE ended with exit status $status; installed files:"
(cd "$drive_c" && find . -type f | sort)
exit "$status"
