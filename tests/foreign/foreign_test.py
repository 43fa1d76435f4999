"""The real INSTALL.EXE on the DOS machine, given archives written by an independent writer.

Every installer here comes from payload_writer.py, which shares no code with mkinst, so a
fault that both our builder and our reader agree on cannot hide. Each case is one row of
CASES: a game, what stands on C: before, how the archive is damaged, what is typed, and
what the run must end with: its exit status, the texts of the box it stops at, the tree on
C: (every file byte for byte with its stamp, nothing else anywhere), config.ini byte for
byte, and the two closing lines.

A case runs twice: once with the key script cut where the box waits for its key, so the
final screen shows the box, and once to the end.

Usage: foreign_test.py --dosmachine FILE --program INSTALL.EXE [CASE...]
"""

import argparse
import calendar
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import payload_writer as writer  # noqa: E402

BANNER = b"Dunmere Installation Program  Version 1.00"
PLAY_HINT = b"Type 'DM' at the command line to play"
FAILED_HINT = b"The installation did not complete. Run INSTALL again to redo it."
SCRIPT_STOPPED = 125  # the machine's status when the script has no key left

STAMP = (1995, 6, 15, 13, 45, 30)
OLD_STAMP = (1993, 2, 1, 8, 0, 0)
DEST = "GAMES/DM"  # where the offered path "\GAMES\DM" lands, as a host path below C:
DIRECTORY = None  # an expected tree's mark for a directory


class Start:
    """An expected tree's mark for a file an interrupted entry left: a start of content
    (the whole of it, perhaps), with the entry's stamp."""

    def __init__(self, content):
        self.content = content

    def matches(self, found):
        return isinstance(found, tuple) and self.content.startswith(found[0]) and \
            found[1] == stamp_seconds(STAMP)


def sound_setup(status):
    """A DOS program that only ends with the given status: the game's sound setup."""
    code = bytes([0xB8, status, 0x4C, 0xCD, 0x21])  # mov ax, 4Cxxh; int 21h
    size = 32 + len(code)
    head = struct.pack("<2s13H", b"MZ", size % 512, (size + 511) // 512, 0, 2, 0x10, 0xFFFF,
                       0, 0x100, 0, 0, 0, 0x1C, 0)
    return head + bytes(32 - len(head)) + code


def ini_text(sections):
    """config.ini as the installer's store writes it: CR LF lines, each section behind an
    empty line, two empty lines at the end."""
    text = "".join("\r\n[%s]\r\n" % name + "".join("%s = %s\r\n" % kv for kv in keys)
                   for name, keys in sections)
    return (text + "\r\n\r\n").encode()


def configured(sections, drive="d", sound="yes"):
    """The sections after a complete run: the CD-ROM drive set where it stands, the sound
    setup's outcome behind everything."""
    out = [(name, list(keys)) for name, keys in sections]
    for name, keys in out:
        if name == "cdrom":
            keys[:] = [(k, drive if k == "drive" else v) for k, v in keys]
    if not any(name == "cdrom" for name, _ in out):
        out.append(("cdrom", [("drive", drive)]))
    out.append(("install", [("soundSetup", sound)]))
    return out


def words(count, seed):
    rng = random.Random(seed)
    pool = ("castle", "river", "the", "of", "sword", "night", "king", "stone", "road")
    return " ".join(rng.choice(pool) for _ in range(count)).encode() + b"\r\n"


def noise(count, seed):
    return random.Random(seed).randbytes(count)


CONFIG_SECTIONS = [("display", [("mode", "3")]), ("cdrom", [("drive", "e")])]
MANY_KEYS = 200  # below what a run holds straight from the drive list
TOO_MANY_KEYS = 300  # beyond it


def keys_config(count):
    return [("cdrom", [("drive", "e")]), ("keys", [("key%d" % i, "3") for i in range(count)])]


# A game: (kind, path as stored, content, implode settings). Names partly in lower case; the
# installer creates them in upper case.
def game(config=CONFIG_SECTIONS):
    return [
        ("dir", "DATA", None, None),
        ("dir", "save\\slot1", None, None),  # two levels in one entry
        ("imploded", "config.ini", ini_text(config), (writer.BINARY, 2048)),
        ("stored", "README.TXT", b"Dunmere, read me.\r\n", None),
        ("stored", "DATA\\EMPTY.DAT", b"", None),
        ("imploded", "data\\story.txt", words(30000, 1), (writer.ASCII, 1024)),
        ("stored", "DATA\\BIG.BIN", noise(70000, 2), None),
        ("imploded", "DATA\\LEVEL.MAP", noise(3000, 3) * 30, (writer.BINARY, 4096)),
        ("imploded", "SETSOUND.EXE", sound_setup(148), (writer.BINARY, 2048)),
    ]


