"""The demo installation on the DOSBox-X back-end of the emulators package, beside DOSBox:
what differs. A report, not a test: DOSBox-X in this package crashes now and then when a DOS
program ends that wrote to its output while the output went to a file ("PROG > FILE", as the
harness's batch runs its programs): a call through a null function pointer in DOS_CloseFile
from DOS_Terminate. dosbox_x_crash.js beside this file shows it with a program of a few
bytes of its own, so it is the emulator's; it stays out of the test command.

Each run is the web_test emulators case's installation (the demo installer onto an empty
C:, then ESC in the main menu) with every screen held against hostrun's; a screen that does
not match within the step time is reported with its cell diff and the run goes on. Then
the free-space figures DOS reported, the exit statuses, the console output and the
installed tree are set side by side.

The drives are mounted as the page mounts C: (no -freesize) unless --free-mib says otherwise.

Usage: dosbox_x.py --demo-installer FILE --demo-game DIR --hostrun FILE --helpers DIR
                   [--runs N] [--backends dosboxX,dosbox] [--free-mib N] [--screenshots DIR]
"""

import argparse
import os
import re
import sys
import tempfile
import time

import web_harness as web
import web_test

harness = web.harness
dosbox_install = web_test.dosbox_install
MISMATCH_TIMEOUT = 10.0


class LenientSession(web.EmulatorSession):
    """Notes a screen that does not come instead of giving up on it."""

    differences = None

    def wait_for(self, cells, cursor, png, timeout=harness.STEP_TIMEOUT, blink=True):
        try:
            return super().wait_for(cells, cursor, png, min(timeout, MISMATCH_TIMEOUT), blink)
        except harness.HarnessError as error:
            if self.differences is None:
                self.differences = []
            self.differences.append("%s: %s" % (os.path.basename(png), error))
            return self.screenshot()


SYMBOLS = {"dosbox": "wdosbox.js.symbols", "dosboxX": "wdosbox-x.js.symbols"}


def symbolize(text, backend):
    """Names the WebAssembly functions of a stack trace from the package's symbol list."""
    path = os.path.join(web.NODE_PACKAGES, "emulators", "dist", SYMBOLS[backend])
    names = {}
    with open(path, encoding="utf-8", errors="replace") as symbols:
        for line in symbols:
            index, _, name = line.rstrip("\n").partition(":")
            names[index] = name
    return re.sub(r"wasm-function\[(\d+)\]:0x[0-9a-f]+",
                  lambda m: names.get(m.group(1), m.group(0)), text)


def run_once(backend, args, work, screenshots):
    c_folder, d_folder = os.path.join(work, "c"), os.path.join(work, "d")
    os.makedirs(c_folder)
    os.makedirs(d_folder)
    report = {"backend": backend}
    started = time.monotonic()
    try:
        with LenientSession(backend, args.demo_installer, args.hostrun, args.helpers,
                            screenshots, web.EmulatorDrive("D", d_folder, args.free_mib),
                            [web.EmulatorDrive("C", c_folder, args.free_mib)],
                            runs=2) as session:
            report["free"] = {letter: session.free_bytes(letter) for letter in sorted(session.free)}
            install = session.run([("key Enter", "drive-list"), ("key Enter", "path-entry"),
                                   ("key Enter", "unpacking"), (dosbox_install.COMPLETE, "complete"),
                                   ("key Enter", "closed")],
                                  program_result=web_test.SOUND_SUCCESS,
                                  timeout=web_test.INSTALL_TIMEOUT)
            leave = session.run([("key Esc", "closed")])
            report["status"] = (install.status, leave.status)
            report["expected_status"] = (install.expected["status"] & 0xFF,
                                         leave.expected["status"] & 0xFF)
            report["console"] = [r.console == r.expected["console"] for r in (install, leave)]
            report["directory"] = (install.directory, leave.directory)
            installed = os.path.join(work, "installed")
            session.pull("C", installed)
            try:
                web_test.check_demo_tree(os.path.join(installed, "GAMES", "DM"),
                                         args.demo_game, "C:\\GAMES\\DM")
                report["tree"] = "as the demo game"
            except harness.HarnessError as error:
                report["tree"] = str(error)
            report["differences"] = session.differences or []
            report["messages"] = [m for m in session.console().get("messages", [])
                                  if "panic" in m.lower() or "abort" in m.lower()][:5]
    except harness.HarnessError as error:
        report["crash"] = symbolize(str(error)[:1500], backend)
    report["seconds"] = time.monotonic() - started
    return report


def print_report(report):
    print("== %s (%.1f s)" % (report["backend"], report["seconds"]))
    if "crash" in report:
        print("   ended early: %s" % report["crash"])
        return
    for letter, free in sorted(report["free"].items()):
        print("   %s: %d bytes free (%d Meg as the installer shows it)" % (
            letter, free, free // 1000000))
    print("   exit statuses %s (host build %s), left current %s" % (
        report["status"], report["expected_status"], report["directory"]))
    print("   console as the host build's: %s" % report["console"])
    print("   installed tree: %s" % report["tree"])
    if report["differences"]:
        print("   %d screens differ from the host build's:" % len(report["differences"]))
        for difference in report["differences"]:
            print("     " + difference.replace("\n", "\n     "))
    else:
        print("   every screen matched the host build's, cell for cell")
    for message in report["messages"]:
        print("   emulator: %s" % message)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--demo-installer", "--demo-game", "--hostrun", "--helpers"):
        parser.add_argument(option, required=True)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--backends", default="dosboxX,dosbox")
    parser.add_argument("--screenshots", default=None)
    parser.add_argument("--free-mib", type=int, default=None,
                        help="mount the drives with -freesize (default: as the page mounts them)")
    args = parser.parse_args()
    crashes = {}
    with tempfile.TemporaryDirectory(prefix="web-dosbox-x-") as work:
        for run in range(args.runs):
            for backend in args.backends.split(","):
                folder = os.path.join(work, "%s-%d" % (backend, run))
                shots = args.screenshots and os.path.join(args.screenshots, folder[len(work) + 1:])
                report = run_once(backend, args, folder, shots or os.path.join(folder, "shots"))
                print_report(report)
                crashes.setdefault(backend, 0)
                crashes[backend] += "crash" in report
    for backend, count in sorted(crashes.items()):
        print("%s: %d of %d runs ended early" % (backend, count, args.runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
