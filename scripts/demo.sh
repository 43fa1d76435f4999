#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, packs the demo game into an installer
# (build/demo/INSTALL.EXE) and runs it: in DOSBox when there is a display, otherwise in the
# project's DOS machine in this terminal. The demo installs onto drive C:, a fresh folder
# under build/demo-drive-c; the installer itself sits on drive D:, as on a CD-ROM.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build

installer=build/demo/INSTALL.EXE
drive_c=build/demo-drive-c
rm -rf "$drive_c"
mkdir -p "$drive_c"
echo "Demo installer: $installer ($(stat -c %s "$installer") bytes); drive C: is $drive_c"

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
mount d "$(realpath build/demo)"
d:
INSTALL.EXE
CONF
    exec dosbox -conf "$conf"
fi

if [ -t 0 ] && [ -t 1 ]; then
    exec build/tools/dosmachine/dosmachine --drive "C=$drive_c" --drive "D=build/demo" \
        --current D "$installer"
fi

# No display and no terminal: install with a fixed key script and show the result.
build/tools/dosmachine/dosmachine --drive "C=$drive_c" --drive "D=build/demo" --current D \
    --keys "wait:Main Menu,Enter,wait:Select Destination,Enter,wait:Enter a drive path,Enter,wait:Install Complete,Enter" \
    --screen-out build/demo/last-screen.txt "$installer" || true
find "$drive_c" -type f | sort