def deep_game():
    deep = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\AB"  # 29 characters: room for 34 in front
    return [("dir", deep, None, None), ("stored", "A.TXT", b"a", None),
            ("imploded", "SETSOUND.EXE", sound_setup(148), (writer.BINARY, 2048))]


# A game whose writer joined levels with "/", which DOS takes as "\\" as well.
SLASH_GAME = [("dir", "DATA/MAPS", None, None), ("stored", "DATA/MAPS/A.TXT", b"a", None),
              ("imploded", "data/maps/b.txt", words(100, 4), (writer.BINARY, 2048)),
              ("imploded", "SETSOUND.EXE", sound_setup(148), (writer.BINARY, 2048))]
# Name fields as other writers leave them: zeros behind the NUL, or anything at all.
LOOSE_NAMES = [("stored", "A.TXT", b"a", b"*A.TXT" + bytes(26)),
               ("stored", "B.TXT", b"b", b"*B.TXT\0left over from another name\0"[:32]),
               ("imploded", "SETSOUND.EXE", sound_setup(148), (writer.BINARY, 2048))]


# A file deep down, whose path in an error box is longer than a box's line.
# The deepest file that still leaves the 34 characters of LONGEST: its folder's path, a "\"
# and 12 for the spare name it is written under beside an older copy come to 29.
DEEP_FILE = "ABCDEFGH\\ABCDEFG\\ABCDEFGH.TXT"
DEEP_FILE_GAME = [("dir", DEEP_FILE.rsplit("\\", 1)[0], None, None), ("stored", DEEP_FILE, noise(3000, 5), None),
                  ("imploded", "SETSOUND.EXE", sound_setup(148), (writer.BINARY, 2048))]


def entries_of(files):
    stamp = writer.dos_stamp(*STAMP)
    out = []
    for kind, path, content, settings in files:
        if kind == "dir":
            out.append(writer.directory(path, stamp))
        elif kind == "stored":  # settings: the name field as it stands, if given
            out.append(writer.Entry(writer.STORED + path, content, stamp, raw_name=settings))
        else:
            out.append(writer.imploded(path, content, stamp, *settings))
    return out


def host_path(path):
    return path.replace("\\", "/").upper()


def installed(files, upto=None, dest=DEST, left=None):
    """The tree files give once installed; upto: the first path not reached; left: what
    upto's file holds afterwards."""
    tree = {}
    level = ""
    for part in dest.split("/"):
        level = level + "/" + part if level else part
        tree[level] = DIRECTORY
    for kind, path, content, _ in files:
        if path == upto:
            if left is not None:
                tree[dest + "/" + host_path(path)] = left
            break
        where = dest + "/" + host_path(path)
        if kind == "dir":
            level = dest
            for part in host_path(path).split("/"):
                level += "/" + part
                tree[level] = DIRECTORY
        else:
            tree[where] = (content, STAMP)
    return tree


def offset_of(image, name):
    """Where an entry's header stands in an installer, by its stored name, or by its path
    in any case and with any kind prefix (mkinst chooses the kind)."""
    for at, found, _ in writer.walk(image[writer.PAYLOAD_OFFSET:]):
        if found == name or found.upper().lstrip("*$") == name.upper():
            return writer.PAYLOAD_OFFSET + at
    raise KeyError(name)


def packed_order(image, files):
    """The game's files in the order in which an installer holds them."""
    by_path = dict((f[1].upper().replace("/", "\\"), f) for f in files)
    # A builder may give each level its own directory entry.
    return [by_path.get(name.upper().lstrip("*$"), ("dir", name[1:], None, None))
            for _, name, _ in writer.walk(image[writer.PAYLOAD_OFFSET:])]


def in_order(upto=None, left=None, files=None):
    """An expected tree that an installer gives up to an entry in its own order."""
    return lambda image: installed(packed_order(image, game() if files is None else files),
                                   upto, left=left)


def last_entry(image):
    return writer.walk(image[writer.PAYLOAD_OFFSET:])[-1][1]


# ---- damage applied to an installer's bytes ----

def set_size(image, name, size):
    at = offset_of(image, name)
    return image[:at + 36] + struct.pack("<I", size) + image[at + 40:]


def size_to_the_end(name):
    def damage(image):
        return set_size(image, name, len(image) - offset_of(image, name) - 40)
    return damage


def byte_behind_stream(name):
    """One byte more inside the entry, behind its end code; the archive stays in step."""
    def damage(image):
        at = offset_of(image, name)
        size = struct.unpack_from("<I", image, at + 36)[0]
        end = at + 40 + size
        return set_size(image[:end] + b"\0" + image[end:], name, size + 1)
    return damage


def stream_cut(name, keep):
    """The entry's stream cut to keep bytes, its size field telling the truth."""
    def damage(image):
        at = offset_of(image, name)
        size = struct.unpack_from("<I", image, at + 36)[0]
        return set_size(image[:at + 40 + keep] + image[at + 40 + size:], name, keep)
    return damage


