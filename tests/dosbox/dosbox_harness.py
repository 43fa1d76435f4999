"""Runs real DOS programs in DOSBox under Xvfb and reads their text screen back cell by cell.

A session is one DOSBox process on its own virtual display. Its drives are host folders
(mounted with a chosen free space) or FAT16 hard-disk images. Its batch file first prints
what int 21h function 36h answers for every drive (DISKFREE.EXE), then shows the font and
palette atlas (ATLAS.EXE), then runs the installer a given number of times (one program
for all runs, or one of its own for each), each time after a fresh free-space listing, with
its console redirected, its exit status written down through a chain of "if errorlevel"
lines, the current drive and directory it left behind written down with CD, and
WAITKEY.EXE holding the last screen until the harness has looked at it.

Screens are compared in pixels: the expected 4000-byte screen is drawn with the glyphs and
colours cut from the atlas screenshot, so characters that look alike (blank, 0x00, 0xFF)
count as equal. The one cell under the hardware cursor may differ by the cursor lines only,
and the cursor has to be seen blinking there before a step counts as reached.

Callers may rely on:
- every Xvfb and DOSBox process started here is killed when the session ends, when the
  Python process gets SIGTERM, and (through the parent-death signal) when it is killed;
- each session works in its own temporary folder and on a display number Xvfb chose; the
  folder is gone once the session is closed, also after a failure (the screenshots are
  kept in the folder the caller gave);
- Session.run() compares every step with the screens of the host build (hostrun) for the
  same keys and drive figures, keeps a PNG of every step, and raises HarnessError with a
  readable cell diff when DOSBox does not reach a screen in time. A step is one line of the
  key script that the DOS machine and hostrun read ("key NAME|CHAR", "wait TEXT"; see
  tools/dosmachine/README.md). A wait presses nothing: it waits for the screen that shows
  TEXT (hostrun takes that screen when TEXT first shows), so keys can be typed in the
  middle of the unpacking. A step may also be a state, for a screen that changes by
  itself while it is up: the first screenshot that two in a row agree on and that shows
  the state is read as text, and hostrun's screen for the wait lines the state names it
  by must match it.
- On the host side an image drive fills up after as many bytes as DOSBox reports free.
"""

import ctypes
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

COLUMNS, ROWS = 80, 25
CELL_WIDTH, CELL_HEIGHT = 8, 16
WIDTH, HEIGHT = COLUMNS * CELL_WIDTH, ROWS * CELL_HEIGHT
SCREEN_BYTES = COLUMNS * ROWS * 2

# Where ATLAS.EXE puts things (tests/dosbox/atlas/atlas.cpp).
ATLAS_LEFT = 8
ATLAS_GLYPH_ROW = 2
ATLAS_COLOUR_ROW = 0
ATLAS_CURSOR = (40, 12)
ATLAS_GLYPH_COLOUR = 15
ATLAS_PLAIN_COLOUR = 7
# The codes code page 437 draws blank; every other glyph has lit pixels.
BLANK_CODES = (0x00, 0x20, 0xFF)

START_TIMEOUT = 60.0
STOP_TIMEOUT = 10.0
STEP_TIMEOUT = 20.0
CURSOR_TIMEOUT = 2.0
# The pixel rows of DOSBox 0.74's text cursor, for when the calibration never caught it lit.
DEFAULT_CURSOR_LINES = (13, 14)

TOOL_PACKAGES = {
    "dosbox": "dosbox",
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "import": "imagemagick",
    "convert": "imagemagick",
}
IMAGE_TOOL_PACKAGES = {
    "mcopy": "mtools",
    "mdir": "mtools",
    "mkfs.fat": "dosfstools",
    "sfdisk": "fdisk",
}

# xdotool key names of the key script's key names and of characters xdotool names otherwise.
XDOTOOL_NAMES = {
    "Esc": "Escape", "Enter": "Return", "Up": "Up", "Down": "Down", "Left": "Left",
    "Right": "Right", "Tab": "Tab", "Backspace": "BackSpace", "Space": "space",
    "\\": "backslash", ".": "period", ":": "colon", "-": "minus", "_": "underscore",
    "/": "slash", " ": "space", "Ctrl-C": "ctrl+c", "Ctrl-Break": "ctrl+Break",
}


class HarnessError(Exception):
    pass


def parse_step(line):
    """("key", NAME) or ("wait", TEXT) of one key script line, read as the DOS machine and
    hostrun read it (dosfacts/keyscript.h): the word, then everything behind the first blank.
    A step is one key or one wait, so "type TEXT" is written as one key line a character."""
    word, _, rest = line.lstrip(" \t").partition(" ")
    if word in ("key", "wait") and rest:
        return word, rest
    raise HarnessError("a step must be \"key NAME\" or \"wait TEXT\", not %r" % line)


class ByHelper:
    """A key script line that a helper inside DOSBox stands for (see Session's before): the
    host build reads it as it stands, while the harness presses nothing for it and, for a
    wait, looks at no screen. "ONCREATE.EXE ESC NAME" queues ESC when the installer creates
    NAME, right behind the status line that names it: the host build gets the same key at
    the same point from "wait Creating file NAME" and "key Esc", both given as ByHelper. A
    key's screen is checked as if it had been pressed."""

    def __init__(self, line):
        parse_step(line)
        self.line = line


# The key that lets a held program go on; the helper takes it, the program never sees it.
RELEASE_KEY = "Space"


