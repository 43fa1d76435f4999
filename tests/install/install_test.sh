#!/usr/bin/env bash
# Builds the project afresh without its tests (so without GoogleTest, StormLib, libdynamite
# and zlib, which CMake is told it may not find), installs it into a scratch prefix, removes
# the build, and packs and verifies the demo game with the installed mkinst, which must find
# its DOS program in the prefix by itself.
#
# Usage: install_test.sh SOURCE_DIR DEMO_GAME_DIR
set -euo pipefail
source_dir=$1
game=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/dunmere-install-XXXXXX")
# The scratch build is large: it goes also when the test is interrupted (bash runs the EXIT
# trap on a signal only when the signal has a trap of its own).
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "install test: $*" >&2
    exit 1
}

cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDUNMERE_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configuring without the tests failed"; }
ninja -C "$work/build" >"$work/build.log" 2>&1 ||
    { tail -20 "$work/build.log" >&2; fail "building without the tests failed"; }
[ ! -e "$work/build/tests" ] || fail "the build without tests has a tests folder"
cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log"
rm -rf "$work/build"

prefix=$work/prefix
for file in bin/mkinst bin/dosmachine share/dunmere/INSTALL.EXE share/man/man1/mkinst.1 \
    share/man/man1/dosmachine.1 share/doc/dunmere/README.md share/doc/dunmere/packaging.md \
    share/doc/dunmere/dosmachine.md; do
    [ -f "$prefix/$file" ] || fail "cmake --install did not put $file in place"
done

"$prefix/bin/mkinst" --version | grep -q '^mkinst (Dunmere installer tools) ' ||
    fail "the installed mkinst has no --version"
"$prefix/bin/dosmachine" --version | grep -q '^dosmachine (Dunmere installer tools) ' ||
    fail "the installed dosmachine has no --version"

# No --stub: the installed copy takes share/dunmere/INSTALL.EXE.
"$prefix/bin/mkinst" pack "$game" -o "$work/OUT.EXE" --quiet
stub_bytes=$(stat -c %s "$prefix/share/dunmere/INSTALL.EXE")
cmp -n "$stub_bytes" "$prefix/share/dunmere/INSTALL.EXE" "$work/OUT.EXE" ||
    fail "the installer does not start with the installed DOS program"
"$prefix/bin/mkinst" verify "$work/OUT.EXE" | grep -q ': OK: ' ||
    fail "the installed mkinst does not verify what it packed"

# A copy with the DOS program beside it takes that one.
mkdir "$work/beside"
cp "$prefix/bin/mkinst" "$work/beside/"
cp "$prefix/share/dunmere/INSTALL.EXE" "$work/beside/"
rm -rf "$prefix"
"$work/beside/mkinst" pack "$game" -o "$work/OUT2.EXE" --quiet
cmp "$work/OUT.EXE" "$work/OUT2.EXE" || fail "the copy beside its DOS program packs otherwise"
# And without either, it says what to do.
rm "$work/beside/INSTALL.EXE"
if "$work/beside/mkinst" pack "$game" -o "$work/OUT3.EXE" 2>"$work/err"; then
    fail "mkinst packed without a DOS program"
fi
grep -q -- "--stub" "$work/err" || fail "no hint at --stub: $(cat "$work/err")"
echo "install test: passed"
