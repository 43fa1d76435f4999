#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the demo need and
# this machine does not have yet. Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(cmake ninja-build g++ clang binutils python3 libgtest-dev libgmock-dev
          libbenchmark-dev libunicorn-dev libstorm-dev libdynamite-dev dosbox xvfb xdotool
          imagemagick mtools dosfstools fdisk zlib1g-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
