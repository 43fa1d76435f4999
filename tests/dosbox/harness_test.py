"""The DOSBox harness's calibration on a PC whose screenshots are made up: the font and
palette it learns from ATLAS.EXE's screen, and when it gives up. No emulator is started.

A made-up atlas screen has a glyph of its own for every code, 16 colours of its own and a
cursor of its own. Before it settles, the PC shows frames an emulator really shows: none
(another size), a blank screen, and a torn frame whose colour row is up while the glyphs
from 0xA1 on are still blank, which a window caught while the emulator puts a frame on it
may show for two screenshots in a row; then the atlas, first with its cursor dark.
After it, a figure that counts up by itself, one screenshot a figure and one torn between
two of them, must be caught where two screenshots in a row agree.

Usage: harness_test.py
"""

import os
import sys
import tempfile
import time

import dosbox_harness as harness

WHITE, BLACK = b"\xff\xff\xff", b"\x00\x00\x00"
PALETTE = [BLACK] + [bytes([16 * n, 255 - 16 * n, 40 + 8 * n]) for n in range(1, 15)] + [WHITE]
TORN_FROM = 0xA1
CURSOR_LINES = (12, 13, 14, 15)
SHOT_SECONDS = 0.02  # about what a screenshot of a real window takes


def glyph(code):
    """16 rows of 8 lit-or-dark pixels, a pattern for each code."""
    return tuple(tuple(bool((code * 31 + y * 7) >> (7 - x) & 1) for x in range(8))
                 for y in range(harness.CELL_HEIGHT))


def atlas_screen(glyph_codes, cursor_lit=False):
    """ATLAS.EXE's screen in pixels, with glyphs drawn for glyph_codes only."""
    picture = bytearray(BLACK * (harness.WIDTH * harness.HEIGHT))

    def paint(column, row, bits, colour):
        for y, line in enumerate(bits):
            for x, lit in enumerate(line):
                at = ((row * harness.CELL_HEIGHT + y) * harness.WIDTH +
                      column * harness.CELL_WIDTH + x) * 3
                picture[at:at + 3] = colour if lit else BLACK

    for code in glyph_codes:
        paint(harness.ATLAS_LEFT + code % 64, harness.ATLAS_GLYPH_ROW + code // 64, glyph(code),
              WHITE)
    solid = ((True,) * 8,) * harness.CELL_HEIGHT
    for colour in range(16):
        paint(harness.ATLAS_LEFT + colour, harness.ATLAS_COLOUR_ROW, solid, PALETTE[colour])
    if cursor_lit:
        cursor = tuple((True,) * 8 if y in CURSOR_LINES else (False,) * 8
                       for y in range(harness.CELL_HEIGHT))
        paint(*harness.ATLAS_CURSOR, cursor, PALETTE[harness.ATLAS_PLAIN_COLOUR])
    return bytes(picture)


WHOLE = atlas_screen(range(256))
LIT = atlas_screen(range(256), cursor_lit=True)
TORN = atlas_screen(range(TORN_FROM))
BLANK = BLACK * (harness.WIDTH * harness.HEIGHT)


class EndedProgram:
    """Stands for an emulator process: poll() is None while it runs."""

    def __init__(self, status):
        self.status = status

    def poll(self):
        return self.status


class MadeUpSession(harness.Session):
    """harness.Session on a PC that shows the given screenshots, the last one for ever."""

    def __init__(self, shots, status, work):
        self.shots, self.status = list(shots), status
        folder = os.path.join(work, "drive")
        os.makedirs(folder)
        with open(os.path.join(folder, "FREE.TXT"), "w") as free:
            free.write("C 100 200 512 4\n")
        helpers = os.path.join(work, "helpers")
        os.makedirs(helpers)
        for name in ("ATLAS.EXE", "DISKFREE.EXE", "WAITKEY.EXE", "INSTALL.EXE"):
            open(os.path.join(helpers, name), "wb").close()
        super().__init__(os.path.join(helpers, "INSTALL.EXE"), None, helpers,
                         os.path.join(work, "shots"), harness.FolderDrive("C", folder, 1))

    def _require_tools(self):
        pass

    def _make_display(self):
        return None

    def _start(self):
        self.dosbox = EndedProgram(self.status)

    def _log_text(self):
        return "(made up)"

    def screenshot(self):
        time.sleep(SHOT_SECONDS)
        return self.shots.pop(0) if len(self.shots) > 1 else self.shots[0]

    def press(self, key):
        pass

    def _stop_pc(self):
        self.dosbox = None


# name, the screenshots in their order, the emulator's exit status (None: running), and
# whether the calibration learns the whole atlas (else it has to give up).
CASES = [
    ("torn frame first", [None, BLANK, TORN, WHOLE, LIT], None, True),
    ("torn frame twice", [BLANK, TORN, TORN, TORN, WHOLE, WHOLE, LIT], None, True),
    ("settled at once", [BLANK, WHOLE, LIT], None, True),
    ("emulator gone", [BLANK], 0, False),
]


def run_case(shots, status, learns):
    with tempfile.TemporaryDirectory(prefix="harness-test-") as work:
        try:
            session = MadeUpSession(shots, status, work)
        except harness.HarnessError as error:
            if learns:
                raise
            if "the atlas did not show" not in str(error):
                return "gave up with %r" % str(error)
            return None
        session.close()
        if not learns:
            return "learned an atlas from a PC that never showed one"
        if session.atlas.palette != PALETTE:
            return "learned the palette %r" % session.atlas.palette
        wrong = [code for code in range(256) if session.atlas.glyphs[code] != glyph(code)]
        if wrong:
            return "learned the glyphs %02X..%02X wrong (%d of them)" % (
                wrong[0], wrong[-1], len(wrong))
        if session.atlas.cursor_lines != CURSOR_LINES:
            return "learned the cursor lines %r" % (session.atlas.cursor_lines,)
        return None


def counting_case():
    """A state caught on a screen that changes by itself: the first frame two screenshots in
    a row agree on, not a frame the counting moved on from nor a torn one."""
    with tempfile.TemporaryDirectory(prefix="harness-test-") as work, \
            MadeUpSession([BLANK, WHOLE, LIT], None, work) as session:
        screens = {}
        for figure in "1234":
            cells = bytearray(b"\x20\x07" * (harness.COLUMNS * harness.ROWS))
            cells[0:4] = figure.encode() + b"\x0f%\x0f"
            screens[figure] = session.atlas.render(bytes(cells))
        # Torn in the middle of the figure's cells: their top from 3%, their bottom from 2%.
        half = harness.CELL_HEIGHT // 2 * harness.WIDTH * 3
        torn = screens["3"][:half] + screens["2"][half:]
        session.shots = [screens["1"], screens["2"], torn, screens["3"], screens["3"],
                         screens["4"]]

        def figure_shown(rows):
            return ["wait " + rows[0][:2]] if rows[0][:2] in ("1%", "2%", "3%", "4%") else None

        shot, lines = session.catch(figure_shown, os.path.join(work, "shots", "caught.png"))
    if lines != ["wait 3%"] or shot != screens["3"]:
        return "caught %r" % lines
    return None


def main():
    failures = 0
    for name, shots, status, learns in CASES + [("counting figure", None, None, None)]:
        problem = counting_case() if shots is None else run_case(shots, status, learns)
        if problem:
            failures += 1
            print("FAIL %s: %s" % (name, problem), file=sys.stderr)
        else:
            print("PASS %s" % name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