class Held:
    """A step whose screen a helper inside DOSBox holds still ("ONCREATE.EXE HOLD NAME"):
    item, a wait line or a state, is checked as it would be, on a screen that cannot change
    under the look; then the harness presses RELEASE_KEY for the helper, which the host
    build never gets."""

    def __init__(self, item):
        self.item = item


def script_line(item):
    """The key script line of a step's item that is no state."""
    return item.line if isinstance(item, ByHelper) else item


def require_tools(packages):
    """Fails with the Debian packages to install when a program is not on PATH."""
    missing = sorted({pkg for tool, pkg in packages.items() if shutil.which(tool) is None})
    if missing:
        raise HarnessError("missing tools; install the Debian packages: " + " ".join(missing))


def _die_with_parent():
    # PR_SET_PDEATHSIG: a child must not outlive a harness that was killed outright.
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)
    os.setpgrp()


def _spawn(args, **kwargs):
    return subprocess.Popen(args, preexec_fn=_die_with_parent, **kwargs)


def _stop(process, ask_first=False):
    """Ends a process started by _spawn and its group. ask_first: SIGTERM first, for a
    program that clears up behind it when it ends (killed, Xvfb leaves its socket in
    /tmp/.X11-unix), and SIGKILL only if it is still there STOP_TIMEOUT seconds on."""
    if process is None or process.poll() is not None:
        return
    if ask_first:
        process.terminate()
        try:
            process.wait(timeout=STOP_TIMEOUT)
            return
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def _on_sigterm(signum, frame):
    raise SystemExit(128 + signum)


signal.signal(signal.SIGTERM, _on_sigterm)


# ---- drives ----------------------------------------------------------------------------

class FolderDrive:
    """A host folder mounted with -freesize (DOSBox counts it in MiB)."""

    def __init__(self, letter, folder, free_mib):
        self.letter, self.folder, self.free_mib = letter.upper(), folder, free_mib

    def mount_line(self):
        return "mount %s %s -freesize %d" % (self.letter, self.folder, self.free_mib)


# A FAT16 hard-disk image: one partition from sector 63, 16 heads, 63 sectors a track.
IMAGE_HEADS, IMAGE_SECTORS, IMAGE_FIRST_SECTOR = 16, 63, 63
IMAGE_OFFSET = IMAGE_FIRST_SECTOR * 512


class ImageDrive:
    """A FAT16 hard-disk image mounted with imgmount; made by make_fat16_image."""

    def __init__(self, letter, image, cylinders=130):
        self.letter, self.image, self.cylinders = letter.upper(), image, cylinders

    def mount_line(self):
        return "imgmount %s %s -size 512,%d,%d,%d -t hdd -fs fat" % (
            self.letter, self.image, IMAGE_SECTORS, IMAGE_HEADS, self.cylinders)


def make_fat16_image(path, cylinders=130):
    """Creates an empty partitioned FAT16 hard-disk image; returns its sector count."""
    require_tools(IMAGE_TOOL_PACKAGES)
    sectors = cylinders * IMAGE_HEADS * IMAGE_SECTORS
    with open(path, "wb") as image:
        image.truncate(sectors * 512)
    subprocess.run(["sfdisk", "-q", path], input=b"start=%d, type=6\n" % IMAGE_FIRST_SECTOR,
                   check=True, stdout=subprocess.DEVNULL)
    blocks = (sectors - IMAGE_FIRST_SECTOR) // 2  # mkfs.fat counts 1 KiB blocks
    subprocess.run(["mkfs.fat", "-F", "16", "--offset", str(IMAGE_FIRST_SECTOR),
                    "-h", str(IMAGE_FIRST_SECTOR), path, str(blocks)],
                   check=True, stdout=subprocess.DEVNULL)
    return sectors


