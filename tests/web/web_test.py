"""The installer on the web: mkinst web's site, the page in headless Chromium, and the real
INSTALL.EXE in DOSBox compiled to WebAssembly against the host build.

Cases:
  site       mkinst web: the files of the site, the bundle read back by Python's zipfile
             (CRCs, folders, the start-up batch), the assets of an installed mkinst, and
             its refusals;
  emulators  DOSBox of the emulators package in Node: a full installation of the demo
             installer and leaving from the main menu, every screen compared cell for cell
             with hostrun's, the installed tree read back from the emulator's file system;
  page       the site on a static server on 127.0.0.1, in Chromium: ESC in the main menu
             and the status the page reports; then the main menu, keys typed into the page,
             the installation to "Install Complete", the exit status the page reads, the
             tree and config.ini read back from the emulator, the game started from the
             page's button, and no request but to that server.

Usage: web_test.py CASE --mkinst FILE --demo-installer FILE --demo-game DIR --hostrun FILE
                   --helpers DIR --web-assets DIR --screenshots DIR
"""

import argparse
import http.server
import os
import shutil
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

STATUS_COMPLETE, STATUS_LEFT, STATUS_FAULT, STATUS_USAGE, STATUS_IO = 0, 3, 1, 2, 3
SOUND_SUCCESS = 148
ROOMY_MIB = 100

SITE_FILES = sorted([
    "index.html", "dunmere.js", "dunmere.css", "installer.jsdos", "js-dos/js-dos.js",
    "js-dos/js-dos.css", "js-dos/emulators/emulators.js", "js-dos/emulators/wdosbox.js",
    "js-dos/emulators/wdosbox.wasm", "js-dos/emulators/wlibzip.js",
    "js-dos/emulators/wlibzip.wasm"])
BUNDLE_ENTRIES = [".jsdos/", ".jsdos/dosbox.conf", "c/", "c/EMPTY.TMP", "d/", "d/INSTALL.EXE"]
DEMO_CONFIG_LINES = (b"[cdrom]\r\ndrive = d\r\n", b"[install]\r\nsoundSetup = yes\r\n")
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
                     "echo INSTALL.EXE ended with exit status %DMRC%.", "DM.EXE"):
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
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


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


def wait_page(page, condition, what, timeout=PAGE_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        state = page.state()
        if condition(state):
            return state
        if time.monotonic() > deadline:
            raise web.HarnessError("the page did not get to %s; its console:\n%s" % (
                what, state["console"][-1500:]))
        time.sleep(0.2)


def case_page(args, work):
    chromium = shutil.which("chromium")
    if chromium is None:
        raise web.HarnessError("chromium is missing; install the Debian package chromium")
    atlas = emulator_atlas(args.helpers, work)
    site = make_site(args.mkinst, args.demo_installer, os.path.join(work, "site"))
    server = serve(site)
    base = "http://127.0.0.1:%d/" % server.server_address[1]

    # Leaving without installing: the page reports the status and offers no game.
    page = web.Page(base, work, chromium)
    try:
        wait_text(page, atlas, "Main Menu", "leaving", args.screenshots)
        page.press("Esc")
        state = wait_page(page, lambda s: s["exitStatus"] is not None, "the exit status")
        check(state["exitStatus"] == STATUS_LEFT, "leaving: the page read exit status %r" %
              state["exitStatus"])
        status = page.text("#status")["text"]
        check(status == "The installer ended with exit status 3.", "leaving: the page says %r" %
              status)
        check(not page.text("#play")["visible"], "leaving: the page offers the game")
    finally:
        page.close()

    page = web.Page(base, work, chromium)
    try:
        shots = args.screenshots
        wait_text(page, atlas, "Main Menu", "main-menu", shots)
        wait_text(page, atlas, "Continue with installation", "main-menu", shots)
        page.press("Down")
        wait_text(page, atlas, "Quit the installer and return to DOS", "exit-selected", shots)
        page.press("Up")
        wait_text(page, atlas, "Select to start the installation", "continue-selected", shots)
        page.press("Enter")
        wait_text(page, atlas, "Select Destination Drive", "drive-list", shots)
        page.press("Enter")
        wait_text(page, atlas, "Enter a drive path", "path-entry", shots)
        started = time.monotonic()
        page.press("Enter")
        wait_text(page, atlas, "Install Complete", "complete", shots, INSTALL_TIMEOUT)
        seconds = time.monotonic() - started
        page.press("Enter")
        state = wait_page(page, lambda s: s["exitStatus"] is not None, "the exit status")
        check(state["exitStatus"] == STATUS_COMPLETE, "the page read exit status %r" %
              state["exitStatus"])
        status = page.text("#status")
        check(status["text"] == "The game is installed in C:\\GAMES\\DM.",
              "the page says %r" % status["text"])
        check(page.text("#play")["visible"], "the page offers no way to start the game")

        installed = os.path.join(work, "installed")
        page.pull("C", installed)
        check_demo_tree(os.path.join(installed, "GAMES", "DM"), args.demo_game,
                        "C:\\GAMES\\DM in the page")

        page.click("#play")
        wait_page(page, lambda s: "Dunmere (demo): the game would start here." in s["console"],
                  "the game")
        check(not page.text("#play")["visible"], "the button still shows after the start")
        state = page.state()
        check(not state["errors"], "the page raised errors: %s" % state["errors"])
        foreign = [url for url in state["requests"]
                   if not url.startswith(base) and not url.startswith("blob:" + base)]
        check(not foreign, "the page requested %s" % foreign)
        check(not state["refused"], "the page tried to reach %s" % state["refused"])
        failed = [(path, code) for path, code in server.answered if code != 200]
        check(not failed, "the server answered %s" % failed)
        served = set(path.lstrip("/") or "index.html" for path, _ in server.answered)
        unused = [name for name in SITE_FILES if name not in served]
        check(not unused, "the page never loaded %s from its server" % unused)
        loaded = sum(os.path.getsize(os.path.join(site, f)) for f in site_files(site))
    finally:
        page.close()
        server.shutdown()
    print("page: loaded in %.2f s, %d requests to its own server, site %d bytes; demo game "
          "installed in %.2f s" % (page.load_seconds, len(state["requests"]), loaded, seconds))


CASES = {"site": case_site, "emulators": case_emulators, "page": case_page}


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
