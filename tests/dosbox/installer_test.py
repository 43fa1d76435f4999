"""The real INSTALL.EXE in DOSBox against the host build of the same code.

Each case is one DOSBox session: C: holds the programs and has room for the game, D: is a
folder with too little room. Every screen of every step must match hostrun's screen for the
same keys and the same free-space figures, cell for cell; the console output and the exit
status are checked against the installer's own texts as well.

Usage: installer_test.py CASE --install-exe FILE --hostrun FILE --helpers DIR
                         --screenshots DIR
"""

import argparse
import os
import sys
import tempfile

import dosbox_harness as harness

BANNER = b"Dunmere Installation Program  Version 1.00"
PLAY_HINT = b"Type 'DM' at the command line to play"
REQUIRED_FREE_BYTES = 40000000
STATUS_LEFT = 3

# -freesize in MiB: C: above the 40,000,000 bytes the game needs, D: below.
ROOMY_MIB = 100
CRAMPED_MIB = 30


def check(condition, message):
    if not condition:
        raise harness.HarnessError(message)


def check_closing(result, what):
    check(result.status == STATUS_LEFT,
          "%s: exit status %d, expected %d" % (what, result.status, STATUS_LEFT))
    check(result.status == result.expected["status"] & 0xFF,
          "%s: exit status %d, the host build ended with %d" % (
              what, result.status, result.expected["status"]))
    lines = result.console.split(b"\r\n")
    check(lines == [BANNER, BANNER, PLAY_HINT, b""],
          "%s: console output %r" % (what, result.console))
    check(result.console == result.expected["console"],
          "%s: console output %r, the host build wrote %r" % (
              what, result.console, result.expected["console"]))


def check_sees_highlight_move(session, result):
    """The comparison must not be blind: held against the screen before Down, the
    screenshot after it differs in exactly the cells whose pictures the move changed."""
    atlas = session.atlas
    before, after = result.expected["screens"][0], result.expected["screens"][1]
    changed = [(i // 2 % 80, i // 160) for i in range(0, harness.SCREEN_BYTES, 2)
               if atlas.cell(before["cells"][i], before["cells"][i + 1]) !=
               atlas.cell(after["cells"][i], after["cells"][i + 1])]
    seen = harness.differing_cells(atlas, result.shots[1], before["cells"], before["cursor"])
    check(changed and seen == changed,
          "the highlight move changed %d cells, the comparison saw %d" % (
              len(changed), len(seen)))


def case_leaving(session):
    """ESC in the main menu, then "Exit installer program.": both end with status 3 and
    the closing lines."""
    check_closing(session.run([("key Esc", "closed")]), "ESC in the main menu")
    result = session.run([("key Down", "exit-selected"), ("key Enter", "closed")])
    check_closing(result, "Exit installer program.")
    check_sees_highlight_move(session, result)


def megabytes(session, letter):
    return "%s: %d Meg free" % (letter, session.free_bytes(letter) // 1000000)


def case_destination(session):
    """Drive list, path entry (Ctrl-C there does nothing), a path refused for a blank
    inside, low-space warning and its override, and leaving from the warning."""
    check(session.free_bytes("C") >= REQUIRED_FREE_BYTES,
          "C: reports %d bytes free, too few for this case" % session.free_bytes("C"))
    check(session.free_bytes("D") < REQUIRED_FREE_BYTES,
          "D: reports %d bytes free, too many for this case" % session.free_bytes("D"))
    steps = [
        ("key Enter", "drive-list"),
        ("key Enter", "path-entry-c"),
        ("key a", "path-typed"),
        ("key Ctrl-C", "path-ctrl-c"),
        ("key Backspace", "path-erased"),
        ("key Space", "path-blank"),
        ("key x", "path-blank-inside"),
        ("key Enter", "blank-refused"),
        ("key Enter", "path-kept"),
        ("key Esc", "drive-list-again"),
        ("key Down", "drive-d-selected"),
        ("key Enter", "warning"),
        ("key Down", "override-selected"),
        ("key Enter", "path-entry-d"),
        ("key Esc", "warning-again"),
        ("key Down", "leave-selected"),
        ("key Enter", "closed"),
    ]
    result = session.run(steps)
    check_closing(result, "Leave installation program.")
    harness.check_shows(session, result, {
        "drive-list": ["  Select Destination Drive  ", megabytes(session, "C"),
                       megabytes(session, "D"), "Go back ...",
                       "Press ENTER to select the highlighted drive"],
        "path-entry-c": ["Enter a drive path to place Dunmere:", "\\GAMES\\DM ",
                         "Enter drive path"],
        "path-typed": ["\\GAMES\\DMa "],
        "path-ctrl-c": ["\\GAMES\\DMa ", "Enter drive path"],
        "blank-refused": ["  Error !!!  ", "This path cannot be used:",
                          "The path holds a blank, which DOS refuses.",
                          "Please correct it and press ENTER."],
        "path-kept": ["\\GAMES\\DM x "],
        "warning": ["  Warning!!!  ", "Override, I think the install will work ...",
                    "Leave installation program.", "Return to the drive list."],
        "override-selected": ["Continue with installation ignoring this warning."],
        "leave-selected": ["Exit the install program for Dunmere"],
    })
    # Ctrl-C changed nothing: the screen, the cursor included, is the one before it (the
    # screenshot matched the host build's screen above).
    before, after = (result.screens[result.check_index(name)]
                     for name in ("path-typed", "path-ctrl-c"))
    check(before["cells"] == after["cells"] and before["cursor"] == after["cursor"],
          "Ctrl-C in the path entry changed the screen")
    blank = harness.screen_text(session.atlas, result.shots[-1], result.expected["final"]["cursor"])
    check(all(row == " " * harness.COLUMNS for row in blank), "the last screen is not blank")


CASES = {
    "leaving": (case_leaving, 2),
    "destination": (case_destination, 1),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--install-exe", required=True)
    parser.add_argument("--hostrun", required=True)
    parser.add_argument("--helpers", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    test, runs = CASES[args.case]
    with tempfile.TemporaryDirectory(prefix="dosbox-drives-") as drives:
        c_folder, d_folder = os.path.join(drives, "c"), os.path.join(drives, "d")
        os.mkdir(c_folder)
        os.mkdir(d_folder)
        program_drive = harness.FolderDrive("C", c_folder, ROOMY_MIB)
        try:
            with harness.Session(args.install_exe, args.hostrun, args.helpers,
                                 args.screenshots, program_drive,
                                 [harness.FolderDrive("D", d_folder, CRAMPED_MIB)],
                                 runs=runs) as session:
                test(session)
        except harness.HarnessError as error:
            print("FAIL %s: %s (screenshots in %s)" % (args.case, error, args.screenshots),
                  file=sys.stderr)
            return 1
    print("PASS %s (screenshots in %s)" % (args.case, args.screenshots))
    return 0


if __name__ == "__main__":
    sys.exit(main())