def cut_inside(name, keep):
    """The file ends keep bytes into the entry's data."""
    return lambda image: image[:offset_of(image, name) + 40 + keep]


def cut_before(name):
    return lambda image: image[:offset_of(image, name(image) if callable(name) else name)]


def flip_header(name, at, mask=0x01):
    def damage(image):
        where = offset_of(image, name) + at
        return image[:where] + bytes([image[where] ^ mask]) + image[where + 1:]
    return damage


def flip_decodable(name):
    """A bit flipped inside an implode stream where the stream still decodes to as many
    bytes as before, other ones (StormLib's decoder tells)."""
    def damage(image):
        at = offset_of(image, name) + 40
        size = struct.unpack_from("<I", image, at - 4)[0]
        stream = image[at:at + size]
        status, original = writer.explode(stream)
        for bit in range(size * 4, size * 8):  # from the middle on
            changed = bytearray(stream)
            changed[bit // 8] ^= 1 << (bit % 8)
            status, out = writer.explode(bytes(changed))
            if status == 0 and len(out) == len(original) and out != original:
                return image[:at] + bytes(changed) + image[at + size:]
        raise RuntimeError("no flip in %s still decodes" % name)
    return damage


def record_start(image):
    """Where the bytes behind the program's end stop being zeros: the builder's record."""
    at = len(writer.program_image(image))
    while at < writer.PAYLOAD_OFFSET and image[at] == 0:
        at += 1
    return at


def record_flip(image):
    at = record_start(image)
    return image[:at] + bytes([image[at] ^ 0x04]) + image[at + 1:]


def without_record(then=None):
    def damage(image):
        at = len(writer.program_image(image))
        image = image[:at] + bytes(writer.PAYLOAD_OFFSET - at) + image[writer.PAYLOAD_OFFSET:]
        return then(image) if then else image
    return damage


def flip(name, data_offset, mask=0x10):
    def damage(image):
        at = offset_of(image, name) + 40 + data_offset
        return image[:at] + bytes([image[at] ^ mask]) + image[at + 1:]
    return damage


def rename(name, raw):
    def damage(image):
        at = offset_of(image, name)
        return image[:at] + raw + image[at + 32:]
    return damage


def append(tail):
    return lambda image: image + tail


def flipped(files, path, data_offset, mask=0x10):
    out = []
    for kind, p, content, settings in files:
        if p == path:
            content = content[:data_offset] + bytes([content[data_offset] ^ mask]) + \
                content[data_offset + 1:]
        out.append((kind, p, content, settings))
    return out


# ---- key scripts ----

TO_PATH = ["wait Main Menu", "key Enter", "wait Select Destination Drive", "key Enter",
           "wait Enter a drive path"]
CLEAR_FIELD = ["key Backspace"] * len("\\GAMES\\DM")
COMPLETE = ["wait Install Complete", "key Enter"]
# ESC in the middle of DATA\BIG.BIN, then "Abort!" in the confirmation.
ABORT_IN_BIG = ["wait Creating file DATA\\BIG.BIN", "key Esc", "wait Abort Installation",
                "key Down", "wait Stop installation process.", "key Enter"]
# The break keys in every dialog on the way, one in the middle of the typed path.
BREAKS_TO_PATH = ["wait Main Menu", "key Ctrl-C", "key Ctrl-Break", "key Enter",
                  "wait Select Destination Drive", "key Ctrl-Break", "key Ctrl-C", "key Enter",
                  "wait Enter a drive path"]
BREAKS_IN_PATH = CLEAR_FIELD + ["type GAMES", "key Ctrl-C", "key Ctrl-Break", "type \\DM",
                                "key Enter"]
# Out of a refused path: the box, then back through the dialogs to the end.
LEAVE = ["key Enter", "wait Enter a drive path", "key Esc", "wait Select Destination Drive",
         "key Esc", "wait Main Menu", "key Esc"]


def typed(text, *extra):
    return CLEAR_FIELD + ["type " + text] + ["key " + k for k in extra] + ["key Enter"]


class Case:
    def __init__(self, name, files=None, packer="writer", damage=None, before=None, drive="",
                 memory=None,
                 start=TO_PATH, path=("key Enter",), stop=None, box=(), then=COMPLETE, status=0,
                 tree=None, config=None, hint=PLAY_HINT, dest=DEST):
        self.name = name
        self.dest = dest  # the destination, as a host path below C:
        self.files = game() if files is None else files
        self.packer = packer  # "writer" (payload_writer.py) or "mkinst", which adds its record
        self.damage = damage
        self.before = before or {}  # host path below C: -> bytes, stamped OLD_STAMP
        self.drive = drive  # options of drive C:
        self.memory = memory
        self.start = list(start)  # the keys up to the path entry
        self.path = list(path)  # the keys at the path entry
        self.stop = stop  # the text of the box the run stops at
        self.box = box  # texts on the screen there
        self.then = list(then)  # the keys from the box (or the unpacking) on
        self.status = status
        self.tree = tree  # C: afterwards; None: the whole game, with config
        self.config = config  # config.ini afterwards, bytes; None: not compared
        self.hint = hint


def whole(files=None, config=CONFIG_SECTIONS):
    tree = installed(game(config) if files is None else files)
    del tree[DEST + "/CONFIG.INI"]
    return tree


def before_with(tree, before):
    """An expected tree with the files that stood before and that it does not name: they
    stay byte for byte."""
    out = dict(tree)
    for path, content in before.items():
        if path in tree:
            continue
        parts = path.split("/")
        for i in range(1, len(parts)):
            out["/".join(parts[:i])] = DIRECTORY
        out[path] = (content, OLD_STAMP)
    return out


def with_config(text):
    """The game with config.ini of these bytes, as some editor left them."""
    return [(kind, path, text if path == "config.ini" else content, how)
            for kind, path, content, how in game()]


# The names the installer writes under beside a file it replaces, shipped by the game ahead
# of the files they would be used for.
SPARE_NAMES = ["NEWFILE1.$$$", "NEWFILE2.$$$", "OLDFILE1.$$$", "INISAVE.$$$"]
SPARE_GAME = game()[:2] + [("stored", name, b"shipped as " + name.encode() + b"\r\n", None)
                           for name in SPARE_NAMES + ["DATA\\NEWFILE1.$$$"]] + game()[2:]
# A game installed before, every file of it to be replaced.
EARLIER = {DEST + "/" + host_path(path): b"older\r\n" for kind, path, _, _ in SPARE_GAME
           if kind != "dir"}
PLAYERS_OWN = {DEST + "/" + name: b"the player's own\r\n" for name in
               SPARE_NAMES + ["OLDFILE2.$$$", "DATA/NEWFILE1.$$$", "DATA/OLDFILE1.$$$"]}
KEEPER = [("cdrom", [("drive", "e")]), ("display", [("mode", "3"), ("name", "keeper")])]
OLD_CONFIG = b"; the player's own\r\n[cdrom]\r\ndrive = q\r\n"
OLD_BIG = b"an older BIG.BIN\r\n" * 100
GAME = game()
CONFIG_AFTER = ini_text(configured(CONFIG_SECTIONS))
PACKED_TOO_MANY = ini_text(keys_config(TOO_MANY_KEYS))
STORED_FLIP = flipped(GAME, "DATA\\BIG.BIN", 12345)
DAMAGED_BOX = "The installation has been stopped."
NO_SOUND_SETUP = [f for f in GAME if f[1] != "SETSOUND.EXE"]
LEAST, SHORT = "least", "short"  # memory: the least the unpacking starts in, a paragraph less
RECORD_BOX = ["Copy the installer again, or clean the CD,", DAMAGED_BOX]
# With the deep game's 29-character directory below it, 63 characters below the root.
LONGEST = "PPPPPPPP/QQQQQQQQ/RRRRRRRR/SSSSSS"

CASES = [
    Case("complete", tree=whole(), config=CONFIG_AFTER),
    Case("stray_bytes_behind_the_last_entry", damage=append(b"\xAA" * 39), tree=whole(),
         config=CONFIG_AFTER),
    Case("cut_at_an_entry_boundary", damage=cut_before("SETSOUND.EXE"),
         then=["wait SETSOUND.EXE was not executed", "key Enter"] + COMPLETE,
         tree=installed(GAME, upto="SETSOUND.EXE"),
         config=ini_text(configured(CONFIG_SECTIONS, sound="no"))),
    Case("flipped_stored_byte_without_record", damage=flip("*DATA\\BIG.BIN", 12345),
         tree=whole(STORED_FLIP), config=CONFIG_AFTER),
    Case("slashes_in_entry_names", files=SLASH_GAME, tree=installed(SLASH_GAME),
         config=ini_text(configured([]))),
    Case("loose_name_fields", files=LOOSE_NAMES, tree=installed(LOOSE_NAMES),
         config=ini_text(configured([]))),
    Case("empty_archive", files=[], then=["wait SETSOUND.EXE was not executed", "key Enter"] +
         COMPLETE, tree=installed([]), config=ini_text(configured([], sound="no"))),
    Case("over_an_old_installation", before={DEST + "/README.TXT": b"old\r\n",
                                             DEST + "/DATA/BIG.BIN": OLD_BIG,
                                             DEST + "/CONFIG.INI": OLD_CONFIG},
         tree=whole(), config=CONFIG_AFTER),
    Case("spare_names_shipped_over_an_earlier_installation", files=SPARE_GAME,
         before=EARLIER, tree=whole(SPARE_GAME), config=CONFIG_AFTER),
    Case("spare_names_the_player_keeps", before=dict(PLAYERS_OWN, **{
         DEST + "/README.TXT": b"old\r\n", DEST + "/DATA/BIG.BIN": OLD_BIG}),
         tree=before_with(whole(), PLAYERS_OWN), config=CONFIG_AFTER),
    Case("config_without_a_line_end_at_the_end",
         files=with_config(b"[cdrom]\r\ndrive = e\r\n[display]\r\nmode = 3\r\nname = keeper"),
         config=ini_text(configured(KEEPER))),
    Case("config_with_a_nul_inside_a_line",
         files=with_config(b"[cdrom]\r\ndrive = e\r\n[display]\r\nmode = 3\r\nname = kee\0per\r\n"),
         config=ini_text(configured(KEEPER))),
    Case("many_config_keys", files=game(keys_config(MANY_KEYS)),
         tree=whole(config=keys_config(MANY_KEYS)),
         config=ini_text(configured(keys_config(MANY_KEYS)))),
    # The typed destination.
    Case("slashes", path=typed("GAMES/DM"), tree=whole(), config=CONFIG_AFTER),
    Case("rooted_slashes_and_trailing_blanks", path=typed("/GAMES/DM", "Right", "End", "Del"),
         tree=whole(), config=CONFIG_AFTER),
    Case("blank_inside", path=typed("GAMES\\D M"), stop="This path cannot be used:",
         box=["The path holds a blank, which DOS refuses."], then=LEAVE, status=3, tree={}),
    Case("longest_destination", files=deep_game(), path=typed("\\" + LONGEST.replace("/", "\\")),
         dest=LONGEST, tree=installed(deep_game(), dest=LONGEST), config=ini_text([("cdrom", [("drive", "d")]),
                                                  ("install", [("soundSetup", "yes")])])),
    Case("destination_too_long", files=deep_game(),
         path=typed("\\" + LONGEST.replace("/", "\\") + "S"),
         stop="This path is too long for DOS:",
         box=["This game allows a path of at most 34 characters."], then=LEAVE, status=3,
         tree={}),
    Case("long_path_in_the_error_box", files=DEEP_FILE_GAME,
         path=typed("\\" + LONGEST.replace("/", "\\")), damage=cut_inside("*" + DEEP_FILE, 100),
         stop="Unable to install", dest=LONGEST,
         box=["C:\\" + LONGEST.replace("/", "\\") + "\\" + DEEP_FILE,
              "The installer file ends early; it is damaged.", DAMAGED_BOX],
         then=["key Enter"], status=2, hint=FAILED_HINT,
         tree=installed(DEEP_FILE_GAME, upto=DEEP_FILE, dest=LONGEST,
                        left=(DEEP_FILE_GAME[1][2][:100], STAMP))),
    # Damaged archives.
    Case("size_runs_to_the_end", damage=size_to_the_end("data\\story.txt"),
         stop="Unable to install C:\\GAMES\\DM\\DATA\\STORY.TXT",
         box=["Its packed data is damaged.", DAMAGED_BOX], then=["key Enter"], status=2,
         tree=installed(GAME, upto="data\\story.txt", left=Start(GAME[5][2])),
         hint=FAILED_HINT),
    Case("byte_behind_the_end_code", damage=byte_behind_stream("DATA\\LEVEL.MAP"),
         stop="Unable to install C:\\GAMES\\DM\\DATA\\LEVEL.MAP",
         box=["Its packed data is damaged.", DAMAGED_BOX], then=["key Enter"], status=2,
         tree=installed(GAME, upto="DATA\\LEVEL.MAP", left=Start(GAME[7][2])),
         hint=FAILED_HINT),
    Case("cut_inside_stored_data", damage=cut_inside("*DATA\\BIG.BIN", 20000),
         stop="Unable to install C:\\GAMES\\DM\\DATA\\BIG.BIN",
         box=["The installer file ends early; it is damaged.", DAMAGED_BOX],
         then=["key Enter"], status=2,
         tree=installed(GAME, upto="DATA\\BIG.BIN", left=(GAME[6][2][:20000], STAMP)),
         hint=FAILED_HINT),
    Case("cut_inside_a_stream", damage=cut_inside("SETSOUND.EXE", 10),
         stop="Unable to install C:\\GAMES\\DM\\SETSOUND.EXE",
         box=["The installer file ends early; it is damaged.", DAMAGED_BOX],
         then=["key Enter"], status=2,
         tree=installed(GAME, upto="SETSOUND.EXE", left=Start(GAME[8][2])), hint=FAILED_HINT),
    Case("name_without_nul", damage=rename("*README.TXT", b"*README.TXT" + b"X" * 21),
         stop="The installer's archive is damaged:", box=["an entry name is not terminated"],
         then=["key Enter"], status=2, tree=installed(GAME, upto="README.TXT"),
         hint=FAILED_HINT),
    Case("name_climbs_out", damage=rename("*README.TXT", writer.header("*..\\README.TXT", 0)[:32]),
         stop="The installer's archive is damaged:", box=["an entry name holds a . or .. level"],
         then=["key Enter"], status=2, tree=installed(GAME, upto="README.TXT"),
         hint=FAILED_HINT),
    # What stands on the disk.
    Case("config_too_large", files=game(keys_config(TOO_MANY_KEYS)),
         stop="CONFIG.INI is too large to change in the memory left.",
         box=["The file has been kept as it was."], then=["key Enter"], status=2,
         tree=installed(game(keys_config(TOO_MANY_KEYS))), hint=FAILED_HINT),
    Case("destination_is_a_file", before={"GAMES/DM": b"a file\r\n"},
         stop="Unable to install C:\\GAMES\\DM",
         box=["The directory could not be created or entered.", DAMAGED_BOX],
         then=["key Enter"], status=2, tree={}, hint=FAILED_HINT),
    Case("payload_level_is_a_file", before={"GAMES/DM/DATA": b"a file\r\n"},
         stop="Unable to install C:\\GAMES\\DM\\DATA",
         box=["The directory could not be created or entered.", DAMAGED_BOX],
         then=["key Enter"], status=2, tree={"GAMES": DIRECTORY, DEST: DIRECTORY},
         hint=FAILED_HINT),
    Case("damaged_stream_over_an_old_config", before={DEST + "/CONFIG.INI": OLD_CONFIG},
         damage=stream_cut("config.ini", 20), stop="Unable to install C:\\GAMES\\DM\\CONFIG.INI",
         box=["Its packed data is damaged.", DAMAGED_BOX], then=["key Enter"], status=2,
         tree=installed(GAME, upto="config.ini"), hint=FAILED_HINT),
    Case("full_disk_over_an_old_file", before={DEST + "/DATA/BIG.BIN": OLD_BIG},
         drive=",full=%d" % (len(ini_text(CONFIG_SECTIONS)) + 19 + len(words(30000, 1)) + 30000),
         stop="Unable to install C:\\GAMES\\DM\\DATA\\BIG.BIN", box=["The disk is full.", DAMAGED_BOX],
         then=["key Enter"], status=2, tree=installed(GAME, upto="DATA\\BIG.BIN"),
         hint=FAILED_HINT),
    Case("abort_over_an_old_file", before={DEST + "/DATA/BIG.BIN": OLD_BIG}, then=ABORT_IN_BIG,
         status=3, tree=installed(GAME, upto="DATA\\BIG.BIN")),
    Case("abort_inside_a_new_file", then=ABORT_IN_BIG, status=3,
         tree=installed(GAME, upto="DATA\\BIG.BIN", left=Start(GAME[6][2]))),
    # The break keys: nothing in a dialog, the abort confirmation while unpacking.
    Case("break_keys_in_dialogs", start=BREAKS_TO_PATH, path=BREAKS_IN_PATH, tree=whole(),
         config=CONFIG_AFTER),
    Case("ctrl_c_while_unpacking", path=["key Enter", "wait Creating file DATA\\BIG.BIN",
                                         "key Ctrl-C"],
         stop="Abort Installation", box=["Abort!"],
         then=["key Down", "wait Stop installation process.", "key Enter"], status=3,
         tree=installed(GAME, upto="DATA\\BIG.BIN", left=Start(GAME[6][2]))),
    Case("ctrl_break_while_unpacking", path=["key Enter", "wait Creating file DATA\\STORY.TXT",
                                             "key Ctrl-Break"],
         stop="Abort Installation", box=["Continue ..."], then=["key Enter"] + COMPLETE,
         tree=whole(), config=CONFIG_AFTER),
    # Installers from mkinst, which carry the integrity record, damaged after the build.
    Case("record_flipped_stored_byte_over_an_old_file", packer="mkinst",
         before={DEST + "/DATA/BIG.BIN": OLD_BIG}, damage=flip("DATA\\BIG.BIN", 12345),
         stop="The installer's data is damaged: DATA\\BIG.BIN", box=RECORD_BOX,
         then=["key Enter"], status=2, tree=in_order(upto="DATA\\BIG.BIN"), hint=FAILED_HINT),
    Case("record_flipped_stream_that_decodes", packer="mkinst",
         damage=flip_decodable("DATA\\STORY.TXT"),
         stop="The installer's data is damaged: DATA\\STORY.TXT", box=RECORD_BOX,
         then=["key Enter"], status=2, tree=in_order(upto="data\\story.txt"), hint=FAILED_HINT),
    Case("record_flipped_header_stamp", packer="mkinst", damage=flip_header("README.TXT", 32),
         stop="The installer's data is damaged: README.TXT", box=RECORD_BOX,
         then=["key Enter"], status=2, tree=in_order(upto="README.TXT"), hint=FAILED_HINT),
    Case("record_payload_cut_at_an_entry", packer="mkinst", damage=cut_before(last_entry),
         stop="The installer's data is damaged: it ends early.", box=RECORD_BOX,
         then=["key Enter"], status=2, tree=in_order(),
         hint=FAILED_HINT),
    Case("record_bytes_added", packer="mkinst", damage=append(b"\0" * 7),
         stop="The installer's data is damaged: it is longer", box=RECORD_BOX,
         then=["key Enter"], status=2, tree=in_order(), hint=FAILED_HINT),
    Case("record_damaged", packer="mkinst", damage=record_flip,
         stop="The installer's data is damaged: its check record.", box=RECORD_BOX,
         then=["key Enter"], status=2, tree={}, hint=FAILED_HINT),
    Case("no_record_flipped_stored_byte", packer="mkinst",
         damage=without_record(flip("DATA\\BIG.BIN", 12345)), tree=whole(STORED_FLIP),
         config=CONFIG_AFTER),
    Case("esc_in_the_least_memory", files=NO_SOUND_SETUP, memory=LEAST,
         path=["key Enter", "wait Creating file DATA\\STORY.TXT", "key Esc"],
         stop="Abort Installation", box=["Continue ..."],
         then=["key Enter", "wait SETSOUND.EXE was not executed", "key Enter"] + COMPLETE,
         tree=whole(NO_SOUND_SETUP), config=ini_text(configured(CONFIG_SECTIONS, sound="no"))),
    Case("short_memory", memory=SHORT, then=[], status=1, tree={},
         box=["Installing"], hint=None),
]


# ---- running ----

def stamp_seconds(stamp):
    return calendar.timegm(stamp + (0, 0, 0))


def read_tree(root):
    found = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root)
            if os.path.isdir(full):
                found[rel] = DIRECTORY
            else:
                with open(full, "rb") as f:
                    found[rel] = (f.read(), int(os.stat(full).st_mtime))
    return found


