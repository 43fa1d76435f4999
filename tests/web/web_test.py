"""The installer on the web: mkinst web's site, the page in headless Chromium, and the real
INSTALL.EXE in DOSBox compiled to WebAssembly against the host build.

Cases:
  site       mkinst web: the files of the site, the bundle read back by Python's zipfile
             (CRCs, folders, the start-up batch), the assets of an installed mkinst, and
             its refusals, of a damaged installer among them, and --force;
  emulators  DOSBox of the emulators package in Node: a full installation of the demo
             installer and leaving from the main menu, every screen compared cell for cell
             with hostrun's, the installed tree read back from the emulator's file system;
  page       the site on a static server on 127.0.0.1, in Chromium at 1280 x 800: the page
             fits the window; leaving from the main menu and what the page says; a damaged
             installer's error and the page's picture of it; an installation to C:\DUNMERE
             with keys typed into the page, the folder the page names, the tree read back
             from the emulator and from the zip the page makes; a reload that offers the
             kept game at once and starts it; "Install again"; no request but to that
             server;
  endings    the page's words for the other ends: a PC with too little memory for the
             installer's run, one on which DOS cannot load it, one with a CGA;
  phone      the same site at a phone's 390 x 844 with touch: the keys to tap and the text
             field drive the installer to the end, into C:\PHONE, and start the game.

Usage: web_test.py CASE --mkinst FILE --demo-installer FILE --demo-game DIR --hostrun FILE
                   --helpers DIR --web-assets DIR --screenshots DIR
"""

import argparse
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import web_harness as web

sys.path.insert(0, os.path.join(web.HERE, "..", "dosbox"))
import install_test as dosbox_install  # noqa: E402

harness = web.harness
check = dosbox_install.check

STATUS_COMPLETE, STATUS_STOPPED, STATUS_LEFT = 0, 2, 3  # INSTALL.EXE's
STATUS_OK, STATUS_FAULT, STATUS_USAGE, STATUS_IO = 0, 1, 2, 3  # mkinst's
SOUND_SUCCESS = 148
ROOMY_MIB = 100

SITE_FILES = sorted([
    "index.html", "dunmere.js", "dunmere.css", "installer.jsdos", "js-dos/js-dos.js",
    "js-dos/js-dos.css", "js-dos/emulators/emulators.js", "js-dos/emulators/wdosbox.js",
    "js-dos/emulators/wdosbox.wasm", "js-dos/emulators/wlibzip.js",
    "js-dos/emulators/wlibzip.wasm"])
BUNDLE_ENTRIES = [".jsdos/", ".jsdos/dosbox.conf", "c/", "c/EMPTY.TMP", "d/", "d/INSTALL.EXE"]
DEMO_CONFIG_LINES = (b"[cdrom]\r\ndrive = d\r\n", b"[install]\r\nsoundSetup = yes\r\n")
DEFAULT_PATH = "\\GAMES\\DM"
CUSTOM_PLACE = "C:\\DUNMERE"
# The archive behind the program, and the size of an entry's header (installer/archive.h).
PAYLOAD_OFFSET = 65536
ENTRY_HEADER_BYTES = 40
# What MEM of the emulators' DOSBox reports free when the start-up batch runs.
FREE_CONVENTIONAL_KIB = 632
PAGE_TIMEOUT = 30.0
INSTALL_TIMEOUT = 180.0


