#!/usr/bin/env python3
"""Builds a game folder of real files taken from this Debian system, for the benchmarks.

A shipped game is a mix of programs, libraries, text and data that is already compressed.
This copies files of each kind from the system into one folder per kind, under 8.3 names
(EXE00001.EXE, LIB00001.DLL, TXT00001.TXT, PAK00001.PAK) and 100 to a subfolder
(EXE\D00\EXE00001.EXE), until each kind holds about the bytes asked for. The choice is a
fixed order of the candidates (by a hash of their paths), so the same system gives the same
game on every run.

    corpus.py OUT [--kib-per-kind N] [--kinds EXE,LIB,TXT,PAK]
    corpus.py OUT --tiny N     N tiny files cut from real text, 100 to a folder, and
                               OUT-ONE/ONE.TXT: the same bytes as one file

It prints one line per kind: files and bytes.
"""

import argparse
import hashlib
import os
import stat
import sys

KINDS = {
    # folder: (extension, roots, test for a candidate)
    "EXE": ("EXE", ["/usr/bin", "/usr/sbin", "/usr/libexec", "/usr/lib/git-core"], "elf-exe"),
    "LIB": ("DLL", ["/usr/lib/x86_64-linux-gnu", "/usr/lib/gcc"], "elf-lib"),
    "TXT": ("TXT", ["/usr/include", "/usr/share/doc", "/usr/share/perl5",
                    "/usr/share/common-licenses", "/usr/lib/python3"], "text"),
    "PAK": ("PAK", ["/usr/share/doc", "/usr/share/man", "/usr/share/icons",
                    "/usr/share/pixmaps", "/usr/share/fonts", "/usr/share/locale"], "packed"),
}
PACKED_MAGIC = [b"\x1f\x8b", b"\xfd7zXZ", b"BZh", b"\x89PNG", b"\xff\xd8\xff", b"PK\x03\x04",
                b"(\xb5/\xfd"]
MIN_BYTES = 256
FILES_PER_FOLDER = 100
MAX_BYTES = 1 << 20


def head(path, n):
    try:
        with open(path, "rb") as f:
            return f.read(n)
    except OSError:
        return b""


def is_kind(path, test):
    data = head(path, 4096)
    if test in ("elf-exe", "elf-lib"):
        if data[:4] != b"\x7fELF" or len(data) < 18:
            return False
        name = os.path.basename(path)
        is_lib = ".so" in name
        return is_lib if test == "elf-lib" else not is_lib
    if test == "packed":
        return any(data.startswith(m) for m in PACKED_MAGIC)
    if not data or b"\0" in data:
        return False
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return not any(data.startswith(m) for m in PACKED_MAGIC)


def candidates(roots, test):
    """The files of a kind under roots, in the fixed order, each inode once."""
    seen = set()
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                if not stat.S_ISREG(st.st_mode) or not MIN_BYTES <= st.st_size <= MAX_BYTES:
                    continue
                if (st.st_dev, st.st_ino) in seen:
                    continue
                seen.add((st.st_dev, st.st_ino))
                found.append((hashlib.sha1(path.encode()).hexdigest(), path, st.st_size))
    found.sort()
    for _, path, size in found:
        if is_kind(path, test):
            yield path, size


def copy(src, dst):
    with open(src, "rb") as f, open(dst, "wb") as g:
        g.write(f.read())


def build(out, kib_per_kind, kinds):
    for kind in kinds:
        ext, roots, test = KINDS[kind]
        folder = os.path.join(out, kind)
        os.makedirs(folder, exist_ok=True)
        budget = kib_per_kind * 1024
        total = count = 0
        seen_content = set()
        for path, size in candidates(roots, test):
            if total >= budget:
                break
            if size > max(budget // 4, MIN_BYTES):
                continue
            digest = hashlib.sha1(head(path, MAX_BYTES)).digest()
            if digest in seen_content:
                continue
            seen_content.add(digest)
            count += 1
            # A game keeps its files in folders of modest size, as DOS likes them.
            sub = os.path.join(folder, "D%02d" % ((count - 1) // FILES_PER_FOLDER))
            os.makedirs(sub, exist_ok=True)
            copy(path, os.path.join(sub, "%s%05d.%s" % (kind, count, ext)))
            total += size
        print("%s %d files %d bytes" % (kind, count, total))


def build_tiny(out, n):
    text = b""
    for path, _ in candidates(KINDS["TXT"][1], "text"):
        text += head(path, MAX_BYTES)
        if len(text) > n * 400:
            break
    at = 0
    pieces = []
    for i in range(n):
        size = 16 + int(hashlib.sha1(b"%d" % i).hexdigest(), 16) % 300
        pieces.append(text[at:at + size])
        at += size
    for i, piece in enumerate(pieces):
        folder = os.path.join(out, "D%03d" % (i // 100))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "T%05d.TXT" % i), "wb") as f:
            f.write(piece)
    one = out.rstrip("/") + "-ONE"
    os.makedirs(one, exist_ok=True)
    with open(os.path.join(one, "ONE.TXT"), "wb") as f:
        f.write(b"".join(pieces))
    print("TINY %d files %d bytes" % (n, sum(len(p) for p in pieces)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--kib-per-kind", type=int, default=2048)
    parser.add_argument("--kinds", default="EXE,LIB,TXT,PAK")
    parser.add_argument("--tiny", type=int, default=0)
    args = parser.parse_args()
    if args.tiny:
        build_tiny(args.out, args.tiny)
    else:
        build(args.out, args.kib_per_kind, args.kinds.split(","))
    return 0


if __name__ == "__main__":
    sys.exit(main())