def describe(value):
    if isinstance(value, Start):
        return "a stamped start of %d bytes" % len(value.content)
    if isinstance(value, tuple):
        return "%d bytes, stamp %d" % (len(value[0]), value[1])
    return "a directory" if value is DIRECTORY else value


def script_text(lines):
    return "\n".join(lines) + "\n"


class Runner:
    def __init__(self, dosmachine, program, mkinst=None):
        self.dosmachine = dosmachine
        self.program_path = program
        self.mkinst = mkinst
        with open(program, "rb") as f:
            self.program = f.read()
        self.failures = []

    def fail(self, case, text):
        self.failures.append("%s: %s" % (case.name, text))

    def run(self, work, case, image, lines, memory):
        c, d = os.path.join(work, "C"), os.path.join(work, "D")
        for folder in (c, d):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        with open(os.path.join(d, "INSTALL.EXE"), "wb") as f:
            f.write(image)
        for path, content in case.before.items():
            full = os.path.join(c, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(content)
            os.utime(full, (stamp_seconds(OLD_STAMP),) * 2)
        keys = os.path.join(work, "keys")
        with open(keys, "w") as f:
            f.write(script_text(lines))
        screen = os.path.join(work, "screen")
        command = [self.dosmachine, "--drive", "C=" + c + case.drive, "--drive", "D=" + d,
                   "--current", "D", "--keys", keys, "--screen-out", screen]
        if memory:
            command += ["--memory", str(memory)]
        command.append("D:\\INSTALL.EXE")
        done = subprocess.run(command, capture_output=True, timeout=120,
                              env=dict(os.environ, TZ="UTC"))
        text = open(screen, encoding="utf-8", errors="replace").read() \
            if os.path.exists(screen) else ""
        return done, text, c, d

    def pack(self, case, work):
        if case.packer == "writer":
            return writer.installer(self.program, entries_of(case.files))
        game_dir, out = os.path.join(work, "game"), os.path.join(work, "OUT.EXE")
        for kind, path, content, _ in case.files:
            full = os.path.join(game_dir, host_path(path))
            os.makedirs(full if kind == "dir" else os.path.dirname(full), exist_ok=True)
            if kind != "dir":
                with open(full, "wb") as f:
                    f.write(content)
                os.utime(full, (stamp_seconds(STAMP),) * 2)
        subprocess.run([self.mkinst, "pack", game_dir, "-o", out, "--stub", self.program_path,
                        "--quiet"], check=True, env=dict(os.environ, TZ="UTC"))
        with open(out, "rb") as f:
            return f.read()

    def check(self, case, work):
        os.makedirs(work, exist_ok=True)
        image = self.pack(case, work)
        if case.damage:
            image = case.damage(image)
        memory = case.memory
        if memory in (LEAST, SHORT):
            memory = self.least_memory(work, image) - (16 if memory == SHORT else 0)
        lines = case.start + case.path
        if case.stop:
            done, screen, _, _ = self.run(work, case, image, lines + ["wait " + case.stop], memory)
            if done.returncode != SCRIPT_STOPPED:
                self.fail(case, "did not stop at %r (status %d): %s" %
                          (case.stop, done.returncode, done.stderr.decode(errors="replace")))
            for text in [case.stop] + list(case.box):
                if text not in screen:
                    self.fail(case, "the screen lacks %r:\n%s" % (text, screen))
            if "^C" in screen:
                self.fail(case, "DOS wrote ^C into the screen:\n" + screen)
        then = (["wait " + case.stop] if case.stop else []) + case.then
        done, screen, c, d = self.run(work, case, image, lines + then, memory)
        if done.returncode != case.status:
            self.fail(case, "status %d, not %d: %s" % (done.returncode, case.status,
                                                        done.stderr.decode(errors="replace")))
        if not case.stop:
            for text in case.box:
                if text not in screen:
                    self.fail(case, "the final screen lacks %r:\n%s" % (text, screen))
        self.check_console(case, done.stdout)
        self.check_tree(case, c, d, image)

    def check_console(self, case, out):
        if case.hint is None:
            if not out.endswith(b"Unable to allocate work buffer\r\n"):
                self.fail(case, "console: %r" % out)
            return
        expected = BANNER + b"\r\n" + BANNER + b"\r\n" + case.hint + b"\r\n"
        if out != expected:
            self.fail(case, "console %r, not %r" % (out, expected))

    def check_tree(self, case, c, d, image):
        expected = {}
        tree = whole(case.files) if case.tree is None else case.tree
        if callable(tree):
            tree = tree(image)
        for path, value in before_with(tree, case.before).items():
            expected[path] = value if value is DIRECTORY or isinstance(value, Start) else \
                (value[0], stamp_seconds(value[1]))
        found = read_tree(c)
        config_path = case.dest + "/CONFIG.INI"
        config = found.pop(config_path, None)
        if case.config is not None:
            if config is None or config[0] != case.config:
                self.fail(case, "config.ini %r, not %r" % (config and config[0], case.config))
        elif config_path in expected:
            want = expected[config_path]
            if config != want:
                self.fail(case, "config.ini %r, not kept as %r" % (config, want))
        expected.pop(config_path, None)
        self.compare(case, found, expected)
        left = read_tree(d)
        if left != {"INSTALL.EXE": (image, left.get("INSTALL.EXE", (b"", 0))[1])}:
            self.fail(case, "D: holds %s" % sorted(left))

    def compare(self, case, found, expected):
        for path in sorted(set(found) | set(expected)):
            have, want = found.get(path, "missing"), expected.get(path, "not expected")
            if have == want or (isinstance(want, Start) and want.matches(have)):
                continue
            self.fail(case, "%s: %s, expected %s" % (path, describe(have), describe(want)))

    def least_memory(self, work, image):
        """The least conventional memory in which the unpacking starts (the sound setup, a
        program of its own, needs more); a paragraph less holds the dialogs up to the path
        entry but not what the unpacking needs."""
        probe = Case("probe")

        def unpacks(memory):
            done, _, _, _ = self.run(work, probe, image, TO_PATH + ["key Enter"], memory)
            # Run, and further than the fatal line: the script ran out inside the unpacking.
            return done.returncode == SCRIPT_STOPPED and done.stdout.startswith(BANNER)

        def reaches_path(memory):
            done, screen, _, _ = self.run(work, probe, image, TO_PATH, memory)
            return done.returncode == SCRIPT_STOPPED and "Enter a drive path" in screen

        low, high = 16384, 655360
        while high - low > 16:
            middle = (low + high) // 2 & ~15
            low, high = (low, middle) if unpacks(middle) else (middle, high)
        if not reaches_path(high - 16):
            raise RuntimeError("no memory size holds the dialogs but not the buffers")
        return high


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dosmachine", required=True)
    parser.add_argument("--program", required=True, help="the DOS program, INSTALL.EXE")
    parser.add_argument("--mkinst", help="the builder, for the cases of its installers")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    runner = Runner(args.dosmachine, args.program, args.mkinst)
    chosen = [c for c in CASES if (not args.cases or c.name in args.cases) and
              (args.mkinst or c.packer != "mkinst")]
    with tempfile.TemporaryDirectory(prefix="foreign-") as work:
        for case in chosen:
            before = len(runner.failures)
            runner.check(case, os.path.join(work, case.name))
            print("%-40s %s" % (case.name, "ok" if len(runner.failures) == before else "FAILED"))
    for failure in runner.failures:
        print(failure)
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
