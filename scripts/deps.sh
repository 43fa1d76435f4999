#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the demo need and
# this machine does not have yet, then the npm packages of web/ as its lock file pins them.
# Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(cmake ninja-build g++ clang binutils python3 libgtest-dev libgmock-dev
          libbenchmark-dev libunicorn-dev libstorm-dev libdynamite-dev dosbox xvfb xdotool
          imagemagick mtools dosfstools fdisk zlib1g-dev chromium libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A Node.js package from elsewhere may bring npm itself (Debian's npm would conflict with it):
# here the commands count, not the package names.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The web page's player and its test tools, exactly as web/package-lock.json pins them; npm ci
# again only when the lock file is newer than what it installed.
web="$(dirname "$0")/../web"
if [ ! "$web/node_modules/.package-lock.json" -nt "$web/package-lock.json" ]; then
    echo "Installing the npm packages of web/ (npm ci)"
    npm ci --prefix "$web" --no-audit --no-fund --loglevel=error
fi
