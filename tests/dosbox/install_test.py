"""Whole installations by the real installer in DOSBox, onto FAT16 hard-disk images.

The installer lies on D:, a mounted folder that is current when it starts; the games go
onto image drives, which are read back with mtools once DOSBox has ended. Every screen
of every step is compared with hostrun's for the same items. The Installing box changes
by itself, file by file: the keys and looks that have to meet it at a point of its work
come from ONCREATE.EXE inside DOSBox, which holds the installer still or queues ESC when
it creates a given file, so nothing depends on how fast DOSBox runs.

Cases, one DOSBox session each:
  install  a full installation of a test game (the demo game plus large stored and
           imploded files in nested directories); a sound setup that ends with 0; ESC and
           "Abort!" in the middle of the unpacking: ONCREATE.EXE queues ESC when the installer
           creates the large stored file, which is left with its first block, everything
           in front of it whole and nothing behind it (read back from the image); the demo
           installer,
           timed; a destination too long for the game's longest path; the stamps DOSBox
           gave the installed files and directories;
  space    a drive with less than 40,000,000 bytes free, overridden, then a full
           installation; a drive too small for the game, which fills up;
  damage   a destination level that exists as a file; an entry whose size runs over
           every entry behind it, where an older config.ini stands (no integrity
           record); a flipped bit in a stored entry, which the record finds;
  again    the demo installer over an earlier installation, beside the player's own
           files named as the installer's spare names, which stay;
  slow     the demo installer, complete, at 3,000 cycles a millisecond: the speed DOSBox
           gives a real-mode program by default (cycles=auto), timed;
  normal   the same with core=normal, the interpreting CPU core, at cycles=max;
  progress the demo game with 8 MB in two stored files, packed with --progress, at 3,000 cycles
           a millisecond: the Installing box with the figure it shows, at least 50%, where
           ONCREATE.EXE holds the installer (the case reads the figure off the screenshot
           and compares with the host build's box at that figure), then the completion box.

DOSBox 0.74 stamps nothing on a FAT image: the set-stamp call (int 21h 5701h) answers
success and changes nothing, and every file and directory it creates there gets date 0 and
time 0 (shown as 1980-00-00 0:00), whatever the program does. The cases that install check
exactly that, and read back a file that mtools stamped before the session, which proves the
reading.

Usage: install_test.py CASE --install-exe FILE --demo-installer FILE --demo-game DIR
                       --mkinst FILE --hostrun FILE --helpers DIR --screenshots DIR
"""

import argparse
import calendar
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

import dosbox_harness as harness

BANNER = b"Dunmere Installation Program  Version 1.00"
PLAY_HINT = b"Type 'DM' at the command line to play"
FAILED_HINT = b"The installation did not complete. Run INSTALL again to redo it."
REQUIRED_FREE_BYTES = 40000000

STATUS_COMPLETE, STATUS_FAILED, STATUS_LEFT = 0, 2, 3
ARCHIVE_OFFSET = 65536
SOUND_SUCCESS = 148

PROGRAM_MIB = 100  # D:, the installer's own drive
ROOMY_CYLINDERS = 200  # about 103 MB: 40,000,000 bytes free still after three installations
SMALL_CYLINDERS = 70  # about 36 MB: below the 40,000,000 bytes, room for the game
TINY_CYLINDERS = 20  # about 10 MB: room for the large stored file, not for both

# The large files the test adds to the demo game, in lower case: the installer must create
# them in upper case. The stored one is random (it would not pack smaller), the imploded
# one made of words; both take a few seconds to unpack in DOSBox.
STORED_NAME = "movies/intro.vid"
STORED_BYTES = 8000000
COPY_BLOCK = 16384  # the installer copies a stored file in blocks of this size
IMPLODED_NAME = "movies/cuts/scenes.txt"
IMPLODED_WORDS = 800000
# An empty directory as long as a name allows (29 characters), the game's longest path:
# under a destination longer than 34 characters it would pass the 63 characters DOS takes.
DEEP_DIRECTORY = "DATA/MAPS/CASTLE/TOWERS/NORTH"
LONGEST_DESTINATION = 34

# The file at whose create the complete installations are held for a look at the box.
HELD_AT = "MOVIES\\CUTS\\SCENES.TXT"

WORDS = ("dunmere", "castle", "river", "the", "of", "sword", "night", "king", "stone",
         "road", "and", "ghost", "tower", "gate")