def make_site(mkinst, installer, folder):
    subprocess.run([mkinst, "web", installer, "-o", folder], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


def site_files(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in names]
    return sorted(found)


def check_demo_tree(folder, demo_game, what):
    """folder holds the demo game, config.ini as the installer and the sound setup leave it."""
    demo = dosbox_install.source_tree(demo_game)
    tree = dosbox_install.source_tree(folder)
    check(sorted(tree) == sorted(demo), "%s holds %s, expected %s" % (what, sorted(tree),
                                                                       sorted(demo)))
    for path, data in demo.items():
        if path != "CONFIG.INI":
            check(tree[path] == data, "%s: %s differs from the demo game" % (what, path))
    for line in DEMO_CONFIG_LINES:
        check(line in tree["CONFIG.INI"], "%s: config.ini lacks %r: %r" % (
            what, line, tree["CONFIG.INI"]))


# ---- site ------------------------------------------------------------------------------

def case_site(args, work):
    folder = make_site(args.mkinst, args.demo_installer, os.path.join(work, "site"))
    check(site_files(folder) == SITE_FILES, "the site holds %s" % site_files(folder))
    with zipfile.ZipFile(os.path.join(folder, "installer.jsdos")) as bundle:
        check(bundle.namelist() == BUNDLE_ENTRIES, "the bundle holds %s" % bundle.namelist())
        check(bundle.testzip() is None, "a CRC in the bundle is wrong")
        with open(args.demo_installer, "rb") as exe:
            check(bundle.read("d/INSTALL.EXE") == exe.read(), "the bundle's installer differs")
        conf = bundle.read(".jsdos/dosbox.conf").decode("ascii")
        for line in ("mount d d -t cdrom", "del C:\\EMPTY.TMP", "INSTALL.EXE",
                     "echo INSTALL.EXE ended with exit status %DMRC%.", "cd",
                     "call D:\\KEPT.BAT", "DM.EXE"):
            check(line in conf.splitlines(), "the start-up batch lacks %r" % line)
        # DOSBox's AUTOEXEC.BAT holds 4 KiB; a longer one stops the emulator at start.
        autoexec = conf[conf.index("[autoexec]"):]
        check(len(autoexec) < 3000, "the start-up batch takes %d bytes" % len(autoexec))

    # An installed mkinst takes the page and the player from share/dunmere/web beside its
    # bin/, before the build tree's.
    prefix = os.path.join(work, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    shutil.copy(args.mkinst, os.path.join(prefix, "bin", "mkinst"))
    shutil.copytree(args.web_assets, os.path.join(prefix, "share", "dunmere", "web"))
    marker = b"<!-- the installed copy -->\n"
    with open(os.path.join(prefix, "share", "dunmere", "web", "index.html"), "ab") as page:
        page.write(marker)
    installed = make_site(os.path.join(prefix, "bin", "mkinst"), args.demo_installer,
                          os.path.join(work, "installed-site"))
    with open(os.path.join(installed, "index.html"), "rb") as page:
        check(page.read().endswith(marker), "an installed mkinst took another page")

    # A damaged installer, a flipped bit or cut short, is refused with its damaged entries
    # named, as verify names them; --force writes its site all the same.
    damaged = flipped_installer(args.demo_installer, os.path.join(work, "flipped.exe"))
    with open(args.demo_installer, "rb") as exe:
        whole = exe.read()
        cut = whole[:middle_of_entry(whole, b"SETUP.EXE")]
    with open(os.path.join(work, "cut.exe"), "wb") as out:
        out.write(cut)
    for installer, entry in ((damaged, "(DM.EXE): damaged"), (os.path.join(work, "cut.exe"),
                                                             "its data runs past the end")):
        refused = os.path.join(work, "refused")
        ran = subprocess.run([args.mkinst, "web", installer, "-o", refused], capture_output=True,
                             text=True)
        check(ran.returncode == STATUS_FAULT, "%s: exit status %d" % (installer, ran.returncode))
        check(entry in ran.stderr and "no site written" in ran.stderr,
              "%s: the refusal says %r" % (installer, ran.stderr))
        check(not os.path.exists(refused), "%s: a site was written" % installer)
    forced = os.path.join(work, "forced")
    ran = subprocess.run([args.mkinst, "web", damaged, "-o", forced, "--force"],
                         capture_output=True, text=True)
    check(ran.returncode == STATUS_OK and "warning" in ran.stderr,
          "--force: exit status %d, %r" % (ran.returncode, ran.stderr))
    check(site_files(forced) == SITE_FILES, "--force wrote %s" % site_files(forced))

    # Refusals: a program that carries no archive, a command line without -o, an assets
    # folder without the player. None of them writes anything.
    empty_assets = os.path.join(work, "assets")
    os.mkdir(empty_assets)
    for name, command, status in [
            ("no archive", [args.mkinst, "web", os.path.join(args.demo_game, "DM.EXE"), "-o",
                            os.path.join(work, "refused")], STATUS_FAULT),
            ("no -o", [args.mkinst, "web", args.demo_installer], STATUS_USAGE),
            ("no player", [args.mkinst, "web", args.demo_installer, "-o",
                           os.path.join(work, "refused"), "--assets", empty_assets], STATUS_IO)]:
        ran = subprocess.run(command, capture_output=True, text=True)
        check(ran.returncode == status, "%s: exit status %d, expected %d (%s)" % (
            name, ran.returncode, status, ran.stderr.strip()))
        check(ran.stderr.startswith("mkinst: "), "%s: no message: %r" % (name, ran.stderr))
        check(not os.path.exists(os.path.join(work, "refused")), "%s: wrote a site" % name)


# ---- emulators -------------------------------------------------------------------------

def case_emulators(args, work):
    c_folder, d_folder = os.path.join(work, "c"), os.path.join(work, "d")
    os.mkdir(c_folder)
    os.mkdir(d_folder)
    with web.EmulatorSession("dosbox", args.demo_installer, args.hostrun, args.helpers,
                             args.screenshots, web.EmulatorDrive("D", d_folder, ROOMY_MIB),
                             [web.EmulatorDrive("C", c_folder, ROOMY_MIB)], runs=2) as session:
        result = session.run([("key Enter", "drive-list"), ("key Enter", "path-entry"),
                              ("key Enter", "unpacking"), (dosbox_install.COMPLETE, "complete"),
                              ("key Enter", "closed")],
                             program_result=SOUND_SUCCESS, timeout=INSTALL_TIMEOUT)
        dosbox_install.check_ending(result, STATUS_COMPLETE, "C:\\GAMES\\DM", "installation")
        seconds = dosbox_install.unpacking_seconds(result)
        result = session.run([("key Esc", "closed")])
        dosbox_install.check_ending(result, STATUS_LEFT, "D:\\", "ESC in the main menu")
        installed = os.path.join(work, "installed")
        session.pull("C", installed)
    check_demo_tree(os.path.join(installed, "GAMES", "DM"), args.demo_game, "C:\\GAMES\\DM")
    print("demo game installed in %.2f s in DOSBox (emulators, Node)" % seconds)


# ---- page ------------------------------------------------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Notes each request's path and status instead of printing it."""

    def log_request(self, code="-", size="-"):
        self.server.answered.append((self.path, int(code)))

    def log_message(self, format, *arguments):
        pass


def serve(folder):
    """A static server of folder on 127.0.0.1 and a port the system picks."""
    handler = lambda *a, **k: QuietHandler(*a, directory=folder, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.answered = []
    server.base = "http://127.0.0.1:%d/" % server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def find_chromium():
    chromium = shutil.which("chromium")
    if chromium is None:
        raise web.HarnessError("chromium is missing; install the Debian package chromium")
    return chromium


def emulator_atlas(helpers, work):
    """The glyphs and colours of the emulators' DOSBox, cut from ATLAS.EXE's screen: the
    page runs the same build of DOSBox."""
    driver = web.Driver(work)
    try:
        driver.ask("start", backend="dosbox",
                   files=[{"path": "d/ATLAS.EXE", "host": os.path.join(helpers, "ATLAS.EXE")}],
                   conf="[cpu]\ncycles=max\n[autoexec]\n@echo off\nmount d d\nd:\nATLAS.EXE\n")
        deadline = time.monotonic() + harness.START_TIMEOUT

        def take_shot():
            time.sleep(0.1)
            return web.read_screenshot(driver, work)

        settled = harness.settled_atlas(take_shot, lambda: time.monotonic() < deadline)
        if settled is None:
            raise web.HarnessError("the atlas did not show in the emulator")
        return settled[0]
    finally:
        driver.close()


def wait_text(page, atlas, text, name, screenshots, timeout=PAGE_TIMEOUT):
    deadline = time.monotonic() + timeout
    shot = None
    while True:
        shot = page.screenshot() or shot
        rows = harness.screen_text(atlas, shot) if shot else []
        if any(text in row for row in rows):
            harness.save_png(shot, os.path.join(screenshots, "page-%s.png" % name))
            return rows
        if time.monotonic() > deadline:
            if shot:
                harness.save_png(shot, os.path.join(screenshots, "page-%s.png" % name))
            raise web.HarnessError("the page did not show %r in %.0f s; it shows:\n%s" % (
                text, timeout, "\n".join(rows)))
        time.sleep(0.1)


def wait_page(page, condition, what, timeout=PAGE_TIMEOUT, get=None):
    """Polls page.state() (or get()) until condition holds of it."""
    deadline = time.monotonic() + timeout
    while True:
        state = get() if get else page.state()
        if condition(state):
            return state
        if time.monotonic() > deadline:
            said = state if get else "its console:\n" + state["console"][-1500:]
            raise web.HarnessError("the page did not get to %s; %s" % (what, said))
        time.sleep(0.2)


def middle_of_entry(data, name):
    """The offset of the middle of the named entry's data: the demo's programs are built
    with the installer and move when it changes."""
    at = PAYLOAD_OFFSET
    while at + ENTRY_HEADER_BYTES <= len(data):
        header = data[at:at + ENTRY_HEADER_BYTES]
        size = struct.unpack("<I", header[36:40])[0]
        if header[:32].split(b"\0")[0] == name:
            return at + ENTRY_HEADER_BYTES + size // 2
        at += ENTRY_HEADER_BYTES + size
    raise web.HarnessError("no entry %r in the demo installer" % name)


def flipped_installer(installer, output):
    """The installer with one bit of DM.EXE's packed data flipped: its integrity record
    names the entry."""
    with open(installer, "rb") as exe:
        data = bytearray(exe.read())
    data[middle_of_entry(data, b"DM.EXE")] ^= 0x40
    with open(output, "wb") as out:
        out.write(data)
    return output


def picture(page, shots, name):
    page.picture(os.path.join(shots, "window-%s.png" % name))


def check_no_foreign(page, server, base, site):
    state = page.state()
    check(not state["errors"], "the page raised errors: %s" % state["errors"])
    foreign = [url for url in state["requests"]
               if not url.startswith(base) and not url.startswith("blob:" + base)]
    check(not foreign, "the page requested %s" % foreign)
    check(not state["refused"], "the page tried to reach %s" % state["refused"])
    failed = [(path, code) for path, code in server.answered if code != 200]
    check(not failed, "the server answered %s" % failed)
    served = set(path.split("?")[0].lstrip("/") or "index.html" for path, _ in server.answered)
    unused = [name for name in SITE_FILES if name not in served]
    check(not unused, "the page never loaded %s from its server" % unused)
    return state


def picture_fills(layout):
    """js-dos keeps the picture's shape inside its box: it fills the box one way."""
    screen, canvas = layout["boxes"]["#dos"], layout["boxes"]["#dos canvas"]
    filled = min(screen["width"] - canvas["width"], screen["height"] - canvas["height"])
    return -0.5 <= filled <= 1.5


def check_fits(page, what):
    """Nothing of the page lies outside the window, and the DOS screen takes the window's
    whole width, or all of it beside the keys, the picture as large as its box lets it be
    (once js-dos has drawn it to the box's new size)."""
    layout = wait_page(page, picture_fills, "a picture that fills its box at " + what,
                       get=page.layout)
    window, boxes = layout["window"], layout["boxes"]
    check(layout["page"]["width"] <= window["width"] and
          layout["page"]["height"] <= window["height"],
          "%s: the page (%r) is larger than the window (%r)" % (what, layout["page"], window))
    footer = boxes["footer"]
    check(footer["top"] + footer["height"] <= window["height"] + 0.5,
          "%s: the footer is cut: %r" % (what, footer))
    screen = boxes["#dos"]
    keys = boxes.get("#touch")
    beside = keys and keys["width"] > 0 and keys["left"] >= screen["left"] + screen["width"] - 0.5
    width = window["width"] - (keys["width"] if beside else 0)
    check(screen["width"] >= width - 0.5, "%s: the screen's box %r leaves room beside it" % (
        what, screen))
    return layout


def install_path(page, atlas, shots, name):
    """From the main menu to the path entry."""
    wait_text(page, atlas, "Continue with installation", name + "-main-menu", shots)
    page.press("Enter")
    wait_text(page, atlas, "Select Destination Drive", name + "-drive-list", shots)
    page.press("Enter")
    wait_text(page, atlas, "Enter a drive path", name + "-path-entry", shots)


def case_page(args, work):
    chromium = find_chromium()
    atlas = emulator_atlas(args.helpers, work)
    site = make_site(args.mkinst, args.demo_installer, os.path.join(work, "site"))
    server = serve(site)
    base = server.base
    shots = args.screenshots
    damaged = flipped_installer(args.demo_installer, os.path.join(work, "damaged.exe"))
    subprocess.run([args.mkinst, "web", damaged, "-o", os.path.join(site, "damaged"),
                    "--force"], check=True, capture_output=True)

    # Leaving without installing, at a PC's screen size: the page fits it, and says so.
    page = web.Page(base, work, chromium)
    try:
        wait_text(page, atlas, "Main Menu", "leaving", shots)
        check_fits(page, "1280 x 800")
        picture(page, shots, "main-menu")
        page.press("Down")
        wait_text(page, atlas, "Quit the installer and return to DOS", "exit-selected", shots)
        page.press("Enter")
        state = wait_page(page, lambda s: s["exitStatus"] is not None, "the exit status")
        check(state["exitStatus"] == STATUS_LEFT, "leaving: the page read exit status %r" %
              state["exitStatus"])
        status = page.text("#status")["text"]
        check(status == "You left the installer. Nothing was installed.",
              "leaving: the page says %r" % status)
        picture(page, shots, "left")
        check(not page.text("#play")["visible"], "leaving: the page offers the game")
        check(page.text("#afresh")["text"] == "Run the installer again",
              "leaving: no way to run the installer again")
    finally:
        page.close()

    # A damaged installer (written with --force): the error box, and the page's picture of
    # it once the installer has ended.
    page = web.Page(base + "damaged/", work, chromium)
    try:
        install_path(page, atlas, shots, "damaged")
        page.press("Enter")
        wait_text(page, atlas, "Error !!!", "damaged-error", shots, INSTALL_TIMEOUT)
        page.press("Enter")
        state = wait_page(page, lambda s: s["exitStatus"] is not None, "the exit status")
        check(state["exitStatus"] == STATUS_STOPPED, "damaged: exit status %r" %
              state["exitStatus"])
        status = page.text("#status")["text"]
        check(status.startswith("The installation stopped with an error"),
              "damaged: the page says %r" % status)
        check(page.text("#last-screen")["visible"], "damaged: no picture of the error")
        picture(page, shots, "error")
        rows = harness.screen_text(atlas, page.canvas("#last-screen canvas"))
        check(any("The installer's data is damaged: DM.EXE" in row for row in rows),
              "damaged: the picture shows:\n%s" % "\n".join(rows))
        check(not page.text("#play")["visible"], "damaged: the page offers the game")
    finally:
        page.close()

    page = web.Page(base, work, chromium)
    try:
        install_path(page, atlas, shots, "custom")
        for _ in range(len(DEFAULT_PATH)):
            page.press("Backspace")
        for key in "\\DUNMERE":
            page.press(key)
        wait_text(page, atlas, "\\dunmere", "custom-typed", shots)
        started = time.monotonic()
        page.press("Enter")
        wait_text(page, atlas, "Install Complete", "complete", shots, INSTALL_TIMEOUT)
        seconds = time.monotonic() - started
        page.press("Enter")
        state = wait_page(page, lambda s: s["saved"], "keeping the installed game")
        check(state["exitStatus"] == STATUS_COMPLETE, "the page read exit status %r" %
              state["exitStatus"])
        check(state["place"] == CUSTOM_PLACE, "the page found the game in %r" % state["place"])
        wait_text(page, atlas, "Press any key to start Dunmere.", "offer", shots)
        status = page.text("#status")["text"]
        check(status.startswith("Dunmere is installed in %s." % CUSTOM_PLACE),
              "the page says %r" % status)
        check(page.text("#play")["visible"], "the page offers no way to start the game")
        picture(page, shots, "installed")

        installed = os.path.join(work, "installed")
        page.pull("C", installed)
        check(sorted(os.listdir(installed)) == ["DUNMERE"], "C: holds %s" %
              os.listdir(installed))
        check_demo_tree(os.path.join(installed, "DUNMERE"), args.demo_game,
                        "C:\\DUNMERE in the page")

        # The zip the page makes of the installed folder.
        archive = os.path.join(work, "download.zip")
        name = page.download("#download", archive)
        check(name == "DUNMERE.zip", "the download is called %r" % name)
        # The keys after the click are the DOS screen's, not another click of the button.
        focus = page.layout()["focus"]
        check(focus == "BODY", "after the download %s keeps the focus" % focus)
        with zipfile.ZipFile(archive) as downloaded:
            check(downloaded.testzip() is None, "a CRC in the download is wrong")
            downloaded.extractall(os.path.join(work, "downloaded"))
        check_demo_tree(os.path.join(work, "downloaded", "DUNMERE"), args.demo_game,
                        "the downloaded zip")

        # A later visit: the game is there at once, the installer does not run.
        page.reload()
        wait_text(page, atlas, "Press any key to start Dunmere.", "kept-offer", shots)
        state = page.state()
        check(state["kept"] and state["place"] == CUSTOM_PLACE,
              "after the reload the page keeps %r" % state["place"])
        check("INSTALL.EXE ended" not in state["console"], "after the reload the installer ran")
        status = page.text("#status")["text"]
        check(status.startswith("Dunmere is installed in %s, kept in this browser" %
                                CUSTOM_PLACE), "after the reload the page says %r" % status)
        picture(page, shots, "kept")
        page.click("#play")
        wait_page(page, lambda s: "Dunmere (demo): the game would start here." in s["console"],
                  "the game")
        check(not page.text("#play")["visible"], "the button still shows after the start")
        check_fits(page, "1280 x 800 with the game kept")
        # What the game leaves is kept again, the installed game with it.
        wait_page(page, lambda s: s["saved"], "keeping the game after it ended")
        page.reload()
        wait_text(page, atlas, "Press any key to start Dunmere.", "kept-again", shots)
        check(page.state()["place"] == CUSTOM_PLACE, "after the game ran the page keeps %r" %
              page.state()["place"])

        # Installing again forgets the kept game: the installer's main menu comes back.
        page.reload("#afresh")
        wait_text(page, atlas, "Main Menu", "afresh", shots)
        state = page.state()
        check(not state["kept"] and state["place"] is None, "after 'Install again' the page "
              "keeps %r" % state["place"])

        # js-dos keeps the bundle it fetched: a site written again must still reach the
        # player who had the old one.
        marker = "A newer site of the installer."
        bundle = os.path.join(site, "installer.jsdos")
        earlier = os.path.getmtime(bundle)
        edited_bundle(bundle, lambda conf: conf.replace("@echo off\n", "@echo off\necho %s\n"
                                                        % marker))
        os.utime(bundle, (earlier + 10, earlier + 10))
        page.reload()
        wait_page(page, lambda s: marker in s["console"], "the site's new bundle")
        state = check_no_foreign(page, server, base, site)
        loaded = sum(os.path.getsize(os.path.join(site, f)) for f in SITE_FILES)
    finally:
        page.close()
        server.shutdown()
    print("page: loaded in %.2f s, %d requests to its own server, site %d bytes; demo game "
          "installed in %.2f s" % (page.load_seconds, len(state["requests"]), loaded, seconds))


def edited_site(mkinst, installer, folder, edit):
    """A site whose start-up configuration edit(text) changes: a PC of another make."""
    make_site(mkinst, installer, folder)
    edited_bundle(os.path.join(folder, "installer.jsdos"), edit)
    return folder


def edited_bundle(bundle, edit):
    with zipfile.ZipFile(bundle) as original:
        entries = [(info, original.read(info.filename)) for info in original.infolist()]
    with zipfile.ZipFile(bundle, "w") as edited:
        for info, data in entries:
            if info.filename == ".jsdos/dosbox.conf":
                data = edit(data.decode("ascii")).encode("ascii")
            edited.writestr(info, data)


def least_load_kib(installer):
    """What DOS needs free to load the installer at all: its image and the least memory
    its MZ header asks for behind it, in KiB."""
    with open(installer, "rb") as exe:
        header = exe.read(12)
    last, pages, _, header_paragraphs, least = struct.unpack("<HHHHH", header[2:12])
    image = pages * 512 - (512 - last if last else 0) - header_paragraphs * 16
    return (image + least * 16) / 1024.0


def case_endings(args, work):
    chromium = find_chromium()
    atlas = emulator_atlas(args.helpers, work)
    least = least_load_kib(args.demo_installer)

    def memory_left(kib):
        # DOSBox's LOADFIX takes memory away from the programs started after it.
        taken = int(FREE_CONVENTIONAL_KIB - kib)
        return lambda conf: conf.replace("\nINSTALL.EXE\n", "\nloadfix -%d\nINSTALL.EXE\n" % taken)

    # A PC whose installer loads but finds too little memory for its run; one on which DOS
    # cannot even load it (the batch sees exit status 0 then); a PC with a CGA.
    cases = [("memory", memory_left(least + 4), 1, True,
              "The installer could not run: the PC has too little free memory for it. "
              "Nothing was installed."),
             ("not-loaded", memory_left(least / 2), "not loaded", False,
              "The PC could not start the installer: DOS has too little free memory to load "
              "it. Nothing was installed."),
             ("cga", lambda conf: "[dosbox]\nmachine=cga\n" + conf, 5, False,
              "The installer did not run: it needs a colour VGA in 80 x 25 text mode. Nothing "
              "was installed.")]
    root = os.path.join(work, "sites")
    os.mkdir(root)
    for name, edit, _, _, _ in cases:
        edited_site(args.mkinst, args.demo_installer, os.path.join(root, name), edit)
    server = serve(root)
    base = server.base
    try:
        for name, _, ending, installs, words in cases:
            page = web.Page(base + name + "/", work, chromium)
            try:
                if installs:
                    install_path(page, atlas, args.screenshots, name)
                    page.press("Enter")
                state = wait_page(page, lambda s: s["ending"] is not None, "an ending")
                check(state["ending"] == ending, "%s: the page ended with %r" % (
                    name, state["ending"]))
                status = page.text("#status")["text"]
                check(status == words, "%s: the page says %r" % (name, status))
                check(not page.text("#play")["visible"] and state["place"] is None,
                      "%s: the page offers a game in %r" % (name, state["place"]))
                picture(page, args.screenshots, name)
            finally:
                page.close()
    finally:
        server.shutdown()


def case_phone(args, work):
    chromium = find_chromium()
    atlas = emulator_atlas(args.helpers, work)
    site = make_site(args.mkinst, args.demo_installer, os.path.join(work, "site"))
    server = serve(site)
    base = server.base
    shots = args.screenshots
    page = web.Page(base, work, chromium, phone=True)
    try:
        wait_text(page, atlas, "Main Menu", "phone-main-menu", shots)
        check(page.text("#touch")["visible"], "the phone shows no keys to tap")
        layout = check_fits(page, "390 x 844")
        screen = layout["boxes"]["#dos canvas"]
        check(screen["width"] >= layout["window"]["width"] - 1,
              "the DOS screen takes %r of the phone's width" % screen["width"])
        # Only the tapped keys and the text field drive the installer.
        page.tap("[data-key=Down]")
        wait_text(page, atlas, "Quit the installer and return to DOS", "phone-down", shots)
        page.tap("[data-key=Up]")
        wait_text(page, atlas, "Select to start the installation", "phone-up", shots)
        page.tap("[data-key=Enter]")
        wait_text(page, atlas, "Select Destination Drive", "phone-drive-list", shots)
        page.tap("[data-key=Esc]")
        wait_text(page, atlas, "Select to start the installation", "phone-back", shots)
        page.tap("[data-key=Enter]")
        wait_text(page, atlas, "Select Destination Drive", "phone-drive-list-again", shots)
        page.tap("[data-key=Enter]")
        wait_text(page, atlas, "Enter a drive path", "phone-path-entry", shots)
        for _ in range(len(DEFAULT_PATH)):
            page.tap("[data-key=Backspace]")
        page.fill("#typed", "\\PHO")
        page.tap("#typing button")
        wait_text(page, atlas, "\\PHO", "phone-typed", shots)
        picture(page, shots, "phone-typed")
        # Text left in the field goes before the key tapped next.
        page.fill("#typed", "NE")
        page.tap("[data-key=Enter]")
        wait_text(page, atlas, "Install Complete", "phone-complete", shots, INSTALL_TIMEOUT)
        # Held sideways, the page still fits, the keys beside the screen.
        page.turn()
        layout = check_fits(page, "844 x 390")
        keys, screen = layout["boxes"]["#touch"], layout["boxes"]["#dos"]
        check(keys["left"] >= screen["left"] + screen["width"] - 0.5,
              "sideways the keys %r are not beside the screen %r" % (keys, screen))
        picture(page, shots, "phone-sideways")
        page.tap("[data-key=Enter]")
        state = wait_page(page, lambda s: s["place"] is not None, "the game's folder")
        check(state["exitStatus"] == STATUS_COMPLETE and state["place"] == "C:\\PHONE",
              "the phone: exit status %r, the game in %r" % (state["exitStatus"],
                                                              state["place"]))
        wait_text(page, atlas, "Press any key to start Dunmere.", "phone-offer", shots)
        picture(page, shots, "phone-installed")
        page.tap("#play")
        wait_page(page, lambda s: "Dunmere (demo): the game would start here." in s["console"],
                  "the game")
        check_no_foreign(page, server, base, site)
    finally:
        page.close()
        server.shutdown()


CASES = {"site": case_site, "emulators": case_emulators, "page": case_page,
         "phone": case_phone, "endings": case_endings}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--mkinst", "--demo-installer", "--demo-game", "--hostrun", "--helpers",
                   "--web-assets", "--screenshots"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.screenshots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="web-test-") as work:
        try:
            CASES[args.case](args, work)
        except web.HarnessError as error:
            print("FAIL %s: %s" % (args.case, error), file=sys.stderr)
            return 1
    print("PASS %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
