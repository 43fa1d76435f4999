#!/usr/bin/env bash
# Takes the pictures in docs/screenshots/ again: runs the DOSBox tests (the real INSTALL.EXE
# in DOSBox under Xvfb), which keep a PNG of every screen they check in build/screenshots/,
# and the web page's tests (the page in headless Chromium), which keep pictures of the
# page's window; then copies one picture of each dialog and of each state of the page under
# a fixed name. A dialog's picture is chosen by test case, run and step name, so new steps
# in a case do not move it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
ctest --test-dir build -L dosbox --output-on-failure -j "$(nproc)"
ctest --test-dir build -R '^web_(page|phone|endings)$' --output-on-failure

shots=build/screenshots
target=docs/screenshots
mkdir -p "$target"
# name in docs  case  run  step
while read -r name case run step; do
    found=$(find "$shots/dosbox_$case" -name "$run-[0-9][0-9]-$step.png" | sort | head -1)
    if [ -z "$found" ]; then
        echo "screenshots: no $run-NN-$step.png in $shots/dosbox_$case" >&2
        exit 1
    fi
    cp "$found" "$target/$name.png"
    echo "$target/$name.png  <-  $found"
done <<'LIST'
main-menu            install      1  start
drive-list           install      1  drive-list
low-space-warning    space        1  warning
path-entry           install      1  path-entry
path-refused         destination  1  blank-refused
installing           install      1  installing
installing-progress  progress     1  progress
abort-confirmation   install      3  confirmation
sound-setup-failed   install      2  sound-error
disk-full            space        2  disk-full
damaged-archive      damage       2  damaged
complete             install      1  complete
LIST

# name in docs  case  picture
while read -r name case picture; do
    found="$shots/web_$case/window-$picture.png"
    if [ ! -f "$found" ]; then
        echo "screenshots: no $found" >&2
        exit 1
    fi
    cp "$found" "$target/$name.png"
    echo "$target/$name.png  <-  $found"
done <<'LIST'
web-main-menu        page   main-menu
web-installed        page   installed
web-kept             page   kept
web-left             page   left
web-error            page   error
web-memory           endings  memory
web-phone-typed      phone  phone-typed
web-phone-installed  phone  phone-installed
web-phone-sideways   phone  phone-sideways
LIST