# The game's config.ini, and what the installer and the sound setup make of it: the
# comment is dropped, drive = e is replaced where it stands, [sound] comes from the demo
# SETSOUND.EXE, [install] last, two empty lines at the end.
SOURCE_CONFIG = (b"; Dunmere settings\r\n"
                 b"[display]\r\nmode = 3\r\n\r\n"
                 b"[cdrom]\r\ndrive = e\r\n\r\n"
                 b"[game]\r\ndifficulty = normal\r\n")


def installed_config(sound_setup):
    return (b"\r\n[display]\r\nmode = 3\r\n"
            b"\r\n[cdrom]\r\ndrive = d\r\n"
            b"\r\n[game]\r\ndifficulty = normal\r\n"
            b"\r\n[sound]\r\ncard = none\r\n"
            b"\r\n[install]\r\nsoundSetup = " + sound_setup + b"\r\n"
            b"\r\n\r\n")


SOUND_FAILURE_LINES = ["SETSOUND.EXE was not executed correctly.",
                       " You will have to run SETUP and option",
                       "          SET SOUND manually."]
COMPLETION_LINES = ["  Install Complete!  ", "The installer is now complete.",
                    "Type 'DM' at the command line to play", "Dunmere!",
                    "Type 'SETUP' to configure game options.",
                    "Check out the README.TXT for a walk through.",
                    "on how to play the game.  Very helpful!", "Press any key to exit."]
INSTALLING_LINES = ["  Installing ...  ", "Please wait while we install the files",
                    "to your system.  You may press ESC",
                    "at anytime to abort the installation."]
COMPLETE = "wait   Install Complete!  "
FRAME_SIDE = "\u2502"  # a box's side, code page 437's 0xB3

# Unpacking several megabytes takes a while in DOSBox.
INSTALL_TIMEOUT = 120.0