def _mtools(args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC")
    return subprocess.run(args, env=env, check=True, capture_output=True)


def image_files(image):
    """Every file and directory on the image as DOS paths ("\\GAMES\\DM\\DM.EXE"), a
    directory with a "\\" at the end. Read an image only after its session has ended:
    DOSBox may hold writes back until it exits."""
    listing = _mtools(["mdir", "-/", "-b", "-i", "%s@@%d" % (image, IMAGE_OFFSET), "::"])
    paths = []
    for line in listing.stdout.decode("cp437").splitlines():
        line = line.strip()
        if line.startswith("::"):
            line = line[2:]
        if line:
            paths.append(line.replace("/", "\\"))
    return paths


def image_write(image, dos_path, data, when=None):
    """Puts a file onto the image before a session, making its directories as needed. when,
    a host time, is the file's stamp (mtools writes it as UTC wall-clock time); without it
    the file gets the time of writing."""
    levels = dos_path.strip("\\").split("\\")
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    for depth in range(1, len(levels)):
        # A directory that is there already makes mmd fail, which is fine.
        subprocess.run(["mmd", "-i", "%s@@%d" % (image, IMAGE_OFFSET),
                        "::" + "/".join(levels[:depth])], env=env, capture_output=True)
    with tempfile.TemporaryDirectory(prefix="dosbox-mcopy-") as scratch:
        source = os.path.join(scratch, "file")
        with open(source, "wb") as out:
            out.write(data)
        keep = []
        if when is not None:
            os.utime(source, (when, when))
            keep = ["-m"]
        _mtools(["mcopy", "-o"] + keep + ["-i", "%s@@%d" % (image, IMAGE_OFFSET), source,
                 "::" + "/".join(levels)])


def image_stamps(image):
    """Every file and directory on the image as image_files names them -> the (time, date)
    words of its directory entry, read from the FAT16 structures themselves rather than
    through a tool that would turn them into text."""
    with open(image, "rb") as disk:
        disk.seek(IMAGE_OFFSET)
        boot = disk.read(512)
        sector = int.from_bytes(boot[11:13], "little")
        cluster = boot[13] * sector
        reserved = int.from_bytes(boot[14:16], "little")
        fats, root_entries = boot[16], int.from_bytes(boot[17:19], "little")
        fat_bytes = int.from_bytes(boot[22:24], "little") * sector
        disk.seek(IMAGE_OFFSET + reserved * sector)
        fat = disk.read(fat_bytes)
        root_at = IMAGE_OFFSET + reserved * sector + fats * fat_bytes
        data_at = root_at + root_entries * 32

        def chain(first):
            clusters = []
            while 2 <= first < 0xFFF8:
                clusters.append(first)
                first = int.from_bytes(fat[first * 2:first * 2 + 2], "little")
            return clusters

        def read_clusters(first):
            data = b""
            for number in chain(first):
                disk.seek(data_at + (number - 2) * cluster)
                data += disk.read(cluster)
            return data

        disk.seek(root_at)
        stamps, pending = {}, [("\\", disk.read(root_entries * 32))]
        while pending:
            prefix, entries = pending.pop()
            for at in range(0, len(entries), 32):
                entry = entries[at:at + 32]
                if entry[0] == 0:
                    break
                attributes = entry[11]
                if entry[0] == 0xE5 or entry[0:1] == b"." or attributes & 0x08:
                    continue  # deleted, "." and "..", the volume label and long-name parts
                base = entry[0:8].decode("cp437").rstrip()
                extension = entry[8:11].decode("cp437").rstrip()
                name = prefix + base + ("." + extension if extension else "")
                words = (int.from_bytes(entry[22:24], "little"),
                         int.from_bytes(entry[24:26], "little"))
                if attributes & 0x10:
                    stamps[name + "\\"] = words
                    pending.append((name + "\\",
                                    read_clusters(int.from_bytes(entry[26:28], "little"))))
                else:
                    stamps[name] = words
    return stamps


def image_read(image, dos_path):
    """The bytes of one file on the image."""
    with tempfile.TemporaryDirectory(prefix="dosbox-mcopy-") as scratch:
        target = os.path.join(scratch, "file")
        _mtools(["mcopy", "-n", "-i", "%s@@%d" % (image, IMAGE_OFFSET),
                 "::" + dos_path.replace("\\", "/"), target])
        with open(target, "rb") as data:
            return data.read()


# ---- the virtual display ---------------------------------------------------------------

class Display:
    """Xvfb on a display number it picks itself (-displayfd), so runs never collide."""

    def __init__(self):
        reader, writer = os.pipe()
        # -noreset: without it Xvfb resets when its last client leaves, and a client that
        # connects at that moment is refused.
        self.process = _spawn(["Xvfb", "-displayfd", str(writer), "-screen", "0", "800x600x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(writer,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([reader], [], [], 0.5)
            if ready:
                chunk = os.read(reader, 16)
                if not chunk:
                    break
                number += chunk
        os.close(reader)
        if not number.strip().isdigit():
            self.close()
            raise HarnessError("Xvfb did not start")
        self.name = ":" + number.strip().decode()

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def close(self):
        _stop(self.process, ask_first=True)


# ---- the atlas: DOSBox's font and palette ----------------------------------------------

def _cell_rows(shot, column, row):
    """The 16 pixel rows of one cell, 24 bytes each."""
    rows = []
    for y in range(CELL_HEIGHT):
        start = ((row * CELL_HEIGHT + y) * WIDTH + column * CELL_WIDTH) * 3
        rows.append(shot[start:start + CELL_WIDTH * 3])
    return rows


def _pixels(row_bytes):
    return [row_bytes[i:i + 3] for i in range(0, len(row_bytes), 3)]


def _atlas_colours(shot):
    """The 16 colours of the atlas's colour row, or None while that row is not up."""
    colours = []
    for colour in range(16):
        rows = _cell_rows(shot, ATLAS_LEFT + colour, ATLAS_COLOUR_ROW)
        pixels = set(p for r in rows for p in _pixels(r))
        if len(pixels) != 1:
            return None
        colours.append(pixels.pop())
    return colours if len(set(colours)) == 16 else None


def _atlas_rows(shot):
    """The pixels of the atlas's rows, from its colour row down to its last glyph row."""
    line_bytes = WIDTH * 3
    return shot[ATLAS_COLOUR_ROW * CELL_HEIGHT * line_bytes:
                (ATLAS_GLYPH_ROW + 4) * CELL_HEIGHT * line_bytes]


def settled_atlas(take_shot, waiting):
    """(Atlas, screenshot) once a screenshot shows the whole atlas; None when waiting()
    turns false first. A glyph cut blank from a half-drawn atlas would pass every box and
    shade drawn with it for a blank, so the colour row, which ATLAS.EXE draws last and on
    top, is not taken alone: no glyph but code page 437's blanks may be blank, and two
    screenshots in a row must agree, for the window may be caught while the emulator is
    still putting a frame on it."""
    previous = None
    while waiting():
        shot = take_shot()
        if shot is None or _atlas_colours(shot) is None:
            previous = None
            continue
        if previous is not None and _atlas_rows(previous) == _atlas_rows(shot):
            atlas = Atlas(shot)
            if not atlas.missing_glyphs():
                return atlas, shot
        previous = shot
    return None


class Atlas:
    """Glyph bitmaps and the 16 colours, cut from a screenshot of ATLAS.EXE."""

    def __init__(self, shot):
        self.palette = _atlas_colours(shot)
        if self.palette is None:
            raise HarnessError("the atlas does not show 16 different solid colours")
        white, black = self.palette[ATLAS_GLYPH_COLOUR], self.palette[0]
        self.glyphs = []  # per code: 16 tuples of 8 booleans
        for code in range(256):
            rows = _cell_rows(shot, ATLAS_LEFT + code % 64, ATLAS_GLYPH_ROW + code // 64)
            glyph = []
            for r in rows:
                pixels = _pixels(r)
                if any(p not in (white, black) for p in pixels):
                    raise HarnessError("atlas glyph %02X has stray colours" % code)
                glyph.append(tuple(p == white for p in pixels))
            self.glyphs.append(tuple(glyph))
        # Characters that look alike share a class, named by its printable ASCII member
        # when it has one (a blank reads as 0x20, not 0x00), else by its lowest code.
        self.glyph_class = {}
        for code in list(range(0x20, 0x7F)) + list(range(0x20)) + list(range(0x7F, 0x100)):
            self.glyph_class.setdefault(self.glyphs[code], code)
        self.class_rank = {code: rank for rank, code in enumerate(self.glyph_class.values())}
        self.cursor_lines = DEFAULT_CURSOR_LINES
        self._cache = {}

    def missing_glyphs(self):
        """The codes that show blank though code page 437 draws something for them."""
        blank = ((False,) * CELL_WIDTH,) * CELL_HEIGHT
        return [code for code in range(256)
                if self.glyphs[code] == blank and code not in BLANK_CODES]

    def learn_cursor(self, shot):
        """Takes the cursor's pixel rows from a shot of the atlas's blank cursor cell;
        False when the cursor is not lit in it."""
        lit = self.palette[ATLAS_PLAIN_COLOUR]
        lines = tuple(y for y, r in enumerate(_cell_rows(shot, *ATLAS_CURSOR))
                      if all(p == lit for p in _pixels(r)))
        if lines:
            self.cursor_lines = lines
        return bool(lines)

    def cell(self, character, attribute):
        """The 16 pixel rows of a character in an attribute, as DOSBox draws them."""
        key = (character, attribute)
        if key not in self._cache:
            fg, bg = self.palette[attribute & 15], self.palette[attribute >> 4]
            self._cache[key] = [b"".join(fg if bit else bg for bit in line)
                                for line in self.glyphs[character]]
        return self._cache[key]

    def render(self, cells):
        """The RGB picture of a 4000-byte screen."""
        lines = []
        for row in range(ROWS):
            drawn = [self.cell(cells[i], cells[i + 1])
                     for i in range(row * 160, row * 160 + 160, 2)]
            for y in range(CELL_HEIGHT):
                lines.append(b"".join(c[y] for c in drawn))
        return b"".join(lines)

    def decode(self, rows, under_cursor=False):
        """(character class, foreground, background) of one cell's pixel rows; a cell of
        one colour decodes as a blank, None for a picture that is no glyph. Under the
        cursor the cursor lines are left out of the match."""
        pixels = [p for r in rows for p in _pixels(r)]
        colours = list(dict.fromkeys(pixels))
        index = {c: n for n, c in enumerate(self.palette)}
        if any(c not in index for c in colours) or len(colours) > 2:
            return None
        if len(colours) == 1:
            return (0x20, index[colours[0]], index[colours[0]])
        skipped = set(self.cursor_lines) if under_cursor else set()
        lines = [y for y in range(CELL_HEIGHT) if y not in skipped]
        found = None
        for fg, bg in ((colours[0], colours[1]), (colours[1], colours[0])):
            glyph = tuple(tuple(pixels[y * 8 + x] == fg for x in range(8)) for y in lines)
            if skipped:
                codes = [code for pattern, code in self.glyph_class.items()
                         if tuple(pattern[y] for y in lines) == glyph][:1]
            else:
                codes = [self.glyph_class[glyph]] if glyph in self.glyph_class else []
            for code in codes:
                rank = self.class_rank[code]
                if found is None or rank < found[0]:
                    found = (rank, (code, index[fg], index[bg]))
        return found and found[1]


# ---- comparing screens -----------------------------------------------------------------

def _cell_matches(atlas, actual_rows, character, attribute, under_cursor):
    expected = atlas.cell(character, attribute)
    if actual_rows == expected:
        return True
    if not under_cursor:
        return False
    lit = atlas.palette[attribute & 15] * CELL_WIDTH
    return all(a == e or (y in atlas.cursor_lines and a == lit)
               for y, (a, e) in enumerate(zip(actual_rows, expected)))


def differing_cells(atlas, shot, cells, cursor):
    """The (column, row) of every cell whose pixels differ from the expected screen."""
    expected = atlas.render(cells)
    line_bytes = WIDTH * 3
    suspect_rows = set()
    for y in range(HEIGHT):
        line = slice(y * line_bytes, (y + 1) * line_bytes)
        if shot[line] != expected[line]:
            suspect_rows.add(y // CELL_HEIGHT)
    differ = []
    for row in sorted(suspect_rows):
        for column in range(COLUMNS):
            i = row * 160 + column * 2
            if not _cell_matches(atlas, _cell_rows(shot, column, row), cells[i], cells[i + 1],
                                 (column, row) == tuple(cursor)):
                differ.append((column, row))
    return differ


def cursor_lit(atlas, shot, cells, cursor):
    """True when the cursor lines show in the expected cursor cell, or could not show."""
    column, row = cursor
    if not (0 <= column < COLUMNS and 0 <= row < ROWS):
        return True
    i = row * 160 + column * 2
    attribute = cells[i + 1]
    expected = atlas.cell(cells[i], attribute)
    lit = atlas.palette[attribute & 15] * CELL_WIDTH
    if all(expected[y] == lit for y in atlas.cursor_lines):
        return True  # the cursor lines would not change the picture
    actual = _cell_rows(shot, column, row)
    return all(actual[y] == lit for y in atlas.cursor_lines)


def _text_char(code):
    # Python's cp437 turns 0x01-0x1F into control characters; a terminal gets a dot.
    return bytes([code]).decode("cp437") if code >= 0x20 else "\u00b7"


def _describe(cell):
    if cell is None:
        return "no glyph"
    code, fg, bg = cell
    if code == 0x20:
        return "blank on %d" % bg
    shown = "'%s'" % chr(code) if 0x21 <= code < 0x7F else "0x%02X" % code
    return "%s in %d on %d" % (shown, fg, bg)


def screen_diff(atlas, shot, cells, cursor, limit=40):
    """A readable report of how the screenshot differs from the expected screen."""
    differ = differing_cells(atlas, shot, cells, cursor)
    lines = ["%d cells differ (expected cursor at column %d, row %d):" % (
        len(differ), cursor[0], cursor[1])]
    for column, row in differ[:limit]:
        i = row * 160 + column * 2
        expected = (atlas.glyph_class[atlas.glyphs[cells[i]]], cells[i + 1] & 15,
                    cells[i + 1] >> 4)
        actual = atlas.decode(_cell_rows(shot, column, row))
        lines.append("  (%2d,%2d) expected %s, DOSBox shows %s" % (
            column, row, _describe(expected), _describe(actual)))
    if len(differ) > limit:
        lines.append("  ...")
    shown = screen_text(atlas, shot, cursor)
    for row in sorted(set(r for _, r in differ)):
        want = "".join(_text_char(atlas.glyph_class[atlas.glyphs[code]])
                       for code in cells[row * 160:row * 160 + 160:2])
        lines.append("  row %2d expected |%s|" % (row, want))
        lines.append("         DOSBox   |%s|" % shown[row])
    return "\n".join(lines)


def screen_text(atlas, shot, cursor=None):
    """The 25 rows of a screenshot as text; '?' where a cell shows no known glyph."""
    rows = []
    for row in range(ROWS):
        cells = (atlas.decode(_cell_rows(shot, column, row),
                              cursor is not None and (column, row) == tuple(cursor))
                 for column in range(COLUMNS))
        rows.append("".join("?" if c is None else _text_char(c[0]) for c in cells))
    return rows


def save_png(shot, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "-depth", "8", "rgb:-",
                    path], input=shot, check=True)


# ---- expected screens ------------------------------------------------------------------

def host_run(hostrun, drives, keys, current="C", path="C:\\INSTALL.EXE", program_result=None,
             program=None, limits=None, files=None):
    """Runs hostrun; returns its JSON with the cells as bytes. program is the host file
    to put at path (the installer reads its own archive); limits gives, per drive letter,
    the bytes after which its writes fail; files, per drive letter, the files that stand
    on the drive before the run ({DOS path: bytes})."""
    with tempfile.TemporaryDirectory(prefix="dosbox-hostrun-") as scratch:
        args = [hostrun, "--screens", os.path.join(scratch, "screens.json"),
                "--current", current, "--path", path]
        for letter, figures in sorted(drives.items()):
            folder = os.path.join(scratch, letter)
            os.mkdir(folder)
            option = "%s=%s,clusters=%d,bytes=%d,sectors=%d" % (
                letter, folder, figures[0], figures[2], figures[3])
            if limits and letter in limits:
                option += ",full=%d" % limits[letter]
            args += ["--drive", option]
        if program is not None:
            shutil.copy(program, os.path.join(scratch, path[0].upper(), path[3:]))
        for letter, placed in sorted((files or {}).items()):
            for dos_path, data in placed.items():
                target = os.path.join(scratch, letter, *dos_path.strip("\\").split("\\"))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as out:
                    out.write(data)
        if keys:
            script = os.path.join(scratch, "keys.txt")
            with open(script, "w", encoding="utf-8") as out:
                out.write("".join(line + "\n" for line in keys))
            args += ["--keys", script]
        if program_result is not None:
            args += ["--program-result", str(program_result)]
        subprocess.run(args, check=True)
        with open(os.path.join(scratch, "screens.json"), encoding="utf-8") as data:
            result = json.load(data)
    for shot in result["screens"] + [result["final"]]:
        shot["cells"] = bytes.fromhex(shot["cells"])
    result["console"] = result["console"].encode("latin-1")
    return result


# ---- a DOSBox session ------------------------------------------------------------------

def _errorlevel_lines(run, letter):
    """Batch lines that write the installer's exit status into RC<run>.TXT, exactly. The
    path is a full one: a complete installation leaves another drive current."""
    lines = ["if errorlevel %d goto r%d_%d" % (n, run, n) for n in range(255, -1, -1)]
    for n in range(255, -1, -1):
        lines += [":r%d_%d" % (run, n), "echo %d>%s:\\RC%d.TXT" % (n, letter, run),
                  "goto r%d_end" % run]
    lines.append(":r%d_end" % run)
    return lines


# A file the batch writes is whole once it ends with its last line: a line break for a
# line of ECHO or CD, DISKFREE.EXE's closing line for its listing.
LINE_END = b"\n"
FREE_END = b"end\r\n"


def read_result(path, last):
    """The bytes of a file the batch writes, or None while they do not end with last."""
    try:
        with open(path, "rb") as result:
            data = result.read()
    except FileNotFoundError:
        return None
    return data if data.endswith(last) else None


def _read_free(data):
    """DISKFREE.EXE's listing: letter -> (available clusters, clusters, bytes per sector,
    sectors per cluster)."""
    free = {}
    for line in data.decode("ascii").splitlines():
        parts = line.split()
        if len(parts) == 5:
            free[parts[0]] = tuple(int(p) for p in parts[1:])
    return free


class RunResult:
    """status, console and CD output (the drive and directory left current) of the DOSBox
    run, the free-space figures it started with, hostrun's JSON, and per checked screen
    (the first, then one per step, except for a key right before a wait) its name, the
    screenshot that matched it, the expected screen and the time.monotonic() of the match.
    pressed holds the time each key went to DOSBox, by step name, and for a Held step the
    time the harness let the program go on."""

    def __init__(self, status, console, directory, free, expected, checks, pressed):
        self.status, self.console, self.directory = status, console, directory
        self.free, self.expected, self.pressed = free, expected, pressed
        self.names = [name for name, _, _, _ in checks]
        self.shots = [shot for _, shot, _, _ in checks]
        self.screens = [screen for _, _, screen, _ in checks]
        self.times = [when for _, _, _, when in checks]

    def check_index(self, name):
        return self.names.index(name)


def check_shows(session, result, step_texts):
    """Beyond matching the host build: what the DOSBox screens of result must read at the
    checked steps that step_texts names, each a list of texts that some row must hold."""
    for name, texts in step_texts.items():
        index = result.check_index(name)
        rows = screen_text(session.atlas, result.shots[index], result.screens[index]["cursor"])
        for text in texts:
            if not any(text in row for row in rows):
                raise HarnessError("%s: %r is not on the screen" % (name, text))


class Session:
    """One DOSBox process: calibration first, then `runs` runs of INSTALL.EXE.

    program_drive is the FolderDrive that holds the programs and the result files; it is
    the current drive while the installer runs. cycles is DOSBox's CPU speed ("max", or
    a fixed number of instructions per millisecond), core its CPU core ("auto", "normal",
    "dynamic", "simple"). install_exe is one installer for every
    run, or a list with one installer per run (then runs is their number). Each run has to
    end the program; DOSBox closes after the last one (or is killed by close()). before
    maps a run's number (from 1) to a helper of the helpers folder and its arguments
    ("ONCREATE.EXE HOLD NAME"), run right before the installer on that run; a resident
    one stays in place for the runs behind it.
    """

    cycles, core = "max", "auto"
    file_poll = 0.1  # seconds between looks for a file the batch writes

    def __init__(self, install_exe, hostrun, helpers, screenshots, program_drive,
                 other_drives=(), runs=1, cycles="max", core="auto", before=None):
        self._require_tools()
        self.before = dict(before or {})
        self.hostrun, self.screenshots = hostrun, screenshots
        self.program_drive = program_drive
        self.drives = [program_drive] + list(other_drives)
        if isinstance(install_exe, (list, tuple)):
            runs = len(install_exe)
            self.programs = [("INSTALL%d.EXE" % (n + 1), exe) for n, exe in enumerate(install_exe)]
        else:
            self.programs = [("INSTALL.EXE", install_exe)] * runs
        self.runs, self.runs_done = runs, 0
        self.cycles, self.core = cycles, core
        self.display = self.dosbox = None
        self.work = tempfile.mkdtemp(prefix="dosbox-session-")
        try:
            self._prepare(helpers)
            self.display = self._make_display()
            self._start()
            self._calibrate()
        except BaseException:
            self.close()
            raise

    # The PC behind a session; a session on another kind of PC overrides these with _start,
    # screenshot, press, _file and _stop_pc (and file_poll where a look costs more).
    def _require_tools(self):
        require_tools(TOOL_PACKAGES)

    def _make_display(self):
        return Display()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Stops the PC and takes the session's folder away, whatever PC it was."""
        try:
            self._stop_pc()
        finally:
            shutil.rmtree(self.work, ignore_errors=True)

    def _stop_pc(self):
        _stop(self.dosbox)
        if self.display is not None:
            self.display.close()

    def _file(self, name):
        return os.path.join(self.program_drive.folder, name)

    def _prepare(self, helpers):
        folder = self.program_drive.folder
        letter = self.program_drive.letter
        for name, exe in self.programs:
            shutil.copy(exe, os.path.join(folder, name))
        named = [line.split()[0] for line in self.before.values()]
        for name in ["ATLAS.EXE", "DISKFREE.EXE", "WAITKEY.EXE"] + named:
            shutil.copy(os.path.join(helpers, name), os.path.join(folder, name))
        batch = ["@echo off", "DISKFREE.EXE > FREE.TXT", "ATLAS.EXE"]
        for run in range(1, self.runs + 1):
            batch.append("DISKFREE.EXE > FREE%d.TXT" % run)
            if run in self.before:
                batch.append(self.before[run])
            batch.append("%s > OUT%d.TXT" % (self.programs[run - 1][0], run))
            batch += _errorlevel_lines(run, letter)
            # CD without a path names the current drive and its directory; then back to
            # the program drive, which the next run expects to be current.
            batch += ["CD > %s:\\CD%d.TXT" % (letter, run), "%s:" % letter, "WAITKEY.EXE"]
        batch.append("exit")
        with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as out:
            out.write("\n".join(batch) + "\n")
        conf = [
            "[sdl]", "fullscreen=false", "output=surface", "windowresolution=original",
            "autolock=false", "usescancodes=true",
            "[render]", "frameskip=0", "aspect=false", "scaler=none",
            "[cpu]", "core=%s" % self.core, "cycles=%s" % self.cycles,
            "[mixer]", "nosound=true",
            "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
            "[sblaster]", "sbtype=none", "oplmode=none",
            "[gus]", "gus=false",
            "[midi]", "mpu401=none", "mididevice=none",
            "[dos]", "keyboardlayout=none",
            "[autoexec]", "@echo off",
        ]
        conf += [drive.mount_line() for drive in self.drives]
        conf += ["set PATH=Z:\\;%s:\\" % letter, "%s:" % letter, "RUN.BAT"]
        self.conf = os.path.join(self.work, "dosbox.conf")
        with open(self.conf, "w") as out:
            out.write("\n".join(conf) + "\n")

    def _start(self):
        env = self.display.env()
        # Its own HOME, so DOSBox's per-user files stay in the session folder.
        env.update(HOME=self.work, SDL_AUDIODRIVER="dummy")
        self.log = open(os.path.join(self.work, "dosbox.log"), "wb")
        self.dosbox = _spawn(["dosbox", "-conf", self.conf], env=env, cwd=self.work,
                             stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_TIMEOUT
        self.window = None
        while self.window is None:
            if self.dosbox.poll() is not None or time.monotonic() > deadline:
                raise HarnessError("DOSBox did not open its window:\n" + self._log_text())
            found = subprocess.run(["xdotool", "search", "--class", "dosbox"], env=env,
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                self.window = ids[-1]
            else:
                time.sleep(0.2)

    def _log_text(self):
        self.log.flush()
        with open(os.path.join(self.work, "dosbox.log"), "rb") as log:
            return log.read().decode("latin-1")[-2000:]

    def screenshot(self):
        """The DOSBox window as WIDTH x HEIGHT RGB bytes (None while it has another size)."""
        shot = subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"],
                              env=self.display.env(), capture_output=True)
        if shot.returncode != 0 or len(shot.stdout) != WIDTH * HEIGHT * 3:
            return None
        return shot.stdout

    def press(self, key):
        """Presses the key a key script names ("Enter", "a")."""
        name = XDOTOOL_NAMES.get(key, key)
        if len(name) != 1 and key not in XDOTOOL_NAMES:
            raise HarnessError("no xdotool name for key %r" % key)
        subprocess.run(["xdotool", "windowfocus", self.window, "key", name],
                       env=self.display.env(), check=True)

    def _calibrate(self):
        deadline = time.monotonic() + START_TIMEOUT
        settled = settled_atlas(self.screenshot, lambda: self.dosbox.poll() is None and
                                time.monotonic() < deadline)
        if settled is None:
            raise HarnessError("the atlas did not show:\n" + self._log_text())
        self.atlas, shot = settled
        save_png(shot, os.path.join(self.screenshots, "atlas.png"))
        # The cursor blinks: shots until one catches it lit, else the usual lines.
        while not self.atlas.learn_cursor(shot) and time.monotonic() < deadline:
            shot = self.screenshot() or shot
        with open(self._file("FREE.TXT"), "rb") as free:
            self.free = _read_free(free.read())
        self.press("Enter")

    def free_bytes(self, letter, free=None):
        available, _, per_sector, per_cluster = (free or self.free)[letter]
        return available * per_sector * per_cluster

    def wait_for(self, cells, cursor, png, timeout=STEP_TIMEOUT, blink=True):
        """Polls screenshots until DOSBox shows the screen with its cursor; keeps a PNG of
        it and returns it. blink=False takes the screen without waiting to see the cursor
        lit, for a screen that may be gone before the cursor blinks."""
        deadline = time.monotonic() + timeout
        shot = None
        while True:
            shot = self.screenshot() or shot
            if shot is not None and not differing_cells(self.atlas, shot, cells, cursor):
                break
            if time.monotonic() > deadline:
                if shot is None:
                    raise HarnessError("no screenshot of DOSBox for %s" % png)
                save_png(shot, png)
                raise HarnessError("DOSBox did not reach %s in %.0f s; %s" % (
                    os.path.basename(png), timeout,
                    screen_diff(self.atlas, shot, cells, cursor)))
        matched = shot
        until = time.monotonic() + CURSOR_TIMEOUT
        while blink and not cursor_lit(self.atlas, shot, cells, cursor):
            if time.monotonic() > until:
                save_png(matched, png)
                raise HarnessError("%s: the cursor never showed at column %d, row %d" % (
                    os.path.basename(png), cursor[0], cursor[1]))
            shot = self.screenshot() or shot
            if differing_cells(self.atlas, shot, cells, cursor):
                shot = matched
        save_png(matched, png)
        return matched

    def catch(self, state, png, timeout=STEP_TIMEOUT):
        """Polls screenshots until two in a row are alike (a frame the emulator was not
        still drawing) and state, given that screen's text rows, names it: returns that
        screenshot and the key script lines state gave; keeps a PNG of it."""
        deadline = time.monotonic() + timeout
        previous = last = None
        while True:
            shot = self.screenshot()
            if shot is not None and shot == previous:
                lines = state(screen_text(self.atlas, shot))
                if lines:
                    save_png(shot, png)
                    return shot, lines
            previous, last = shot, shot or last
            if time.monotonic() > deadline:
                if last is None:
                    raise HarnessError("no screenshot of DOSBox for %s" % png)
                save_png(last, png)
                raise HarnessError("DOSBox did not settle on the screen %s waits for in %.0f s;"
                                   " it shows:\n%s" % (os.path.basename(png), timeout,
                                                       "\n".join(screen_text(self.atlas, last))))

    def _wait_file(self, name, last=LINE_END, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            data = read_result(self._file(name), last)
            if data is not None:
                return data
            if time.monotonic() > deadline:
                raise HarnessError("%s did not appear" % name)
            time.sleep(self.file_poll)

    def run(self, steps, program_result=None, timeout=STEP_TIMEOUT, files=None):
        """One run of the installer. steps are (item, name) pairs; an item is a key script
        line, "key NAME" or "wait TEXT", or a state: a function that takes the text rows of
        a screen and returns, when they show the state, the wait lines that bring the host
        build to that very screen (else nothing). Every screen (the first, the one after
        each key, the one each wait names, and the last) must match hostrun's for the same
        items within timeout seconds. A key right before a wait gets no screen of its own:
        the wait's screen is the one that counts (the name of such a key may be None). A
        state is for a screen that changes by itself while it is up (a figure that counts
        up): the first settled screenshot that shows it is taken as it is, and hostrun's
        screen for the lines it gives must match it. One state a run. files gives the host
        build the files that the caller put onto the drives before the session."""
        if self.runs_done == self.runs:
            raise HarnessError("the session has no run of the installer left")
        held = {index for index, (item, _) in enumerate(steps) if isinstance(item, Held)}
        steps = [(item.item if isinstance(item, Held) else item, name) for item, name in steps]
        self.runs_done += 1
        run = self.runs_done
        letter = self.program_drive.letter
        free = _read_free(self._wait_file("FREE%d.TXT" % run, FREE_END))
        program, exe = self.programs[run - 1]
        limits = {drive.letter: self.free_bytes(drive.letter, free)
                  for drive in self.drives if isinstance(drive, ImageDrive)}
        items = [item if callable(item) else script_line(item) for item, _ in steps]
        for item in items:
            if not callable(item):
                parse_step(item)
        states = [index for index, item in enumerate(items) if callable(item)]
        if len(states) > 1:
            raise HarnessError("a run waits for one state at most")

        def expect(items, complete):
            expected = host_run(self.hostrun, free, items, current=letter,
                                path="%s:\\%s" % (letter, program),
                                program_result=program_result, program=exe, limits=limits,
                                files=files)
            if complete and expected["status"] == -1000:
                raise HarnessError("the host build still wanted keys after the last step (%s)" %
                                   expected["stopped"])
            if len(expected["screens"]) != len(items):
                raise HarnessError("the host build took %d of the %d items (%s)" % (
                    len(expected["screens"]), len(items), expected["stopped"]))
            return expected, expected["screens"] + [expected["final"]]

        # Up to a state only the screens before it are known; the rest once it is seen.
        expected, screens = expect(items[:states[0]] if states else items, not states)
        checks, pressed = [], {}

        def png_of(name):
            return os.path.join(self.screenshots, "%d-%02d-%s.png" % (run, len(checks), name))

        def check(name, screen, blink=True):
            shot = self.wait_for(screen["cells"], screen["cursor"], png_of(name), timeout, blink)
            checks.append((name, shot, screen, time.monotonic()))

        if not _is_wait(items[0]):
            check("start", screens[0])
        # items gets the state's lines in its place; at is a step's index in it.
        at = 0
        for index, (item, name) in enumerate(steps):
            if callable(item):
                png = png_of(name)
                shot, lines = self.catch(item, png, timeout)
                items[at:at + 1] = lines
                at += len(lines) - 1
                expected, screens = expect(items, True)
                screen = screens[at]
                if differing_cells(self.atlas, shot, screen["cells"], screen["cursor"]):
                    raise HarnessError("%s (after %s) differs from the host build's; %s" % (
                        os.path.basename(png), " | ".join(lines),
                        screen_diff(self.atlas, shot, screen["cells"], screen["cursor"])))
                checks.append((name, shot, screen, time.monotonic()))
            elif isinstance(item, ByHelper) and _is_wait(item.line):
                pass  # the helper's moment: gone by the time a screenshot could show it
            elif _is_wait(item):
                # The unpacking goes on while we look: its screen may change before the
                # cursor has blinked once.
                check(name, screens[at], blink=False)
            else:
                if not isinstance(item, ByHelper):
                    self.press(parse_step(item)[1])
                pressed[name] = time.monotonic()
                if not (at + 1 < len(items) and _is_wait(items[at + 1])):
                    check(name, screens[at + 1])
            if index in held:
                self.press(RELEASE_KEY)
                pressed[name] = time.monotonic()
            at += 1
        status = int(self._wait_file("RC%d.TXT" % run).split()[0])
        directory = self._wait_file("CD%d.TXT" % run).decode("cp437").strip()
        with open(self._file("OUT%d.TXT" % run), "rb") as out:
            console = out.read()
        self.press("Enter")  # lets WAITKEY.EXE go on
        if run == self.runs:
            try:
                self.dosbox.wait(timeout=STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise HarnessError("DOSBox did not end after the last run")
        return RunResult(status, console, directory, free, expected, checks, pressed)


def _is_wait(item):
    """True for a wait line and for a state, which is waited for as well."""
    return callable(item) or parse_step(script_line(item))[0] == "wait"