# A file mtools puts onto the image with a stamp before the session, and that stamp as the
# DOS words; the stamp DOSBox 0.74 leaves on whatever it creates on an image.
STAMPED_PATH = "\\KEPT\\STAMPED.TXT"
STAMPED_WHEN = calendar.timegm((1995, 6, 15, 13, 45, 30))
STAMPED_WORDS = (13 << 11 | 45 << 5 | 30 // 2, (1995 - 1980) << 9 | 6 << 5 | 15)
DOSBOX_STAMP = (0, 0)


def check(condition, message):
    if not condition:
        raise harness.HarnessError(message)


# ---- games -----------------------------------------------------------------------------

def make_test_game(demo_game, folder, setsound_status=None):
    """The demo game with its own config.ini and the large files; SETSOUND.TST holds the
    status the demo sound setup ends with, when one is given."""
    shutil.copytree(demo_game, folder)
    with open(os.path.join(folder, "CONFIG.INI"), "wb") as out:
        out.write(SOURCE_CONFIG)
    chance = random.Random(1995)
    os.makedirs(os.path.join(folder, os.path.dirname(IMPLODED_NAME)))
    os.makedirs(os.path.join(folder, DEEP_DIRECTORY))
    with open(os.path.join(folder, STORED_NAME), "wb") as out:
        out.write(chance.randbytes(STORED_BYTES))
    with open(os.path.join(folder, IMPLODED_NAME), "w", newline="\r\n") as out:
        for line in range(IMPLODED_WORDS // 10):
            out.write(" ".join(chance.choice(WORDS) for _ in range(10)) + "\n")
    if setsound_status is not None:
        with open(os.path.join(folder, "SETSOUND.TST"), "w") as out:
            out.write("%d\r\n" % setsound_status)


def pack(mkinst, stub, game, output, options=()):
    subprocess.run([mkinst, "pack", game, "-o", output, "--stub", stub] + list(options),
                   check=True, stdout=subprocess.DEVNULL)
    return output


# The stored files of the progress case, in DATA in front of the demo's: they take most of
# the percents, the figure counting on by itself through each, and ONCREATE.EXE holds the
# installer at the second one's create, more than half of the game installed.
PROGRESS_FILES = (("MOVIE1.DAT", 4500000), ("MOVIE2.DAT", 3500000))
PROGRESS_HELD_AT = "DATA\\" + PROGRESS_FILES[1][0]
PROGRESS_FROM = 50  # the figure the held box has to show at least: the docs' picture is half-way


def make_progress_game(demo_game, folder):
    """The demo game and the large stored files."""
    shutil.copytree(demo_game, folder)
    chance = random.Random(1996)
    for name, size in PROGRESS_FILES:
        with open(os.path.join(folder, "DATA", name), "wb") as out:
            out.write(chance.randbytes(size))


def dos_name(relative):
    return relative.replace("/", "\\").upper()


def source_tree(folder):
    """DOS path below the game folder -> bytes (None for a directory, which ends in "\\")."""
    tree = {}
    for root, dirs, files in os.walk(folder):
        relative = os.path.relpath(root, folder)
        prefix = "" if relative == "." else dos_name(relative) + "\\"
        for name in dirs:
            tree[prefix + name.upper() + "\\"] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as data:
                tree[prefix + name.upper()] = data.read()
    return tree


def installed_tree(image, destination):
    """What the image holds below destination ("\\GAMES\\DM\\"), as source_tree gives it."""
    tree = {}
    for path in harness.image_files(image):
        if path.startswith(destination) and path != destination:
            relative = path[len(destination):]
            tree[relative] = None if path.endswith("\\") else harness.image_read(image, path)
    return tree


def check_tree(image, destination, source, config):
    """The installed tree is the source tree, byte for byte, except config.ini."""
    expected = source_tree(source)
    expected["CONFIG.INI"] = config
    tree = installed_tree(image, destination)
    check(sorted(tree) == sorted(expected), "%s holds %s, expected %s" % (
        destination, sorted(tree), sorted(expected)))
    for path, data in expected.items():
        check(tree[path] == data, "%s%s differs: %s, expected %s" % (
            destination, path, describe(tree[path]), describe(data)))


def describe(data):
    if data is None:
        return "a directory"
    return repr(data) if len(data) < 200 else "%d bytes" % len(data)


# ---- runs ------------------------------------------------------------------------------

def check_ending(result, status, directory, what):
    check(result.status == status, "%s: exit status %d, expected %d" % (
        what, result.status, status))
    check(result.status == result.expected["status"] & 0xFF,
          "%s: exit status %d, the host build ended with %d" % (
              what, result.status, result.expected["status"]))
    hint = FAILED_HINT if status == STATUS_FAILED else PLAY_HINT
    lines = result.console.split(b"\r\n")
    check(lines == [BANNER, BANNER, hint, b""], "%s: console output %r" % (
        what, result.console))
    check(result.directory == directory, "%s: left %r current, expected %r" % (
        what, result.directory, directory))


def install_steps(drive_keys, typed, waits):
    """Main menu to the unpacking: drive_keys lead from the drive list to the path entry,
    typed is added to the path; then the waits and what follows them."""
    steps = [("key Enter", "drive-list")] + drive_keys
    steps += [("key " + key, "path-typed") for key in typed]
    return steps + [("key Enter", "unpacking")] + waits


CREATING_FILE = "Creating file "


def installing_file(name):
    """The Installing box naming the file name (a DOS path below the destination) on its
    status line, where "ONCREATE.EXE HOLD name" holds the installer still, at the file's
    create call; the harness lets it go on once it has seen the screen."""
    return harness.Held("wait " + CREATING_FILE + name)


def case_install(session, games, images):
    """Full installation, sound setup failure, abort, and the demo installer timed."""
    image = images["C"]
    check(session.free_bytes("C") >= REQUIRED_FREE_BYTES,
          "C: reports %d bytes free, too few for this case" % session.free_bytes("C"))
    to_c = [("key Enter", "path-entry")]

    # A complete installation; the sound setup succeeds.
    result = session.run(install_steps(to_c, "", [
        (installing_file(HELD_AT), "installing"),
        (COMPLETE, "complete"),
        ("key Enter", "closed")]), program_result=SOUND_SUCCESS, timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM", "complete installation")
    game_seconds = unpacking_seconds(result)
    harness.check_shows(session, result, {"installing": INSTALLING_LINES,
                                          "complete": COMPLETION_LINES})

    # The sound setup ends with 0: the error box, then the completion box all the same.
    result = session.run(install_steps(to_c, "2", [
        ("wait " + SOUND_FAILURE_LINES[0], "sound-error"),
        ("key Enter", "complete"),
        ("key Enter", "closed")]), program_result=0, timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM2", "sound setup failure")
    harness.check_shows(session, result, {
        "sound-error": ["  Error !!!  ", "Press any key to continue..."] + SOUND_FAILURE_LINES,
        "complete": COMPLETION_LINES})

    # ESC while the game's files are being written, then "Abort!". ONCREATE.EXE, loaded
    # before this run, queues ESC when the installer creates the large stored file, right
    # behind the status line that names it; the host build gets the key at that line too.
    aborted_at = dos_name(STORED_NAME)
    result = session.run(install_steps(to_c, "3", [
        (harness.ByHelper("wait " + CREATING_FILE + aborted_at), None),
        (harness.ByHelper("key Esc"), "confirmation"),
        ("key Down", "abort-selected"),
        ("key Enter", "closed")]), timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_LEFT, "D:\\", "abort")
    harness.check_shows(session, result, {
        "confirmation": ["  Abort Installation  ", "Are you sure you want to abort?",
                         "Continue ...", "Abort!", "Let installation continue."],
        "abort-selected": ["Stop installation process."]})

    # The demo installer as it is built: the figure the report asks for.
    result = session.run(install_steps(to_c, "4", [(COMPLETE, "complete"), ("key Enter", "closed")]),
                         program_result=SOUND_SUCCESS, timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM4", "demo installation")
    demo_seconds = unpacking_seconds(result)

    # A destination one character too long for the game's longest path: refused at the path
    # entry, nothing made.
    typed = "\\ABCDEFGH\\ABCDEFGH\\ABCDEFG"
    check(len("\\GAMES\\DM" + typed) == LONGEST_DESTINATION + 1, "the typed path's length")
    result = session.run([("key Enter", "drive-list"), ("key Enter", "path-entry")] +
                         [("key " + key, "path-typed") for key in typed] +
                         [("key Enter", "too-long"), ("key Enter", "path-again"),
                          ("key Esc", "drive-list-again"), ("key Esc", "main-menu"),
                          ("key Esc", "closed")])
    check_ending(result, STATUS_LEFT, "D:\\", "destination too long")
    harness.check_shows(session, result, {"too-long": [
        "  Error !!!  ", "This path is too long for DOS:",
        "This game allows a path of at most %d characters." % LONGEST_DESTINATION,
        "Please correct it and press ENTER."]})
    session.close()

    check_tree(image, "\\GAMES\\DM\\", games["game"], installed_config(b"yes"))
    check_tree(image, "\\GAMES\\DM2\\", games["failing"], installed_config(b"no"))
    check_aborted(image, "\\GAMES\\DM3\\", games["game"], aborted_at)
    check_demo_tree(image, "\\GAMES\\DM4\\", games["demo"])
    check_stamps(image, "\\GAMES\\")
    # Measured from ENTER on the path to the completion box seen, the sound setup included;
    # the screenshots are taken about every 50 ms.
    print("demo game: installer %d bytes, installed in %.2f s" % (
        os.path.getsize(games["demo-installer"]), demo_seconds))
    print("test game: %d bytes of files, installed in %.2f s" % (
        game_bytes(games["game"]), game_seconds))


def check_demo_tree(image, destination, demo_game, beside=None):
    """The demo game installed; beside: files below destination that were there before and
    must stay, byte for byte."""
    demo = source_tree(demo_game)
    demo.update(beside or {})
    tree = installed_tree(image, destination)
    check(sorted(tree) == sorted(demo), "the demo installation holds %s" % sorted(tree))
    check(all(tree[p] == d for p, d in demo.items() if p != "CONFIG.INI"),
          "a file of the demo installation differs from the demo game")
    for line in (b"[cdrom]\r\ndrive = d\r\n", b"[install]\r\nsoundSetup = yes\r\n"):
        check(line in tree["CONFIG.INI"], "the demo installation's config.ini lacks %r" % line)


def check_stamps(image, below):
    """The file mtools stamped reads back with its stamp; everything the installer made
    below the folder carries the stamp DOSBox 0.74 gives (see the top of this file)."""
    stamps = harness.image_stamps(image)
    check(stamps.get(STAMPED_PATH) == STAMPED_WORDS, "%s reads back as %r, not %r" % (
        STAMPED_PATH, stamps.get(STAMPED_PATH), STAMPED_WORDS))
    made = {path: words for path, words in stamps.items()
            if path.startswith(below) and path != below}
    check(made, "nothing below %s" % below)
    other = sorted(path for path, words in made.items() if words != DOSBOX_STAMP)
    check(not other, "DOSBox stamped %d of %d files and directories as DOS would (%s ...): "
          "README.md and docs/packaging.md say it stamps none" % (
              len(other), len(made), ", ".join(other[:3])))


def progress_shown(rows):
    """The wait lines that bring the host build to the Installing box these rows show with
    PROGRESS_HELD_AT on the status line and a figure of at least PROGRESS_FROM percent, or
    None for any other screen: the status line, then the figure's whole row inside the
    frame. The row, for a figure alone would find "5%" in "15%"; the status line first, for
    the figure a file starts at shows first with the file before it."""
    status = rows[-1]
    last = [row for row, text in enumerate(rows) if INSTALLING_LINES[3] in text]
    if status.strip() != CREATING_FILE + PROGRESS_HELD_AT or not last or last[0] + 1 >= len(rows):
        return None
    column, line = rows[last[0]].find(INSTALLING_LINES[3]), rows[last[0] + 1]
    left, right = line.rfind(FRAME_SIDE, 0, column), line.find(FRAME_SIDE, column)
    figure = re.fullmatch(r" +(100|[1-9]?[0-9])% +", line[left + 1:right])
    if left < 0 or right < 0 or not figure or int(figure.group(1)) < PROGRESS_FROM:
        return None
    return ["wait " + status, "wait " + line[left:right + 1]]


def case_progress(session, games, images):
    """The share installed, in the Installing box of an installer packed with --progress: the
    box where ONCREATE.EXE holds the installer, at the second large file's create, then the
    completion box."""
    result = session.run(install_steps([("key Enter", "path-entry")], "", [
        (harness.Held(progress_shown), "progress"), (COMPLETE, "complete"),
        ("key Enter", "closed")]),
        program_result=SOUND_SUCCESS, timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM", "installation with its progress")
    harness.check_shows(session, result, {"progress": INSTALLING_LINES,
                                          "complete": COMPLETION_LINES})
    caught = progress_shown(harness.screen_text(session.atlas,
                                                result.shots[result.check_index("progress")]))
    print("the Installing box held at %s" % caught[-1][len("wait "):].strip(FRAME_SIDE + " "))


def case_demo(session, games, images):
    """The demo installer, complete, at the session's CPU setting; timed."""
    result = session.run(install_steps([("key Enter", "path-entry")], "", [
        (COMPLETE, "complete"), ("key Enter", "closed")]), program_result=SOUND_SUCCESS,
        timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM", "demo installation")
    harness.check_shows(session, result, {"complete": COMPLETION_LINES})
    seconds = unpacking_seconds(result)
    session.close()
    check_demo_tree(images["C"], "\\GAMES\\DM\\", games["demo"])
    check_stamps(images["C"], "\\GAMES\\")
    print("demo game at core=%s, cycles=%s: installed in %.2f s" % (
        session.core, session.cycles, seconds))


def unpacking_seconds(result):
    """From ENTER on the path to the completion box seen, less the time a hold stood."""
    seconds = result.times[result.check_index("complete")] - result.pressed["unpacking"]
    if "installing" in result.pressed:
        seconds -= result.pressed["installing"] - result.times[result.check_index("installing")]
    return seconds


def check_aborted(image, destination, source, aborted_at):
    """After "Abort!": ESC was queued when the installer created aborted_at, a stored file
    larger than a block, and the copy reads the key behind its first block. The installation
    holds the archive's entries up to that file, each whole (config.ini as shipped), and of
    that file exactly its first block; nothing behind it."""
    expected = source_tree(source)
    order = sorted(expected, key=archive_rank)
    kept = order[:order.index(aborted_at) + 1]
    tree = installed_tree(image, destination)
    check(sorted(tree) == sorted(kept), "after the abort %s holds %s, expected %s" % (
        destination, sorted(tree), sorted(kept)))
    for path in kept[:-1]:
        check(tree[path] == expected[path], "%s%s differs from the source" % (destination, path))
    partial = tree[aborted_at]
    check(partial == expected[aborted_at][:COPY_BLOCK],
          "%s%s holds %s, not the first %d bytes of its source" % (
              destination, aborted_at, describe(partial), COPY_BLOCK))
    print("aborted at %s%s: %s of %s" % (destination, aborted_at, describe(partial),
                                         describe(expected[aborted_at])))


def archive_rank(path):
    """The archive order: depth first, a folder's files before its subfolders, each in
    order of the upper-cased name, a folder before its contents."""
    levels = path.rstrip("\\").split("\\")
    key = []
    for index, level in enumerate(levels):
        last = index == len(levels) - 1
        is_file = last and not path.endswith("\\")
        key.append((0 if is_file else 1, level))
    return key


def case_space(session, games, images):
    """A small drive overridden and filled with the game; a tiny drive that fills up."""
    check(session.free_bytes("C") < REQUIRED_FREE_BYTES,
          "C: reports %d bytes free, too many for this case" % session.free_bytes("C"))
    result = session.run(install_steps([("key Enter", "warning"), ("key Down", "override-selected"),
                                        ("key Enter", "path-entry")], "", [
        (installing_file(HELD_AT), "installing"),
        (COMPLETE, "complete"),
        ("key Enter", "closed")]), program_result=SOUND_SUCCESS, timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM", "installation on a small drive")
    harness.check_shows(session, result, {
        "warning": ["  Warning!!!  ", "The drive you have selected does",
                    "Override, I think the install will work ..."],
        "override-selected": ["Continue with installation ignoring this warning."]})

    free = session.free_bytes("E", result.free)
    check(STORED_BYTES < free < game_bytes(games["game"]),
          "E: reports %d bytes free, not the room this case needs" % free)
    imploded_path = "E:\\GAMES\\DM\\" + dos_name(IMPLODED_NAME)
    result = session.run(install_steps([("key Down", "drive-d"), ("key Down", "drive-e"),
                                        ("key Enter", "warning"), ("key Down", "override-selected"),
                                        ("key Enter", "path-entry")], "", [
        ("wait The disk is full.", "disk-full"),
        ("key Enter", "closed")]), timeout=INSTALL_TIMEOUT)
    check_ending(result, STATUS_FAILED, "D:\\", "full disk")
    harness.check_shows(session, result, {
        "disk-full": ["  Error !!!  ", "Unable to install " + imploded_path, "The disk is full.",
                      "Press any key to continue..."]})
    session.close()

    check_tree(images["C"], "\\GAMES\\DM\\", games["game"], installed_config(b"yes"))
    tree = installed_tree(images["E"], "\\GAMES\\DM\\")
    check(tree.get("CONFIG.INI") == SOURCE_CONFIG, "config.ini on the full disk: %r" %
          tree.get("CONFIG.INI"))
    source = source_tree(games["game"])
    imploded = dos_name(IMPLODED_NAME)
    check(tree.get(dos_name(STORED_NAME)) == source[dos_name(STORED_NAME)],
          "the stored file before the full disk is not complete")
    partial = tree.get(imploded)
    check(partial is not None and len(partial) < len(source[imploded]) and
          partial == source[imploded][:len(partial)],
          "%s on the full disk is not the short file the failed write left" % imploded)
    check(not any(path.startswith("SAVE") for path in tree),
          "the installation went on after the full disk")


# What stands on C: before the damage case: a file where the destination's last level
# would go, and a config.ini of an earlier installation where the damaged entry goes.
IN_THE_WAY = b"a file, not a directory\r\n"
OLD_CONFIG = b"; kept by the player\r\n[cdrom]\r\ndrive = q\r\n"
DAMAGE_FILES = {"C": {"\\GAMES\\DM": IN_THE_WAY, "\\GAMES\\DM2\\CONFIG.INI": OLD_CONFIG}}
STOPPED = "The installation has been stopped."


INTEGRITY_HEAD = ARCHIVE_OFFSET - 36  # the integrity record's head, which mkinst writes


def drop_record(installer):
    """Zero filler in front of the archive, as installers written by other tools have it."""
    head = INTEGRITY_HEAD
    if installer[head:head + 8] == b"DMCHECK\x1a":
        entries = int.from_bytes(installer[head + 16:head + 20], "little")
        table = head - entries * installer[head + 10]
        installer[table:ARCHIVE_OFFSET] = bytes(ARCHIVE_OFFSET - table)


def entry_at(installer, name):
    at = ARCHIVE_OFFSET
    while installer[at:at + 32].split(b"\0")[0] != name:
        size = int.from_bytes(installer[at + 36:at + 40], "little")
        at += 40 + (0 if installer[at] == ord("$") else size)
    return at


def make_damaged_installer(mkinst, stub, demo_game, folder, output, with_record):
    """The demo game with the test's config.ini (its first entry), packed. Without the
    record, that entry's size is made to run to the end of the file; with it, one bit of
    the stored DATA\\SOUNDS.DAT flips."""
    shutil.copytree(demo_game, folder)
    with open(os.path.join(folder, "CONFIG.INI"), "wb") as out:
        out.write(SOURCE_CONFIG)
    pack(mkinst, stub, folder, output)
    with open(output, "rb") as data:
        installer = bytearray(data.read())
    if with_record:
        installer[entry_at(installer, b"*DATA\\SOUNDS.DAT") + 40 + 1000] ^= 0x20
    else:
        drop_record(installer)
        at = entry_at(installer, b"CONFIG.INI")
        installer[at + 36:at + 40] = (len(installer) - at - 40).to_bytes(4, "little")
    with open(output, "wb") as out:
        out.write(installer)
    return output


def case_damage(session, games, images):
    """A destination level that is a file, a damaged entry over an older file, and a
    flipped bit that the integrity record finds."""
    to_c = [("key Enter", "path-entry")]
    result = session.run(install_steps(to_c, "", [
        ("wait   Error !!!  ", "blocked"),
        ("key Enter", "closed")]), files={"C": {"\\GAMES\\DM": IN_THE_WAY}})
    check_ending(result, STATUS_FAILED, "D:\\", "destination level that is a file")
    harness.check_shows(session, result, {
        "blocked": ["  Error !!!  ", "Unable to install C:\\GAMES\\DM",
                    "The directory could not be created or entered.", STOPPED,
                    "Press any key to continue..."]})

    result = session.run(install_steps(to_c, "2", [
        ("wait   Error !!!  ", "damaged"),
        ("key Enter", "closed")]), files=DAMAGE_FILES)
    check_ending(result, STATUS_FAILED, "D:\\", "entry that runs over the rest")
    harness.check_shows(session, result, {
        "damaged": ["  Error !!!  ", "Unable to install C:\\GAMES\\DM2\\CONFIG.INI",
                    "Its packed data is damaged.", STOPPED]})

    result = session.run(install_steps(to_c, "3", [
        ("wait   Error !!!  ", "integrity"),
        ("key Enter", "closed")]))
    check_ending(result, STATUS_FAILED, "D:\\", "entry that fails its integrity check")
    harness.check_shows(session, result, {
        "integrity": ["  Error !!!  ", "The installer's data is damaged: DATA\\SOUNDS.DAT",
                      "Copy the installer again, or clean the CD,", "and run it again.",
                      STOPPED, "Press any key to continue..."]})
    session.close()

    image = images["C"]
    games_tree = sorted(p for p in harness.image_files(image)
                        if p.startswith("\\GAMES\\") and p != "\\GAMES\\" and
                        not p.startswith("\\GAMES\\DM3"))
    check(games_tree == ["\\GAMES\\DM", "\\GAMES\\DM2\\", "\\GAMES\\DM2\\CONFIG.INI"],
          "C:\\GAMES holds %s" % games_tree)
    check(harness.image_read(image, "\\GAMES\\DM") == IN_THE_WAY,
          "the file in the destination's place changed")
    kept = harness.image_read(image, "\\GAMES\\DM2\\CONFIG.INI")
    check(kept == OLD_CONFIG, "the older config.ini holds %r" % kept)
    third = harness.image_files(image)
    check("\\GAMES\\DM3\\DATA\\SOUNDS.DAT" not in third, "the damaged file stayed on the disk")
    config = harness.image_read(image, "\\GAMES\\DM3\\CONFIG.INI")
    check(config == SOURCE_CONFIG, "the run changed config.ini after the damage: %r" % config)


# What stands on C: before the again case: an earlier installation's config.ini and read-me,
# which the run replaces, and the player's own files of the names the installer writes
# under beside a file it replaces.
PLAYERS_OWN = {"\\GAMES\\DM\\" + name: b"the player's own " + name.encode() + b"\r\n"
               for name in ("NEWFILE1.$$$", "NEWFILE2.$$$", "OLDFILE1.$$$", "INISAVE.$$$")}
AGAIN_FILES = {"C": dict(PLAYERS_OWN, **{"\\GAMES\\DM\\CONFIG.INI": OLD_CONFIG,
                                         "\\GAMES\\DM\\README.TXT": b"an older read-me\r\n"})}


def case_again(session, games, images):
    """The demo installer over an earlier installation, beside the player's files that have
    the installer's spare names."""
    result = session.run(install_steps([("key Enter", "path-entry")], "", [
        (COMPLETE, "complete"), ("key Enter", "closed")]), program_result=SOUND_SUCCESS,
        timeout=INSTALL_TIMEOUT, files=AGAIN_FILES)
    check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM", "installation over an earlier one")
    harness.check_shows(session, result, {"complete": COMPLETION_LINES})
    session.close()
    destination = "\\GAMES\\DM\\"
    check_demo_tree(images["C"], destination, games["demo"],
                    {path[len(destination):]: data for path, data in PLAYERS_OWN.items()})


def game_bytes(folder):
    return sum(len(data) for data in source_tree(folder).values() if data is not None)


CASES = {
    # name: (test, games to build, image cylinders of C:, of E:)
    "install": (case_install, ("game", "failing", "game", "demo-installer", "game"),
                ROOMY_CYLINDERS, None),
    "space": (case_space, ("game", "game"), SMALL_CYLINDERS, TINY_CYLINDERS),
    "damage": (case_damage, ("damaged", "damaged", "integrity"), ROOMY_CYLINDERS, None),
    "again": (case_again, ("demo-installer",), ROOMY_CYLINDERS, None),
    "slow": (case_demo, ("demo-installer",), ROOMY_CYLINDERS, None),
    "progress": (case_progress, ("progress",), ROOMY_CYLINDERS, None),
    "normal": (case_demo, ("demo-installer",), ROOMY_CYLINDERS, None),
}
# Files put onto the images before a case's session, per drive letter.
CASE_FILES = {"damage": DAMAGE_FILES, "again": AGAIN_FILES}
# Helpers run in front of a case's runs (by run number): the abort of the install case.
HOLD, ESC = "ONCREATE.EXE HOLD ", "ONCREATE.EXE ESC "
CASE_BEFORE = {"install": {1: HOLD + HELD_AT, 3: ESC + dos_name(STORED_NAME)},
               "space": {1: HOLD + HELD_AT},
               "progress": {1: HOLD + PROGRESS_HELD_AT}}
# The cases that read stamps back find STAMPED_PATH on C:.
STAMP_CASES = ("install", "slow", "normal")
# DOSBox's CPU for a case, where it is not core=auto at cycles=max.
CASE_CPU = {"slow": {"cycles": "3000"}, "normal": {"core": "normal"},
            "progress": {"cycles": "3000"}}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--install-exe", "--demo-installer", "--demo-game", "--mkinst", "--hostrun",
                   "--helpers", "--screenshots"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    test, runs, cylinders, tiny_cylinders = CASES[args.case]
    with tempfile.TemporaryDirectory(prefix="dosbox-install-") as work:
        games = {"demo": args.demo_game, "demo-installer": args.demo_installer}
        installers = {"demo-installer": args.demo_installer}
        for name, setsound_status in (("game", None), ("failing", 0)):
            if name in runs:
                games[name] = os.path.join(work, name)
                make_test_game(args.demo_game, games[name], setsound_status)
                installers[name] = pack(args.mkinst, args.install_exe, games[name],
                                        os.path.join(work, name.upper() + ".EXE"))
        if "progress" in runs:
            games["progress"] = os.path.join(work, "progress")
            make_progress_game(args.demo_game, games["progress"])
            installers["progress"] = pack(args.mkinst, args.install_exe, games["progress"],
                                          os.path.join(work, "PROGRESS.EXE"), ["--progress"])
        for name, with_record in (("damaged", False), ("integrity", True)):
            if name in runs:
                installers[name] = make_damaged_installer(
                    args.mkinst, args.install_exe, args.demo_game, os.path.join(work, name),
                    os.path.join(work, name.upper() + ".EXE"), with_record)
        program_folder = os.path.join(work, "d")
        os.mkdir(program_folder)
        images, drives = {}, []
        for letter, count in (("C", cylinders), ("E", tiny_cylinders)):
            if count:
                images[letter] = os.path.join(work, letter.lower() + ".img")
                harness.make_fat16_image(images[letter], count)
                for path, data in CASE_FILES.get(args.case, {}).get(letter, {}).items():
                    harness.image_write(images[letter], path, data)
                if letter == "C" and args.case in STAMP_CASES:
                    harness.image_write(images[letter], STAMPED_PATH, b"stamped by mtools\r\n",
                                        STAMPED_WHEN)
                drives.append(harness.ImageDrive(letter, images[letter], count))
        try:
            with harness.Session([installers[name] for name in runs], args.hostrun,
                                 args.helpers, args.screenshots,
                                 harness.FolderDrive("D", program_folder, PROGRAM_MIB),
                                 drives, before=CASE_BEFORE.get(args.case),
                                 **CASE_CPU.get(args.case, {})) as session:
                test(session, games, images)
        except harness.HarnessError as error:
            print("FAIL %s: %s (screenshots in %s)" % (args.case, error, args.screenshots),
                  file=sys.stderr)
            return 1
    print("PASS %s (screenshots in %s)" % (args.case, args.screenshots))
    return 0


if __name__ == "__main__":
    sys.exit(main())
